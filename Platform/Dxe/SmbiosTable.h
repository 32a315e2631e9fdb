// The platform's SMBIOS records behind EFI_SMBIOS_PROTOCOL, and the loader
// of table dumps in the form `dmidecode --dump-bin` writes: an entry point
// ("_SM_" for 2.x, "_SM3_" for 3.x) at offset 0 and the structure table at
// the offset and length that entry point gives.
//
// Real tables are untidy. The loader takes the records as they are (strings
// padded with blanks, string numbers beyond the string area, OEM types) up
// to the first one that does not fit: a Length below 4, a formatted area or
// a string area running past the table, or the count of a 2.x entry point
// reached (a count of 0 sets no limit). It never reads past the table, and
// it stops after type 127.
// Records the protocol cannot serve (handle 0xFFFE, a handle already taken)
// are left out with one note for all of them: the first, and how many more.
// The walk, the load and a GetNext walk take time in proportion to the
// records, however many a dump repeats.
//
// Every record is kept in a buffer of exactly its own size, formatted area,
// strings and closing double NUL, so a reader that runs past a record is
// caught by the sanitizers.
#pragma once

#include <Protocol/Smbios.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "DxeCore.h"

namespace platform {

struct SmbiosDump {
  UINT8 MajorVersion = 0;
  UINT8 MinorVersion = 0;
  std::vector<std::vector<UINT8>> Records;  // in table order, each with its strings and double NUL
  std::vector<std::string> Notes;           // why the walk stopped early or a record was left out
};

// The largest dump file read (real tables are a few kilobytes; a 3.x entry
// point could name up to 4 GiB).
constexpr UINT64 MaxSmbiosDumpFileBytes = 16u << 20;

// Parses a table dump. Nothing, with the reason in Error, when Bytes is not a
// table dump (no entry point at offset 0, a bad entry-point checksum or
// length, a table outside the file).
std::optional<SmbiosDump> ParseSmbiosDump(const std::vector<UINT8> &Bytes, std::string &Error);

// A structure table written as a dump with a 3.x entry point (the table at
// offset 0x20, as dmidecode writes it), for tests and tools that build
// tables of their own.
std::vector<UINT8> MakeSmbiosDump(const std::vector<UINT8> &Table, UINT8 Major = 3, UINT8 Minor = 0);

// The size of the record at Bytes: formatted area, strings and the double
// NUL, all within Limit bytes; nothing when it does not fit.
std::optional<UINTN> SmbiosRecordSize(const UINT8 *Bytes, UINTN Limit);

class SmbiosTable {
 public:
  SmbiosTable();
  ~SmbiosTable();
  SmbiosTable(const SmbiosTable &) = delete;
  SmbiosTable &operator=(const SmbiosTable &) = delete;

  // Replaces the records and the version with those of a dump.
  void Load(const SmbiosDump &Dump);
  // Installs EFI_SMBIOS_PROTOCOL on a new handle.
  void Install(DxeCore &Core);
  EFI_SMBIOS_PROTOCOL *Protocol() { return &Wrapper.Interface; }

  UINTN RecordCount() const { return Records.size(); }
  // Number of GetNext calls served (tests bound the walks with it).
  UINTN GetNextCalls = 0;

  // The protocol members.
  EFI_STATUS Add(EFI_HANDLE Producer, EFI_SMBIOS_HANDLE *Handle, const EFI_SMBIOS_TABLE_HEADER *Record);
  EFI_STATUS UpdateString(const EFI_SMBIOS_HANDLE *Handle, const UINTN *StringNumber, const CHAR8 *String);
  EFI_STATUS Remove(EFI_SMBIOS_HANDLE Handle);
  EFI_STATUS GetNext(EFI_SMBIOS_HANDLE *Handle, const EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                     EFI_HANDLE *Producer);

  // The largest record Add accepts (formatted area, strings and double NUL).
  static constexpr UINTN MaxRecordSize = 0xFFFF;

  // The protocol record and the table it belongs to, so a member call finds
  // its table from This.
  struct ProtocolWrapper {
    EFI_SMBIOS_PROTOCOL Interface;
    SmbiosTable *Owner;
  };

 private:
  struct Entry {
    EFI_SMBIOS_HANDLE Handle;
    EFI_HANDLE Producer;
    std::unique_ptr<UINT8[]> Bytes;
    UINTN Size;
  };
  Entry *Find(EFI_SMBIOS_HANDLE Handle);
  bool AddCopy(EFI_SMBIOS_HANDLE Handle, EFI_HANDLE Producer, const UINT8 *Bytes, UINTN Size);

  ProtocolWrapper Wrapper{};
  std::vector<Entry> Records;
  // Where each handle's record is in Records, so that loading a table and
  // walking it with GetNext take time in proportion to its records.
  std::unordered_map<EFI_SMBIOS_HANDLE, UINTN> Positions;
};

}  // namespace platform
