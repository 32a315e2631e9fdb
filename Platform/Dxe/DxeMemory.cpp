// Pool and page services of the emulated DXE core, with the tracking that
// lets tests ask for leaks, double frees and buffers freed without zeroing.
#include "DxeCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Boot-table calls enter through plain functions that forward to the active core. Live pool blocks
// sit in Pool, keyed by address; FreePool moves their details into the Freed history, and those
// marked secret into SecretFreed too. Pages are tracked apart, in PageBlocks, with no history. A
// free that matches no tracked block records a fault and returns an error without touching the
// memory.
EFI_STATUS EFIAPI AllocatePagesThunk(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                     EFI_PHYSICAL_ADDRESS *Memory) {
  return DxeCore::Active().AllocatePages(Type, MemoryType, Pages, Memory);
}
EFI_STATUS EFIAPI FreePagesThunk(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) { return DxeCore::Active().FreePages(Memory, Pages); }
// The caller's pointers are ignored, so no size, key or descriptor is written back.
EFI_STATUS EFIAPI GetMemoryMapThunk(UINTN *, EFI_MEMORY_DESCRIPTOR *, UINTN *, UINTN *, UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AllocatePoolThunk(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer) {
  return DxeCore::Active().AllocatePool(PoolType, Size, Buffer);
}
EFI_STATUS EFIAPI FreePoolThunk(void *Buffer) { return DxeCore::Active().FreePool(Buffer); }

}  // namespace

// Fills the memory entries of the boot services table.
void DxeCore::SetMemoryServices() {
  Boot.AllocatePages = AllocatePagesThunk;
  Boot.FreePages = FreePagesThunk;
  Boot.GetMemoryMap = GetMemoryMapThunk;
  Boot.AllocatePool = AllocatePoolThunk;
  Boot.FreePool = FreePoolThunk;
}

// Memory handed to callers of other services comes from here, so it is ordinary pool memory that
// FreePool accepts. The FailAllocation hook applies too, so callers must handle null.
void *DxeCore::AllocateTracked(UINTN Size) {
  void *Buffer = nullptr;
  if (AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    return nullptr;
  }
  return Buffer;
}

