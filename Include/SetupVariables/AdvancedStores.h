// Layouts of the setup variable stores that only the Advanced formset
// declares: one packed record per store, named as the store is, with every
// byte that a question or a page condition reads. Multi-byte fields are
// little-endian; bytes that no question covers are Reserved and never
// touched by the pages. FlagNN bytes and the capability records are written
// by the platform and only read by the pages to show, hide or gray items.
// The repeated groups (slot positions, serial ports, SATA ports, USB port
// groups, root ports) are arrays whose counts the form source uses too.
//
// AdvancedStoreDefaults holds the standard defaults of these stores: every
// checkbox byte and the one-of and numeric fields that declare a default.
#pragma once

#include "SetupStores.h"

constexpr UINTN EXPANSION_SLOT_POSITIONS = 6;
constexpr UINTN EXPANSION_SLOT_TYPES = 14;
constexpr UINTN SERIAL_PORTS = 4;
constexpr UINTN SATA_PORTS = 6;
constexpr UINTN USB_PORT_GROUPS = 6;  // front, rear, left, right, top, bottom
constexpr UINTN USB_PORTS_PER_GROUP = 10;
constexpr UINTN PCIE_ROOT_PORTS = 24;

// The ports of each USB group that the pages show, in group order.
inline constexpr UINT8 UsbPortGroupPorts[USB_PORT_GROUPS] = {8, 10, 6, 6, 6, 6};

#pragma pack(push, 1)

// KV_SetupLanguage: 2 bytes
struct KV_SetupLanguage {
  UINT8 SelectLanguage;  // 0x00 "Select Language" (one-of)
  UINT8 SelectKeyboardLayout;  // 0x01 "Select Keyboard Layout" (one-of)
};
static_assert(sizeof(KV_SetupLanguage) == 2);
static_assert(OFFSET_OF(KV_SetupLanguage, SelectLanguage) == 0x00);
static_assert(OFFSET_OF(KV_SetupLanguage, SelectKeyboardLayout) == 0x01);

// LegacyPortOptions: 6 bytes
struct LegacyPortOptions {
  UINT8 SerialPortA;  // 0x00 "Serial Port A" (checkbox)
  UINT8 SerialPortB;  // 0x01 "Serial Port B" (checkbox)
  UINT8 SerialPortC;  // 0x02 "Serial Port C" (checkbox)
  UINT8 SerialPortD;  // 0x03 "Serial Port D" (checkbox)
  UINT8 ParallelPortA;  // 0x04 "Parallel Port A" (checkbox)
  UINT8 ParallelPortB;  // 0x05 "Parallel Port B" (checkbox)
};
static_assert(sizeof(LegacyPortOptions) == 6);
static_assert(OFFSET_OF(LegacyPortOptions, SerialPortA) == 0x00);
static_assert(OFFSET_OF(LegacyPortOptions, SerialPortB) == 0x01);
static_assert(OFFSET_OF(LegacyPortOptions, SerialPortC) == 0x02);
static_assert(OFFSET_OF(LegacyPortOptions, SerialPortD) == 0x03);
static_assert(OFFSET_OF(LegacyPortOptions, ParallelPortA) == 0x04);
static_assert(OFFSET_OF(LegacyPortOptions, ParallelPortB) == 0x05);

// KV_AudioAlert: 2 bytes
struct KV_AudioAlert {
  UINT8 AudioAlertsDuringBoot;  // 0x00 "Audio Alerts During Boot" (checkbox)
  UINT8 Flag01;  // 0x01 page flag
};
static_assert(sizeof(KV_AudioAlert) == 2);
static_assert(OFFSET_OF(KV_AudioAlert, AudioAlertsDuringBoot) == 0x00);
static_assert(OFFSET_OF(KV_AudioAlert, Flag01) == 0x01);

// KV_LegacyBootOrder: 104 bytes
struct KV_LegacyBootOrder {
  UINT8 Reserved00[77];
  UINT8 LegacyBootOrder;  // 0x4D "Legacy Boot Order" (checkbox)
  UINT8 Reserved4E[26];
};
static_assert(sizeof(KV_LegacyBootOrder) == 104);
static_assert(OFFSET_OF(KV_LegacyBootOrder, LegacyBootOrder) == 0x4D);

// KV_UefiBootOrder: 104 bytes
struct KV_UefiBootOrder {
  UINT8 Reserved00[77];
  UINT8 UEFIBootOrder;  // 0x4D "UEFI Boot Order" (checkbox)
  UINT8 Reserved4E[26];
};
static_assert(sizeof(KV_UefiBootOrder) == 104);
static_assert(OFFSET_OF(KV_UefiBootOrder, UEFIBootOrder) == 0x4D);

// KV_DeviceOptions: 5 bytes
struct KV_DeviceOptions {
  UINT8 EmbeddedLANController;  // 0x00 "Embedded LAN Controller" (checkbox)
  UINT8 NumLockBoot;  // 0x01 "NumLock on at boot" (checkbox)
  UINT8 Reserved02;
  UINT8 ConfigureOptionROMLaunchPolicy;  // 0x03 "Configure Option ROM Launch Policy" (one-of)
  UINT8 WakeLAN;  // 0x04 "Wake On LAN" (one-of)
};
static_assert(sizeof(KV_DeviceOptions) == 5);
static_assert(OFFSET_OF(KV_DeviceOptions, EmbeddedLANController) == 0x00);
static_assert(OFFSET_OF(KV_DeviceOptions, NumLockBoot) == 0x01);
static_assert(OFFSET_OF(KV_DeviceOptions, ConfigureOptionROMLaunchPolicy) == 0x03);
static_assert(OFFSET_OF(KV_DeviceOptions, WakeLAN) == 0x04);

// HddOptions: 2 bytes
struct HddOptions {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 Reserved01;
};
static_assert(sizeof(HddOptions) == 2);
static_assert(OFFSET_OF(HddOptions, Flag00) == 0x00);

// UefiCAState: 1 byte
struct UefiCAState {
  UINT8 EnableMSUEFICAKey;  // 0x00 "Enable MS UEFI CA key" (checkbox)
};
static_assert(sizeof(UefiCAState) == 1);
static_assert(OFFSET_OF(UefiCAState, EnableMSUEFICAKey) == 0x00);

// DeviceGuardState: 1 byte
struct DeviceGuardState {
  UINT8 ReadyBIOSDeviceGuardUse;  // 0x00 "Ready BIOS for Device Guard Use" (one-of)
};
static_assert(sizeof(DeviceGuardState) == 1);
static_assert(OFFSET_OF(DeviceGuardState, ReadyBIOSDeviceGuardUse) == 0x00);

