/*
 * Emulates the SMM communication protocol within one process: a client puts a message in a shared
 * region, and Communicate hands it to the handler registered for the header GUID.
 * InstallRegionTable allocates the regions and publishes their descriptors; Communicate accepts
 * only buffers that InRegion finds inside one of them, so the regions have to exist before a
 * message can pass. The installed protocol function reaches the newest instance through ActiveSmm.
 */
#include "SmmCommunication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

SmmCommunication *ActiveSmm = nullptr;

EFI_STATUS EFIAPI CommunicateThunk(const EFI_SMM_COMMUNICATION_PROTOCOL *, void *Buffer, UINTN *Size) {
  return SmmCommunication::Active().Communicate(Buffer, Size);
}

}  // namespace

SmmCommunication::SmmCommunication(DxeCore &TheCore) : Core(TheCore), Previous(ActiveSmm) {
  // Instances form a stack through Previous, so they should end in the reverse order of their
  // construction.
  ActiveSmm = this;
  Instance.Interface.Communicate = CommunicateThunk;
  Instance.Owner = this;
}

SmmCommunication::~SmmCommunication() {
  for (void *Region : Regions) {
    std::free(Region);
  }
  if (ActiveSmm == this) {
    ActiveSmm = Previous;
  }
}

SmmCommunication &SmmCommunication::Active() {
  if (ActiveSmm == nullptr) {
    std::fprintf(stderr, "platform: SMM communication used with no emulated SMM\n");
    std::abort();
  }
  return *ActiveSmm;
}

void SmmCommunication::InstallProtocol() {
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &SmmCommunicationProtocolGuid, EFI_NATIVE_INTERFACE, &Instance.Interface);
}

void SmmCommunication::InstallRegionTable(const std::vector<UINTN> &PagesPerRegion, const std::vector<UINTN> &InUse) {
  for (void *Region : Regions) {
    std::free(Region);
  }
  Regions.clear();
  RegionSizes.clear();
  // The assignment can move the table, so its new address is put in the configuration table at the
  // end. References from Descriptor end here too.
  Table.assign(sizeof(SMM_COMM_REGION_TABLE) + PagesPerRegion.size() * SMM_COMM_REGION_DESCRIPTOR_STRIDE, 0);
  auto *Header = RegionTable();
  Header->Version = 1;
  Header->NumberOfEntries = static_cast<UINT32>(PagesPerRegion.size());
  Header->DescriptorSize = SMM_COMM_REGION_DESCRIPTOR_STRIDE;
  for (UINTN Index = 0; Index < PagesPerRegion.size(); Index++) {
    UINTN Size = PagesPerRegion[Index] * EFI_PAGE_SIZE;
    void *Region = Size == 0 ? nullptr : std::aligned_alloc(EFI_PAGE_SIZE, Size);
    if (Region != nullptr) {
      std::memset(Region, 0xCC, Size);
    }
    // A region of no pages is kept as a null entry so that indexes here match those of the
    // descriptors.
    Regions.push_back(Region);
    RegionSizes.push_back(Size);
    EFI_MEMORY_DESCRIPTOR &Entry = Descriptor(Index);
    bool Busy = false;
    for (UINTN Used : InUse) {
      Busy = Busy || Used == Index;
    }
    Entry.Type = Busy ? 0 : EfiConventionalMemory;
    Entry.PhysicalStart = reinterpret_cast<UINTN>(Region);
    Entry.VirtualStart = 0;
    Entry.NumberOfPages = PagesPerRegion[Index];
    Entry.Attribute = 0;
  }
  Core.InstallConfigurationTable(&SmmCommRegionTableGuid, Table.data());
}

EFI_MEMORY_DESCRIPTOR &SmmCommunication::Descriptor(UINTN Index) {
  return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Table.data() + sizeof(SMM_COMM_REGION_TABLE) +
                                                    Index * SMM_COMM_REGION_DESCRIPTOR_STRIDE);
}

bool SmmCommunication::InRegion(const void *Address, UINTN Size) const {
  UINTN Start = reinterpret_cast<UINTN>(Address);
  for (UINTN Index = 0; Index < Regions.size(); Index++) {
    UINTN Base = reinterpret_cast<UINTN>(Regions[Index]);
    // Subtracting after the size check avoids a sum that could wrap. In a region of 0x1000 bytes,
    // 0x10 bytes at offset 0xFF0 fit and 0x11 do not.
    if (Regions[Index] != nullptr && Start >= Base && Size <= RegionSizes[Index] &&
        Start - Base <= RegionSizes[Index] - Size) {
      return true;
    }
  }
  return false;
}

EFI_STATUS SmmCommunication::Communicate(void *Buffer, UINTN *Size) {
  if (Buffer == nullptr || Size == nullptr || *Size < SMM_COMMUNICATE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  // SMM code reads only communication regions: a buffer elsewhere is refused.
  if (!InRegion(Buffer, *Size)) {
    return EFI_ACCESS_DENIED;
  }
  auto *Header = static_cast<EFI_SMM_COMMUNICATE_HEADER *>(Buffer);
  if (Header->MessageLength > *Size - SMM_COMMUNICATE_HEADER_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT8 *Message = static_cast<UINT8 *>(Buffer) + SMM_COMMUNICATE_HEADER_SIZE;
  // Logged before the handler is looked up and run: a message without a handler is recorded too,
  // and the copy keeps the bytes as sent even if the handler writes its reply over them.
  Log.push_back({Header->HeaderGuid, std::vector<UINT8>(Message, Message + Header->MessageLength)});
  auto Found = Handlers.find(GuidText(Header->HeaderGuid));
  if (Found == Handlers.end()) {
    return EFI_NOT_FOUND;
  }
  return Found->second(Message, Header->MessageLength);
}

}  // namespace platform
