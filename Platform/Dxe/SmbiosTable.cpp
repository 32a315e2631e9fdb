#include "SmbiosTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Lowers only the length the entry point may declare: ReadEntryPoint still wants the whole
// structure in the file. With 30 declared, the checksum is taken over 30 bytes.
constexpr UINTN EntryPoint2MinLength = 0x1E;  // a few 2.1 tables say 30 where 31 is meant
constexpr UINTN IntermediateAreaLength = 0x0F;
constexpr UINTN IntermediateAreaOffset = 0x10;

UINT8 ByteSum(const UINT8 *Bytes, UINTN Length) {
  UINT8 Sum = 0;
  for (UINTN I = 0; I < Length; I++) {
    Sum = static_cast<UINT8>(Sum + Bytes[I]);
  }
  return Sum;
}

bool ChecksumIsZero(const UINT8 *Bytes, UINTN Length) { return ByteSum(Bytes, Length) == 0; }

std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// Where the entry point says the table is.
struct TableLocation {
  UINT8 Major;
  UINT8 Minor;
  UINTN EntryPointLength;
  UINT64 Offset;
  // For 3.x this is an upper bound rather than an exact length, so the walk has to find the real
  // end from the records.
  UINT64 Size;
  std::optional<UINTN> Count;  // 2.x: the number of structures
};

std::optional<TableLocation> ReadEntryPoint(const std::vector<UINT8> &Bytes, std::string &Error) {
  const UINT8 *Data = Bytes.data();
  if (Bytes.size() >= 5 && std::memcmp(Data, "_SM3_", 5) == 0) {
    if (Bytes.size() < sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT)) {
      Error = "the _SM3_ entry point is cut short";
      return std::nullopt;
    }
    SMBIOS_TABLE_3_0_ENTRY_POINT Entry;
    std::memcpy(&Entry, Data, sizeof(Entry));
    // The declared length decides how many bytes the checksum reads, so it must be held to the
    // file size first.
    if (Entry.EntryPointLength < sizeof(Entry) || Entry.EntryPointLength > Bytes.size()) {
      Error = "the _SM3_ entry point length " + std::to_string(Entry.EntryPointLength) + " is wrong";
      return std::nullopt;
    }
    if (!ChecksumIsZero(Data, Entry.EntryPointLength)) {
      Error = "the _SM3_ entry point checksum is wrong";
      return std::nullopt;
    }
    return TableLocation{Entry.MajorVersion, Entry.MinorVersion, Entry.EntryPointLength, Entry.TableAddress,
                         Entry.TableMaximumSize, std::nullopt};
  }
  if (Bytes.size() >= 4 && std::memcmp(Data, "_SM_", 4) == 0) {
    if (Bytes.size() < sizeof(SMBIOS_TABLE_ENTRY_POINT)) {
      Error = "the _SM_ entry point is cut short";
      return std::nullopt;
    }
    SMBIOS_TABLE_ENTRY_POINT Entry;
    std::memcpy(&Entry, Data, sizeof(Entry));
    if (Entry.EntryPointLength < EntryPoint2MinLength || Entry.EntryPointLength > Bytes.size()) {
      Error = "the _SM_ entry point length " + std::to_string(Entry.EntryPointLength) + " is wrong";
      return std::nullopt;
    }
    if (!ChecksumIsZero(Data, Entry.EntryPointLength)) {
      Error = "the _SM_ entry point checksum is wrong";
      return std::nullopt;
    }
    if (std::memcmp(Entry.IntermediateAnchorString, "_DMI_", 5) != 0 ||
        !ChecksumIsZero(Data + IntermediateAreaOffset, IntermediateAreaLength)) {
      Error = "the _DMI_ part of the _SM_ entry point is missing or its checksum is wrong";
      return std::nullopt;
    }
    return TableLocation{Entry.MajorVersion, Entry.MinorVersion, Entry.EntryPointLength, Entry.TableAddress,
                         Entry.TableLength, Entry.NumberOfSmbiosStructures};
  }
  Error = "no SMBIOS entry point (_SM_ or _SM3_) at offset 0: not an SMBIOS table dump";
  return std::nullopt;
}

}  // namespace