// UefiCaAllowDisable: 1 byte
struct UefiCaAllowDisable {
  UINT8 Flag00;  // 0x00 page flag
};
static_assert(sizeof(UefiCaAllowDisable) == 1);
static_assert(OFFSET_OF(UefiCaAllowDisable, Flag00) == 0x00);

// BiosPowerOn: 11 byte
struct BiosPowerOn {
  UINT8 Sunday;  // 0x00 "Sunday" (checkbox)
  UINT8 Monday;  // 0x01 "Monday" (checkbox)
  UINT8 Tuesday;  // 0x02 "Tuesday" (checkbox)
  UINT8 Wednesday;  // 0x03 "Wednesday" (checkbox)
  UINT8 Thursday;  // 0x04 "Thursday" (checkbox)
  UINT8 Friday;  // 0x05 "Friday" (checkbox)
  UINT8 Saturday;  // 0x06 "Saturday" (checkbox)
  UINT16 Hour;  // 0x07 "Hour" (numeric)
  UINT16 Minute;  // 0x09 "Minute" (numeric)
};
static_assert(sizeof(BiosPowerOn) == 11);
static_assert(OFFSET_OF(BiosPowerOn, Sunday) == 0x00);
static_assert(OFFSET_OF(BiosPowerOn, Monday) == 0x01);
static_assert(OFFSET_OF(BiosPowerOn, Tuesday) == 0x02);
static_assert(OFFSET_OF(BiosPowerOn, Wednesday) == 0x03);
static_assert(OFFSET_OF(BiosPowerOn, Thursday) == 0x04);
static_assert(OFFSET_OF(BiosPowerOn, Friday) == 0x05);
static_assert(OFFSET_OF(BiosPowerOn, Saturday) == 0x06);
static_assert(OFFSET_OF(BiosPowerOn, Hour) == 0x07);
static_assert(OFFSET_OF(BiosPowerOn, Minute) == 0x09);

// PlatformPortOptions: 6 bytes
struct PlatformPortOptions {
  UINT8 Bytes[6];  // no question of the pages reads or writes it
};
static_assert(sizeof(PlatformPortOptions) == 6);

// PlatfromMiscDeviceConfigurations: 3 bytes
struct PlatfromMiscDeviceConfigurations {
  UINT8 Bytes[3];  // no question of the pages reads or writes it
};
static_assert(sizeof(PlatfromMiscDeviceConfigurations) == 3);

// PlatfromMiscBuiltInDeviceOptions: 12 bytes
struct PlatfromMiscBuiltInDeviceOptions {
  UINT8 Reserved00[11];
  UINT8 AllowNoPanelConfiguration;  // 0x0B "Allow No Panel configuration" (checkbox)
};
static_assert(sizeof(PlatfromMiscBuiltInDeviceOptions) == 12);
static_assert(OFFSET_OF(PlatfromMiscBuiltInDeviceOptions, AllowNoPanelConfiguration) == 0x0B);

// PlatfromMiscBootOptions: 4 bytes
struct PlatfromMiscBootOptions {
  UINT8 Bytes[4];  // no question of the pages reads or writes it
};
static_assert(sizeof(PlatfromMiscBootOptions) == 4);

// KV_GraphicsConfiguration: 2 bytes
struct KV_GraphicsConfiguration {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 Reserved01;
};
static_assert(sizeof(KV_GraphicsConfiguration) == 2);
static_assert(OFFSET_OF(KV_GraphicsConfiguration, Flag00) == 0x00);

// AfterPowerLoss: 1 byte
struct AfterPowerLoss {
  UINT8 AfterPowerLossState;  // 0x00 "After Power Loss" (one-of)
};
static_assert(sizeof(AfterPowerLoss) == 1);
static_assert(OFFSET_OF(AfterPowerLoss, AfterPowerLossState) == 0x00);

// ConfigChangePrompt: 14 bytes
struct ConfigChangePrompt {
  UINT8 PromptMemorySizeChange;  // 0x00 "Prompt on Memory Size Change" (checkbox)
  UINT8 PromptFixedStorageChange;  // 0x01 "Prompt on Fixed Storage Change" (checkbox)
  UINT8 Reserved02[12];
};
static_assert(sizeof(ConfigChangePrompt) == 14);
static_assert(OFFSET_OF(ConfigChangePrompt, PromptMemorySizeChange) == 0x00);
static_assert(OFFSET_OF(ConfigChangePrompt, PromptFixedStorageChange) == 0x01);

// CpuPwrMgmt: 2 bytes
struct CpuPwrMgmt {
  UINT8 RuntimePowerManagement;  // 0x00 "Runtime Power Management" (checkbox)
  UINT8 ExtendedIdlePowerStates;  // 0x01 "Extended Idle Power States" (checkbox)
};
static_assert(sizeof(CpuPwrMgmt) == 2);
static_assert(OFFSET_OF(CpuPwrMgmt, RuntimePowerManagement) == 0x00);
static_assert(OFFSET_OF(CpuPwrMgmt, ExtendedIdlePowerStates) == 0x01);

// S5MaxPowerSavings: 1 byte
struct S5MaxPowerSavings {
  UINT8 S5MaximumPowerSavings;  // 0x00 "S5 Maximum Power Savings" (checkbox)
};
static_assert(sizeof(S5MaxPowerSavings) == 1);
static_assert(OFFSET_OF(S5MaxPowerSavings, S5MaximumPowerSavings) == 0x00);

// DeepS3: 1 byte
struct DeepS3 {
  UINT8 DeepSleep;  // 0x00 "Deep sleep" (checkbox)
};
static_assert(sizeof(DeepS3) == 1);
static_assert(OFFSET_OF(DeepS3, DeepSleep) == 0x00);

// DeepS3Support: 1 byte
struct DeepS3Support {
  UINT8 Flag00;  // 0x00 page flag
};
static_assert(sizeof(DeepS3Support) == 1);
static_assert(OFFSET_OF(DeepS3Support, Flag00) == 0x00);

// SataPowerManagement: 1 byte
struct SataPowerManagement {
  UINT8 SATAPowerManagement;  // 0x00 "SATA Power Management" (checkbox)
};
static_assert(sizeof(SataPowerManagement) == 1);
static_assert(OFFSET_OF(SataPowerManagement, SATAPowerManagement) == 0x00);

