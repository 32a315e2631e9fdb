// SMBIOS records and tables built in tests: a record from its type,
// handle, formatted area and strings, and a formatted area with values put
// at their record offsets.
#pragma once

#include <Platform/Dxe/SmbiosTable.h>

#include <string>
#include <vector>

// One SMBIOS record: type, handle, the formatted area after the header and
// the strings. Length is the header plus Fields unless given.
inline std::vector<UINT8> SmbiosRecord(UINT8 Type, UINT16 Handle, std::vector<UINT8> Fields,
                                       std::vector<std::string> Strings = {}, int Length = -1) {
  std::vector<UINT8> Bytes = {Type, static_cast<UINT8>(Length >= 0 ? Length : Fields.size() + 4),
                              static_cast<UINT8>(Handle), static_cast<UINT8>(Handle >> 8)};
  Bytes.insert(Bytes.end(), Fields.begin(), Fields.end());
  for (const std::string &Text : Strings) {
    Bytes.insert(Bytes.end(), Text.begin(), Text.end());
    Bytes.push_back(0);
  }
  if (Strings.empty()) {
    Bytes.push_back(0);
  }
  Bytes.push_back(0);
  return Bytes;
}

// A formatted area for a record of RecordLength bytes, zero but for the
// values put in place (offsets are record offsets, header included).
class SmbiosFields {
 public:
  explicit SmbiosFields(UINTN RecordLength) : Bytes(RecordLength - 4, 0) {}
  SmbiosFields &Byte(UINTN Offset, UINT8 Value) {
    Bytes.at(Offset - 4) = Value;
    return *this;
  }
  SmbiosFields &Word(UINTN Offset, UINT16 Value) { return Byte(Offset, Value & 0xFF).Byte(Offset + 1, Value >> 8); }
  SmbiosFields &Dword(UINTN Offset, UINT32 Value) {
    return Word(Offset, Value & 0xFFFF).Word(Offset + 2, static_cast<UINT16>(Value >> 16));
  }
  SmbiosFields &Qword(UINTN Offset, UINT64 Value) {
    return Dword(Offset, static_cast<UINT32>(Value)).Dword(Offset + 4, static_cast<UINT32>(Value >> 32));
  }
  operator std::vector<UINT8>() const { return Bytes; }

 private:
  std::vector<UINT8> Bytes;
};

inline std::vector<UINT8> JoinRecords(const std::vector<std::vector<UINT8>> &Records) {
  std::vector<UINT8> Table;
  for (const auto &Record : Records) {
    Table.insert(Table.end(), Record.begin(), Record.end());
  }
  return Table;
}
