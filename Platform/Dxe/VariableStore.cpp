#include "VariableStore.h"

#include <Platform/Common/Files.h>
#include <Platform/Common/Text.h>
#include <Platform/Common/Trace.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "DxeCore.h"

namespace platform {

namespace {

constexpr char FileMagic[8] = {'F', 'W', 'E', 'M', 'U', 'V', 'A', 'R'};
constexpr UINT32 FileVersion = 1;
// The magic takes bytes 0 to 7, followed by four 32-bit fields: version at 8, record count at 12,
// payload size at 16 and payload CRC at 20.
constexpr UINTN FileHeaderSize = 24;

// Includes attributes that Set and QueryInfo go on to refuse as unsupported; a bit outside this
// set is an invalid parameter instead.
constexpr UINT32 KnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                   EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                   EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                   EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;

// A UTF-16 name from the caller, bounded.
std::optional<std::u16string> NameOf(const CHAR16 *Name) {
  std::u16string Text;
  for (UINTN I = 0; Name[I] != 0; I++) {
    if (I >= VariableStore::MaxVariableSize) {
      return std::nullopt;
    }
    Text.push_back(Name[I]);
  }
  return Text;
}

// Low byte first whatever the host's order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<UINT8> &Out, UINT32 Value) {
  for (int I = 0; I < 4; I++) {
    Out.push_back(static_cast<UINT8>(Value >> (8 * I)));
  }
}

UINT32 GetU32(const UINT8 *Bytes) {
  // Only the top byte needs the cast: as an int, a value of 0x80 or more shifted by 24 would reach
  // the sign bit.
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

// The bytes of a variable counted against the sizes of one variable and of
// the store: its name with the NUL, and its data.
UINTN StoredSize(const std::u16string &Name, UINTN DataSize) { return (Name.size() + 1) * 2 + DataSize; }

// The only attributes a non-volatile variable is stored with: SetVariable
// refuses runtime access without boot-service access, never keeps the
// append bit, and offers no authenticated or hardware-error variables.
bool StorableNonVolatileAttributes(UINT32 Attributes) {
  return Attributes == (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS) ||
         Attributes == (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
}

// A variable as a line names it: its GUID and its (escaped) name.
std::string VariableLabel(const EFI_GUID &Guid, const std::u16string &Name) {
  return "variable " + GuidText(Guid) + " " + PrintableText(Utf8FromUtf16(Name));
}

}  // namespace

const Variable *VariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  for (const Variable &Entry : Variables) {
    if (Entry.Name == Name && SameGuid(Entry.Guid, Guid)) {
      return &Entry;
    }
  }
  return nullptr;
}

// Stores without the checks of Set, without counting a write and without saving. An existing
// variable keeps its place in the list, which is the order of GetNextName, and takes the new
// attributes, a change Set would refuse.
void VariableStore::Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<UINT8> Data) {
  for (Variable &Entry : Variables) {
    if (Entry.Name == Name && SameGuid(Entry.Guid, Guid)) {
      Entry.Attributes = Attributes;
      Entry.Data = std::move(Data);
      return;
    }
  }
  Variables.push_back({Name, Guid, Attributes, std::move(Data)});
}