// PciePwrMgmt: 1 byte
struct PciePwrMgmt {
  UINT8 PCIExpressPowerManagement;  // 0x00 "PCI Express Power Management" (checkbox)
};
static_assert(sizeof(PciePwrMgmt) == 1);
static_assert(OFFSET_OF(PciePwrMgmt, PCIExpressPowerManagement) == 0x00);

// PwrOnFromKBPort: 1 byte
struct PwrOnFromKBPort {
  UINT8 PowerOnFromKeyboardPorts;  // 0x00 "Power On from Keyboard Ports" (checkbox), "After Power Loss" (one-of)
};
static_assert(sizeof(PwrOnFromKBPort) == 1);
static_assert(OFFSET_OF(PwrOnFromKBPort, PowerOnFromKeyboardPorts) == 0x00);

// UniqueSleepStateBlinkRatesOptions: 1 byte
struct UniqueSleepStateBlinkRatesOptions {
  UINT8 UniqueSleepStateBlinkRates;  // 0x00 "Unique Sleep State Blink Rates" (checkbox)
};
static_assert(sizeof(UniqueSleepStateBlinkRatesOptions) == 1);
static_assert(OFFSET_OF(UniqueSleepStateBlinkRatesOptions, UniqueSleepStateBlinkRates) == 0x00);

// PromptRaidOROM: 1 byte
struct PromptRaidOROM {
  UINT8 POSTPromptRAIDConfiguration;  // 0x00 "POST Prompt for RAID Configuration" (checkbox)
};
static_assert(sizeof(PromptRaidOROM) == 1);
static_assert(OFFSET_OF(PromptRaidOROM, POSTPromptRAIDConfiguration) == 0x00);

// IntelOptaneOptions: 4 bytes
struct IntelOptaneOptions {
  UINT8 ConfigureStorageControllerIntelOptane;  // 0x00 "Configure Storage Controller for Intel Optane" (checkbox)
  UINT8 Reserved01[3];
};
static_assert(sizeof(IntelOptaneOptions) == 4);
static_assert(OFFSET_OF(IntelOptaneOptions, ConfigureStorageControllerIntelOptane) == 0x00);

// IntelOptaneOptionsImplemented: 1 byte
struct IntelOptaneOptionsImplemented {
  UINT8 Flag00;  // 0x00 page flag
};
static_assert(sizeof(IntelOptaneOptionsImplemented) == 1);
static_assert(OFFSET_OF(IntelOptaneOptionsImplemented, Flag00) == 0x00);

// ExpansionSlotConfig: 6 bytes. One enable byte per expansion-slot position;
// the prompt it is shown under follows the position's slot type.
struct ExpansionSlotConfig {
  UINT8 SlotEnable[EXPANSION_SLOT_POSITIONS];  // 0x00 + i: position i + 1 (checkbox)
};
static_assert(sizeof(ExpansionSlotConfig) == 6);

// ExpansionSlotInfo: 12 bytes. Capability bytes of the slot positions, read
// by the pages only.
struct ExpansionSlotInfo {
  UINT8 SlotPresent[EXPANSION_SLOT_POSITIONS];  // 0x00 + i: 0 hides every checkbox of position i + 1
  UINT8 SlotType[EXPANSION_SLOT_POSITIONS];     // 0x06 + i: 0 to 13, the slot type of position i + 1
};
static_assert(sizeof(ExpansionSlotInfo) == 12);
static_assert(OFFSET_OF(ExpansionSlotInfo, SlotType) == 0x06);

// SerrDisableOptions: 2 bytes
struct SerrDisableOptions {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 AllowPCIePCISERRInterrupt;  // 0x01 "Allow PCIe/PCI SERR# Interrupt" (checkbox)
};
static_assert(sizeof(SerrDisableOptions) == 2);
static_assert(OFFSET_OF(SerrDisableOptions, Flag00) == 0x00);
static_assert(OFFSET_OF(SerrDisableOptions, AllowPCIePCISERRInterrupt) == 0x01);

// PowerButtonOverrideConfig: 1 byte
struct PowerButtonOverrideConfig {
  UINT8 PowerButtonOverride;  // 0x00 "Power Button Override" (one-of)
};
static_assert(sizeof(PowerButtonOverrideConfig) == 1);
static_assert(OFFSET_OF(PowerButtonOverrideConfig, PowerButtonOverride) == 0x00);

// FusionDriverSetup: 4 bytes
struct FusionDriverSetup {
  UINT8 KVApplicationDriver;  // 0x00 "KV Application Driver" (checkbox)
  UINT8 Reserved01[3];
};
static_assert(sizeof(FusionDriverSetup) == 4);
static_assert(OFFSET_OF(FusionDriverSetup, KVApplicationDriver) == 0x00);

// LockLegacyResources: 8 bytes. The resources of the four legacy serial
// ports, two bytes per port (one-of, no default): a non-Auto value is held by
// at most one port.
struct SerialPortResources {
  UINT8 IoAddress;  // 0 "Auto", 1 "3F8", 2 "2F8", 3 "3E8", 4 "2E8"
  UINT8 Interrupt;  // 0 "Auto", 1 "IRQ 3", 2 "IRQ 4", 3 "IRQ 5", 4 "IRQ 10"
};
struct LockLegacyResources {
  SerialPortResources Port[SERIAL_PORTS];  // 0x00 + 2·n: port A + n
};
static_assert(sizeof(LockLegacyResources) == 8);
static_assert(OFFSET_OF(SerialPortResources, Interrupt) == 1);

// SataPortConfig: 6 bytes. One enable byte per SATA port (checkbox), shown
// as "SATA<i>" or, for the mSATA connector, "mSATA".
struct SataPortConfig {
  UINT8 PortEnable[SATA_PORTS];  // 0x00 + i: port i
};
static_assert(sizeof(SataPortConfig) == 6);

// SataPortImplemented: 7 bytes. Capability bytes of the SATA ports.
struct SataPortImplemented {
  UINT8 PortPresent[SATA_PORTS];  // 0x00 + i: 0 hides the enable byte of port i
  UINT8 MSataPort;                // 0x06 the index of the port that is the mSATA connector
};
static_assert(sizeof(SataPortImplemented) == 7);
static_assert(OFFSET_OF(SataPortImplemented, MSataPort) == 0x06);

