// The platform's BIOS password service (PasswordServicesProtocol) and the
// password-change notification (PasswordChangeNotifyProtocol).
//
// The service never keeps a password's text. Each password is stored as a
// PBKDF2-HMAC-SHA-256 hash of its UTF-16 bytes with a random 16-byte salt,
// in the non-volatile variable "PasswordHashes" of its own namespace:
//   offset 0   UINT32  format version (1)
//   offset 4   UINT32  number of slots (2: AdminPW, PowerOnPW)
//   offset 8   per slot 56 bytes: UINT8 set (0 or 1), 3 zero bytes, UINT32
//              iteration count, 16 bytes salt, 32 bytes hash
// (little-endian). A variable of another form is refused: every password
// operation then fails, none succeeds as if no password were set.
// Verification compares hashes in constant time. New, changed and cleared
// passwords stay pending until CommitPendingPasswords(1) writes them, and
// CommitPendingPasswords(0) drops them; until then the service answers for
// the pending state. New passwords must meet the policy in the variable
// KV_SecurityOptions (minimum length, symbol, number, upper and lower case,
// spaces), or EFI_SECURITY_VIOLATION.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Protocol/PasswordChangeNotify.h>
#include <Protocol/PasswordServices.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DxeCore.h"
#include "VariableStore.h"

namespace platform {

// {4E2A5C3B-8F61-4D27-9B0E-53C1A7D9E402}
constexpr EFI_GUID PasswordServiceVarGuid = {0x4E2A5C3B, 0x8F61, 0x4D27, {0x9B, 0x0E, 0x53, 0xC1, 0xA7, 0xD9, 0xE4, 0x02}};

class PasswordService {
 public:
  // Iterations of new hashes (stored with each hash, so it can be raised
  // without invalidating stored passwords).
  static constexpr UINT32 DefaultIterations = 600000;
  // A stored count is accepted from half to four times the service's own
  // count: below, the hash is too weak to trust; above, one check would
  // take the platform minutes. A count outside that range marks the record
  // as damaged (every operation fails, nothing is written over it).
  static constexpr UINT32 AcceptedIterationsBelow = 2, AcceptedIterationsAbove = 4;
  // The minimum length the policy takes from KV_SecurityOptions, as the
  // form offers it; a value outside gives the default minimum.
  static constexpr UINT16 PolicyMinimumLength = 4, PolicyMaximumLength = 32, DefaultMinimumLength = 8;
  static constexpr size_t SaltBytes = 16;
  static constexpr size_t HashBytes = 32;
  static constexpr size_t MaxPasswordCharacters = 32;
  static constexpr const char16_t *VariableName = u"PasswordHashes";
  static constexpr UINT32 VariableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

  PasswordService(DxeCore &Core, VariableStore &Store);
  ~PasswordService();
  PasswordService(const PasswordService &) = delete;
  PasswordService &operator=(const PasswordService &) = delete;

  void Install();
  bool Present = true;
  UINT32 Iterations = DefaultIterations;
  // What CheckPasswordChangeAllowed answers.
  EFI_STATUS ChangeAllowed = EFI_SUCCESS;

  // The names the service keeps, in slot order; the key of slot i is i + 1.
  static const std::array<std::u16string, 2> &Names();
  // Whether the named password is set as stored (committed), and as the
  // service answers now (pending changes included). Nothing for an unknown
  // name or an unreadable store.
  std::optional<bool> StoredSet(const std::u16string &Name) const;
  std::optional<bool> EffectiveSet(const std::u16string &Name) const;
  bool HasPending() const;
  // Calls of CommitPendingPasswords, by argument.
  BoundedLog<UINT8> Commits;
  // How the last CommitPendingPasswords(1) went: EFI_SUCCESS when the
  // pending passwords were written (or none were pending), else the reason
  // they were not (they then stay pending).
  EFI_STATUS CommitStatus = EFI_SUCCESS;
  // Runs at the end of every CommitPendingPasswords (a test's stand-in for
  // what other modules do at that moment).
  std::function<void()> AfterCommit;

  static PasswordService *Active;

  // The protocol members (the EFIAPI thunks call these).
  EFI_STATUS SetPassword(const CHAR16 *Name, const CHAR16 *Password, UINT64 *Param);
  EFI_STATUS ChangePassword(UINT64 Key, const CHAR16 *Old, const CHAR16 *New);
  BOOLEAN ClearPassword(UINT64 Key);
  BOOLEAN VerifyPassword(UINT64 Key, const CHAR16 *Password, UINTN LengthInBytes);
  EFI_STATUS GetPasswordInfo(const CHAR16 *Name, UINTN *Size, PasswordInfoRecord *Record, UINTN *Exists);
  void CommitPendingPasswords(UINT8 Commit);

 private:
  struct Slot {
    bool Set = false;
    UINT32 Iterations = 0;
    std::array<UINT8, SaltBytes> Salt{};
    std::array<UINT8, HashBytes> Hash{};
  };
  using Slots = std::array<Slot, 2>;

  std::optional<Slots> Stored() const;
  bool AcceptedIterations(UINT32 Count) const;
  std::optional<Slots> Effective() const;
  static std::optional<size_t> SlotOf(const CHAR16 *Name);
  static std::optional<size_t> SlotOfKey(UINT64 Key);
  // The policy check of a new password; EFI_SUCCESS when it may be set.
  EFI_STATUS CheckPolicy(const CHAR16 *Password, size_t Length) const;
  // A new salted hash of Length characters at Password.
  std::optional<Slot> Hashed(const CHAR16 *Password, size_t Length) const;
  static bool Matches(const Slot &Stored, const CHAR16 *Password, size_t Length);
  // Writes the pending changes (Commit non-zero) or drops them.
  void ApplyPending(UINT8 Commit);

  DxeCore &Core;
  VariableStore &Store;
  PASSWORD_SERVICES_PROTOCOL Interface{};
  std::array<std::optional<Slot>, 2> Pending;
  PasswordService *Previous = nullptr;
};

// The notification receiver: records each call.
class PasswordChangeNotifyDouble {
 public:
  PasswordChangeNotifyDouble();
  ~PasswordChangeNotifyDouble();
  void Install(DxeCore &Core);
  bool Present = true;
  struct Call {
    std::u16string Name;
    UINT8 Set;
  };
  BoundedLog<Call> Calls;
  static PasswordChangeNotifyDouble *Active;

 private:
  PASSWORD_CHANGE_NOTIFY_PROTOCOL Interface{};
  PasswordChangeNotifyDouble *Previous = nullptr;
};

}  // namespace platform