// Works on raw bytes, so it serves both file data and a caller's record. With Length 4 and the
// string "AB" the NUL pair is at offsets 6 and 7 and the size is 8; with no strings it is 6. A
// result is never below 6, which keeps a walk over records moving.
std::optional<UINTN> SmbiosRecordSize(const UINT8 *Bytes, UINTN Limit) {
  if (Limit < sizeof(SMBIOS_STRUCTURE)) {
    return std::nullopt;
  }
  UINTN Length = Bytes[1];
  if (Length < sizeof(SMBIOS_STRUCTURE) || Length > Limit) {
    return std::nullopt;
  }
  // The string area ends at the first two NULs in a row at or after the
  // formatted area.
  for (UINTN Offset = Length; Offset + 1 < Limit; Offset++) {
    if (Bytes[Offset] == 0 && Bytes[Offset + 1] == 0) {
      return Offset + 2;
    }
  }
  return std::nullopt;
}

std::vector<UINT8> MakeSmbiosDump(const std::vector<UINT8> &Table, UINT8 Major, UINT8 Minor) {
  constexpr UINTN TableOffset = 0x20;
  SMBIOS_TABLE_3_0_ENTRY_POINT Entry{};
  std::memcpy(Entry.AnchorString, "_SM3_", 5);
  Entry.EntryPointLength = sizeof(Entry);
  Entry.MajorVersion = Major;
  Entry.MinorVersion = Minor;
  Entry.EntryPointRevision = 1;
  Entry.TableMaximumSize = static_cast<UINT32>(Table.size());
  Entry.TableAddress = TableOffset;
  std::vector<UINT8> Dump(TableOffset, 0);
  std::memcpy(Dump.data(), &Entry, sizeof(Entry));
  // The sum is taken while the checksum byte is still 0. A sum of 0x35 gives 0xCB, and a sum of 0
  // gives 0x100, which the cast turns into 0.
  Dump[OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointStructureChecksum)] =
      static_cast<UINT8>(0x100 - ByteSum(Dump.data(), sizeof(Entry)));
  Dump.insert(Dump.end(), Table.begin(), Table.end());
  return Dump;
}

std::optional<SmbiosDump> ParseSmbiosDump(const std::vector<UINT8> &Bytes, std::string &Error) {
  auto Location = ReadEntryPoint(Bytes, Error);
  if (!Location) {
    return std::nullopt;
  }
  if (Location->Offset < Location->EntryPointLength || Location->Offset > Bytes.size()) {
    Error = "the structure table at offset " + Hex(Location->Offset) + " lies outside the file (" +
            std::to_string(Bytes.size()) + " bytes) or inside the entry point";
    return std::nullopt;
  }
  SmbiosDump Dump;
  Dump.MajorVersion = Location->Major;
  Dump.MinorVersion = Location->Minor;
  UINT64 Available = Bytes.size() - Location->Offset;
  UINTN TableSize = static_cast<UINTN>(std::min<UINT64>(Location->Size, Available));
  if (Location->Size > Available) {
    Dump.Notes.push_back("the table is " + std::to_string(Location->Size) + " bytes but the file holds " +
                         std::to_string(Available) + " of them");
  }

  const UINT8 *Table = Bytes.data() + Location->Offset;
  // One bit per handle: a dump of a few million records stays linear.
  std::vector<bool> Taken(0x10000, false);
  // Records left out for their handle are summarised: the first in full and
  // how many there were, however many the table repeats.
  UINTN LeftOut = 0;
  std::string FirstLeftOut;
  UINTN Offset = 0;
  UINTN Count = 0;
  while (Offset < TableSize) {
    // A 2.x count of 0 sets no limit (tables that leave the field empty).
    if (Location->Count && *Location->Count != 0 && Count == *Location->Count) {
      break;
    }
    auto Size = SmbiosRecordSize(Table + Offset, TableSize - Offset);
    if (!Size) {
      Dump.Notes.push_back("the record at table offset " + Hex(Offset) + " does not fit in the table; the walk stops");
      break;
    }
    SMBIOS_STRUCTURE Header;
    std::memcpy(&Header, Table + Offset, sizeof(Header));
    Count++;
    if (Header.Handle == SMBIOS_HANDLE_PI_RESERVED || Taken[Header.Handle]) {
      if (LeftOut++ == 0) {
        FirstLeftOut = "the record at table offset " + Hex(Offset) + " has handle " + Hex(Header.Handle) +
                       ", which is reserved or taken; it is left out";
      }
    } else {
      Taken[Header.Handle] = true;
      Dump.Records.emplace_back(Table + Offset, Table + Offset + *Size);
    }
    Offset += *Size;
    if (Header.Type == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
  }
  if (LeftOut == 1) {
    Dump.Notes.push_back(FirstLeftOut);
  } else if (LeftOut > 1) {
    Dump.Notes.push_back(FirstLeftOut + " (as are " + std::to_string(LeftOut - 1) +
                         " more records whose handle is reserved or taken)");
  }
  return Dump;
}

// ---- the protocol -------------------------------------------------------------------

namespace {

// Works only for a pointer to the Interface inside a ProtocolWrapper; a copy of the protocol
// structure made elsewhere has no Owner behind it.
SmbiosTable &TableOf(const EFI_SMBIOS_PROTOCOL *This) {
  // The interface is the first member of the wrapper that names its table.
  return *reinterpret_cast<const SmbiosTable::ProtocolWrapper *>(This)->Owner;
}

EFI_STATUS EFIAPI AddThunk(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE Producer, EFI_SMBIOS_HANDLE *Handle,
                           EFI_SMBIOS_TABLE_HEADER *Record) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TableOf(This).Add(Producer, Handle, Record);
}
EFI_STATUS EFIAPI UpdateStringThunk(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *Handle, UINTN *StringNumber,
                                    CHAR8 *String) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TableOf(This).UpdateString(Handle, StringNumber, String);
}
EFI_STATUS EFIAPI RemoveThunk(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE Handle) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TableOf(This).Remove(Handle);
}
EFI_STATUS EFIAPI GetNextThunk(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *Handle, EFI_SMBIOS_TYPE *Type,
                               EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *Producer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TableOf(This).GetNext(Handle, Type, Record, Producer);
}

}  // namespace