EFI_STATUS VariableStore::Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                              void *Data) const {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Text = NameOf(Name);
  if (!Text) {
    return EFI_INVALID_PARAMETER;
  }
  const Variable *Entry = Find(*Text, *Guid);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = Entry->Attributes;
  }
  if (*DataSize < Entry->Data.size()) {
    *DataSize = Entry->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked after the size, so that a query with DataSize 0 and a null Data learns the size of a
  // variable that has data. For an empty variable the same query ends here.
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Entry->Data.empty()) {
    std::memcpy(Data, Entry->Data.data(), Entry->Data.size());
  }
  *DataSize = Entry->Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller's name must end within the buffer it says it has.
  UINTN Characters = *NameSize / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < Characters && Name[Length] != 0) {
    Length++;
  }
  // No NUL was found within NameSize. A NameSize below 2 also ends here, as it holds no character
  // at all.
  if (Length == Characters) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Current(Name, Name + Length);
  UINTN Next = 0;
  // An empty name starts the walk, and Guid is not read then. Otherwise the name and GUID must be
  // those of a stored variable, so deleting the current one in mid-walk makes the next call fail.
  if (!Current.empty()) {
    auto Found = std::find_if(Variables.begin(), Variables.end(),
                              [&](const Variable &V) { return V.Name == Current && SameGuid(V.Guid, *Guid); });
    if (Found == Variables.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = static_cast<UINTN>(Found - Variables.begin()) + 1;
  }
  if (Next >= Variables.size()) {
    return EFI_NOT_FOUND;
  }
  const Variable &Entry = Variables[Next];
  UINTN Needed = (Entry.Name.size() + 1) * sizeof(CHAR16);
  // The name "Boot" needs (4 + 1) * 2 = 10 bytes. When the buffer is smaller, Name and Guid stay
  // as they were, so the caller can repeat the call with a larger one.
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, Entry.Name.c_str(), Needed);
  *Guid = Entry.Guid;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