// ExUsbPortConfig2: 85 bytes. The USB port switches (checkboxes): six groups
// of eleven bytes, a group switch and ports 1 to 10 (the pages use the first
// UsbPortGroupPorts[g] of them), then the single switches.
struct UsbPortGroupSwitches {
  UINT8 GroupSwitch;                     // byte 0 of the group
  UINT8 PortSwitch[USB_PORTS_PER_GROUP];  // bytes 1 to 10: ports 1 to 10
};
struct ExUsbPortConfig2 {
  UsbPortGroupSwitches Group[USB_PORT_GROUPS];  // 0x00 + 0x0B·g: front, rear, left, right, top, bottom
  UINT8 DockingUsbPorts;                   // 0x42 "Docking USB Ports" (checkbox)
  UINT8 UsbOptionPort;                     // 0x43 "USB Option Port" (checkbox)
  UINT8 UsbLegacyPortCharging;             // 0x44 "USB Legacy Port Charging" (checkbox)
  UINT16 ChargingBatteryThreshold;         // 0x45 "in sleep/off if battery below (%):" (numeric 10-100)
  UINT8 TypeCCharging[USB_PORT_GROUPS];    // 0x47 + g: "<Side> USB Type-C Downstream Charging" (checkbox)
  UINT8 Reserved4D[8];
};
static_assert(sizeof(UsbPortGroupSwitches) == 0x0B);
static_assert(sizeof(ExUsbPortConfig2) == 85);
static_assert(OFFSET_OF(ExUsbPortConfig2, DockingUsbPorts) == 0x42);
static_assert(OFFSET_OF(ExUsbPortConfig2, UsbOptionPort) == 0x43);
static_assert(OFFSET_OF(ExUsbPortConfig2, UsbLegacyPortCharging) == 0x44);
static_assert(OFFSET_OF(ExUsbPortConfig2, ChargingBatteryThreshold) == 0x45);
static_assert(OFFSET_OF(ExUsbPortConfig2, TypeCCharging) == 0x47);

// ExUsbPortImplementation2: 30 bytes. Capability bytes of the USB page, read
// by the pages only.
struct UsbPortGroupCapability {
  UINT8 Present;    // 0 hides the group switch and every port of the group
  UINT8 PortCount;  // port k >= 2 is shown while PortCount >= k; a one-port group shows only its switch
};
struct ExUsbPortImplementation2 {
  UsbPortGroupCapability Group[USB_PORT_GROUPS];  // 0x00 + 2·g
  UINT8 DockingPortPosition;                // 0x0C 0 none, 2 under the left group only, 3 under the right only
  UINT8 OptionPortPresent;                  // 0x0D 0 hides "USB Option Port"
  UINT8 LegacyChargingKind;                 // 0x0E 0 hides the charging switch and threshold, 2 the threshold
  UINT8 TypeCChargingPresent[USB_PORT_GROUPS];  // 0x0F + g: 0 hides that group's Type-C charging switch
  UINT8 TypeCPromptStyle;                   // 0x15 1 generic prompts, 0 side-specific prompts
  UINT8 Reserved16[8];
};
static_assert(sizeof(ExUsbPortImplementation2) == 30);
static_assert(OFFSET_OF(ExUsbPortImplementation2, DockingPortPosition) == 0x0C);
static_assert(OFFSET_OF(ExUsbPortImplementation2, OptionPortPresent) == 0x0D);
static_assert(OFFSET_OF(ExUsbPortImplementation2, LegacyChargingKind) == 0x0E);
static_assert(OFFSET_OF(ExUsbPortImplementation2, TypeCChargingPresent) == 0x0F);
static_assert(OFFSET_OF(ExUsbPortImplementation2, TypeCPromptStyle) == 0x15);

// MediaCardReaderConfig: 2 bytes
struct MediaCardReaderConfig {
  UINT8 MediaCardReader;  // 0x00 "Media Card Reader", "Media Card Reader/SD_RDR USB" (checkbox)
  UINT8 Reserved01;
};
static_assert(sizeof(MediaCardReaderConfig) == 2);
static_assert(OFFSET_OF(MediaCardReaderConfig, MediaCardReader) == 0x00);

// MediaCardReaderImplemented: 1 byte
struct MediaCardReaderImplemented {
  UINT8 Flag00;  // 0x00 page flag
};
static_assert(sizeof(MediaCardReaderImplemented) == 1);
static_assert(OFFSET_OF(MediaCardReaderImplemented, Flag00) == 0x00);

// IgdPolicy2Setup: 17 bytes
struct IgdPolicy2Setup {
  UINT8 IntegratedVideo;  // 0x00 "Integrated Video" (checkbox)
  UINT8 Flag01;  // 0x01 page flag
  UINT8 Flag02;  // 0x02 page flag
  UINT8 Flag03;  // 0x03 page flag
  UINT8 Flag04;  // 0x04 page flag
  UINT8 Flag05;  // 0x05 page flag
  UINT8 Flag06;  // 0x06 page flag
  UINT8 Reserved07[10];
};
static_assert(sizeof(IgdPolicy2Setup) == 17);
static_assert(OFFSET_OF(IgdPolicy2Setup, IntegratedVideo) == 0x00);
static_assert(OFFSET_OF(IgdPolicy2Setup, Flag01) == 0x01);
static_assert(OFFSET_OF(IgdPolicy2Setup, Flag02) == 0x02);
static_assert(OFFSET_OF(IgdPolicy2Setup, Flag03) == 0x03);
static_assert(OFFSET_OF(IgdPolicy2Setup, Flag04) == 0x04);
static_assert(OFFSET_OF(IgdPolicy2Setup, Flag05) == 0x05);
static_assert(OFFSET_OF(IgdPolicy2Setup, Flag06) == 0x06);

// UmaVideoMemory: 13 bytes
struct UmaVideoMemory {
  UINT8 VideoMemorySize;  // 0x00 "Video memory size" (one-of)
  UINT8 Flag01;  // 0x01 page flag
  UINT8 Flag02;  // 0x02 page flag
  UINT8 Reserved03[10];
};
static_assert(sizeof(UmaVideoMemory) == 13);
static_assert(OFFSET_OF(UmaVideoMemory, VideoMemorySize) == 0x00);
static_assert(OFFSET_OF(UmaVideoMemory, Flag01) == 0x01);
static_assert(OFFSET_OF(UmaVideoMemory, Flag02) == 0x02);

