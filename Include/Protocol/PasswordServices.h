// Another platform module's service: stores, verifies and changes the BIOS
// passwords. Its members are called without a This argument. Passwords are
// NUL-terminated UTF-16 texts; VerifyPassword takes the length in bytes.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID PasswordServicesProtocolGuid = {
    0xDC6FB3A7, 0x45C9, 0x6444, {0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B}};

// What GetPasswordInfo reports about a named password: 188 bytes whose first
// eight are the password's key (a little-endian UINT64, unaligned in the
// record). The setup driver reads only the key; the rest is the service's.
struct PasswordInfoRecord {
  UINT8 Key[8];
  UINT8 Service[180];
};
static_assert(sizeof(PasswordInfoRecord) == 188);
static_assert(OFFSET_OF(PasswordInfoRecord, Service) == 8);

struct PASSWORD_SERVICES_PROTOCOL {
  // 0: sets a password that is not set yet. EFI_SECURITY_VIOLATION when the
  // password does not meet the platform's policy.
  EFI_STATUS(EFIAPI *SetPassword)(CHAR16 *Name, CHAR16 *Password, UINT64 *Param);
  // 1: replaces a password. EFI_ACCESS_DENIED when Old is not the password,
  // EFI_SECURITY_VIOLATION when New does not meet the policy.
  EFI_STATUS(EFIAPI *ChangePassword)(UINT64 Key, UINT8 Mode, CHAR16 *Old, CHAR16 *New);
  // 2: clears a password; TRUE when one was set.
  BOOLEAN(EFIAPI *ClearPassword)(UINT64 Key);
  // 3: TRUE when the LengthInBytes bytes at Password are the password.
  BOOLEAN(EFIAPI *VerifyPassword)(UINT64 Key, UINT8 Mode, void *Reserved, CHAR16 *Password, UINTN LengthInBytes);
  EFI_STATUS(EFIAPI *Reserved4)();
  EFI_STATUS(EFIAPI *Reserved5)();
  EFI_STATUS(EFIAPI *Reserved6)();
  // 7: EFI_SUCCESS with *Exists 1 when the named password is set, EFI_NOT_FOUND
  // with *Exists 0 when it is not. *Size: bytes of Record in, needed out.
  EFI_STATUS(EFIAPI *GetPasswordInfo)(CHAR16 *Name, CHAR16 *Owner, UINTN *Size, PasswordInfoRecord *Record,
                                      UINTN *Exists);
  EFI_STATUS(EFIAPI *Reserved8)();
  EFI_STATUS(EFIAPI *Reserved9)();
  EFI_STATUS(EFIAPI *Reserved10)();
  EFI_STATUS(EFIAPI *Reserved11)();
  EFI_STATUS(EFIAPI *Reserved12)();
  // 13: EFI_SUCCESS or EFI_ALREADY_STARTED when passwords may be changed now.
  EFI_STATUS(EFIAPI *CheckPasswordChangeAllowed)();
  // 14: makes the passwords set, changed or cleared since the last commit
  // lasting (Commit 1) or drops them (Commit 0).
  void(EFIAPI *CommitPendingPasswords)(UINT8 Commit);
};
static_assert(OFFSET_OF(PASSWORD_SERVICES_PROTOCOL, GetPasswordInfo) == 7 * sizeof(void *));
static_assert(OFFSET_OF(PASSWORD_SERVICES_PROTOCOL, CheckPasswordChangeAllowed) == 13 * sizeof(void *));
static_assert(OFFSET_OF(PASSWORD_SERVICES_PROTOCOL, CommitPendingPasswords) == 14 * sizeof(void *));
