// SMM requests: communication buffers taken from the platform's SMM
// communication regions, the send step, and the setup-data and
// platform-query messages.
#include <Guid/SmmCommRegion.h>
#include <Protocol/SmmCommunication.h>

#include "SetupFormsDxe.h"

namespace {

// Exchanges messages with SMM handlers through memory regions that the platform lists in a
// configuration table. A sender takes a region, writes a GUID-and-length header and its message
// into it, passes it to the communication protocol and reads the answer from the same bytes. The
// region table is shared state: taking a region marks it in use, and a send marks the regions free
// again. Buffers must therefore be allocated before their send, and answers read before the next
// allocation.
EFI_SMM_COMMUNICATION_PROTOCOL *SmmCommunicationService = nullptr;

constexpr UINT32 REGION_FREE = EfiConventionalMemory;
constexpr UINT32 REGION_IN_USE = 0;
constexpr UINTN SETUP_DATA_BUFFER_SIZE = SMM_COMMUNICATE_HEADER_SIZE + sizeof(SetupDataSmmRequest);
constexpr UINTN PLATFORM_QUERY_BUFFER_SIZE = SMM_COMMUNICATE_HEADER_SIZE + sizeof(PlatformQueryMessage);
// The 16-byte GUID and 8-byte length make a 24-byte header, which leaves 24 bytes for the
// setup-data request and 2 for the platform query.
static_assert(SETUP_DATA_BUFFER_SIZE == 48);
static_assert(PLATFORM_QUERY_BUFFER_SIZE == 26);

EFI_MEMORY_DESCRIPTOR *RegionDescriptor(SMM_COMM_REGION_TABLE *Table, UINTN Index) {
  // Descriptors are stepped by the table's stride instead of sizeof(EFI_MEMORY_DESCRIPTOR), so
  // plain array indexing would land on wrong addresses.
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(reinterpret_cast<UINT8 *>(Table) + sizeof(SMM_COMM_REGION_TABLE) +
                                                   Index * SMM_COMM_REGION_DESCRIPTOR_STRIDE);
}

void FillHeader(UINT8 *Buffer, const EFI_GUID &Guid, UINT64 MessageLength) {
  auto *Header = reinterpret_cast<EFI_SMM_COMMUNICATE_HEADER *>(Buffer);
  CopyBytes(&Header->HeaderGuid, &Guid, sizeof(EFI_GUID));
  Header->MessageLength = MessageLength;
}

}  // namespace

// The cached protocol of an earlier run is dropped when the driver starts.
void ResetSmmState() { SmmCommunicationService = nullptr; }