// The host block is the size rounded up to 16 plus 16 spare bytes: a request for 20 takes 32 + 16
// = 48. Only the requested 20 are filled and recorded.
EFI_STATUS DxeCore::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer) {
  if (Buffer == nullptr || PoolType >= EfiMaxMemoryType || PoolType == EfiPersistentMemory ||
      PoolType == EfiConventionalMemory || PoolType == EfiUnacceptedMemoryType) {
    return EFI_INVALID_PARAMETER;
  }
  // The hook sees the size before the limit is checked. Exactly 4 GiB still passes; the limit also
  // keeps the rounding below from overflowing.
  if ((FailAllocation && FailAllocation(Size)) || Size > (UINTN{1} << 32)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pool memory is 8-byte aligned, as UEFI promises; a zero-byte request
  // still gets its own block.
  void *Memory = std::aligned_alloc(16, (Size + 15) / 16 * 16 + 16);
  if (Memory == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Fresh pool memory is not zeroed on a real platform; fill it so code that
  // relies on zeroes it never asked for shows up.
  std::memset(Memory, 0xAF, Size);
  // The sequence number gives allocation order, which LiveBlocks and LeaksSince depend on.
  Pool[Memory] = {Memory, Size, PoolType, NextSequence++};
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::FreePool(void *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The lookup comes before any read, so an unknown pointer is not dereferenced. It also comes
  // before the history check, because the host allocator may reuse an address that is still in
  // Freed.
  auto Found = Pool.find(Buffer);
  if (Found == Pool.end()) {
    // Only the recent history is kept: a block freed long before reads as
    // foreign, which is a fault all the same.
    bool WasFreed = std::any_of(Freed.begin(), Freed.end(), [&](const FreedBlock &B) { return B.Address == Buffer; });
    AddFault(WasFreed ? CoreFault::Kind::DoubleFree : CoreFault::Kind::ForeignFree, Buffer,
             WasFreed ? "FreePool of a block that was already freed" : "FreePool of memory that is not pool memory");
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  // This must run before std::free, while the contents are still readable. A zero-byte block
  // counts as zeroed, since all_of is true on an empty range.
  bool Zeroed = std::all_of(Bytes, Bytes + Found->second.Size, [](UINT8 B) { return B == 0; });
  FreedBlock Record{Buffer, Found->second.Size, Zeroed, Found->second.Sequence, Found->second.Secret};
  Freed.push_back(Record);
  // The secret list is kept apart from Freed, and the counter rises only when such a block still
  // held a nonzero byte.
  if (Record.HeldSecret) {
    SecretsFreedUnwiped += Zeroed ? 0 : 1;
    SecretFreed.push_back(Record);
  }
  Pool.erase(Found);
  std::free(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                  EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || Type >= MaxAllocateType || MemoryType >= EfiMaxMemoryType ||
      MemoryType == EfiConventionalMemory || MemoryType == EfiPersistentMemory) {
    return EFI_INVALID_PARAMETER;
  }
  // The cap of 2^20 pages of 4 KiB is 4 GiB, so the byte counts below cannot overflow.
  if (Pages == 0 || Pages > (UINTN{1} << 20)) {
    return Pages == 0 ? EFI_INVALID_PARAMETER : EFI_OUT_OF_RESOURCES;
  }
  if (FailAllocation && FailAllocation(Pages * EFI_PAGE_SIZE)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Type == AllocateAddress) {
    // Host memory cannot be placed at a chosen address.
    return EFI_NOT_FOUND;
  }
  void *Block = std::aligned_alloc(EFI_PAGE_SIZE, Pages * EFI_PAGE_SIZE);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PHYSICAL_ADDRESS Address = reinterpret_cast<UINTN>(Block);
  // Here *Memory is an input: the highest address the block's last byte may have. One page at
  // 0x5000 ends at 0x5FFF, so a limit of 0x5FFF passes and 0x5FFE fails.
  if (Type == AllocateMaxAddress && Address + Pages * EFI_PAGE_SIZE - 1 > *Memory) {
    std::free(Block);
    return EFI_NOT_FOUND;
  }
  std::memset(Block, 0xAF, Pages * EFI_PAGE_SIZE);
  PageBlocks[Address] = {Pages, MemoryType};
  *Memory = Address;
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  // A misaligned address or zero pages is refused without recording a fault.
  if ((Memory & (EFI_PAGE_SIZE - 1)) != 0 || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = PageBlocks.find(Memory);
  if (Found == PageBlocks.end()) {
    AddFault(CoreFault::Kind::ForeignFree, reinterpret_cast<void *>(static_cast<UINTN>(Memory)),
             "FreePages of pages that were not allocated");
    return EFI_NOT_FOUND;
  }
  // Blocks are freed whole: giving back 2 pages of a block of 4 records a fault and leaves all 4
  // allocated.
  if (Found->second.Pages != Pages) {
    AddFault(CoreFault::Kind::PageMismatch, reinterpret_cast<void *>(static_cast<UINTN>(Memory)),
             "FreePages with " + std::to_string(Pages) + " pages of a block of " +
                 std::to_string(Found->second.Pages));
    return EFI_NOT_FOUND;
  }
  std::free(reinterpret_cast<void *>(static_cast<UINTN>(Memory)));
  PageBlocks.erase(Found);
  return EFI_SUCCESS;
}

std::vector<PoolBlock> DxeCore::LiveBlocks() const {
  std::vector<PoolBlock> Blocks;
  for (const auto &[Address, Block] : Pool) {
    Blocks.push_back(Block);
  }
  // Pool is keyed by address, so sorting by sequence restores allocation order.
  std::sort(Blocks.begin(), Blocks.end(), [](const PoolBlock &A, const PoolBlock &B) { return A.Sequence < B.Sequence; });
  return Blocks;
}

std::vector<PoolBlock> DxeCore::LeaksSince(UINT64 Mark) const {
  std::vector<PoolBlock> Blocks;
  for (const PoolBlock &Block : LiveBlocks()) {
    // The mark itself is excluded: a mark of 7 reports blocks 8 and up that are still live.
    if (Block.Sequence > Mark) {
      Blocks.push_back(Block);
    }
  }
  return Blocks;
}

bool DxeCore::MarkSecret(const void *Address) {
  // Only the start address of a live block matches; a pointer into its middle returns false.
  auto Found = Pool.find(Address);
  if (Found == Pool.end()) {
    return false;
  }
  Found->second.Secret = true;
  return true;
}

std::vector<FreedBlock> DxeCore::SecretFrees() const {
  return SecretFreed.ToVector();
}

std::optional<FreedBlock> DxeCore::LastFreeOf(const void *Address) const {
  // The search runs from newest to oldest, because one address can appear several times in the
  // history.
  for (auto It = Freed.rbegin(); It != Freed.rend(); ++It) {
    if (It->Address == Address) {
      return *It;
    }
  }
  return std::nullopt;
}

}  // namespace platform