// CommonBuiltInDevsConfig: 4 bytes
struct CommonBuiltInDevsConfig {
  UINT8 IntegratedCamera;  // 0x00 "Integrated Camera", "Integrated Front Camera" (checkbox)
  UINT8 IntegratedRearCamera;  // 0x01 "Integrated Rear Camera" (checkbox)
  UINT8 FingerprintDevice;  // 0x02 "Fingerprint Device" (checkbox)
  UINT8 TouchDevice;  // 0x03 "Touch Device" (checkbox)
};
static_assert(sizeof(CommonBuiltInDevsConfig) == 4);
static_assert(OFFSET_OF(CommonBuiltInDevsConfig, IntegratedCamera) == 0x00);
static_assert(OFFSET_OF(CommonBuiltInDevsConfig, IntegratedRearCamera) == 0x01);
static_assert(OFFSET_OF(CommonBuiltInDevsConfig, FingerprintDevice) == 0x02);
static_assert(OFFSET_OF(CommonBuiltInDevsConfig, TouchDevice) == 0x03);

// CommonBuiltInDevsSuppress: 4 bytes
struct CommonBuiltInDevsSuppress {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 Flag01;  // 0x01 page flag
  UINT8 Flag02;  // 0x02 page flag
  UINT8 Flag03;  // 0x03 page flag
};
static_assert(sizeof(CommonBuiltInDevsSuppress) == 4);
static_assert(OFFSET_OF(CommonBuiltInDevsSuppress, Flag00) == 0x00);
static_assert(OFFSET_OF(CommonBuiltInDevsSuppress, Flag01) == 0x01);
static_assert(OFFSET_OF(CommonBuiltInDevsSuppress, Flag02) == 0x02);
static_assert(OFFSET_OF(CommonBuiltInDevsSuppress, Flag03) == 0x03);

// SystemAudioDevice: 4 bytes
struct SystemAudioDevice {
  UINT8 AudioDevice;  // 0x00 "Audio Device" (checkbox)
  UINT8 IntegratedMicrophone;  // 0x01 "Integrated Microphone" (checkbox)
  UINT8 InternalSpeakers;  // 0x02 "Internal Speakers" (checkbox)
  UINT8 HeadphoneOutput;  // 0x03 "Headphone Output" (checkbox)
};
static_assert(sizeof(SystemAudioDevice) == 4);
static_assert(OFFSET_OF(SystemAudioDevice, AudioDevice) == 0x00);
static_assert(OFFSET_OF(SystemAudioDevice, IntegratedMicrophone) == 0x01);
static_assert(OFFSET_OF(SystemAudioDevice, InternalSpeakers) == 0x02);
static_assert(OFFSET_OF(SystemAudioDevice, HeadphoneOutput) == 0x03);

// SystemAudioInfo: 4 bytes
struct SystemAudioInfo {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 Flag01;  // 0x01 page flag
  UINT8 Flag02;  // 0x02 page flag
  UINT8 Flag03;  // 0x03 page flag
};
static_assert(sizeof(SystemAudioInfo) == 4);
static_assert(OFFSET_OF(SystemAudioInfo, Flag00) == 0x00);
static_assert(OFFSET_OF(SystemAudioInfo, Flag01) == 0x01);
static_assert(OFFSET_OF(SystemAudioInfo, Flag02) == 0x02);
static_assert(OFFSET_OF(SystemAudioInfo, Flag03) == 0x03);

// CollaborationButton: 2 bytes
struct CollaborationButton {
  UINT8 CollaborationButtons;  // 0x00 "Collaboration Buttons" (checkbox)
  UINT8 ButtonSensitivity;  // 0x01 "Button Sensitivity" (one-of)
};
static_assert(sizeof(CollaborationButton) == 2);
static_assert(OFFSET_OF(CollaborationButton, CollaborationButtons) == 0x00);
static_assert(OFFSET_OF(CollaborationButton, ButtonSensitivity) == 0x01);

// CollaborationButtonInfo: 1 byte
struct CollaborationButtonInfo {
  UINT8 Flag00;  // 0x00 page flag
};
static_assert(sizeof(CollaborationButtonInfo) == 1);
static_assert(OFFSET_OF(CollaborationButtonInfo, Flag00) == 0x00);

// WirelessDevs: 2 bytes
struct WirelessDevs {
  UINT8 LANWLANAutoSwitching;  // 0x00 "LAN / WLAN Auto Switching" (checkbox)
  UINT8 Reserved01;
};
static_assert(sizeof(WirelessDevs) == 2);
static_assert(OFFSET_OF(WirelessDevs, LANWLANAutoSwitching) == 0x00);

// WirelessDevsConfig: 32 bytes
struct WirelessDevsConfig {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 WakeWLAN;  // 0x01 "Wake on WLAN" (checkbox)
  UINT8 Reserved02[30];
};
static_assert(sizeof(WirelessDevsConfig) == 32);
static_assert(OFFSET_OF(WirelessDevsConfig, Flag00) == 0x00);
static_assert(OFFSET_OF(WirelessDevsConfig, WakeWLAN) == 0x01);

// InternalUSBPortConfig: 1 byte
struct InternalUSBPortConfig {
  UINT8 InternalUsbBluetooth;  // 0x00 "M.2 USB / Bluetooth", "miniPCIe USB / Bluetooth" (checkbox)
};
static_assert(sizeof(InternalUSBPortConfig) == 1);
static_assert(OFFSET_OF(InternalUSBPortConfig, InternalUsbBluetooth) == 0x00);

// InternalUSBImplement: 1 byte
struct InternalUSBImplement {
  UINT8 Flag00;  // 0x00 page flag
};
static_assert(sizeof(InternalUSBImplement) == 1);
static_assert(OFFSET_OF(InternalUSBImplement, Flag00) == 0x00);

// IncreaseIdleFanSpeed: 2 bytes
struct IncreaseIdleFanSpeed {
  UINT16 IncreaseIdleFanSpeedPercent;  // 0x00 "Increase Idle Fan Speed(%)" (numeric)
};
static_assert(sizeof(IncreaseIdleFanSpeed) == 2);
static_assert(OFFSET_OF(IncreaseIdleFanSpeed, IncreaseIdleFanSpeedPercent) == 0x00);

