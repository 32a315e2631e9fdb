// The emulated HII database and string protocol. Package lists are parsed
// and checked when they are added (package headers, the end package, the
// string blocks of every string package, the opcode headers of every form
// package), so a driver's packages are read here by code that did not write
// them. Strings are kept per language and written back into canonical string
// packages (one UCS-2 block per string, skip blocks for ids without text) when
// a list is exported.
#pragma once

#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct HiiStringPackage {
  std::string Language;        // ASCII code as stored in the package
  EFI_STRING_ID LanguageName;  // id of the language's own name
  std::vector<CHAR16> Window;  // the sixteen LanguageWindow entries
  UINT16 LastId = 0;           // highest id that the package's blocks reach
  std::map<EFI_STRING_ID, std::u16string> Strings;  // ids with text
};

struct HiiPackage {
  UINT8 Type;
  std::vector<UINT8> Bytes;  // the package as given (header included)
  std::optional<HiiStringPackage> Strings;  // for string packages
};

struct HiiPackageList {
  UINTN Number;  // from 1, in the order the lists were added
  EFI_GUID Guid;
  EFI_HANDLE DriverHandle;
  std::vector<HiiPackage> Packages;  // without the end package
  // The exported form, kept until the list changes (callers that look for
  // a list's GUID export every list, often).
  mutable std::optional<std::vector<UINT8>> ExportedBytes;
};

class HiiDatabase {
 public:
  HiiDatabase();
  ~HiiDatabase();

  EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol() { return &Database; }
  EFI_HII_STRING_PROTOCOL *StringProtocol() { return &StringService; }

  // For tests and the front end.
  std::vector<EFI_HII_HANDLE> Handles() const;
  const HiiPackageList *Find(EFI_HII_HANDLE Handle) const;
  // Number of a handle (from 1), 0 when it is none.
  UINTN HandleNumber(EFI_HII_HANDLE Handle) const;
  // The packages of a list in their exported form (string packages rebuilt).
  std::vector<UINT8> Export(const HiiPackageList &List) const { return ExportedForm(List); }
  std::optional<std::u16string> StringOf(EFI_HII_HANDLE Handle, const std::string &Language, EFI_STRING_ID Id) const;

  // Parses one package list; on a malformed list says why.
  static std::optional<HiiPackageList> ParseList(const UINT8 *Bytes, UINTN MaxSize, std::string &Error);
  static std::optional<HiiStringPackage> ParseStringPackage(const UINT8 *Bytes, UINTN Size, std::string &Error);
  static std::vector<UINT8> BuildStringPackage(const HiiStringPackage &Package);
  // Why the last NewPackageList was refused (empty when it was accepted).
  const std::string &LastError() const { return RefusedBecause; }
  // Makes NewPackageList fail with the returned status for a list GUID when
  // it is not EFI_SUCCESS (a database that runs out of room).
  std::function<EFI_STATUS(const EFI_GUID &ListGuid)> NewPackageListFault;

  static HiiDatabase &Active();

  // The protocol members.
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE Handle);
  EFI_STATUS UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List);
  EFI_STATUS ListPackageLists(UINT8 Type, const EFI_GUID *Guid, UINTN *Length, EFI_HII_HANDLE *Buffer) const;
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer) const;
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle) const;
  EFI_STATUS NewString(EFI_HII_HANDLE Handle, EFI_STRING_ID *Id, const CHAR8 *Language, const CHAR16 *LanguageName,
                       const CHAR16 *String);
  EFI_STATUS GetString(const CHAR8 *Language, EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 *String,
                       UINTN *Size) const;
  EFI_STATUS SetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const CHAR8 *Language, const CHAR16 *String);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE Handle, CHAR8 *Languages, UINTN *Size) const;

 private:
  HiiPackageList *FindMutable(EFI_HII_HANDLE Handle);
  const std::vector<UINT8> &ExportedForm(const HiiPackageList &List) const;
  EFI_HII_DATABASE_PROTOCOL Database{};
  EFI_HII_STRING_PROTOCOL StringService{};
  std::vector<std::unique_ptr<HiiPackageList>> Lists;
  UINTN NextNumber = 1;
  std::string RefusedBecause;
  HiiDatabase *Previous;
};

}  // namespace platform
