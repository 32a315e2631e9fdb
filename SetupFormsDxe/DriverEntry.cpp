// Driver entry: publishes the four setup formsets and the dialog strings,
// installs the two lookup services, writes the volatile flag variables the
// pages read and arranges the End-of-DXE refresh of PlatformSupport.
#include <Guid/EventGroups.h>
#include <Guid/FormSets.h>
#include <Guid/VariableNamespaces.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FormSetHiiHandle.h>
#include <Protocol/ItemStringLocation.h>
#include <Protocol/PlatformCapability.h>
#include <Protocol/SystemInfoReady.h>

#include "ConfigAccess.h"
#include "Dialogs.h"
#include "FormPackages.h"
#include "QuestionHandlers.h"
#include "SetupFormsDxe.h"

namespace {

constexpr FormSetTableRow FormSetTable[SETUP_FORMSET_COUNT] = {
    {UefiDriversFormSetGuid, UefiDriversFormPackage},
    {AdvancedFormSetGuid, AdvancedFormPackage},
    {SecurityFormSetGuid, SecurityFormPackage},
    {MainFormSetGuid, MainFormPackage},
};

// A vendor hardware node whose GUID is filled in per formset, and the end node.
#pragma pack(push, 1)
struct FormSetDevicePath {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(FormSetDevicePath) == 24);
static_assert(OFFSET_OF(FormSetDevicePath, End) == 20);

constexpr FormSetDevicePath DevicePathTemplate = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

const FORMSET_HII_HANDLE_PROTOCOL FormSetHiiHandleService = {GetFormSetHiiHandle};
const ITEM_STRING_LOCATION_PROTOCOL ItemStringLocationService = {GetItemStringLocation};

// Attributes of the volatile flag variables: boot-service and runtime access.
constexpr UINT32 FLAG_VARIABLE_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

constexpr UINTN PLATFORM_SUPPORT_SIZE = 39;
constexpr UINTN PLATFORM_SUPPORT_QUERY_BYTE = 27;
constexpr UINTN PLATFORM_SUPPORT_USB_BYTE = 32;       // refreshed at End of DXE from capability byte 24
constexpr UINTN PLATFORM_SUPPORT_OPTICAL_BYTE = 37;   // refreshed at End of DXE from capability byte 30
constexpr UINTN CAPABILITY_USB_BYTE = 24;
constexpr UINTN CAPABILITY_OPTICAL_BYTE = 30;

// Which capability byte lands in which PlatformSupport byte at entry. Bytes
// not named here stay 0 (byte 27 comes from the platform query).
struct CapabilityCopy {
  UINT8 SupportByte;
  UINT8 CapabilityByte;
};
constexpr CapabilityCopy PlatformSupportLayout[] = {
    {0, 6},   {1, 7},   {7, 8},   {8, 0},   {9, 1},   {11, 2},  {12, 3},  {14, 4},  {15, 5},  {16, 9},
    {17, 10}, {18, 11}, {19, 12}, {20, 13}, {21, 14}, {22, 15}, {23, 16}, {24, 17}, {25, 18}, {26, 19},
    {28, 20}, {29, 21}, {30, 22}, {31, 23}, {33, 25}, {34, 26}, {35, 27}, {36, 29}, {37, 30}, {38, 31},
};

// The image of PlatformSupport and the two capability buffers: one for the
// entry, one for the End-of-DXE refresh, so neither overwrites the other.
UINT8 PlatformSupportImage[PLATFORM_SUPPORT_SIZE];
UINT8 EntryCapabilities[PLATFORM_CAPABILITY_RECORD_SIZE];
UINT8 EndOfDxeCapabilities[PLATFORM_CAPABILITY_RECORD_SIZE];

PLATFORM_CAPABILITY_PROTOCOL *PlatformCapabilityService = nullptr;

// GetPlatformCapabilities of the platform module, located on first use.
EFI_STATUS ReadPlatformCapabilities(UINT8 *Buffer) {
  if (PlatformCapabilityService == nullptr) {
    void *Interface = nullptr;
    if (DriverBootServices->LocateProtocol(&PlatformCapabilityProtocolGuid, nullptr, &Interface) != EFI_SUCCESS ||
        Interface == nullptr) {
      return EFI_NOT_FOUND;
    }
    PlatformCapabilityService = static_cast<PLATFORM_CAPABILITY_PROTOCOL *>(Interface);
  }
  return PlatformCapabilityService->GetPlatformCapabilities(Buffer);
}

// The attributes of an existing variable; FALSE when it does not exist or
// cannot be read. The data is read whole, since not every platform reports
// the attributes with EFI_BUFFER_TOO_SMALL.
BOOLEAN ExistingVariableAttributes(const CHAR16 *Name, UINT32 *Attributes) {
  UINTN Size = 0;
  if (DriverRuntimeServices->GetVariable(Name, &SetupVarGuid, NULL, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  void *Data = AllocPool(Size);
  if (Data == NULL) {
    return FALSE;
  }
  EFI_STATUS Status = DriverRuntimeServices->GetVariable(Name, &SetupVarGuid, Attributes, &Size, Data);
  FreeAndClear(&Data);
  return Status == EFI_SUCCESS;
}

void WriteFlagVariable(const CHAR16 *Name, UINTN Size, const void *Data) {
  // A flag variable that another writer left with other attributes (a
  // non-volatile copy, say) cannot be rewritten with the flag attributes: it
  // is deleted first, so the pages see the driver's bytes after every start.
  UINT32 Attributes = 0;
  if (ExistingVariableAttributes(Name, &Attributes) && Attributes != FLAG_VARIABLE_ATTRIBUTES) {
    (void)DriverRuntimeServices->SetVariable(Name, &SetupVarGuid, Attributes, 0, NULL);
  }
  // A failed write changes nothing the driver could repair; it is not reported.
  (void)DriverRuntimeServices->SetVariable(Name, &SetupVarGuid, FLAG_VARIABLE_ATTRIBUTES, Size, Data);
}

// Cached state of earlier runs is dropped, so the entry always starts from
// what a freshly loaded image has.
void ResetDriverState() {
  SetupFormsPrivates = nullptr;
  DialogStringsHiiHandle = nullptr;
  PlatformCapabilityService = nullptr;
  AudioAlertService = nullptr;
  AudioAlertSetting = nullptr;
  ZeroBytes(PlatformSupportImage, sizeof(PlatformSupportImage));
  ZeroBytes(EntryCapabilities, sizeof(EntryCapabilities));
  ZeroBytes(EndOfDxeCapabilities, sizeof(EndOfDxeCapabilities));
}

}  // namespace



void BuildPlatformSupport() {
  if (ReadPlatformCapabilities(EntryCapabilities) == EFI_SUCCESS) {
    for (const CapabilityCopy &Copy : PlatformSupportLayout) {
      PlatformSupportImage[Copy.SupportByte] = EntryCapabilities[Copy.CapabilityByte];
    }
    PlatformQueryMessage Query = {PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER, 0};
    SendPlatformQuery(&Query);
    PlatformSupportImage[PLATFORM_SUPPORT_QUERY_BYTE] = Query.Result;
  }
  WriteFlagVariable(u"PlatformSupport", PLATFORM_SUPPORT_SIZE, PlatformSupportImage);
}

void EFIAPI PlatformSupportEndOfDxe(EFI_EVENT Event, void *Context) {
  (void)Context;
  UINT8 *Support = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariableAlloc(u"PlatformSupport", &SetupVarGuid, reinterpret_cast<void **>(&Support), &Size);
  // A PlatformSupport that another module shortened is left alone: the
  // refreshed bytes would lie beyond its data.
  if (Status == EFI_SUCCESS && Size >= PLATFORM_SUPPORT_SIZE &&
      ReadPlatformCapabilities(EndOfDxeCapabilities) == EFI_SUCCESS) {
    Support[PLATFORM_SUPPORT_USB_BYTE] = EndOfDxeCapabilities[CAPABILITY_USB_BYTE];
    Support[PLATFORM_SUPPORT_OPTICAL_BYTE] = EndOfDxeCapabilities[CAPABILITY_OPTICAL_BYTE];
    WriteFlagVariable(u"PlatformSupport", PLATFORM_SUPPORT_SIZE, Support);
  }
  FreeAndClear(&Support);
  DriverBootServices->CloseEvent(Event);
}

void ResetDisplayVariable(const CHAR16 *Name, UINTN Size) {
  UINT8 Buffer[8];
  if (Size > sizeof(Buffer)) {
    return;
  }
  // A read with data size 0 fails whether or not the variable exists, so the
  // variable is zero after every start of the driver.
  UINT32 Attributes = 0;
  UINTN DataSize = 0;
  EFI_STATUS Status = DriverRuntimeServices->GetVariable(Name, &SetupVarGuid, &Attributes, &DataSize, Buffer);
  if (Status != EFI_SUCCESS) {
    ZeroBytes(Buffer, Size);
    WriteFlagVariable(Name, Size, Buffer);
  }
}

EFI_HII_HANDLE EFIAPI GetFormSetHiiHandle(const EFI_GUID *FormSetGuid) {
  if (FormSetGuid == nullptr || SetupFormsPrivates == nullptr) {
    return nullptr;
  }
  EFI_HII_HANDLE Handle = nullptr;
  for (UINTN Index = 0; Index < SETUP_FORMSET_COUNT; Index++) {
    if (CompareBytes(&SetupFormsPrivates[Index].FormSetGuid, FormSetGuid, sizeof(EFI_GUID)) == 0) {
      Handle = SetupFormsPrivates[Index].HiiHandle;
    }
  }
  return Handle;
}

extern "C" EFI_STATUS EFIAPI SetupFormsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable == nullptr || SystemTable->BootServices == nullptr || SystemTable->RuntimeServices == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ResetDriverState();
  ResetSmmState();
  ResetQuestionHandlerState();
  ResetConfigAccessState();
  ResetDialogState();

  // 1. Service tables and the HII protocols (absent ones stay NULL).
  DriverImageHandle = ImageHandle;
  InitializeDriverServices(SystemTable);
  void *Interface = nullptr;
  HiiStringService = nullptr;
  HiiDatabaseService = nullptr;
  HiiConfigRoutingService = nullptr;
  if (DriverBootServices->LocateProtocol(&HiiStringProtocolGuid, nullptr, &Interface) == EFI_SUCCESS) {
    HiiStringService = static_cast<EFI_HII_STRING_PROTOCOL *>(Interface);
  }
  if (DriverBootServices->LocateProtocol(&HiiDatabaseProtocolGuid, nullptr, &Interface) == EFI_SUCCESS) {
    HiiDatabaseService = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
  }
  if (DriverBootServices->LocateProtocol(&HiiConfigRoutingProtocolGuid, nullptr, &Interface) == EFI_SUCCESS) {
    HiiConfigRoutingService = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Interface);
  }