SmbiosTable::SmbiosTable() {
  static_assert(OFFSET_OF(ProtocolWrapper, Interface) == 0);
  Wrapper.Owner = this;
  Wrapper.Interface.Add = AddThunk;
  Wrapper.Interface.UpdateString = UpdateStringThunk;
  Wrapper.Interface.Remove = RemoveThunk;
  Wrapper.Interface.GetNext = GetNextThunk;
  Wrapper.Interface.MajorVersion = 3;
  Wrapper.Interface.MinorVersion = 0;
}

SmbiosTable::~SmbiosTable() = default;

void SmbiosTable::Load(const SmbiosDump &Dump) {
  Records.clear();
  Positions.clear();
  Wrapper.Interface.MajorVersion = Dump.MajorVersion;
  Wrapper.Interface.MinorVersion = Dump.MinorVersion;
  for (const std::vector<UINT8> &Record : Dump.Records) {
    SMBIOS_STRUCTURE Header;
    std::memcpy(&Header, Record.data(), sizeof(Header));
    AddCopy(Header.Handle, nullptr, Record.data(), Record.size());
  }
}

void SmbiosTable::Install(DxeCore &Core) {
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &SmbiosProtocolGuid, EFI_NATIVE_INTERFACE, &Wrapper.Interface);
}

SmbiosTable::Entry *SmbiosTable::Find(EFI_SMBIOS_HANDLE Handle) {
  auto Found = Positions.find(Handle);
  return Found == Positions.end() ? nullptr : &Records[Found->second];
}

bool SmbiosTable::AddCopy(EFI_SMBIOS_HANDLE Handle, EFI_HANDLE Producer, const UINT8 *Bytes, UINTN Size) {
  if (Handle == SMBIOS_HANDLE_PI_RESERVED || Find(Handle) != nullptr) {
    return false;
  }
  Entry Record{Handle, Producer, std::make_unique<UINT8[]>(Size), Size};
  std::memcpy(Record.Bytes.get(), Bytes, Size);
  // The stored header carries the handle the record is known by.
  std::memcpy(Record.Bytes.get() + OFFSET_OF(SMBIOS_STRUCTURE, Handle), &Handle, sizeof(Handle));
  Positions[Handle] = Records.size();
  Records.push_back(std::move(Record));
  return true;
}