// MeOptions: 42 bytes
struct MeOptions {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 SOLTerminalEmulationMode;  // 0x01 "SOL Terminal Emulation Mode" (one-of)
  UINT8 VerboseBootMessages;  // 0x02 "Verbose Boot Messages" (checkbox)
  UINT8 Flag03;  // 0x03 page flag
  UINT8 USBKeyProvisioningSupport;  // 0x04 "USB Key Provisioning Support" (checkbox)
  UINT8 UnconfigureAMTNextBoot;  // 0x05 "Unconfigure AMT on next boot" (one-of)
  UINT8 Reserved06[3];
  UINT8 ActiveManagementAMT;  // 0x09 "Active Management (AMT)" (checkbox)
  UINT8 Reserved0A;
  UINT8 WatchdogTimer;  // 0x0B "Watchdog Timer" (checkbox)
  UINT8 OSWatchdogTimerMin;  // 0x0C "OS Watchdog Timer (min.)" (one-of)
  UINT8 BIOSWatchdogTimerMin;  // 0x0D "BIOS Watchdog Timer (min.)" (one-of)
  UINT8 Reserved0E[5];
  UINT8 CIRATimeoutMin;  // 0x13 "CIRA Timeout (min.)" (one-of)
  UINT8 Reserved14[12];
  UINT8 USBRedirectionSupport;  // 0x20 "USB Redirection Support" (checkbox)
  UINT8 ShowUnconfigureMEConfirmationPrompt;  // 0x21 "Show Unconfigure ME Confirmation Prompt" (checkbox)
  UINT8 Reserved22[8];
};
static_assert(sizeof(MeOptions) == 42);
static_assert(OFFSET_OF(MeOptions, Flag00) == 0x00);
static_assert(OFFSET_OF(MeOptions, SOLTerminalEmulationMode) == 0x01);
static_assert(OFFSET_OF(MeOptions, VerboseBootMessages) == 0x02);
static_assert(OFFSET_OF(MeOptions, Flag03) == 0x03);
static_assert(OFFSET_OF(MeOptions, USBKeyProvisioningSupport) == 0x04);
static_assert(OFFSET_OF(MeOptions, UnconfigureAMTNextBoot) == 0x05);
static_assert(OFFSET_OF(MeOptions, ActiveManagementAMT) == 0x09);
static_assert(OFFSET_OF(MeOptions, WatchdogTimer) == 0x0B);
static_assert(OFFSET_OF(MeOptions, OSWatchdogTimerMin) == 0x0C);
static_assert(OFFSET_OF(MeOptions, BIOSWatchdogTimerMin) == 0x0D);
static_assert(OFFSET_OF(MeOptions, CIRATimeoutMin) == 0x13);
static_assert(OFFSET_OF(MeOptions, USBRedirectionSupport) == 0x20);
static_assert(OFFSET_OF(MeOptions, ShowUnconfigureMEConfirmationPrompt) == 0x21);

// ChipsetAdvancedSetupoptions: 172 bytes. The chipset policy settings, the
// five root-port arrays (one entry per root port) and the Gen3 software
// equalization coefficients.
struct ChipsetAdvancedSetupoptions {
  UINT8 Flag00;                            // 0x00 page flag
  UINT8 ChipsetAdvancedSetupOptionsActive;  // 0x01 "Chipset Advanced Setup Options Active" (checkbox)
  UINT8 IgdApertureSize;                   // 0x02 "IGD Aperture Size" (one-of)
  UINT32 DynamicVideoMemorySize;           // 0x03 "Dynamic Video Memory Size" (one-of)
  UINT16 GttStolenMemorySize;              // 0x07 "GTT Stolen Memory Size" (one-of)
  UINT16 MmioSize;                         // 0x09 "MMIO Size" (one-of)
  UINT16 MmioSizeDecrease;                 // 0x0B "MMIO Size Decrease" (one-of)
  UINT8 DmiMaxLinkSpeed;                   // 0x0D "DMI Max Link Speed" (one-of)
  UINT8 DmiEqualizationPhase2;             // 0x0E "DMI Equalization Phase 2 Enable Control" (one-of)
  UINT8 DmiGen3EqualizationPhase3Method;   // 0x0F "DMI Gen3 Equalization Phase3 Method" (one-of)
  UINT8 Peg0Aspm;                          // 0x10 "PEG0 ASPM" (one-of)
  UINT8 Peg0AspmL0sAdvancedControl;        // 0x11 "PEG0 ASPM L0s advanced control" (one-of)
  UINT8 Peg0MaxLinkSpeed;                  // 0x12 "PEG0 Max Link Speed" (one-of)
  UINT8 Peg0LinkWidthControl;              // 0x13 "PEG0 PCIe Link Width Control" (one-of)
  UINT8 Peg0PowerDownUnusedLanes;          // 0x14 "PEG0 Power Down Unused Lanes" (one-of)
  UINT8 Peg0Gen3EqualizationPhase2;        // 0x15 "PEG0 GEN3 Equalization Phase 2 Enable Control" (one-of)
  UINT8 Peg0Gen3EqualizationPhase3Method;  // 0x16 "PEG0 Gen3 Equalization Phase3 Method" (one-of)
  UINT8 PegGen3Phase1StaticPresets;        // 0x17 "PEG Gen3 Equalization Phase1 Static Presets" (one-of)
  UINT8 PegDisableSpreadSpectrumClocking;  // 0x18 "PEG PCIe Disable Spread Spectrum Clocking" (one-of)
  UINT8 DmiLinkAspmControl;                // 0x19 "DMI Link ASPM Control" (one-of)
  UINT32 PrmrrSize;                        // 0x1A "PRMRR size with MMIO configuration" (one-of)
  UINT8 PpmPackageCStateLimit;             // 0x1E "PPM Package C State Limit" (one-of)
  UINT8 RootPortEnable[PCIE_ROOT_PORTS];   // 0x1F + n "PCIE Port Enable" (checkbox)
  UINT8 RootPortClkReq[PCIE_ROOT_PORTS];   // 0x37 + n "CLKREQ Support" (checkbox)
  UINT8 RootPortAspm[PCIE_ROOT_PORTS];     // 0x4F + n "ASPM" (one-of)
  UINT8 RootPortL1Substates[PCIE_ROOT_PORTS];  // 0x67 + n "L1 Substates" (one-of)
  UINT8 RootPortGenSpeed[PCIE_ROOT_PORTS];  // 0x7F + n "GenSpeed" (one-of)
  UINT8 PcieDmiLinkAspmControl;            // 0x97 "DMI Link ASPM Control" of the root-port page (one-of)
  UINT16 SwEqCoeffCm[5];                   // 0x98 + 2·k "PCIe Gen3 SW EQ Coeff<k> Cm" (numeric 0-63)
  UINT16 SwEqCoeffCp[5];                   // 0xA2 + 2·k "PCIe Gen3 SW EQ Coeff<k> Cp" (numeric 0-63)
};
static_assert(sizeof(ChipsetAdvancedSetupoptions) == 172);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, ChipsetAdvancedSetupOptionsActive) == 0x01);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, DynamicVideoMemorySize) == 0x03);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, GttStolenMemorySize) == 0x07);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, MmioSize) == 0x09);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, MmioSizeDecrease) == 0x0B);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, DmiMaxLinkSpeed) == 0x0D);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, DmiLinkAspmControl) == 0x19);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, PrmrrSize) == 0x1A);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, PpmPackageCStateLimit) == 0x1E);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, RootPortEnable) == 0x1F);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, RootPortClkReq) == 0x37);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, RootPortAspm) == 0x4F);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, RootPortL1Substates) == 0x67);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, RootPortGenSpeed) == 0x7F);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, RootPortGenSpeed) + PCIE_ROOT_PORTS - 1 == 0x96);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, PcieDmiLinkAspmControl) == 0x97);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, SwEqCoeffCm) == 0x98);
static_assert(OFFSET_OF(ChipsetAdvancedSetupoptions, SwEqCoeffCp) == 0xA2);

