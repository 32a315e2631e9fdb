// The emulated SMM communication protocol: a table of communication regions
// in the configuration table, and message handlers registered by header GUID
// that stand for the platform's SMM code.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Guid/SmmCommRegion.h>
#include <Protocol/SmmCommunication.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DxeCore.h"

namespace platform {

struct SmmMessage {
  EFI_GUID HeaderGuid;
  std::vector<UINT8> Data;  // the message bytes as the handler received them
};

class SmmCommunication {
 public:
  // Handler of one message kind: gets the message bytes in place (MessageLength
  // of them) and returns the status Communicate reports.
  using Handler = std::function<EFI_STATUS(UINT8 *Message, UINT64 MessageLength)>;

  explicit SmmCommunication(DxeCore &Core);
  ~SmmCommunication();

  // Installs the protocol on a new handle.
  void InstallProtocol();
  // Puts a region table with one descriptor per entry of PagesPerRegion (a
  // zero entry gives a descriptor of no pages) into the configuration table.
  // Descriptor 0 is the first entry. Types start as EfiConventionalMemory
  // unless InUse names the descriptor.
  void InstallRegionTable(const std::vector<UINTN> &PagesPerRegion, const std::vector<UINTN> &InUse = {});
  SMM_COMM_REGION_TABLE *RegionTable() { return Table.empty() ? nullptr : reinterpret_cast<SMM_COMM_REGION_TABLE *>(Table.data()); }
  EFI_MEMORY_DESCRIPTOR &Descriptor(UINTN Index);

  void SetHandler(const EFI_GUID &HeaderGuid, Handler Function) { Handlers[GuidText(HeaderGuid)] = std::move(Function); }
  const BoundedLog<SmmMessage> &Messages() const { return Log; }
  // True when the bytes lie wholly inside one communication region.
  bool InRegion(const void *Address, UINTN Size) const;

  EFI_STATUS Communicate(void *Buffer, UINTN *Size);

  static SmmCommunication &Active();

 private:
  struct Protocol {
    EFI_SMM_COMMUNICATION_PROTOCOL Interface;
    SmmCommunication *Owner;
  };
  DxeCore &Core;
  Protocol Instance{};
  std::vector<UINT8> Table;
  std::vector<void *> Regions;
  std::vector<UINTN> RegionSizes;
  std::map<std::string, Handler> Handlers;
  BoundedLog<SmmMessage> Log;
  SmmCommunication *Previous;
};

}  // namespace platform