EFI_STATUS SmbiosTable::Add(EFI_HANDLE Producer, EFI_SMBIOS_HANDLE *Handle, const EFI_SMBIOS_TABLE_HEADER *Record) {
  if (Handle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A caller's record has no size beside it: it ends at its double NUL,
  // looked for within the largest record the table takes.
  auto Size = SmbiosRecordSize(reinterpret_cast<const UINT8 *>(Record), MaxRecordSize);
  if (!Size) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SMBIOS_HANDLE Chosen = *Handle;
  // 0xFFFE asks for a handle to be picked: the lowest free one from 0 up, so with 0, 1 and 3 taken
  // it is 2. The search stops at 0xFFFE, so 0xFFFF is never picked, though a caller may name it.
  if (Chosen == SMBIOS_HANDLE_PI_RESERVED) {
    Chosen = 0;
    while (Find(Chosen) != nullptr) {
      if (++Chosen == SMBIOS_HANDLE_PI_RESERVED) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  } else if (Find(Chosen) != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  AddCopy(Chosen, Producer, reinterpret_cast<const UINT8 *>(Record), *Size);
  *Handle = Chosen;
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosTable::UpdateString(const EFI_SMBIOS_HANDLE *Handle, const UINTN *StringNumber,
                                     const CHAR8 *String) {
  if (Handle == nullptr || StringNumber == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Looking one character past the limit tells a string of exactly the longest length, which is
  // accepted, from a longer one.
  UINTN NewLength = strnlen(String, SMBIOS_STRING_MAX_LENGTH + 1);
  if (NewLength == 0) {
    return EFI_INVALID_PARAMETER;  // an empty string would end the string area
  }
  if (NewLength > SMBIOS_STRING_MAX_LENGTH) {
    return EFI_UNSUPPORTED;
  }
  Entry *Record = Find(*Handle);
  // String numbers start at 1; letting 0 through would make the index below wrap.
  if (Record == nullptr || *StringNumber == 0) {
    return EFI_NOT_FOUND;
  }
  // The strings of the record, in order.
  const UINT8 *Bytes = Record->Bytes.get();
  UINTN Length = Bytes[1];
  std::vector<std::string> Strings;
  // An empty string marks the end, so a record without strings stops at once and no string number
  // is found. Each string's NUL lies inside the buffer because a stored record ends in two.
  for (UINTN Offset = Length; Offset < Record->Size && Bytes[Offset] != 0;) {
    std::string Text(reinterpret_cast<const char *>(Bytes + Offset));
    Offset += Text.size() + 1;
    Strings.push_back(std::move(Text));
  }
  if (*StringNumber > Strings.size()) {
    return EFI_NOT_FOUND;
  }
  Strings[*StringNumber - 1].assign(String, NewLength);
  // The formatted area is copied unchanged: the number and order of the strings stay the same, so
  // the string numbers in it still fit. With Length 4 and the strings "AB" and "C", putting "XYZ"
  // for the second takes the record from 10 to 12 bytes.
  std::vector<UINT8> Rebuilt(Bytes, Bytes + Length);
  for (const std::string &Text : Strings) {
    Rebuilt.insert(Rebuilt.end(), Text.begin(), Text.end());
    Rebuilt.push_back(0);
  }
  Rebuilt.push_back(0);
  if (Rebuilt.size() > MaxRecordSize) {
    return EFI_UNSUPPORTED;
  }
  // Reached only when every check has passed, so a refused call leaves the record as it was. The
  // old buffer is freed, and a record pointer got from GetNext before must be fetched again.
  Record->Bytes = std::make_unique<UINT8[]>(Rebuilt.size());
  std::memcpy(Record->Bytes.get(), Rebuilt.data(), Rebuilt.size());
  Record->Size = Rebuilt.size();
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosTable::Remove(EFI_SMBIOS_HANDLE Handle) {
  auto Found = Positions.find(Handle);
  if (Found == Positions.end()) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Position = Found->second;
  Positions.erase(Found);
  Records.erase(Records.begin() + static_cast<long>(Position));
  for (UINTN Index = Position; Index < Records.size(); Index++) {
    Positions[Records[Index].Handle] = Index;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosTable::GetNext(EFI_SMBIOS_HANDLE *Handle, const EFI_SMBIOS_TYPE *Type,
                                EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *Producer) {
  GetNextCalls++;
  if (Handle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Start = 0;
  if (*Handle != SMBIOS_HANDLE_PI_RESERVED) {
    auto Found = Positions.find(*Handle);
    if (Found == Positions.end()) {
      return EFI_NOT_FOUND;
    }
    Start = Found->second + 1;
  }
  for (UINTN Index = Start; Index < Records.size(); Index++) {
    Entry &Candidate = Records[Index];
    if (Type != nullptr && Candidate.Bytes[0] != *Type) {
      continue;
    }
    *Handle = Candidate.Handle;
    *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Candidate.Bytes.get());
    if (Producer != nullptr) {
      *Producer = Candidate.Producer;
    }
    return EFI_SUCCESS;
  }
  *Handle = SMBIOS_HANDLE_PI_RESERVED;
  return EFI_NOT_FOUND;
}

}  // namespace platform