// ElectronicLabel: 10 bytes
struct ElectronicLabel {
  UINT8 Flag00;  // 0x00 page flag
  UINT8 Flag01;  // 0x01 page flag
  UINT8 Flag02;  // 0x02 page flag
  UINT8 Flag03;  // 0x03 page flag
  UINT8 Flag04;  // 0x04 page flag
  UINT8 Flag05;  // 0x05 page flag
  UINT8 Flag06;  // 0x06 page flag
  UINT8 Flag07;  // 0x07 page flag
  UINT8 Flag08;  // 0x08 page flag
  UINT8 Flag09;  // 0x09 page flag
};
static_assert(sizeof(ElectronicLabel) == 10);
static_assert(OFFSET_OF(ElectronicLabel, Flag00) == 0x00);
static_assert(OFFSET_OF(ElectronicLabel, Flag01) == 0x01);
static_assert(OFFSET_OF(ElectronicLabel, Flag02) == 0x02);
static_assert(OFFSET_OF(ElectronicLabel, Flag03) == 0x03);
static_assert(OFFSET_OF(ElectronicLabel, Flag04) == 0x04);
static_assert(OFFSET_OF(ElectronicLabel, Flag05) == 0x05);
static_assert(OFFSET_OF(ElectronicLabel, Flag06) == 0x06);
static_assert(OFFSET_OF(ElectronicLabel, Flag07) == 0x07);
static_assert(OFFSET_OF(ElectronicLabel, Flag08) == 0x08);
static_assert(OFFSET_OF(ElectronicLabel, Flag09) == 0x09);

// KV_UsbControlOptions: 1 byte
struct KV_UsbControlOptions {
  UINT8 RestrictUSBDevices;  // 0x00 "Restrict USB Devices" (one-of)
};
static_assert(sizeof(KV_UsbControlOptions) == 1);
static_assert(OFFSET_OF(KV_UsbControlOptions, RestrictUSBDevices) == 0x00);

#pragma pack(pop)