  // 2. The four formset records.
  SetupFormsPrivates = static_cast<SetupFormsPrivate *>(AllocZeroed(SETUP_FORMSET_COUNT * sizeof(SetupFormsPrivate)));
  if (SetupFormsPrivates == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  // 3. Publish the formsets in table order; the first failure ends the loop.
  EFI_STATUS LoopStatus = EFI_SUCCESS;
  for (UINTN Row = 0; Row < SETUP_FORMSET_COUNT; Row++) {
    SetupFormsPrivate &Record = SetupFormsPrivates[Row];
    auto *DevicePath = static_cast<FormSetDevicePath *>(AllocCopy(sizeof(DevicePathTemplate), &DevicePathTemplate));
    if (DevicePath == nullptr) {
      LoopStatus = EFI_OUT_OF_RESOURCES;
      break;
    }
    CopyBytes(&DevicePath->Vendor.Guid, &FormSetTable[Row].Guid, sizeof(EFI_GUID));

    Record.Signature = SETUP_FORMS_PRIVATE_SIGNATURE;
    Record.ConfigAccess.ExtractConfig = ExtractConfig;
    Record.ConfigAccess.RouteConfig = RouteConfig;
    Record.ConfigAccess.Callback = Callback;
    CopyBytes(&Record.FormSetGuid, &FormSetTable[Row].Guid, sizeof(EFI_GUID));

    EFI_STATUS Status = DriverBootServices->InstallMultipleProtocolInterfaces(
        &Record.DriverHandle, &DevicePathProtocolGuid, DevicePath, &HiiConfigAccessProtocolGuid, &Record.ConfigAccess,
        static_cast<const EFI_GUID *>(nullptr));
    if (EFI_ERROR(Status)) {
      // Nothing refers to the device path of a row that was not installed.
      FreeAndClear(&DevicePath);
      LoopStatus = Status;
      break;
    }
    Record.HiiHandle = AddPackageList(&FormSetTable[Row].Guid, Record.DriverHandle, SetupStringPackages,
                                      FormSetTable[Row].FormPackage, static_cast<const UINT8 *>(nullptr));
    if (Record.HiiHandle == nullptr) {
      LoopStatus = EFI_OUT_OF_RESOURCES;
      break;
    }
  }

  // 4. The dialog strings, also after a failure above.
  DialogStringsHiiHandle =
      AddPackageList(&SetupStringsPackageListGuid, nullptr, SetupStringPackages, static_cast<const UINT8 *>(nullptr));

  // 5. The two lookup services, on a new handle.
  EFI_HANDLE ServiceHandle = nullptr;
  (void)DriverBootServices->InstallMultipleProtocolInterfaces(
      &ServiceHandle, &FormSetHiiHandleProtocolGuid, const_cast<FORMSET_HII_HANDLE_PROTOCOL *>(&FormSetHiiHandleService),
      &ItemStringLocationProtocolGuid, const_cast<ITEM_STRING_LOCATION_PROTOCOL *>(&ItemStringLocationService),
      static_cast<const EFI_GUID *>(nullptr));

  // 6 to 10. The volatile variables the pages read.
  BuildPlatformSupport();

  UINT8 MiscMemFlags[5] = {};
  WriteFlagVariable(u"SetupMiscMemFlags", sizeof(MiscMemFlags), MiscMemFlags);

  UINT8 MemFlags[4] = {};
  UINT8 *HddOptions = nullptr;
  UINTN HddOptionsSize = 0;
  if (ReadVariableAlloc(u"HddOptions", &SetupVarGuid, reinterpret_cast<void **>(&HddOptions), &HddOptionsSize) ==
          EFI_SUCCESS &&
      HddOptionsSize >= 1 && HddOptions[0] == 2) {
    MemFlags[3] = 1;  // the storage controller is in RAID mode
  }
  FreeAndClear(&HddOptions);
  WriteFlagVariable(u"SetupMemFlags", sizeof(MemFlags), MemFlags);

  UINT8 SecurityMemFlags[9] = {};
  SecurityMemFlags[7] = GetFactoryAccess() ? 1 : 0;
  WriteFlagVariable(u"SecurtiyMemFlags", sizeof(SecurityMemFlags), SecurityMemFlags);

  ResetDisplayVariable(u"MudAndSysIdsDisplay", 2);
  ResetDisplayVariable(u"RestoreApplyDisplay", 4);
  ResetDisplayVariable(u"PwDisplay", 2);

  // 11. A failed formset ends the entry here.
  if (EFI_ERROR(LoopStatus)) {
    return LoopStatus;
  }

  // 12. Fill the information pages once the platform says its data is ready.
  (void)CreateProtocolNotify(&SystemInfoReadyProtocolGuid, TPL_CALLBACK, FillSystemInfo, SetupFormsPrivates, nullptr);

  // 13. Refresh PlatformSupport at End of DXE.
  EFI_EVENT EndOfDxe = nullptr;
  return DriverBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PlatformSupportEndOfDxe, nullptr,
                                           &EndOfDxeEventGroupGuid, &EndOfDxe);
}
