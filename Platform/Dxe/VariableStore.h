// UEFI variables with their attributes, volatile and non-volatile, and the
// runtime services table (variables, time, reset) of the emulated platform.
//
// Non-volatile variables can persist between emulated boots in a file:
//   offset 0   8 bytes  magic "FWEMUVAR"
//   offset 8   UINT32   format version (1)
//   offset 12  UINT32   number of variables
//   offset 16  UINT32   payload length in bytes
//   offset 20  UINT32   CRC-32 of the payload
//   offset 24  payload: per variable GUID (16 bytes), UINT32 attributes,
//              UINT32 name size in bytes (UTF-16 with its NUL), UINT32 data
//              size, the name, the data.
// All numbers little-endian. A file with another magic, another version, a
// wrong checksum or inconsistent sizes is refused, never replaced; so is
// anything that is not a regular file, a file larger than any store writes
// (checked from its header, before the rest is read), and a file holding
// what SetVariable never stores: attributes other than non-volatile with
// boot-service (and runtime) access, a variable over MaxVariableSize, or
// more than MaxStorageSize of variables.
//
// A bound file is held for the store's life: it is locked against a second
// store (in this or another process), a symbolic link is written through
// to its target, and temporaries that cut-short saves left beside it are
// removed when it is bound (see KeptFile).
#pragma once

#include <Platform/Common/Files.h>
#include <Uefi/UefiSpec.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Variable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

// What a caller of ResetSystem asked for; thrown by ResetSystem, which does
// not return, and caught by whoever runs the emulated boot.
struct ResetRequest {
  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
  std::vector<UINT8> Data;
};

class VariableStore {
 public:
  static constexpr UINTN MaxVariableSize = 0x8000;   // name and data of one variable
  static constexpr UINTN MaxStorageSize = 0x40000;   // all variables of one kind
  // The largest file a store writes: the 24-byte header, then per variable a
  // 28-byte record head before its name (4 bytes at least) and data, so at
  // most 8 file bytes per stored byte.
  static constexpr UINTN MaxFileSize = 24 + 8 * MaxStorageSize;

  VariableStore() = default;

  // Loads the non-volatile variables from Path. A missing file is an empty
  // store (the file is made at the first non-volatile write); any other
  // problem (the file held by another store among them) is an error with
  // its reason, and the store stays unbound.
  bool BindFile(const std::string &Path, std::string &Error);
  // The file written: the bound path, or its link's target.
  const std::string &FilePath() const { return Path; }
  // Writes the non-volatile variables to the bound file (at the end of a
  // boot; changes through SetVariable are written at once anyway).
  bool Flush(std::string &Error) const { return Save(Error); }

  // The UEFI services. The store writes its file after every change of a
  // non-volatile variable; when that fails the change is undone and the
  // caller gets EFI_DEVICE_ERROR.
  EFI_STATUS Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, void *Data) const;
  EFI_STATUS GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const;
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, const void *Data);
  EFI_STATUS QueryInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining, UINT64 *MaximumSize) const;

  // For tests and the front end.
  const std::vector<Variable> &All() const { return Variables; }
  const Variable *Find(const std::u16string &Name, const EFI_GUID &Guid) const;
  // Puts a variable in place without the checks of Set (test set-up).
  void Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<UINT8> Data);
  // Every variable replaced by Contents at once (a platform brought back to
  // a state taken with All()); the file the store is bound to stays bound.
  void ReplaceAll(std::vector<Variable> Contents) { Variables = std::move(Contents); }
  // Makes Set fail with the returned status when it is not EFI_SUCCESS.
  std::function<EFI_STATUS(const std::u16string &Name, const EFI_GUID &Guid)> WriteFault;
  UINTN WriteCount() const { return Writes; }

  // The persisted form of the non-volatile variables, and its parser.
  std::vector<UINT8> Serialize() const;
  static std::optional<std::vector<Variable>> Parse(const std::vector<UINT8> &Bytes, std::string &Error);

 private:
  bool Save(std::string &Error) const;
  UINTN UsedBytes(bool NonVolatile) const;
  std::vector<Variable> Variables;
  std::string Path;
  std::optional<KeptFile> Held;
  UINTN Writes = 0;
};

// The runtime services over a variable store, with a virtual clock.
class RuntimePlatform {
 public:
  // Fills the core's runtime services table; Store must outlive this.
  RuntimePlatform(EFI_RUNTIME_SERVICES *Table, VariableStore &Store);
  ~RuntimePlatform();

  VariableStore &Variables() { return Store; }
  EFI_TIME Clock{2026, 1, 1, 12, 0, 0, 0, 0, 0x07FF, 0, 0};
  // Number of ResetSystem calls seen (each ended a boot).
  UINTN ResetCount = 0;
  // The last reset asked for.
  ResetRequest LastRequest{};
  // When set, ResetSystem calls this (which must not return) instead of
  // throwing: code loaded from a PE32+ image has no unwind records a C++
  // exception could cross, so the runner of such code leaves it with a jump.
  void (*ResetEscape)(void *Context) = nullptr;
  void *ResetEscapeContext = nullptr;

  static RuntimePlatform &Active();

 private:
  EFI_RUNTIME_SERVICES *Table;
  VariableStore &Store;
  RuntimePlatform *Previous;
};

// Checks a time as SetTime and the clock expect it.
bool ValidTime(const EFI_TIME &Time);

}  // namespace platform