UINTN VariableStore::UsedBytes(bool NonVolatile) const {
  UINTN Used = 0;
  for (const Variable &Entry : Variables) {
    if (((Entry.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == NonVolatile) {
      Used += StoredSize(Entry.Name, Entry.Data.size());
    }
  }
  return Used;
}

EFI_STATUS VariableStore::Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                              const void *Data) {
  if (Name == nullptr || Name[0] == 0 || Guid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Text = NameOf(Name);
  if (!Text || (Attributes & ~KnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                     EFI_VARIABLE_HARDWARE_ERROR_RECORD)) != 0) {
    // No authenticated or hardware-error variables on this platform.
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (WriteFault) {
    EFI_STATUS Fault = WriteFault(*Text, *Guid);
    if (Fault != EFI_SUCCESS) {
      return Fault;
    }
  }
  const bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  auto Found = std::find_if(Variables.begin(), Variables.end(),
                            [&](const Variable &V) { return V.Name == *Text && SameGuid(V.Guid, *Guid); });
  // Attributes 0, or a size of 0 without appending, delete the variable; any
  // other attributes must include boot-service access.
  const bool Delete = (!Append && DataSize == 0) || Stored == 0;
  if (!Delete && (Stored & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Variable> Before = Variables;
  if (Delete) {
    if (Found == Variables.end()) {
      return EFI_NOT_FOUND;
    }
    if (Stored != 0 && Stored != Found->Attributes) {
      return EFI_INVALID_PARAMETER;
    }
    bool Persisted = (Found->Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    Variables.erase(Found);
    Writes++;
    std::string Error;
    if (Persisted && !Save(Error)) {
      Variables = std::move(Before);
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  if (Found != Variables.end() && Found->Attributes != Stored) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<UINT8> NewData;
  if (Append && Found != Variables.end()) {
    NewData = Found->Data;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  NewData.insert(NewData.end(), Bytes, Bytes + DataSize);
  UINTN Size = StoredSize(*Text, NewData.size());
  if (Size > MaxVariableSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  const bool NonVolatile = (Stored & EFI_VARIABLE_NON_VOLATILE) != 0;
  UINTN OldSize = Found == Variables.end() ? 0 : StoredSize(Found->Name, Found->Data.size());
  if (UsedBytes(NonVolatile) - OldSize + Size > MaxStorageSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Found == Variables.end()) {
    Variables.push_back({*Text, *Guid, Stored, std::move(NewData)});
  } else {
    Found->Data = std::move(NewData);
  }
  Writes++;
  std::string Error;
  if (NonVolatile && !Save(Error)) {
    Variables = std::move(Before);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                    UINT64 *MaximumSize) const {
  if (MaximumStorage == nullptr || Remaining == nullptr || MaximumSize == nullptr ||
      (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || (Attributes & ~KnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                     EFI_VARIABLE_HARDWARE_ERROR_RECORD)) != 0) {
    return EFI_UNSUPPORTED;
  }
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  *MaximumStorage = MaxStorageSize;
  // Never below zero, even for variables put in place past the capacity.
  *Remaining = MaxStorageSize - std::min<UINTN>(UsedBytes(NonVolatile), MaxStorageSize);
  *MaximumSize = MaxVariableSize;
  return EFI_SUCCESS;
}

// A record is 28 bytes (GUID 16, then attributes, name size and data size of 4 each), the UTF-16
// name with its NUL, and the data. The payload is built first because the header needs its record
// count, size and CRC. Parse reads this same layout, so the two must change together.
std::vector<UINT8> VariableStore::Serialize() const {
  std::vector<UINT8> Payload;
  UINT32 Count = 0;
  for (const Variable &Entry : Variables) {
    if ((Entry.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      continue;
    }
    Count++;
    const UINT8 *Guid = reinterpret_cast<const UINT8 *>(&Entry.Guid);
    Payload.insert(Payload.end(), Guid, Guid + sizeof(EFI_GUID));
    PutU32(Payload, Entry.Attributes);
    PutU32(Payload, static_cast<UINT32>((Entry.Name.size() + 1) * 2));
    PutU32(Payload, static_cast<UINT32>(Entry.Data.size()));
    for (char16_t C : Entry.Name) {
      Payload.push_back(static_cast<UINT8>(C));
      Payload.push_back(static_cast<UINT8>(C >> 8));
    }
    Payload.push_back(0);
    Payload.push_back(0);
    Payload.insert(Payload.end(), Entry.Data.begin(), Entry.Data.end());
  }
  std::vector<UINT8> File(FileMagic, FileMagic + 8);
  PutU32(File, FileVersion);
  PutU32(File, Count);
  PutU32(File, static_cast<UINT32>(Payload.size()));
  PutU32(File, Crc32(Payload.data(), Payload.size()));
  File.insert(File.end(), Payload.begin(), Payload.end());
  return File;
}

namespace {

// Checks the header of a store file of FileSize bytes (Available of whose
// bytes are at Header); empty when it is good, else why not.
std::string HeaderProblem(const UINT8 *Header, UINT64 Available, UINT64 FileSize) {
  // The length test comes first, so a short or empty input is not read past its end and the
  // subtraction below cannot wrap.
  if (Available < FileHeaderSize || std::memcmp(Header, FileMagic, 8) != 0) {
    return "not a variable store file (no FWEMUVAR header)";
  }
  UINT32 Version = GetU32(&Header[8]);
  if (Version != FileVersion) {
    return "variable store format version " + std::to_string(Version) + " is not supported";
  }
  if (GetU32(&Header[16]) != FileSize - FileHeaderSize) {
    return "variable store is corrupt (payload length does not match the file size)";
  }
  if (FileSize > VariableStore::MaxFileSize) {
    return "variable store is " + std::to_string(FileSize) + " bytes, more than a store file can hold (" +
           std::to_string(VariableStore::MaxFileSize) + ")";
  }
  return "";
}

}  // namespace

std::optional<std::vector<Variable>> VariableStore::Parse(const std::vector<UINT8> &Bytes, std::string &Error) {
  Error = HeaderProblem(Bytes.data(), Bytes.size(), Bytes.size());
  if (!Error.empty()) {
    return std::nullopt;
  }
  UINT32 Count = GetU32(&Bytes[12]);
  UINT32 PayloadSize = GetU32(&Bytes[16]);
  if (Crc32(Bytes.data() + FileHeaderSize, PayloadSize) != GetU32(&Bytes[20])) {
    Error = "variable store is corrupt (checksum mismatch)";
    return std::nullopt;
  }
  std::vector<Variable> Result;
  UINTN Offset = FileHeaderSize;
  UINTN Used = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Bytes.size() - Offset < 28) {
      Error = "variable store is corrupt (record " + std::to_string(Index) + " is cut short)";
      return std::nullopt;
    }
    Variable Entry;
    std::memcpy(&Entry.Guid, &Bytes[Offset], sizeof(EFI_GUID));
    Entry.Attributes = GetU32(&Bytes[Offset + 16]);
    UINT32 NameSize = GetU32(&Bytes[Offset + 20]);
    UINT32 DataSize = GetU32(&Bytes[Offset + 24]);
    Offset += 28;
    if (NameSize < 4 || NameSize % 2 != 0 || NameSize > MaxVariableSize || DataSize > MaxVariableSize ||
        Bytes.size() - Offset < static_cast<UINTN>(NameSize) + DataSize) {
      Error = "variable store is corrupt (record " + std::to_string(Index) + " has bad sizes)";
      return std::nullopt;
    }
    for (UINT32 I = 0; I + 2 < NameSize; I += 2) {
      Entry.Name.push_back(static_cast<char16_t>(Bytes[Offset + I] | (Bytes[Offset + I + 1] << 8)));
    }
    if (Bytes[Offset + NameSize - 2] != 0 || Bytes[Offset + NameSize - 1] != 0 ||
        Entry.Name.find(u'\0') != std::u16string::npos) {
      Error = "variable store is corrupt (record " + std::to_string(Index) + " has a bad name)";
      return std::nullopt;
    }
    if (!StorableNonVolatileAttributes(Entry.Attributes)) {
      char Attributes[16];
      std::snprintf(Attributes, sizeof(Attributes), "0x%X", Entry.Attributes);
      Error = "variable store is corrupt (" + VariableLabel(Entry.Guid, Entry.Name) + " has attributes " + Attributes +
              ", which no variable service stores)";
      return std::nullopt;
    }
    const UINTN Size = StoredSize(Entry.Name, DataSize);
    if (Size > MaxVariableSize) {
      Error = "variable store is corrupt (" + VariableLabel(Entry.Guid, Entry.Name) + " takes " +
              std::to_string(Size) + " bytes, more than one variable may (" + std::to_string(MaxVariableSize) + ")";
      return std::nullopt;
    }
    Used += Size;
    if (Used > MaxStorageSize) {
      Error = "variable store is corrupt (with " + VariableLabel(Entry.Guid, Entry.Name) + " its variables take " +
              std::to_string(Used) + " bytes, more than the store holds (" + std::to_string(MaxStorageSize) + ")";
      return std::nullopt;
    }
    Offset += NameSize;
    Entry.Data.assign(Bytes.begin() + static_cast<long>(Offset), Bytes.begin() + static_cast<long>(Offset + DataSize));
    Offset += DataSize;
    for (const Variable &Seen : Result) {
      if (Seen.Name == Entry.Name && SameGuid(Seen.Guid, Entry.Guid)) {
        Error = "variable store is corrupt (a variable appears twice)";
        return std::nullopt;
      }
    }
    Result.push_back(std::move(Entry));
  }
  if (Offset != Bytes.size()) {
    Error = "variable store is corrupt (bytes after the last record)";
    return std::nullopt;
  }
  return Result;
}

bool VariableStore::BindFile(const std::string &GivenPath, std::string &Error) {
  // Held before anything is read, so that no other session changes the file
  // between this read and this store's saves.
  std::optional<KeptFile> Kept = KeptFile::Hold(GivenPath, "variable store", Error);
  if (!Kept) {
    return false;
  }
  const std::string &FilePath = Kept->Path();
  // Only a store that does not exist yet starts empty (nothing at all at
  // that name, not even a link); one that exists but cannot be read is
  // refused, so its variables are never written over.
  struct stat Entry {};
  if (::lstat(FilePath.c_str(), &Entry) != 0 && errno == ENOENT) {
    if (!CanCreateBeside(FilePath, Error)) {
      Error = "cannot create variable store " + FilePath + ": " + Error;
      return false;
    }
    Path = FilePath;
    Held = std::move(Kept);
    return true;
  }
  std::optional<InputFile> File = InputFile::Open(FilePath, Error, "variable store");
  if (!File) {
    return false;
  }
  // The header first: a file that is not a store, or larger than any store
  // file, is refused before the rest of it is read.
  UINT8 Header[FileHeaderSize] = {};
  UINT64 HeaderBytes = std::min<UINT64>(File->Size(), FileHeaderSize);
  if (!File->ReadAt(0, Header, static_cast<size_t>(HeaderBytes), Error)) {
    return false;
  }
  Error = HeaderProblem(Header, HeaderBytes, File->Size());
  if (!Error.empty()) {
    Error = FilePath + ": " + Error;
    return false;
  }
  std::vector<UINT8> Bytes(static_cast<size_t>(File->Size()));
  if (!File->ReadAt(0, Bytes.data(), Bytes.size(), Error)) {
    return false;
  }
  auto Loaded = Parse(Bytes, Error);
  if (!Loaded) {
    Error = FilePath + ": " + Error;
    return false;
  }
  // Volatile variables set up before binding stay; the file brings the
  // non-volatile ones.
  for (Variable &Entry : *Loaded) {
    Put(Entry.Name, Entry.Guid, Entry.Attributes, std::move(Entry.Data));
  }
  Path = FilePath;
  Held = std::move(Kept);
  return true;
}

bool VariableStore::Save(std::string &Error) const {
  if (Path.empty()) {
    return true;
  }
  // Written to a temporary made exclusively beside the store and renamed
  // over it: an interrupted write never leaves a half-written store, and a
  // link planted beside it is never written through.
  return ReplaceFile(Path, Serialize(), Error);
}

// ============================================================================
// Runtime services

bool ValidTime(const EFI_TIME &Time) {
  static constexpr UINT8 DaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked here before it is used as an index below. A time zone is 0x07FF, which
  // UEFI uses for unspecified, or an offset in minutes of up to a day either way.
  if (Time.Year < 1900 || Time.Year > 9999 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 ||
      Time.Hour > 23 || Time.Minute > 59 || Time.Second > 59 || Time.Nanosecond > 999999999 ||
      !(Time.TimeZone == 0x07FF || (Time.TimeZone >= -1440 && Time.TimeZone <= 1440)) || (Time.Daylight & ~3) != 0) {
    return false;
  }
  bool Leap = (Time.Year % 4 == 0 && Time.Year % 100 != 0) || Time.Year % 400 == 0;
  UINT8 Days = Time.Month == 2 && !Leap ? 28 : DaysIn[Time.Month - 1];
  return Time.Day <= Days;
}

namespace {

RuntimePlatform *ActiveRuntime = nullptr;

EFI_STATUS EFIAPI GetTimeThunk(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Time = RuntimePlatform::Active().Clock;
  if (Capabilities != nullptr) {
    *Capabilities = {1, 50000000, FALSE};
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetTimeThunk(EFI_TIME *Time) {
  if (Time == nullptr || !ValidTime(*Time)) {
    return EFI_INVALID_PARAMETER;
  }
  RuntimePlatform::Active().Clock = *Time;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetWakeupTimeThunk(BOOLEAN *, BOOLEAN *, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetWakeupTimeThunk(BOOLEAN, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetVirtualAddressMapThunk(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ConvertPointerThunk(UINTN, void **) { return EFI_UNSUPPORTED; }
// A variable access as the trace shows it: the name and GUID the caller
// gave, the size and the status, never the contents.
void TraceVariableAccess(const char *Verb, const CHAR16 *Name, const EFI_GUID *Guid, const UINTN *DataSize,
                         EFI_STATUS Status) {
  std::u16string Text;
  for (UINTN Index = 0; Name != nullptr && Index < 256 && Name[Index] != 0; Index++) {
    Text.push_back(Name[Index]);
  }
  TraceLine(std::string("variable ") + Verb + " " + PrintableText(Utf8FromUtf16(Text)) + " " +
            (Guid != nullptr ? GuidText(*Guid) : std::string("null")) + " size " +
            (DataSize != nullptr ? std::to_string(*DataSize) : std::string("null")) + " status " +
            TraceStatus(Status));
}

EFI_STATUS EFIAPI GetVariableThunk(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                   void *Data) {
  EFI_STATUS Status = RuntimePlatform::Active().Variables().Get(Name, Guid, Attributes, DataSize, Data);
  if (Tracing()) {
    TraceVariableAccess("get", Name, Guid, DataSize, Status);
  }
  return Status;
}
EFI_STATUS EFIAPI GetNextVariableNameThunk(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) {
  return RuntimePlatform::Active().Variables().GetNextName(NameSize, Name, Guid);
}
EFI_STATUS EFIAPI SetVariableThunk(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                                   const void *Data) {
  EFI_STATUS Status = RuntimePlatform::Active().Variables().Set(Name, Guid, Attributes, DataSize, Data);
  if (Tracing()) {
    TraceVariableAccess("set", Name, Guid, &DataSize, Status);
  }
  return Status;
}
EFI_STATUS EFIAPI GetNextHighMonotonicCountThunk(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HighCount = 0;
  return EFI_SUCCESS;
}
void EFIAPI ResetSystemThunk(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize, const void *Data) {
  // The request is kept by the platform, not in this frame, so that an
  // escape that jumps over the frame leaves nothing behind.
  RuntimePlatform &Platform = RuntimePlatform::Active();
  Platform.LastRequest = ResetRequest{Type, Status, {}};
  if (Data != nullptr && DataSize != 0) {
    const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
    Platform.LastRequest.Data.assign(Bytes, Bytes + std::min<UINTN>(DataSize, 0x10000));
  }
  Platform.ResetCount++;
  if (Platform.ResetEscape != nullptr) {
    Platform.ResetEscape(Platform.ResetEscapeContext);
  }
  throw Platform.LastRequest;
}
EFI_STATUS EFIAPI UpdateCapsuleThunk(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryCapsuleCapabilitiesThunk(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI QueryVariableInfoThunk(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                         UINT64 *MaximumSize) {
  return RuntimePlatform::Active().Variables().QueryInfo(Attributes, MaximumStorage, Remaining, MaximumSize);
}

}  // namespace

RuntimePlatform::RuntimePlatform(EFI_RUNTIME_SERVICES *RuntimeTable, VariableStore &Variables)
    : Table(RuntimeTable), Store(Variables), Previous(ActiveRuntime) {
  ActiveRuntime = this;
  Table->GetTime = GetTimeThunk;
  Table->SetTime = SetTimeThunk;
  Table->GetWakeupTime = GetWakeupTimeThunk;
  Table->SetWakeupTime = SetWakeupTimeThunk;
  Table->SetVirtualAddressMap = SetVirtualAddressMapThunk;
  Table->ConvertPointer = ConvertPointerThunk;
  Table->GetVariable = GetVariableThunk;
  Table->GetNextVariableName = GetNextVariableNameThunk;
  Table->SetVariable = SetVariableThunk;
  Table->GetNextHighMonotonicCount = GetNextHighMonotonicCountThunk;
  Table->ResetSystem = ResetSystemThunk;
  Table->UpdateCapsule = UpdateCapsuleThunk;
  Table->QueryCapsuleCapabilities = QueryCapsuleCapabilitiesThunk;
  Table->QueryVariableInfo = QueryVariableInfoThunk;
  // The CRC is defined over the table with its own field at 0. Entries changed after this point
  // need it worked out again.
  Table->Hdr.CRC32 = 0;
  Table->Hdr.CRC32 = Crc32(Table, sizeof(*Table));
}

RuntimePlatform::~RuntimePlatform() {
  // Only the pointer is put back; the functions stay in the table, and later calls reach the
  // previous platform or, with none, abort in Active. Platforms should end in the reverse order of
  // their construction.
  if (ActiveRuntime == this) {
    ActiveRuntime = Previous;
  }
}

RuntimePlatform &RuntimePlatform::Active() {
  if (ActiveRuntime == nullptr) {
    std::fprintf(stderr, "platform: a runtime service was called with no emulated runtime\n");
    std::abort();
  }
  return *ActiveRuntime;
}

}  // namespace platform