inline constexpr SetupStoreDefault AdvancedStoreDefaults[] = {
  {"LegacyPortOptions", 0x00, 1, 1},
  {"LegacyPortOptions", 0x01, 1, 1},
  {"LegacyPortOptions", 0x02, 1, 1},
  {"LegacyPortOptions", 0x03, 1, 1},
  {"LegacyPortOptions", 0x04, 1, 1},
  {"LegacyPortOptions", 0x05, 1, 1},
  {"KV_AudioAlert", 0x00, 1, 0},
  {"KV_LegacyBootOrder", 0x4D, 1, 1},
  {"KV_UefiBootOrder", 0x4D, 1, 1},
  {"KV_DeviceOptions", 0x00, 1, 1},
  {"KV_DeviceOptions", 0x01, 1, 1},
  {"KV_DeviceOptions", 0x03, 1, 0},
  {"UefiCAState", 0x00, 1, 0},
  {"BiosPowerOn", 0x00, 1, 0},
  {"BiosPowerOn", 0x01, 1, 0},
  {"BiosPowerOn", 0x02, 1, 0},
  {"BiosPowerOn", 0x03, 1, 0},
  {"BiosPowerOn", 0x04, 1, 0},
  {"BiosPowerOn", 0x05, 1, 0},
  {"BiosPowerOn", 0x06, 1, 0},
  {"BiosPowerOn", 0x07, 2, 0},
  {"BiosPowerOn", 0x09, 2, 0},
  {"PlatfromMiscBuiltInDeviceOptions", 0x0B, 1, 0},
  {"ConfigChangePrompt", 0x00, 1, 0},
  {"ConfigChangePrompt", 0x01, 1, 0},
  {"CpuPwrMgmt", 0x00, 1, 0},
  {"CpuPwrMgmt", 0x01, 1, 0},
  {"S5MaxPowerSavings", 0x00, 1, 0},
  {"DeepS3", 0x00, 1, 0},
  {"SataPowerManagement", 0x00, 1, 0},
  {"PciePwrMgmt", 0x00, 1, 0},
  {"PwrOnFromKBPort", 0x00, 1, 0},
  {"UniqueSleepStateBlinkRatesOptions", 0x00, 1, 0},
  {"PromptRaidOROM", 0x00, 1, 0},
  {"IntelOptaneOptions", 0x00, 1, 0},
  {"ExpansionSlotConfig", 0x00, 1, 0},
  {"ExpansionSlotConfig", 0x01, 1, 0},
  {"ExpansionSlotConfig", 0x02, 1, 0},
  {"ExpansionSlotConfig", 0x03, 1, 0},
  {"ExpansionSlotConfig", 0x04, 1, 0},
  {"ExpansionSlotConfig", 0x05, 1, 0},
  {"SerrDisableOptions", 0x01, 1, 0},
  {"PowerButtonOverrideConfig", 0x00, 1, 1},
  {"FusionDriverSetup", 0x00, 1, 0},
  {"SataPortConfig", 0x00, 1, 0},
  {"SataPortConfig", 0x01, 1, 0},
  {"SataPortConfig", 0x02, 1, 0},
  {"SataPortConfig", 0x03, 1, 0},
  {"SataPortConfig", 0x04, 1, 0},
  {"SataPortConfig", 0x05, 1, 0},
  {"ExUsbPortConfig2", 0x00, 1, 0},
  {"ExUsbPortConfig2", 0x01, 1, 0},
  {"ExUsbPortConfig2", 0x02, 1, 0},
  {"ExUsbPortConfig2", 0x03, 1, 0},
  {"ExUsbPortConfig2", 0x04, 1, 0},
  {"ExUsbPortConfig2", 0x05, 1, 0},
  {"ExUsbPortConfig2", 0x06, 1, 0},
  {"ExUsbPortConfig2", 0x07, 1, 0},
  {"ExUsbPortConfig2", 0x08, 1, 0},
  {"ExUsbPortConfig2", 0x0B, 1, 0},
  {"ExUsbPortConfig2", 0x0C, 1, 0},
  {"ExUsbPortConfig2", 0x0D, 1, 0},
  {"ExUsbPortConfig2", 0x0E, 1, 0},
  {"ExUsbPortConfig2", 0x0F, 1, 0},
  {"ExUsbPortConfig2", 0x10, 1, 0},
  {"ExUsbPortConfig2", 0x11, 1, 0},
  {"ExUsbPortConfig2", 0x12, 1, 0},
  {"ExUsbPortConfig2", 0x13, 1, 0},
  {"ExUsbPortConfig2", 0x14, 1, 0},
  {"ExUsbPortConfig2", 0x15, 1, 0},
  {"ExUsbPortConfig2", 0x16, 1, 0},
  {"ExUsbPortConfig2", 0x17, 1, 0},
  {"ExUsbPortConfig2", 0x18, 1, 0},
  {"ExUsbPortConfig2", 0x19, 1, 0},
  {"ExUsbPortConfig2", 0x1A, 1, 0},
  {"ExUsbPortConfig2", 0x1B, 1, 0},
  {"ExUsbPortConfig2", 0x1C, 1, 0},
  {"ExUsbPortConfig2", 0x21, 1, 0},
  {"ExUsbPortConfig2", 0x22, 1, 0},
  {"ExUsbPortConfig2", 0x23, 1, 0},
  {"ExUsbPortConfig2", 0x24, 1, 0},
  {"ExUsbPortConfig2", 0x25, 1, 0},
  {"ExUsbPortConfig2", 0x26, 1, 0},
  {"ExUsbPortConfig2", 0x27, 1, 0},
  {"ExUsbPortConfig2", 0x2C, 1, 0},
  {"ExUsbPortConfig2", 0x2D, 1, 0},
  {"ExUsbPortConfig2", 0x2E, 1, 0},
  {"ExUsbPortConfig2", 0x2F, 1, 0},
  {"ExUsbPortConfig2", 0x30, 1, 0},
  {"ExUsbPortConfig2", 0x31, 1, 0},
  {"ExUsbPortConfig2", 0x32, 1, 0},
  {"ExUsbPortConfig2", 0x37, 1, 0},
  {"ExUsbPortConfig2", 0x38, 1, 0},
  {"ExUsbPortConfig2", 0x39, 1, 0},
  {"ExUsbPortConfig2", 0x3A, 1, 0},
  {"ExUsbPortConfig2", 0x3B, 1, 0},
  {"ExUsbPortConfig2", 0x3C, 1, 0},
  {"ExUsbPortConfig2", 0x3D, 1, 0},
  {"ExUsbPortConfig2", 0x42, 1, 0},
  {"ExUsbPortConfig2", 0x43, 1, 0},
  {"ExUsbPortConfig2", 0x44, 1, 0},
  {"ExUsbPortConfig2", 0x45, 2, 10},
  {"ExUsbPortConfig2", 0x47, 1, 0},
  {"ExUsbPortConfig2", 0x48, 1, 0},
  {"ExUsbPortConfig2", 0x49, 1, 0},
  {"ExUsbPortConfig2", 0x4A, 1, 0},
  {"ExUsbPortConfig2", 0x4B, 1, 0},
  {"ExUsbPortConfig2", 0x4C, 1, 0},
  {"MediaCardReaderConfig", 0x00, 1, 0},
  {"IgdPolicy2Setup", 0x00, 1, 0},
  {"CommonBuiltInDevsConfig", 0x00, 1, 0},
  {"CommonBuiltInDevsConfig", 0x01, 1, 0},
  {"CommonBuiltInDevsConfig", 0x02, 1, 0},
  {"CommonBuiltInDevsConfig", 0x03, 1, 0},
  {"SystemAudioDevice", 0x00, 1, 0},
  {"SystemAudioDevice", 0x01, 1, 0},
  {"SystemAudioDevice", 0x02, 1, 0},
  {"SystemAudioDevice", 0x03, 1, 0},
  {"CollaborationButton", 0x00, 1, 0},
  {"WirelessDevs", 0x00, 1, 0},
  {"WirelessDevsConfig", 0x01, 1, 0},
  {"InternalUSBPortConfig", 0x00, 1, 0},
  {"IncreaseIdleFanSpeed", 0x00, 2, 0},
  {"MeOptions", 0x01, 1, 0},
  {"MeOptions", 0x02, 1, 0},
  {"MeOptions", 0x04, 1, 0},
  {"MeOptions", 0x05, 1, 0},
  {"MeOptions", 0x09, 1, 0},
  {"MeOptions", 0x0B, 1, 0},
  {"MeOptions", 0x0C, 1, 0},
  {"MeOptions", 0x0D, 1, 0},
  {"MeOptions", 0x13, 1, 0},
  {"MeOptions", 0x20, 1, 0},
  {"MeOptions", 0x21, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x01, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x1F, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x20, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x21, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x22, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x23, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x24, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x25, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x26, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x27, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x28, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x29, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x2A, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x2B, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x2C, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x2D, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x2E, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x2F, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x30, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x31, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x32, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x33, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x34, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x35, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x36, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x37, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x38, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x39, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x3A, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x3B, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x3C, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x3D, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x3E, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x3F, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x40, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x41, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x42, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x43, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x44, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x45, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x46, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x47, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x48, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x49, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x4A, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x4B, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x4C, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x4D, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x4E, 1, 0},
  {"ChipsetAdvancedSetupoptions", 0x98, 2, 6},
  {"ChipsetAdvancedSetupoptions", 0x9A, 2, 4},
  {"ChipsetAdvancedSetupoptions", 0x9C, 2, 8},
  {"ChipsetAdvancedSetupoptions", 0x9E, 2, 2},
  {"ChipsetAdvancedSetupoptions", 0xA0, 2, 10},
  {"ChipsetAdvancedSetupoptions", 0xA2, 2, 2},
  {"ChipsetAdvancedSetupoptions", 0xA4, 2, 2},
  {"ChipsetAdvancedSetupoptions", 0xA6, 2, 2},
  {"ChipsetAdvancedSetupoptions", 0xA8, 2, 2},
  {"ChipsetAdvancedSetupoptions", 0xAA, 2, 2},
  {"KV_UsbControlOptions", 0x00, 1, 0},
};