EFI_STATUS FindCommRegionTable(SMM_COMM_REGION_TABLE **Table) {
  if (Table == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Table = nullptr;
  for (UINTN Index = 0; Index < DriverSystemTable->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = DriverSystemTable->ConfigurationTable[Index];
    if (CompareBytes(&Entry.VendorGuid, &SmmCommRegionTableGuid, sizeof(EFI_GUID)) == 0) {
      *Table = static_cast<SMM_COMM_REGION_TABLE *>(Entry.VendorTable);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS AllocateCommBuffer(void **Buffer, UINTN Size) {
  if (Buffer == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  SMM_COMM_REGION_TABLE *Table = nullptr;
  if (FindCommRegionTable(&Table) != EFI_SUCCESS || Table == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Descriptor 0 is never handed out; a region is handed out whole.
  for (UINTN Index = 1; Index < Table->NumberOfEntries; Index++) {
    EFI_MEMORY_DESCRIPTOR *Region = RegionDescriptor(Table, Index);
    // The page limit keeps the shift to bytes from overflowing: 2^52 pages would shift to 0. One
    // page gives 4096 bytes, enough for a 48-byte request.
    if (Region->Type == REGION_FREE && Region->NumberOfPages <= (~UINT64{0} >> EFI_PAGE_SHIFT) &&
        (Region->NumberOfPages << EFI_PAGE_SHIFT) >= Size) {
      Region->Type = REGION_IN_USE;
      *Buffer = reinterpret_cast<void *>(static_cast<UINTN>(Region->PhysicalStart));
      ZeroBytes(*Buffer, Size);
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SendCommBuffer(void *Buffer, UINTN *Size) {
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // A failed lookup leaves the pointer null, so the next send searches again.
  if (SmmCommunicationService == nullptr) {
    void *Interface = nullptr;
    if (DriverBootServices->LocateProtocol(&SmmCommunicationProtocolGuid, nullptr, &Interface) == EFI_SUCCESS) {
      SmmCommunicationService = static_cast<EFI_SMM_COMMUNICATION_PROTOCOL *>(Interface);
    }
  }
  if (SmmCommunicationService == nullptr) {
    Status = EFI_NOT_FOUND;
  } else {
    // The outcome travels in the message; the transport status is not used.
    (void)SmmCommunicationService->Communicate(SmmCommunicationService, Buffer, Size);
  }
  // Every region handed out so far is free again.
  SMM_COMM_REGION_TABLE *Table = nullptr;
  // This also runs when no protocol was found; otherwise the regions taken for a failed send would
  // stay in use.
  if (FindCommRegionTable(&Table) == EFI_SUCCESS && Table != nullptr) {
    for (UINTN Index = 1; Index < Table->NumberOfEntries; Index++) {
      RegionDescriptor(Table, Index)->Type = REGION_FREE;
    }
  }
  return Status;
}

EFI_STATUS SendSetupDataRequest(SetupDataSmmRequest *Request) {
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  void *Buffer = nullptr;
  EFI_STATUS Status = AllocateCommBuffer(&Buffer, SETUP_DATA_BUFFER_SIZE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Text = nullptr;
  if (Request->Data != nullptr) {
    // Size in bytes with the terminator: "AB" needs 2 * 2 + 2 = 6, of which 4 are copied and
    // Text[2] is set to 0.
    UINTN TextSize = StrLength(Request->Data) * sizeof(CHAR16) + sizeof(CHAR16);
    void *TextBuffer = nullptr;
    if (AllocateCommBuffer(&TextBuffer, TextSize) == EFI_SUCCESS) {
      Text = static_cast<CHAR16 *>(TextBuffer);
      CopyBytes(Text, Request->Data, TextSize - sizeof(CHAR16));
      Text[TextSize / sizeof(CHAR16) - 1] = 0;
    }
  }
  auto *Bytes = static_cast<UINT8 *>(Buffer);
  FillHeader(Bytes, SetupDataSmmGuid, sizeof(SetupDataSmmRequest));
  auto *Message = reinterpret_cast<SetupDataSmmRequest *>(Bytes + SMM_COMMUNICATE_HEADER_SIZE);
  CopyBytes(Message, Request, sizeof(SetupDataSmmRequest));
  // The message must point at the copy in a communication region, not at the caller's memory. It
  // is null when the caller gave no text or no second region was free.
  Message->Data = Text;

  UINTN Size = SETUP_DATA_BUFFER_SIZE;
  (void)SendCommBuffer(Buffer, &Size);

  CHAR16 *CallerData = Request->Data;
  // Of the answer, just the status goes back to the caller.
  Request->Status = Message->Status;
  Request->Data = CallerData;
  return Request->Status;
}

EFI_STATUS SendSetupDataText(UINT8 Function, CHAR16 *Text) {
  SetupDataSmmRequest Request;
  ZeroBytes(&Request, sizeof(Request));
  Request.Function = Function;
  Request.Data = Text;
  // Preset so that a request no handler answers comes back as an error.
  Request.Status = EFI_INVALID_PARAMETER;
  return SendSetupDataRequest(&Request);
}

void SendPlatformQuery(PlatformQueryMessage *Message) {
  if (Message == nullptr) {
    return;
  }
  void *Buffer = nullptr;
  if (AllocateCommBuffer(&Buffer, PLATFORM_QUERY_BUFFER_SIZE) != EFI_SUCCESS) {
    return;
  }
  auto *Bytes = static_cast<UINT8 *>(Buffer);
  FillHeader(Bytes, PlatformQuerySmmGuid, sizeof(PlatformQueryMessage));
  CopyBytes(Bytes + SMM_COMMUNICATE_HEADER_SIZE, Message, sizeof(PlatformQueryMessage));
  UINTN Size = PLATFORM_QUERY_BUFFER_SIZE;
  (void)SendCommBuffer(Buffer, &Size);
  // The whole message is overwritten with the answer. If the protocol was missing, these are the
  // bytes that were sent; if no buffer was available, the caller's message was left alone above.
  CopyBytes(Message, Bytes + SMM_COMMUNICATE_HEADER_SIZE, sizeof(PlatformQueryMessage));
}
