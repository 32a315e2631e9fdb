// The Advanced and UEFI Drivers formsets as the driver publishes them,
// decoded from the HII database and held against the page tables: every form
// and item in package order, the families of like questions built here from
// their rules, the package sizes, and what chosen store values show, hide or
// gray (serial resources that offer only the free values, slot types, USB
// port groups, root ports, video memory sizes, the privilege flag).
#include <deque>

#include "FormSetFixture.h"

namespace {

using platform::IfrStatement;

// Decodes two setup formsets and compares them with written-out expectations, first as text rows
// and then by behaviour. AdvancedTables() turns kAdvancedForms into complete tables by replacing
// each "@name" row with generated rows, and ExpectFormsMatch() compares those with what the walker
// decoded. The behaviour tests put bytes into Values with Set() and ask the walker which
// statements are then shown, grayed or hidden. Values is shared by the calls of one test, so each
// check sees the bytes set before it. Changing a question means changing its row or its generator,
// and often the counts and offsets checked further down.
struct FormRows {
  // The number by which references name the form: the row "ref qid 0x0001 ... form 0x000D" on the
  // first form leads to the entry with id 0x000D.
  UINT16 FormId;
  // The title is kept apart from the rows; where a form also shows its title as a heading, that
  // heading is a subtitle row of its own.
  const char *Title;
  // The order is part of the expectation. Generated rows take the place of their "@name" entry, so
  // moving such an entry moves the whole family.
  std::vector<std::string> Rows;  // "@name" stands for the members of a family
};

// The forms of Advanced in package order, one row per statement or question
// as `fwemu setup --dump-forms` prints it. The flag declarations close the
// last form.
const std::vector<FormRows> kAdvancedForms = {
    {0x0001, "Advanced", {
        "ref qid 0x0001 prompt \"Display Language\" form 0x000D",
        "ref qid 0x0002 prompt \"Scheduled Power-On\" form 0x000C",
        "subtitle prompt \"\"",
        "ref qid 0x0003 prompt \"Boot Options\" form 0x0002",
        "ref qid 0x0004 prompt \"Secure Boot Configuration\" form 0x000B",
        "ref qid 0x0005 prompt \"System Options\" form 0x0005",
        "ref qid 0x0006 prompt \"Built-In Device Options\" form 0x0006",
        "ref qid 0x0007 prompt \"Port Options\" form 0x0007",
        "ref qid 0x0008 prompt \"Option ROM Launch Policy\" form 0x0008",
        "ref qid 0x0009 prompt \"Graphics Configuration\" form 0x0009 hidden if KV_GraphicsConfiguration 0x00 = 0 or KV_GraphicsConfiguration 0x00 = 1",
        "ref qid 0x000A prompt \"Power Management Options\" form 0x8005",
        "ref qid 0x000B prompt \"Electronic Labels\" form 0x8012 hidden if ElectronicLabel 0x00 = 0",
        "ref qid 0x000C prompt \"Remote Management Options\" form 0x8004 hidden if PlatformSupport 0x07 = 0 or MeOptions 0x00 = 0",
        "ref qid 0x000D prompt \"Chipset Advanced Setup Options\" form 0x8006 hidden if ChipsetAdvancedSetupoptions 0x00 = 0",
        "label 0x0001",
        "label 0xFFFF",
    }},
    {0x000D, "Display Language", {
        "subtitle prompt \"Display Language\"",
        "oneof qid 0x3003 store KV_SetupLanguage offset 0x00 width 1 prompt \"Select Language\" options 0 \"English\", 1 \"Deutsch\", 2 \"Español\", 3 \"Italiano\", 4 \"Français\", 5 \"日本語\", 6 \"Português\", 7 \"Dansk\", 8 \"Svenska\", 9 \"Nederlands\", 10 \"Norsk\", 11 \"Suomi\", 12 \"简体中文\", 13 \"繁體中文\", 14 \"русский\" callback grayed if SetupMiscMemFlags 0x00 = 0",
        "oneof qid 0x3004 store KV_SetupLanguage offset 0x01 width 1 prompt \"Select Keyboard Layout\" options 0 \"English\", 1 \"Deutsch\", 2 \"Español\", 3 \"Italiano\", 4 \"Français\", 5 \"日本語\", 6 \"Português\", 7 \"Dansk\", 8 \"Svenska\", 9 \"Nederlands\", 10 \"Norsk\", 11 \"Suomi\", 12 \"简体中文\", 13 \"繁體中文\", 14 \"русский\" callback grayed if SetupMiscMemFlags 0x00 = 0",
    }},
    {0x000B, "Secure Boot Configuration", {
        "subtitle prompt \"Secure Boot Configuration\"",
        "subtitle prompt \"\"",
        "oneof qid 0x2019 store SecurtiyMemFlags offset 0x02 width 1 prompt \"Configure Legacy Support and Secure Boot\" options 0 \"Legacy Support Enable and Secure Boot Disable\", 1 \"Legacy Support Disable and Secure Boot Enable\", 2 \"Legacy Support Disable and Secure Boot Disable\" grayed if SetupMiscMemFlags 0x00 = 0",
        "subtitle prompt \"\"",
        "text prompt \"Secure Boot Key Management\" second \"\" strings 0x0215 / 0x00CA",
        "checkbox qid 0x3019 store SecurtiyMemFlags offset 0x04 width 1 prompt \"Import Custom Secure Boot keys\" default 0 callback grayed if (SetupMiscMemFlags 0x00 = 0 or \"Clear Secure Boot keys\" = 1) or \"Reset Secure Boot keys to factory defaults\" = 1",
        "checkbox qid 0x201A store SecurtiyMemFlags offset 0x03 width 1 prompt \"Clear Secure Boot keys\" default 0 callback grayed if ((SetupMiscMemFlags 0x00 = 0 or \"Import Custom Secure Boot keys\" = 1) or \"Reset Secure Boot keys to factory defaults\" = 1) or SecurtiyMemFlags 0x06 = 1",
        "checkbox qid 0x201B store SecurtiyMemFlags offset 0x05 width 1 prompt \"Reset Secure Boot keys to factory defaults\" default 0 callback grayed if (SetupMiscMemFlags 0x00 = 0 or \"Import Custom Secure Boot keys\" = 1) or \"Clear Secure Boot keys\" = 1",
        "text prompt \"This selection will disable secure boot\" second \"\" strings 0x0219 / 0x00CA hidden if SecurtiyMemFlags 0x06 = 1 or (\"Import Custom Secure Boot keys\" = 0 and \"Clear Secure Boot keys\" = 0)",
        "checkbox qid 0x000E store UefiCAState offset 0x00 width 1 prompt \"Enable MS UEFI CA key\" default 0 grayed if KV_SecurityOptions 0x09 = 1 or UefiCaAllowDisable 0x00 = 0",
        "text prompt \"Not ready to disable MS UEFI CA Key.\" second \"\" strings 0x0231 / 0x00CA hidden if UefiCaAllowDisable 0x00 = 1",
        "text prompt \"Check video configuration to determine if your graphics device is meant to use Device Guard.\" second \"\" strings 0x0232 / 0x00CA hidden if UefiCaAllowDisable 0x00 = 1",
        "oneof qid 0x301A store DeviceGuardState offset 0x00 width 1 prompt \"Ready BIOS for Device Guard Use\" options 0 \"Do Nothing\", 1 \"Configure on Next Boot\", 2 \"Clear Configuration on Next Boot\" grayed if ((SetupMiscMemFlags 0x00 = 0 or SetupMiscMemFlags 0x01 = 0) and SecurtiyMemFlags 0x07 = 0) or SecurtiyMemFlags 0x08 = 0",
        "text prompt \"Requires BIOS Administrator Password to be configured and Secure Boot to be enabled.\" second \"\" strings 0x0230 / 0x00CA hidden if not (((SetupMiscMemFlags 0x00 = 0 or SetupMiscMemFlags 0x01 = 0) and SecurtiyMemFlags 0x07 = 0) or SecurtiyMemFlags 0x08 = 0)",
        "subtitle prompt \"\" hidden if KV_SecurityOptions 0x08 = 0 or KV_SecurityOptions 0x08 = 1",
        "subtitle prompt \"\" hidden if (\"Configure Option ROM Launch Policy\" = 0 or \"Configure Option ROM Launch Policy\" = 1) or \"Configure Option ROM Launch Policy\" = 2",
    }},
    {0x0002, "Boot Options", {
        "subtitle prompt \"Boot Options\"",
        "subtitle prompt \"\"",
        "oneof qid 0x000F store KV_BootOptions offset 0x03 width 1 prompt \"Startup Delay (sec.)\" options 0 \"0\", 1 \"5\", 2 \"10\", 3 \"15\", 4 \"20\", 5 \"25\", 6 \"30\", 7 \"35\", 8 \"40\", 9 \"45\", 10 \"50\", 11 \"55\", 12 \"60\" callback",
        "checkbox qid 0x3002 store KV_BootOptions offset 0x02 width 1 prompt \"Fast Boot\" default 0 callback grayed if (SetupMiscMemFlags 0x00 = 0 or SetupMiscMemFlags 0x02 = 1) or SetupMiscMemFlags 0x04 = 1",
        "checkbox qid 0x0010 store KV_BootOptions offset 0x04 width 1 prompt \"CD-ROM Boot\" default 1 hidden if PlatformSupport 0x25 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0011 store KV_BootOptions offset 0x05 width 1 prompt \"USB Storage Boot\" default 1 hidden if PlatformSupport 0x20 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0012 store KV_BootOptions offset 0x00 width 1 prompt \"Network (PXE) Boot\" default 1 grayed if SetupMiscMemFlags 0x00 = 0",
        "oneof qid 0x0013 store AfterPowerLoss offset 0x00 width 1 prompt \"After Power Loss\" options 0 \"Power Off\", 1 \"Power On\", 2 \"Previous State\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if \"Power On from Keyboard Ports\" = 1",
        "oneof qid 0x0014 store PwrOnFromKBPort offset 0x00 width 1 prompt \"After Power Loss\" options 1 \"Power On\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if \"Power On from Keyboard Ports\" = 0; grayed if \"Power On from Keyboard Ports\" = 1",
        "checkbox qid 0x0015 store ConfigChangePrompt offset 0x00 width 1 prompt \"Prompt on Memory Size Change\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0016 store ConfigChangePrompt offset 0x01 width 1 prompt \"Prompt on Fixed Storage Change\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0017 store KV_AudioAlert offset 0x00 width 1 prompt \"Audio Alerts During Boot\" default 0 callback hidden if KV_AudioAlert 0x01 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0018 store KV_DeviceOptions offset 0x01 width 1 prompt \"NumLock on at boot\" default 1 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0019 store KV_UefiBootOrder offset 0x4D width 1 prompt \"UEFI Boot Order\" default 1 grayed if (SetupMiscMemFlags 0x00 = 0 or \"Legacy Boot Order\" = 0) or KV_SecurityOptions 0x07 = 0",
        "label 0x0004 grayed if SetupMiscMemFlags 0x00 = 0 or \"UEFI Boot Order\" = 0",
        "label 0xFFFF grayed if SetupMiscMemFlags 0x00 = 0 or \"UEFI Boot Order\" = 0",
        "subtitle prompt \"---------------------------\" grayed if SetupMiscMemFlags 0x00 = 0 or \"UEFI Boot Order\" = 0",
        "checkbox qid 0x001A store KV_LegacyBootOrder offset 0x4D width 1 prompt \"Legacy Boot Order\" default 1 grayed if (SetupMiscMemFlags 0x00 = 0 or KV_SecurityOptions 0x07 = 0) or \"UEFI Boot Order\" = 0",
        "label 0x0003 grayed if (SetupMiscMemFlags 0x00 = 0 or KV_SecurityOptions 0x07 = 0) or \"Legacy Boot Order\" = 0",
        "label 0xFFFF grayed if (SetupMiscMemFlags 0x00 = 0 or KV_SecurityOptions 0x07 = 0) or \"Legacy Boot Order\" = 0",
        "subtitle prompt \"---------------------------\" grayed if (SetupMiscMemFlags 0x00 = 0 or KV_SecurityOptions 0x07 = 0) or \"Legacy Boot Order\" = 0",
    }},
    {0x0005, "System Options", {
        "subtitle prompt \"System Options\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x3010 store SetupMemFlags offset 0x03 width 1 prompt \"Configure Storage Controller for RAID\" default 0 callback grayed if SetupMiscMemFlags 0x00 = 0; hidden if PlatformSupport 0x11 = 0",
        "checkbox qid 0x001B store PromptRaidOROM offset 0x00 width 1 prompt \"POST Prompt for RAID Configuration\" default 0 grayed if ((HddOptions 0x00 = 1 or HddOptions 0x00 = 0) or SetupMiscMemFlags 0x00 = 0) or KV_SecurityOptions 0x07 = 0; hidden if PlatformSupport 0x11 = 0",
        "checkbox qid 0x8802 store IntelOptaneOptions offset 0x00 width 1 prompt \"Configure Storage Controller for Intel Optane\" default 0 callback grayed if SetupMiscMemFlags 0x00 = 0 or HddOptions 0x00 = 2; hidden if IntelOptaneOptionsImplemented 0x00 = 0",
        "checkbox qid 0x001C store IntelTechnologiesOptions offset 0x08 width 1 prompt \"Turbo-boost\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if IntelTechnologiesOptions 0x09 = 0",
        "checkbox qid 0x001D store IntelTechnologiesOptions offset 0x06 width 1 prompt \"Hyperthreading\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if IntelTechnologiesOptions 0x07 = 0; grayed if DeepS3Support 0x00 = 1 and \"Deep sleep\" = 1",
        "checkbox qid 0x001E store IntelTechnologiesOptions offset 0x0A width 1 prompt \"Multi-processor\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if IntelTechnologiesOptions 0x0B = 0; grayed if DeepS3Support 0x00 = 1 and \"Deep sleep\" = 1",
        "checkbox qid 0x001F store IntelTechnologiesOptions offset 0x00 width 1 prompt \"Virtualization Technology (VTx)\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if IntelTechnologiesOptions 0x03 = 0; grayed if IntelTechnologiesOptions 0x02 = 1 and IntelTechnologiesOptions 0x05 = 1",
        "checkbox qid 0xA0A0 store IntelTechnologiesOptions offset 0x01 width 1 prompt \"Virtualization Technology for Directed I/O (VTd)\" default 0 callback grayed if SetupMiscMemFlags 0x00 = 0; hidden if IntelTechnologiesOptions 0x04 = 0; grayed if IntelTechnologiesOptions 0x02 = 1 and IntelTechnologiesOptions 0x05 = 1",
        "text prompt \"VTx and VTd cannot be disabled while TXT is enabled.\" second \"\" strings 0x003B / 0x00CA grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or IntelTechnologiesOptions 0x02 = 0) or IntelTechnologiesOptions 0x05 = 0; grayed if IntelTechnologiesOptions 0x02 = 1 and IntelTechnologiesOptions 0x05 = 1",
        "@slots",
        "checkbox qid 0x006E store SerrDisableOptions offset 0x01 width 1 prompt \"Allow PCIe/PCI SERR# Interrupt\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SerrDisableOptions 0x00 = 0",
        "oneof qid 0x006F store PowerButtonOverrideConfig offset 0x00 width 1 prompt \"Power Button Override\" options 0 \"disable\", 1 \"4 sec\", 2 \"15 sec\", 3 \"30 sec\" default 1 callback grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0070 store FusionDriverSetup offset 0x00 width 1 prompt \"KV Application Driver\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
    }},
    {0x0006, "Built-In Device Options", {
        "subtitle prompt \"Built-In Device Options\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0071 store KV_DeviceOptions offset 0x00 width 1 prompt \"Embedded LAN Controller\" default 1 hidden if PlatformSupport 0x1F = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "oneof qid 0x0072 store KV_DeviceOptions offset 0x04 width 1 prompt \"Wake On LAN\" options 0 \"Disabled\", 1 \"Boot to Network\", 2 \"Boot to Hard Drive\", 3 \"Boot to Normal Boot Order\" grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0073 store PlatfromMiscBuiltInDeviceOptions offset 0x0B width 1 prompt \"Allow No Panel configuration\" default 0 hidden if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0074 store IgdPolicy2Setup offset 0x00 width 1 prompt \"Integrated Video\" default 0 grayed if SetupMiscMemFlags 0x00 = 0 or IgdPolicy2Setup 0x01 = 0; hidden if SetupMiscMemFlags 0x00 = 0 or ((((IgdPolicy2Setup 0x02 = 0 and IgdPolicy2Setup 0x03 = 0) and IgdPolicy2Setup 0x04 = 0) and IgdPolicy2Setup 0x05 = 0) and IgdPolicy2Setup 0x06 = 0)",
        "label 0x003F",
        "label 0xFFFF",
        "oneof qid 0x0075 store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 0 \"32 MB\", 1 \"64 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 1",
        "oneof qid 0x0076 store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 0 \"32 MB\", 1 \"64 MB\", 2 \"128 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 2",
        "oneof qid 0x0077 store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 0 \"32 MB\", 1 \"64 MB\", 2 \"128 MB\", 3 \"256 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 3",
        "oneof qid 0x0078 store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 0 \"32 MB\", 1 \"64 MB\", 2 \"128 MB\", 3 \"256 MB\", 4 \"512 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 4",
        "oneof qid 0x0079 store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 0 \"32 MB\", 1 \"64 MB\", 2 \"128 MB\", 3 \"256 MB\", 4 \"512 MB\", 5 \"1024 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 5",
        "oneof qid 0x007A store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 1 \"64 MB\", 2 \"128 MB\", 3 \"256 MB\", 4 \"512 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 240",
        "oneof qid 0x007B store UmaVideoMemory offset 0x00 width 1 prompt \"Video memory size\" options 0 \"Auto\", 1 \"128 MB\", 2 \"256 MB\", 3 \"512 MB\" grayed if SetupMiscMemFlags 0x00 = 0; hidden if (SetupMiscMemFlags 0x00 = 0 or UmaVideoMemory 0x01 = 0) or not UmaVideoMemory 0x02 = 129",
        "checkbox qid 0x007C store CommonBuiltInDevsConfig offset 0x00 width 1 prompt \"Integrated Camera\" default 0 hidden if (SetupMiscMemFlags 0x00 = 0 or CommonBuiltInDevsSuppress 0x00 = 1) or CommonBuiltInDevsSuppress 0x01 = 0",
        "checkbox qid 0x007D store CommonBuiltInDevsConfig offset 0x00 width 1 prompt \"Integrated Front Camera\" default 0 hidden if (SetupMiscMemFlags 0x00 = 0 or CommonBuiltInDevsSuppress 0x00 = 1) or CommonBuiltInDevsSuppress 0x01 = 1",
        "checkbox qid 0x007E store CommonBuiltInDevsConfig offset 0x01 width 1 prompt \"Integrated Rear Camera\" default 0 hidden if SetupMiscMemFlags 0x00 = 0 or CommonBuiltInDevsSuppress 0x01 = 1",
        "checkbox qid 0x007F store CommonBuiltInDevsConfig offset 0x02 width 1 prompt \"Fingerprint Device\" default 0 hidden if SetupMiscMemFlags 0x00 = 0 or CommonBuiltInDevsSuppress 0x02 = 1",
        "checkbox qid 0x0080 store CommonBuiltInDevsConfig offset 0x03 width 1 prompt \"Touch Device\" default 0 hidden if SetupMiscMemFlags 0x00 = 0 or CommonBuiltInDevsSuppress 0x03 = 1",
        "checkbox qid 0x0081 store SystemAudioDevice offset 0x00 width 1 prompt \"Audio Device\" default 0 hidden if SystemAudioInfo 0x00 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0082 store SystemAudioDevice offset 0x01 width 1 prompt \"Integrated Microphone\" default 0 hidden if SystemAudioInfo 0x01 = 1; grayed if SetupMiscMemFlags 0x00 = 0 or \"Audio Device\" = 0",
        "checkbox qid 0x0083 store SystemAudioDevice offset 0x02 width 1 prompt \"Internal Speakers\" default 0 hidden if SystemAudioInfo 0x02 = 1; grayed if SetupMiscMemFlags 0x00 = 0 or \"Audio Device\" = 0",
        "checkbox qid 0x0084 store SystemAudioDevice offset 0x03 width 1 prompt \"Headphone Output\" default 0 hidden if SystemAudioInfo 0x03 = 1; grayed if SetupMiscMemFlags 0x00 = 0 or \"Audio Device\" = 0",
        "checkbox qid 0x0085 store CollaborationButton offset 0x00 width 1 prompt \"Collaboration Buttons\" default 0 hidden if CollaborationButtonInfo 0x00 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "oneof qid 0x0086 store CollaborationButton offset 0x01 width 1 prompt \"Button Sensitivity\" options 0 \"Low\", 1 \"Medium\", 2 \"High\" hidden if CollaborationButtonInfo 0x00 = 0; grayed if SetupMiscMemFlags 0x00 = 0 or \"Collaboration Buttons\" = 0",
        "checkbox qid 0x0087 store WirelessDevs offset 0x00 width 1 prompt \"LAN / WLAN Auto Switching\" default 0 hidden if SetupMiscMemFlags 0x00 = 0 or PlatformSupport 0x04 = 0",
        "checkbox qid 0x0088 store WirelessDevsConfig offset 0x01 width 1 prompt \"Wake on WLAN\" default 0 hidden if (SetupMiscMemFlags 0x00 = 0 or PlatformSupport 0x04 = 0) or WirelessDevsConfig 0x00 = 0",
        "checkbox qid 0x0089 store InternalUSBPortConfig offset 0x00 width 1 prompt \"M.2 USB / Bluetooth\" default 0 hidden if InternalUSBImplement 0x00 = 0 or InternalUSBImplement 0x00 = 2; grayed if (((((ExpansionSlotInfo 0x06 = 13 and \"M.2 WLAN/BT\" = 0) or (ExpansionSlotInfo 0x07 = 13 and \"M.2 WLAN/BT\" = 0)) or (ExpansionSlotInfo 0x08 = 13 and \"M.2 WLAN/BT\" = 0)) or (ExpansionSlotInfo 0x09 = 13 and \"M.2 WLAN/BT\" = 0)) or (ExpansionSlotInfo 0x0A = 13 and \"M.2 WLAN/BT\" = 0)) or (ExpansionSlotInfo 0x0B = 13 and \"M.2 WLAN/BT\" = 0)",
        "checkbox qid 0x008A store InternalUSBPortConfig offset 0x00 width 1 prompt \"miniPCIe USB / Bluetooth\" default 0 hidden if InternalUSBImplement 0x00 = 0 or InternalUSBImplement 0x00 = 1",
        "numeric qid 0x008B store IncreaseIdleFanSpeed offset 0x00 width 2 prompt \"Increase Idle Fan Speed(%)\" min 0 max 100 step 10 default 0 grayed if SetupMiscMemFlags 0x00 = 0",
    }},
    {0x0007, "Port Options", {
        "subtitle prompt \"Port Options\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x008C store LegacyPortOptions offset 0x00 width 1 prompt \"Serial Port A\" default 1 hidden if PlatformSupport 0x12 = 0",
        "checkbox qid 0x008D store LegacyPortOptions offset 0x01 width 1 prompt \"Serial Port B\" default 1 hidden if PlatformSupport 0x13 = 0",
        "checkbox qid 0x008E store LegacyPortOptions offset 0x02 width 1 prompt \"Serial Port C\" default 1 hidden if PlatformSupport 0x14 = 0",
        "checkbox qid 0x008F store LegacyPortOptions offset 0x03 width 1 prompt \"Serial Port D\" default 1 hidden if PlatformSupport 0x15 = 0",
        "checkbox qid 0x0090 store LegacyPortOptions offset 0x04 width 1 prompt \"Parallel Port A\" default 1 hidden if PlatformSupport 0x16 = 0",
        "checkbox qid 0x0091 store LegacyPortOptions offset 0x05 width 1 prompt \"Parallel Port B\" default 1 hidden if PlatformSupport 0x17 = 0",
        "@serial",
        "checkbox qid 0x02F2 store SataPortConfig offset 0x00 width 1 prompt \"SATA0\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x00 = 0; hidden if SataPortImplemented 0x06 = 0",
        "checkbox qid 0x02F3 store SataPortConfig offset 0x00 width 1 prompt \"mSATA\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x00 = 0; hidden if not SataPortImplemented 0x06 = 0",
        "checkbox qid 0x02F4 store SataPortConfig offset 0x01 width 1 prompt \"SATA1\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x01 = 0; hidden if SataPortImplemented 0x06 = 1",
        "checkbox qid 0x02F5 store SataPortConfig offset 0x01 width 1 prompt \"mSATA\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x01 = 0; hidden if not SataPortImplemented 0x06 = 1",
        "checkbox qid 0x02F6 store SataPortConfig offset 0x02 width 1 prompt \"SATA2\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x02 = 0; hidden if SataPortImplemented 0x06 = 2",
        "checkbox qid 0x02F7 store SataPortConfig offset 0x02 width 1 prompt \"mSATA\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x02 = 0; hidden if not SataPortImplemented 0x06 = 2",
        "checkbox qid 0x02F8 store SataPortConfig offset 0x03 width 1 prompt \"SATA3\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x03 = 0; hidden if SataPortImplemented 0x06 = 3",
        "checkbox qid 0x02F9 store SataPortConfig offset 0x03 width 1 prompt \"mSATA\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x03 = 0; hidden if not SataPortImplemented 0x06 = 3",
        "checkbox qid 0x02FA store SataPortConfig offset 0x04 width 1 prompt \"SATA4\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x04 = 0; hidden if SataPortImplemented 0x06 = 4",
        "checkbox qid 0x02FB store SataPortConfig offset 0x04 width 1 prompt \"mSATA\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x04 = 0; hidden if not SataPortImplemented 0x06 = 4",
        "checkbox qid 0x02FC store SataPortConfig offset 0x05 width 1 prompt \"SATA5\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x05 = 0; hidden if SataPortImplemented 0x06 = 5",
        "checkbox qid 0x02FD store SataPortConfig offset 0x05 width 1 prompt \"mSATA\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if SataPortImplemented 0x05 = 0; hidden if not SataPortImplemented 0x06 = 5",
        "checkbox qid 0x02FE store ExUsbPortConfig2 offset 0x00 width 1 prompt \"Front USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x00 = 0",
        "@usb0",
        "checkbox qid 0x0307 store ExUsbPortConfig2 offset 0x0B width 1 prompt \"Rear USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x02 = 0",
        "@usb1",
        "checkbox qid 0x0312 store ExUsbPortConfig2 offset 0x43 width 1 prompt \"USB Option Port\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; grayed if \"Rear USB Ports\" = 0; hidden if ExUsbPortImplementation2 0x02 = 0 or ExUsbPortImplementation2 0x0D = 0",
        "checkbox qid 0x0313 store ExUsbPortConfig2 offset 0x16 width 1 prompt \"Left USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x04 = 0",
        "@usb2",
        "checkbox qid 0x031A store ExUsbPortConfig2 offset 0x42 width 1 prompt \"Docking USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; grayed if \"Left USB Ports\" = 0; hidden if ExUsbPortImplementation2 0x0C = 3 or ExUsbPortImplementation2 0x0C = 0",
        "checkbox qid 0x031B store ExUsbPortConfig2 offset 0x21 width 1 prompt \"Right USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x06 = 0",
        "@usb3",
        "checkbox qid 0x0322 store ExUsbPortConfig2 offset 0x42 width 1 prompt \"Docking USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; grayed if \"Right USB Ports\" = 0; hidden if ExUsbPortImplementation2 0x0C = 2 or ExUsbPortImplementation2 0x0C = 0",
        "checkbox qid 0x0323 store ExUsbPortConfig2 offset 0x2C width 1 prompt \"Top USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x08 = 0",
        "@usb4",
        "checkbox qid 0x032A store ExUsbPortConfig2 offset 0x37 width 1 prompt \"Bottom USB Ports\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x0A = 0",
        "@usb5",
        "checkbox qid 0x0331 store ExUsbPortConfig2 offset 0x44 width 1 prompt \"USB Legacy Port Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x0E = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "text prompt \"Disable Charging Port\" second \"\" strings 0x00A9 / 0x00CA grayed if SetupMiscMemFlags 0x00 = 0; hidden if ((\"USB Legacy Port Charging\" = 0 or SetupMiscMemFlags 0x00 = 0) or ExUsbPortImplementation2 0x0E = 2) or ExUsbPortImplementation2 0x0E = 0",
        "numeric qid 0x0332 store ExUsbPortConfig2 offset 0x45 width 2 prompt \"in sleep/off if battery below (%):\" min 10 max 100 step 10 default 10 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ((\"USB Legacy Port Charging\" = 0 or SetupMiscMemFlags 0x00 = 0) or ExUsbPortImplementation2 0x0E = 2) or ExUsbPortImplementation2 0x0E = 0",
        "checkbox qid 0x0333 store ExUsbPortConfig2 offset 0x48 width 1 prompt \"Rear USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x10 = 0; hidden if ExUsbPortImplementation2 0x15 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0334 store ExUsbPortConfig2 offset 0x48 width 1 prompt \"USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x10 = 0; hidden if ExUsbPortImplementation2 0x15 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0335 store ExUsbPortConfig2 offset 0x47 width 1 prompt \"Front USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x0F = 0; hidden if ExUsbPortImplementation2 0x15 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0336 store ExUsbPortConfig2 offset 0x47 width 1 prompt \"USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x0F = 0; hidden if ExUsbPortImplementation2 0x15 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0337 store ExUsbPortConfig2 offset 0x49 width 1 prompt \"Left USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x11 = 0; hidden if ExUsbPortImplementation2 0x15 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0338 store ExUsbPortConfig2 offset 0x49 width 1 prompt \"USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x11 = 0; hidden if ExUsbPortImplementation2 0x15 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0339 store ExUsbPortConfig2 offset 0x4A width 1 prompt \"Right USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x12 = 0; hidden if ExUsbPortImplementation2 0x15 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x033A store ExUsbPortConfig2 offset 0x4A width 1 prompt \"USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x12 = 0; hidden if ExUsbPortImplementation2 0x15 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x033B store ExUsbPortConfig2 offset 0x4B width 1 prompt \"Top USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x13 = 0; hidden if ExUsbPortImplementation2 0x15 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x033C store ExUsbPortConfig2 offset 0x4B width 1 prompt \"USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x13 = 0; hidden if ExUsbPortImplementation2 0x15 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x033D store ExUsbPortConfig2 offset 0x4C width 1 prompt \"Bottom USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x14 = 0; hidden if ExUsbPortImplementation2 0x15 = 1; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x033E store ExUsbPortConfig2 offset 0x4C width 1 prompt \"USB Type-C Downstream Charging\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if ExUsbPortImplementation2 0x14 = 0; hidden if ExUsbPortImplementation2 0x15 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x033F store MediaCardReaderConfig offset 0x00 width 1 prompt \"Media Card Reader\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if not MediaCardReaderImplemented 0x00 = 1 and not MediaCardReaderImplemented 0x00 = 3",
        "checkbox qid 0x0340 store MediaCardReaderConfig offset 0x00 width 1 prompt \"Media Card Reader/SD_RDR USB\" default 0 grayed if SetupMiscMemFlags 0x00 = 0; hidden if not MediaCardReaderImplemented 0x00 = 2",
        "oneof qid 0x0341 store KV_UsbControlOptions offset 0x00 width 1 prompt \"Restrict USB Devices\" options 0 \"Allow all USB Devices\", 1 \"Allow only keyboard and mouse\", 2 \"Allow all but storage devices and hubs\" default 0 hidden if PlatformSupport 0x20 = 1",
        "checkbox qid 0x0342 store KV_UsbTypeCController offset 0x01 width 1 prompt \"USB Type-C Controller Firmware Update\" default 0 hidden if KV_UsbTypeCCount 0x00 = 0 or KV_UsbTypeCController 0x00 = 0",
    }},
    {0x0008, "Option ROM Launch Policy", {
        "subtitle prompt \"Option ROM Launch Policy\"",
        "subtitle prompt \"\"",
        "oneof qid 0x3001 store KV_DeviceOptions offset 0x03 width 1 prompt \"Configure Option ROM Launch Policy\" options 0 \"All Legacy\", 1 \"All UEFI\", 2 \"All UEFI Except Video\" default 0 grayed if SetupMiscMemFlags 0x00 = 0 or KV_SecurityOptions 0x07 = 0",
    }},
    {0x0009, "Graphics Configuration", {
        "subtitle prompt \"\"",
        "subtitle prompt \"\"",
        "subtitle prompt \"\"",
        "label 0x000A",
        "label 0xFFFF",
    }},
    {0x8005, "Power Management Options", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Power Management Options\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0343 store CpuPwrMgmt offset 0x00 width 1 prompt \"Runtime Power Management\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0344 store CpuPwrMgmt offset 0x01 width 1 prompt \"Extended Idle Power States\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x8705 store S5MaxPowerSavings offset 0x00 width 1 prompt \"S5 Maximum Power Savings\" default 0 callback grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x8800 store DeepS3 offset 0x00 width 1 prompt \"Deep sleep\" default 0 callback hidden if SetupMiscMemFlags 0x00 = 0 or DeepS3Support 0x00 = 0",
        "checkbox qid 0x0345 store SataPowerManagement offset 0x00 width 1 prompt \"SATA Power Management\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0346 store PciePwrMgmt offset 0x00 width 1 prompt \"PCI Express Power Management\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x8706 store PwrOnFromKBPort offset 0x00 width 1 prompt \"Power On from Keyboard Ports\" default 0 callback grayed if SetupMiscMemFlags 0x00 = 0 or \"S5 Maximum Power Savings\" = 1",
        "checkbox qid 0x0347 store UniqueSleepStateBlinkRatesOptions offset 0x00 width 1 prompt \"Unique Sleep State Blink Rates\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
    }},
    {0x8004, "Remote Management Options", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Remote Management Options\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0348 store MeOptions offset 0x09 width 1 prompt \"Active Management (AMT)\" default 0",
        "checkbox qid 0x0349 store MeOptions offset 0x04 width 1 prompt \"USB Key Provisioning Support\" default 0 grayed if MeOptions 0x03 = 1 or \"Active Management (AMT)\" = 0",
        "checkbox qid 0x034A store MeOptions offset 0x20 width 1 prompt \"USB Redirection Support\" default 0 grayed if MeOptions 0x03 = 1 or \"Active Management (AMT)\" = 0",
        "oneof qid 0x034B store MeOptions offset 0x05 width 1 prompt \"Unconfigure AMT on next boot\" options 0 \"Do Not Apply\", 1 \"Apply\" default 0 callback grayed if MeOptions 0x03 = 1 or \"Active Management (AMT)\" = 0",
        "oneof qid 0x034C store MeOptions offset 0x01 width 1 prompt \"SOL Terminal Emulation Mode\" options 0 \"ANSI\", 1 \"VT100\" default 0 callback grayed if \"Active Management (AMT)\" = 0",
        "checkbox qid 0x034D store MeOptions offset 0x21 width 1 prompt \"Show Unconfigure ME Confirmation Prompt\" default 0 grayed if \"Active Management (AMT)\" = 0",
        "checkbox qid 0x034E store MeOptions offset 0x02 width 1 prompt \"Verbose Boot Messages\" default 0 grayed if \"Active Management (AMT)\" = 0",
        "checkbox qid 0x034F store MeOptions offset 0x0B width 1 prompt \"Watchdog Timer\" default 0 grayed if \"Active Management (AMT)\" = 0",
        "oneof qid 0x0350 store MeOptions offset 0x0C width 1 prompt \"OS Watchdog Timer (min.)\" options 0 \"5\", 1 \"10\", 2 \"15\", 3 \"20\", 4 \"25\" default 0 callback grayed if \"Watchdog Timer\" = 0 or \"Active Management (AMT)\" = 0",
        "oneof qid 0x0351 store MeOptions offset 0x0D width 1 prompt \"BIOS Watchdog Timer (min.)\" options 0 \"5\", 1 \"10\", 2 \"15\", 3 \"20\", 4 \"25\" default 0 callback grayed if \"Watchdog Timer\" = 0 or \"Active Management (AMT)\" = 0",
        "oneof qid 0x0352 store MeOptions offset 0x13 width 1 prompt \"CIRA Timeout (min.)\" options 0 \"1 min\", 1 \"2 mins\", 2 \"3 mins\", 3 \"4 mins\", 4 \"Never\" default 0 callback hidden if MeoptionsFactoryConfigFlags 0x00 = 0; grayed if \"Active Management (AMT)\" = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"Press Escape to Return\"",
    }},
    {0x8006, "Chipset Advanced Setup Options", {
        "subtitle prompt \"\"",
        "checkbox qid 0x0353 store ChipsetAdvancedSetupoptions offset 0x01 width 1 prompt \"Chipset Advanced Setup Options Active\" default 0",
        "subtitle prompt \"SA Policy *****\"",
        "oneof qid 0x0354 store ChipsetAdvancedSetupoptions offset 0x02 width 1 prompt \"IGD Aperture Size\" options 0 \"128 MB\", 1 \"256 MB\", 3 \"512 MB\", 7 \"1024 MB\", 15 \"2048 MB\", 31 \"4096 MB\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0355 store ChipsetAdvancedSetupoptions offset 0x03 width 4 prompt \"Dynamic Video Memory Size\" options 1 \"32 MB\", 2 \"64 MB\", 4 \"128 MB\", 7 \"224 MB\", 8 \"256 MB\", 9 \"288 MB\", 10 \"320 MB\", 11 \"352 MB\", 12 \"384 MB\", 13 \"416 MB\", 14 \"448 MB\", 16 \"512 MB\", 32 \"1024 MB\", 48 \"1536 MB\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0356 store ChipsetAdvancedSetupoptions offset 0x07 width 2 prompt \"GTT Stolen Memory Size\" options 1 \"2 MB\", 2 \"4 MB\", 3 \"8 MB\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0357 store ChipsetAdvancedSetupoptions offset 0x09 width 2 prompt \"MMIO Size\" options 0 \"Auto\", 1 \"512 MB\", 2 \"768 MB\", 3 \"1024 MB\", 4 \"1280 MB\", 5 \"1536 MB\", 6 \"1792 MB\", 7 \"2048 MB\", 8 \"2304 MB\", 9 \"2560 MB\", 10 \"2816 MB\", 11 \"3072 MB\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0358 store ChipsetAdvancedSetupoptions offset 0x0B width 2 prompt \"MMIO Size Decrease\" options 0 \"0 MB\", 1 \"256 MB\", 2 \"384 MB\", 3 \"512 MB\", 4 \"640 MB\", 5 \"768 MB\", 6 \"896 MB\" grayed if \"Chipset Advanced Setup Options Active\" = 0 or not \"MMIO Size\" = 0",
        "oneof qid 0x0359 store ChipsetAdvancedSetupoptions offset 0x0D width 1 prompt \"DMI Max Link Speed\" options 0 \"Maximum Possible Link Speed\", 1 \"GEN1 Speed\", 2 \"GEN2 Speed\", 3 \"GEN3 Speed\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x035A store ChipsetAdvancedSetupoptions offset 0x0E width 1 prompt \"DMI Equalization Phase 2 Enable Control\" options 0 \"Disable Phase2\", 1 \"Enable Phase2\", 2 \"Auto\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x035B store ChipsetAdvancedSetupoptions offset 0x0F width 1 prompt \"DMI Gen3 Equalization Phase3 Method\" options 0 \"Auto\", 1 \"HwEq\", 2 \"SwEq\", 3 \"Static\", 4 \"Disable\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x035C store ChipsetAdvancedSetupoptions offset 0x10 width 1 prompt \"PEG0 ASPM\" options 0 \"Disable\", 1 \"L0s Enable\", 2 \"L1 Enable\", 3 \"L0sL1 Enable\", 4 \"Auto\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x035D store ChipsetAdvancedSetupoptions offset 0x11 width 1 prompt \"PEG0 ASPM L0s advanced control\" options 0 \"Disable\", 1 \"L0s Enable on RP\", 2 \"L0s Enable on EP\", 3 \"L0s Enable on RP & EP\" grayed if \"Chipset Advanced Setup Options Active\" = 0 or not \"PEG0 ASPM\" = 1",
        "oneof qid 0x035E store ChipsetAdvancedSetupoptions offset 0x12 width 1 prompt \"PEG0 Max Link Speed\" options 0 \"Maximum Possible Link Speed\", 1 \"GEN1 Speed\", 2 \"GEN2 Speed\", 3 \"GEN3 Speed\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x035F store ChipsetAdvancedSetupoptions offset 0x13 width 1 prompt \"PEG0 PCIe Link Width Control\" options 0 \"Auto\", 1 \"X1 Width\", 2 \"X2 Width\", 3 \"X4 Width\", 4 \"X16 Width\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0360 store ChipsetAdvancedSetupoptions offset 0x14 width 1 prompt \"PEG0 Power Down Unused Lanes\" options 0 \"Disable\", 1 \"Auto\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0361 store ChipsetAdvancedSetupoptions offset 0x15 width 1 prompt \"PEG0 GEN3 Equalization Phase 2 Enable Control\" options 0 \"Disable\", 1 \"Enable\", 2 \"Auto\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0362 store ChipsetAdvancedSetupoptions offset 0x16 width 1 prompt \"PEG0 Gen3 Equalization Phase3 Method\" options 0 \"Auto\", 1 \"HwEq\", 2 \"SwEq\", 3 \"Static\", 4 \"Disable\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0363 store ChipsetAdvancedSetupoptions offset 0x17 width 1 prompt \"PEG Gen3 Equalization Phase1 Static Presets\" options 0 \"Disable\", 1 \"Enable\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0364 store ChipsetAdvancedSetupoptions offset 0x18 width 1 prompt \"PEG PCIe Disable Spread Spectrum Clocking\" options 0 \"False\", 1 \"True\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "oneof qid 0x0365 store ChipsetAdvancedSetupoptions offset 0x19 width 1 prompt \"DMI Link ASPM Control\" options 0 \"Disabled\", 2 \"L1\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"CPU Policy *****\"",
        "oneof qid 0x0366 store ChipsetAdvancedSetupoptions offset 0x1A width 4 prompt \"PRMRR size with MMIO configuration\" options 0 \"32 MB\", 1 \"64 MB\", 2 \"128 MB\" grayed if \"Chipset Advanced Setup Options Active\" = 0 or not SoftwareGuardTech 0x01 = 1",
        "oneof qid 0x0367 store ChipsetAdvancedSetupoptions offset 0x1E width 1 prompt \"PPM Package C State Limit\" options 0 \"C0C1\", 1 \"C2\", 2 \"C3\", 3 \"C6\", 4 \"C7\", 5 \"C7s\", 6 \"C8\", 7 \"C9\", 8 \"C10\", 9 \"Max\", 10 \"CpuDefault\", 11 \"Auto\" grayed if \"Chipset Advanced Setup Options Active\" = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"PCH Policy *****\"",
        "ref qid 0x0368 prompt \"Configure PCIE Root Port\" form 0x8801",
        "subtitle prompt \"\"",
        "subtitle prompt \"ME Policy *****\"",
        "subtitle prompt \"\"",
        "subtitle prompt \"AMT Policy *****\"",
    }},
    {0x8801, "Configure PCIE Root Port", {
        "subtitle prompt \"\"",
        "subtitle prompt \"\"",
        "@root",
        "oneof qid 0x03E1 store ChipsetAdvancedSetupoptions offset 0x97 width 1 prompt \"DMI Link ASPM Control\" options 0 \"Disable\", 1 \"Enable\"",
        "numeric qid 0x03E2 store ChipsetAdvancedSetupoptions offset 0x98 width 2 prompt \"PCIe Gen3 SW EQ Coeff0 Cm\" min 0 max 63 step 1 default 6",
        "numeric qid 0x03E3 store ChipsetAdvancedSetupoptions offset 0xA2 width 2 prompt \"PCIe Gen3 SW EQ Coeff0 Cp\" min 0 max 63 step 1 default 2",
        "numeric qid 0x03E4 store ChipsetAdvancedSetupoptions offset 0x9A width 2 prompt \"PCIe Gen3 SW EQ Coeff1 Cm\" min 0 max 63 step 1 default 4",
        "numeric qid 0x03E5 store ChipsetAdvancedSetupoptions offset 0xA4 width 2 prompt \"PCIe Gen3 SW EQ Coeff1 Cp\" min 0 max 63 step 1 default 2",
        "numeric qid 0x03E6 store ChipsetAdvancedSetupoptions offset 0x9C width 2 prompt \"PCIe Gen3 SW EQ Coeff2 Cm\" min 0 max 63 step 1 default 8",
        "numeric qid 0x03E7 store ChipsetAdvancedSetupoptions offset 0xA6 width 2 prompt \"PCIe Gen3 SW EQ Coeff2 Cp\" min 0 max 63 step 1 default 2",
        "numeric qid 0x03E8 store ChipsetAdvancedSetupoptions offset 0x9E width 2 prompt \"PCIe Gen3 SW EQ Coeff3 Cm\" min 0 max 63 step 1 default 2",
        "numeric qid 0x03E9 store ChipsetAdvancedSetupoptions offset 0xA8 width 2 prompt \"PCIe Gen3 SW EQ Coeff3 Cp\" min 0 max 63 step 1 default 2",
        "numeric qid 0x03EA store ChipsetAdvancedSetupoptions offset 0xA0 width 2 prompt \"PCIe Gen3 SW EQ Coeff4 Cm\" min 0 max 63 step 1 default 10",
        "numeric qid 0x03EB store ChipsetAdvancedSetupoptions offset 0xAA width 2 prompt \"PCIe Gen3 SW EQ Coeff4 Cp\" min 0 max 63 step 1 default 2",
    }},
    {0x8012, "Electronic Labels", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Electronic Labels\"",
        "subtitle prompt \"\"",
        "action qid 0x8500 prompt \"WWAN Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x01 = 0",
        "action qid 0x8501 prompt \"WLAN Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x02 = 0",
        "action qid 0x8502 prompt \"Modem Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x03 = 0",
        "action qid 0x8503 prompt \"Bluetooth Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x04 = 0",
        "action qid 0x8504 prompt \"NFC Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x05 = 0",
        "action qid 0x8505 prompt \"NIC Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x06 = 0",
        "action qid 0x8506 prompt \"WiGig Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x07 = 0",
        "action qid 0x8507 prompt \"System Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x08 = 0",
        "action qid 0x8508 prompt \"Electronic Label\" callback hidden if SetupMiscMemFlags 0x00 = 0 or ElectronicLabel 0x09 = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"Press Escape to Return\"",
    }},
    {0x000C, "Scheduled Power-On", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Scheduled Power-On\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x03EC store BiosPowerOn offset 0x00 width 1 prompt \"Sunday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x03ED store BiosPowerOn offset 0x01 width 1 prompt \"Monday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x03EE store BiosPowerOn offset 0x02 width 1 prompt \"Tuesday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x03EF store BiosPowerOn offset 0x03 width 1 prompt \"Wednesday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x03F0 store BiosPowerOn offset 0x04 width 1 prompt \"Thursday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x03F1 store BiosPowerOn offset 0x05 width 1 prompt \"Friday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x03F2 store BiosPowerOn offset 0x06 width 1 prompt \"Saturday\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "numeric qid 0x03F3 store BiosPowerOn offset 0x07 width 2 prompt \"Hour\" min 0 max 23 step 1 default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "numeric qid 0x03F4 store BiosPowerOn offset 0x09 width 2 prompt \"Minute\" min 0 max 59 step 1 default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "numeric qid 0x03F5 store SetupMiscMemFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03F6 store ElectronicLabel offset 0x09 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03F7 store ElectronicLabel offset 0x08 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03F8 store ElectronicLabel offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03F9 store ElectronicLabel offset 0x06 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03FA store ElectronicLabel offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03FB store ElectronicLabel offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03FC store ElectronicLabel offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03FD store ElectronicLabel offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03FE store ElectronicLabel offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x03FF store ElectronicLabel offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0400 store SoftwareGuardTech offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0401 store MeoptionsFactoryConfigFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0402 store MeOptions offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0403 store DeepS3Support offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0404 store KV_SecurityOptions offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0405 store KV_UsbTypeCController offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0406 store KV_UsbTypeCCount offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0407 store PlatformSupport offset 0x20 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0408 store MediaCardReaderImplemented offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0409 store ExUsbPortImplementation2 offset 0x15 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x040A store ExUsbPortImplementation2 offset 0x14 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x040B store ExUsbPortImplementation2 offset 0x13 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x040C store ExUsbPortImplementation2 offset 0x12 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x040D store ExUsbPortImplementation2 offset 0x11 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x040E store ExUsbPortImplementation2 offset 0x0F width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x040F store ExUsbPortImplementation2 offset 0x10 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0410 store ExUsbPortImplementation2 offset 0x0E width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0411 store ExUsbPortImplementation2 offset 0x0A width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0412 store ExUsbPortImplementation2 offset 0x0B width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0413 store ExUsbPortImplementation2 offset 0x08 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0414 store ExUsbPortImplementation2 offset 0x09 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0415 store ExUsbPortImplementation2 offset 0x0C width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0416 store ExUsbPortImplementation2 offset 0x06 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0417 store ExUsbPortImplementation2 offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0418 store ExUsbPortImplementation2 offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0419 store ExUsbPortImplementation2 offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x041A store ExUsbPortImplementation2 offset 0x0D width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x041B store ExUsbPortImplementation2 offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x041C store ExUsbPortImplementation2 offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x041D store ExUsbPortImplementation2 offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x041E store ExUsbPortImplementation2 offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x041F store SataPortImplemented offset 0x06 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0420 store SataPortImplemented offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0421 store SataPortImplemented offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0422 store SataPortImplemented offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0423 store SataPortImplemented offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0424 store SataPortImplemented offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0425 store SataPortImplemented offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0426 store PlatformSupport offset 0x15 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0427 store PlatformSupport offset 0x14 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0428 store PlatformSupport offset 0x13 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0429 store PlatformSupport offset 0x12 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x042A store PlatformSupport offset 0x17 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x042B store PlatformSupport offset 0x16 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x042C store InternalUSBImplement offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x042D store ExpansionSlotInfo offset 0x0B width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x042E store ExpansionSlotInfo offset 0x0A width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x042F store ExpansionSlotInfo offset 0x09 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0430 store ExpansionSlotInfo offset 0x08 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0431 store ExpansionSlotInfo offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0432 store ExpansionSlotInfo offset 0x06 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0433 store WirelessDevsConfig offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0434 store PlatformSupport offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0435 store CollaborationButtonInfo offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0436 store SystemAudioInfo offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0437 store SystemAudioInfo offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0438 store SystemAudioInfo offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0439 store SystemAudioInfo offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x043A store CommonBuiltInDevsSuppress offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x043B store CommonBuiltInDevsSuppress offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x043C store CommonBuiltInDevsSuppress offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x043D store CommonBuiltInDevsSuppress offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x043E store UmaVideoMemory offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x043F store UmaVideoMemory offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0440 store IgdPolicy2Setup offset 0x06 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0441 store IgdPolicy2Setup offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0442 store IgdPolicy2Setup offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0443 store IgdPolicy2Setup offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0444 store IgdPolicy2Setup offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0445 store IgdPolicy2Setup offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0446 store PlatformSupport offset 0x1F width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0447 store SerrDisableOptions offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0448 store ExpansionSlotInfo offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0449 store ExpansionSlotInfo offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x044A store ExpansionSlotInfo offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x044B store ExpansionSlotInfo offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x044C store ExpansionSlotInfo offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x044D store ExpansionSlotInfo offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x044E store IntelTechnologiesOptions offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x044F store IntelTechnologiesOptions offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0450 store IntelTechnologiesOptions offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0451 store IntelTechnologiesOptions offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0452 store IntelTechnologiesOptions offset 0x0B width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0453 store IntelTechnologiesOptions offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0454 store IntelTechnologiesOptions offset 0x09 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0455 store IntelOptaneOptionsImplemented offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0456 store HddOptions offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0457 store PlatformSupport offset 0x11 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0458 store KV_AudioAlert offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0459 store PlatformSupport offset 0x25 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x045A store SetupMiscMemFlags offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x045B store SetupMiscMemFlags offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x045C store KV_SecurityOptions offset 0x08 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x045D store SecurtiyMemFlags offset 0x08 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x045E store SecurtiyMemFlags offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x045F store SetupMiscMemFlags offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0460 store UefiCaAllowDisable offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0461 store KV_SecurityOptions offset 0x09 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0462 store SecurtiyMemFlags offset 0x06 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0463 store ChipsetAdvancedSetupoptions offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0464 store MeOptions offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0465 store PlatformSupport offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0466 store KV_GraphicsConfiguration offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
    }},
};

// Conditions as the dump prints them: compound operands in parentheses,
// chains grouped from the left.
std::string Chain(const std::vector<std::string> &Terms, const char *Operator) {
  // Terms must hold at least one entry, since the first is read without a check. A single term
  // comes back unchanged, with no operator and no parentheses.
  std::string Out = Terms[0];
  for (size_t I = 1; I < Terms.size(); I++) {
    // Parentheses go around what has been joined so far, except on the first pass, where it is
    // still a single term. For a, b and c with "or" the passes give "a or b" and then "(a or b) or
    // c". This is plain text building, so a term that is itself compound must bring its own
    // parentheses.
    Out = (I == 1 ? Out : "(" + Out + ")") + " " + Operator + " " + Terms[I];
  }
  return Out;
}
std::string Hex(unsigned Value, int Digits) {
  // A 32-bit value needs 2 characters of prefix, up to 8 digits and the ending zero, 11 in all, so
  // 16 is enough for the widths of 2 and 4 used here.
  char Text[16];
  // Digits is a minimum width filled with zeros and not a limit: 0x92 with 4 digits gives
  // "0x0092", and a value with more digits than asked for is printed whole. The letters are upper
  // case, as in the rows they are compared with.
  std::snprintf(Text, sizeof(Text), "0x%0*X", Digits, Value);
  return Text;
}

// The index is the value stored for a port, so 0 stands for Auto and 2 for 2F8. The order
// therefore fixes both the option values and the numbers used in the test cases.
const char *const kAddresses[] = {"Auto", "3F8", "2F8", "3E8", "2E8"};
// These are indexed in the same way, which means that the stored value is not the IRQ number: 3 is
// IRQ 5 and 4 is IRQ 10.
const char *const kInterrupts[] = {"Auto", "IRQ 3", "IRQ 4", "IRQ 5", "IRQ 10"};
// The index is the slot type compared with the type byte in ExpansionSlotInfo, so type 6 is "PCI
// Express x16 Slot 1" and type 13 is "M.2 WLAN/BT". Inserting an entry would shift every type
// after it.
const char *const kSlotPrompts[14] = {
    "Expansion Slot 0",      "PCI Express x1 Slot 1", "PCI Express x1 Slot 2", "PCI Express x1 Slot 3",
    "PCI Express x4 Slot 1", "PCI Express x4 Slot 2", "PCI Express x16 Slot 1", "PCI Slot 1",
    "PCI Slot 2",            "PCI Slot 3",            "M.2 SSD",               "M.2 SSD 1",
    "M.2 SSD 2",             "M.2 WLAN/BT"};
// The index is the group number, which also selects the group's bytes in the stores. The names are
// put into prompts, so they must match the "... USB Ports" switches listed in the Port Options
// form.
const char *const kUsbSides[6] = {"Front", "Rear", "Left", "Right", "Top", "Bottom"};
// The number of port questions each group has, whatever count the store reports. Together they are
// 8 + 10 + 4 * 6 = 42, the figure that goes into the total number of questions.
const unsigned kUsbPorts[6] = {8, 10, 6, 6, 6, 6};
// Each group's ports start one id after the group's own switch: the front switch is 0x02FE and its
// first port 0x02FF. The groups do not simply follow one another, because other questions lie
// between some of them, such as the USB option port 0x0312 after the last rear port 0x0311.
const unsigned kUsbFirstPortId[6] = {0x02FF, 0x0308, 0x0314, 0x031C, 0x0324, 0x032B};

// Serial port resources: per kind (addresses, then interrupts) and port, one
// variant for each combination of the other ports' values in which no two
// share a non-Auto value, offering Auto and the values they leave free.
std::vector<std::string> SerialRows() {
  // There are 2 kinds, 4 ports and 73 variants for each pair, which gives 584 rows. Their order
  // has to be that of the package, since both the ids and the comparison depend on it.
  std::vector<std::string> Out;
  // One counter runs through both kinds and all ports. The addresses use 4 * 73 = 292 ids from
  // 0x0092 to 0x01B5, the interrupts start at 0x01B6, and the last id is 0x02D9.
  unsigned Id = 0x0092;
  for (unsigned Kind = 0; Kind < 2; Kind++) {
    // The names end in a blank because the port letter is added directly, giving "I/O Address A"
    // or "Interrupt A".
    const char *Name = Kind == 0 ? "I/O Address " : "Interrupt ";
    const char *const *Values = Kind == 0 ? kAddresses : kInterrupts;
    for (unsigned Port = 0; Port < 4; Port++) {
      // The three other ports in ascending order; for port B these are 0, 2 and 3. The order
      // matters because Others[J] is later paired with Held[J].
      std::vector<unsigned> Others;
      for (unsigned Other = 0; Other < 4; Other++) {
        if (Other != Port) {
          Others.push_back(Other);
        }
      }
      // The three loops run through the values held by the other ports, not by ports A, B and C as
      // such: for port D they do belong to A, B and C, but for port A they belong to B, C and D.
      // The innermost value changes fastest, and that sets the order of the ids.
      for (unsigned A = 0; A < 5; A++) {
        for (unsigned B = 0; B < 5; B++) {
          for (unsigned C = 0; C < 5; C++) {
            unsigned Held[3] = {A, B, C};
            // Combinations in which two ports hold the same value are dropped, except for Auto,
            // which any number of ports may share. So 1, 1, 0 is skipped and 0, 0, 2 is kept. What
            // remains is 1 with all at Auto, 12 with one value set, 36 with two and 24 with three,
            // together 73.
            if ((A != 0 && (A == B || A == C)) || (B != 0 && B == C)) {
              // The skip comes before the id is taken, so dropped combinations leave no gaps in
              // the numbering.
              continue;
            }
            // Address and interrupt lie side by side for each port, which makes the offset 2 *
            // Port + Kind: the interrupt of port C is at 2 * 2 + 1 = 5. All 73 variants of a
            // question share that byte and differ in their id, options and condition. Auto is
            // written here because it is offered in each variant.
            std::string Row = "oneof qid " + Hex(Id++, 4) + " store LockLegacyResources offset " +
                              Hex(2 * Port + Kind, 2) + " width 1 prompt \"" + Name + char('A' + Port) + "\" options 0 \"Auto\"";
            for (unsigned V = 1; V < 5; V++) {
              // A value held by another port is left out, while the rest keep their own numbers
              // instead of being renumbered. With 2, 0 and 0 held, the options after Auto are 1
              // "3F8", 3 "3E8" and 4 "2E8". With 1, 2 and 3 held, only 4 "2E8" is left beside
              // Auto.
              if (V != A && V != B && V != C) {
                Row += ", " + std::to_string(V) + " \"" + Values[V] + "\"";
              }
            }
            // The first reason to hide a variant is the absence of its own port, read from
            // PlatformSupport bytes 0x12 to 0x15 for ports A to D. The presence of the other ports
            // is not tested.
            std::vector<std::string> Terms = {"PlatformSupport " + Hex(0x12 + Port, 2) + " = 0"};
            for (unsigned J = 0; J < 3; J++) {
              // A variant is hidden as soon as one other port differs from the value it was made
              // for. The combinations are all different, so at most one variant of a question can
              // be visible, and its option list fits what the others hold.
              Terms.push_back(std::string("not \"") + Name + char('A' + Others[J]) + "\" = " + std::to_string(Held[J]));
            }
            // Four terms are joined from the left, so the text has the form "((absent or not B) or
            // not C) or not D" for port A. A different grouping would mean the same but would not
            // match the dump.
            Out.push_back(Row + " hidden if " + Chain(Terms, "or"));
          }
        }
      }
    }
  }
  return Out;
}

// Expansion slots: per position one checkbox per slot type, shown only for
// the position's type while the position is present.
std::vector<std::string> SlotRows() {
  // Six positions with 14 types each give 84 rows, grouped by position. At most one checkbox per
  // position can be visible, because its type byte holds one value.
  std::vector<std::string> Out;
  // The type-6 questions have ids outside the normal run. The last is 0x8707 and not 0x8705
  // because 0x8705 and 0x8706 belong to two questions on the Power Management Options form.
  const unsigned TypeSixIds[6] = {0x8700, 0x8701, 0x8702, 0x8703, 0x8704, 0x8707};
  // Positions count from 1 here, so store offsets subtract 1, while the tests further down count
  // them from 0.
  for (unsigned Position = 1; Position <= 6; Position++) {
    for (unsigned Type = 0; Type < 14; Type++) {
      // Each position uses 13 consecutive ids, since type 6 takes its id from the table; the types
      // above 6 move down by one to close the gap. Position 2, type 0 gets 0x0020 + 13 = 0x002D,
      // and position 6, type 13 gets 0x0020 + 65 + 12 = 0x006D, just before the next listed
      // question, 0x006E.
      unsigned Id = Type == 6 ? TypeSixIds[Position - 1] : 0x0020 + 13 * (Position - 1) + (Type < 6 ? Type : Type - 1);
      // Three bytes belong to a position: its switch in ExpansionSlotConfig and its presence in
      // ExpansionSlotInfo, both at Position - 1, and its type in ExpansionSlotInfo at 5 +
      // Position. For position 3 these are offsets 0x02, 0x02 and 0x08. Presence is tested as "not
      // = 0", so any nonzero value counts as present, while the type must match exactly.
      Out.push_back("checkbox qid " + Hex(Id, 4) + " store ExpansionSlotConfig offset " + Hex(Position - 1, 2) +
                    " width 1 prompt \"" + kSlotPrompts[Type] + "\" default 0" + (Type == 6 ? " callback" : "") +
                    " grayed if SetupMiscMemFlags 0x00 = 0; hidden if not (not ExpansionSlotInfo " + Hex(Position - 1, 2) +
                    " = 0 and ExpansionSlotInfo " + Hex(0x05 + Position, 2) + " = " + std::to_string(Type) + ")");
    }
  }
  return Out;
}

// USB port group g: its ports below its switch, hidden while the group is
// absent or has fewer ports, port 1 also while the group has exactly one.
std::vector<std::string> UsbRows(unsigned Group) {
  std::vector<std::string> Out;
  // Each group has two bytes side by side, presence at 2 * Group and port count right after it;
  // for the right-hand group, number 3, they are 0x06 and 0x07. Both texts serve as the left-hand
  // side of the comparisons below.
  std::string Present = "ExUsbPortImplementation2 " + Hex(2 * Group, 2);
  std::string Count = "ExUsbPortImplementation2 " + Hex(2 * Group + 1, 2);
  for (unsigned Port = 1; Port <= kUsbPorts[Group]; Port++) {
    std::string Hidden;
    if (Port == 1) {
      // Port 1 has a rule of its own. A group with presence 1 and count 1 shows just its switch,
      // since a separate question for the single port would add nothing. Presence 2 with the same
      // count does show port 1, because the second half asks for presence exactly 1.
      Hidden = Present + " = 0 or (" + Present + " = 1 and " + Count + " = 1)";
    } else {
      std::vector<std::string> Terms = {Present + " = 0"};
      // The condition lists each count too small for this port instead of comparing with
      // less-than. Port 3 is hidden for presence 0 and for the counts 0, 1 and 2. Larger counts
      // are not mentioned, so a count above the number of ports in the table shows them all.
      for (unsigned Below = 0; Below < Port; Below++) {
        Terms.push_back(Count + " = " + std::to_string(Below));
      }
      // Port + 1 terms are joined, one for presence and one for each smaller count, so the nesting
      // grows with the port number.
      Hidden = Chain(Terms, "or");
    }
    // A group occupies 0x0B bytes of ExUsbPortConfig2: its switch first, then room for ten ports.
    // Rear port 10 is at 0x0B + 10 = 0x15, right before the left-hand switch at 0x16. The two
    // blanks that begin the prompt are part of the text, so a search for a port has to include
    // them. A port is grayed by the privilege flag or by its group's switch being off.
    Out.push_back("checkbox qid " + Hex(kUsbFirstPortId[Group] + Port - 1, 4) + " store ExUsbPortConfig2 offset " +
                  Hex(0x0B * Group + Port, 2) + " width 1 prompt \"  " + kUsbSides[Group] + " USB Port " +
                  std::to_string(Port) + "\" default 0 grayed if SetupMiscMemFlags 0x00 = 0 or \"" + kUsbSides[Group] +
                  " USB Ports\" = 0; hidden if " + Hidden);
  }
  return Out;
}

// Root ports: a blank line (two before port 0), the heading and five questions.
std::vector<std::string> RootPortRows() {
  std::vector<std::string> Out;
  for (unsigned Port = 0; Port < 24; Port++) {
    // These blank lines come on top of the two that the form lists before "@root", so port 0 is
    // preceded by four. Later ports have one blank line between the previous block and their
    // heading.
    Out.insert(Out.end(), Port == 0 ? 2 : 1, "subtitle prompt \"\"");
    Out.push_back("subtitle prompt \"PCIE Root Port " + std::to_string(Port) + "\"");
    // Five ids per port, in the order of the questions below. Port 23 begins at 0x0369 + 115 =
    // 0x03DC and ends at 0x03E0, directly before the listed question 0x03E1.
    unsigned Id = 0x0369 + 5 * Port;
    // Builds the part that the five questions have in common; the caller puts the kind of question
    // in front and the default or options behind. Offset is the start of a 24-byte array with one
    // byte per port. The arrays start 0x18 apart and so touch: the first covers 0x1F to 0x36 and
    // the second begins at 0x37.
    auto Field = [&](unsigned Offset, unsigned Qid, const char *Prompt) {
      return "qid " + Hex(Qid, 4) + " store ChipsetAdvancedSetupoptions offset " + Hex(Offset + Port, 2) +
             " width 1 prompt \"" + Prompt + "\"";
    };
    // The text refers to the enabling question by prompt, and all 24 ports share that prompt, so
    // this row cannot tell whether a setting depends on the right port.
    // ADisabledRootPortGraysOnlyItsOwnSettings checks that with store values.
    const std::string Grayed = " grayed if \"PCIE Port Enable\" = 0";
    // The enabling checkbox has no condition of its own, so a port that was switched off can be
    // switched on again.
    Out.push_back("checkbox " + Field(0x1F, Id, "PCIE Port Enable") + " default 0");
    Out.push_back("checkbox " + Field(0x37, Id + 1, "CLKREQ Support") + " default 0" + Grayed);
    Out.push_back("oneof " + Field(0x4F, Id + 2, "ASPM") +
                  " options 0 \"ASPM Disable\", 1 \"L0S Enable\", 2 \"L1 Enable\", 3 \"L0S L1 Enable\", 4 \"ASPM Auto\"" + Grayed);
    // The blank after "L1_1_2" belongs to the published string. Trimming it would make all 24 of
    // these rows differ.
    Out.push_back("oneof " + Field(0x67, Id + 3, "L1 Substates") +
                  " options 0 \"Disable\", 1 \"L1_1\", 2 \"L1_2\", 3 \"L1_1_2 \"" + Grayed);
    Out.push_back("oneof " + Field(0x7F, Id + 4, "GenSpeed") +
                  " options 0 \"Auto\", 1 \"Gen1\", 2 \"Gen2\", 3 \"Gen3\"" + Grayed);
  }
  return Out;
}

// The tables with every family expanded, as the walker compares them.
std::vector<FormTable> AdvancedTables(std::deque<std::string> &Storage) {
  std::vector<FormTable> Tables;
  for (const FormRows &Form : kAdvancedForms) {
    // The title and id are copied, and the rows start empty because they are filled one by one
    // after expansion.
    FormTable Table{Form.FormId, Form.Title, {}};
    for (const std::string &Row : Form.Rows) {
      // By default a row stands for itself. The branches below replace this single entry when the
      // row names a family, and a row that matches none of them goes into the table as written.
      std::vector<std::string> Members = {Row};
      if (Row == "@serial") {
        Members = SerialRows();
      } else if (Row == "@slots") {
        Members = SlotRows();
      } else if (Row == "@root") {
        Members = RootPortRows();
      } else if (Row.rfind("@usb", 0) == 0) {
        // The digit after "@usb" is the group number, so "@usb3" gives the ports of the right-hand
        // group. One digit is enough for the groups 0 to 5.
        Members = UsbRows(static_cast<unsigned>(Row[4] - '0'));
      }
      for (std::string &Member : Members) {
        // Storage keeps the text of each row, because Members is gone after this pass. A deque
        // suits this: adding at its end does not move the strings already in it, so pointers taken
        // from them stay good. A vector could move them while growing and leave such pointers
        // dangling.
        Storage.push_back(std::move(Member));
        // The pointer is taken from the string in Storage after the move, not from Member. The
        // caller has to keep Storage alive, and leave its strings unchanged, for as long as it
        // uses the tables.
        Table.Rows.push_back(Storage.back().c_str());
      }
    }
    Tables.push_back(std::move(Table));
  }
  return Tables;
}

// The base for the tests that depend on store values. GoogleTest creates a new object for each
// test, so values set in one test do not reach the next, and Walker and Values belong together
// within one test.
class AdvancedFormsTest : public FormSetFixture {
 protected:
  void SetUp() override {
    // The formset has to be open before the unlocking Set() below, because Set() works through
    // Walker.
    Open(AdvancedFormSetGuid);
    // The pages are unlocked unless a case says otherwise.
    Set("SetupMiscMemFlags", 0x00, 1);
  }

  // Offset counts bytes within the named store, the same number the rows print after "offset". The
  // default width of one byte fits all calls in this file. The value goes into Values only, and
  // the next evaluation picks it up.
  void Set(const std::string &Store, UINT16 Offset, UINT64 Value, size_t Width = 1) {
    Walker->Put(Values, Store, Offset, Value, Width);
  }
  // The appearance is worked out from the current Values on each call. A test can therefore keep a
  // statement pointer, change a byte and ask again without looking the statement up anew.
  Appearance Look(const IfrStatement &Statement) const { return Walker->Evaluate(Statement, Values); }
  // This tells only about graying. A hidden statement can be grayed as well, so tests that care
  // about visibility get their statement from OneShown() or Shown() first.
  bool Grayed(const IfrStatement &Statement) const { return Look(Statement).Grayed; }

  // The statements with this English prompt, in package order, and those of
  // them the browser shows for the values set.
  std::vector<const IfrStatement *> WithPrompt(const std::string &Prompt) const {
    std::vector<const IfrStatement *> Out;
    // The walk covers all forms of the formset and all kinds of statement, so headings and text
    // lines can be found as well as questions. The form id is not used here.
    for (auto [FormId, Statement] : Walker->All()) {
      // A prompt number of 0 means there is no string, so it is ruled out before the text is
      // looked up. The whole text must match, which keeps "M.2 SSD" apart from "M.2 SSD 1".
      if (Statement->Prompt != 0 && Walker->English(Statement->Prompt) == Prompt) {
        Out.push_back(Statement);
      }
    }
    return Out;
  }
  std::vector<const IfrStatement *> Shown(const std::string &Prompt) const {
    std::vector<const IfrStatement *> Out;
    // Working on the result of WithPrompt() keeps the package order among the statements that
    // remain.
    for (const IfrStatement *Statement : WithPrompt(Prompt)) {
      Appearance A = Look(*Statement);
      // A grayed statement still counts as shown, since the browser displays it without letting it
      // be changed. The flag declarations on the last form are disabled and so would be left out
      // here.
      if (!A.Hidden && !A.Disabled) {
        Out.push_back(Statement);
      }
    }
    return Out;
  }
  // The one shown statement with this prompt; fails the test unless there is
  // exactly one.
  const IfrStatement *OneShown(const std::string &Prompt) const {
    // Several variants of a question share one prompt, so this is also the check that their
    // conditions exclude one another. Two visible variants fail the test just as none does.
    auto Found = Shown(Prompt);
    EXPECT_EQ(Found.size(), 1u) << "\"" << Prompt << "\" is shown " << Found.size() << " times";
    // The expectation above records a failure but does not end the function, so null is returned
    // and the caller has to deal with it. An asserting macro could not be used in a function that
    // returns a value.
    return Found.size() == 1 ? Found[0] : nullptr;
  }
  std::vector<std::string> OptionTexts(const IfrStatement &OneOf) const {
    std::vector<std::string> Out;
    // The texts follow the order of the option list, so comparing the result also checks the order
    // and not merely which options are present.
    for (const platform::IfrOption &Option : OneOf.Options) {
      Out.push_back(Walker->English(Option.Text));
    }
    return Out;
  }
  std::vector<std::string> OffersOf(const std::string &Prompt) const {
    const IfrStatement *Question = OneShown(Prompt);
    // The placeholder is no option text, so the caller's comparison fails with a readable list
    // instead of following a null pointer. The number of visible variants has already been
    // reported by OneShown().
    return Question != nullptr ? OptionTexts(*Question) : std::vector<std::string>{"<not shown once>"};
  }

  // The slot checkboxes shown for one slot position (its enable byte's offset).
  std::vector<std::string> ShownSlots(UINT16 Position) const {
    std::vector<std::string> Out;
    // All 14 types are searched, so a second checkbox that is wrongly visible for the same
    // position would also end up in the result. The order is that of the types.
    for (const char *Prompt : kSlotPrompts) {
      for (const IfrStatement *Slot : Shown(Prompt)) {
        // One prompt exists for each of the six positions, and the offset in ExpansionSlotConfig
        // tells them apart. It counts from 0, so 2 is the third position.
        if (Slot->VarOffset == Position) {
          Out.push_back(Prompt);
        }
      }
    }
    return Out;
  }

  // Set() writes these and Look() reads them. They stand in for the stores in these tests, so no
  // variable has to be written.
  StoreValues Values;
};

TEST_F(AdvancedFormsTest, FormsMatchTheirTables) {
  // It is declared before the call so that it outlives the comparison, which works with the row
  // pointers into it.
  std::deque<std::string> Storage;
  ExpectFormsMatch(*Walker, AdvancedTables(Storage));
}

size_t CountQuestions(const platform::IfrFormSet &FormSet) {
  size_t Count = 0;
  for (const platform::IfrForm &Form : FormSet.Forms) {
    for (const IfrStatement &Statement : Form.Statements) {
      // Headings, text lines and labels are not questions and add nothing. References and actions
      // have question ids and do count, as do the disabled flag declarations.
      Count += Statement.IsQuestion ? 1 : 0;
    }
  }
  return Count;
}

// These totals catch mistakes that the row comparison could share with its generators, such as a
// family built with the wrong number of members on both sides.
TEST_F(AdvancedFormsTest, PackagesHaveTheirSizesAndShape) {
  // The length depends on the encoding of each statement, so a change that leaves the visible rows
  // alone can still alter it. The value is 75,036 bytes.
  EXPECT_EQ(Walker->PackageLength(), 0x1251Cu);
  EXPECT_EQ(Walker->FormSet().Forms.size(), 15u);
  // 188 items listed one by one, 584 serial resource variants (73 per port
  // and kind), 84 slot checkboxes, 42 USB ports, 120 root-port questions and
  // 114 flag declarations.
  EXPECT_EQ(CountQuestions(Walker->FormSet()), 1132u);
  // One enabling checkbox for each root port, counted whether or not it would be visible.
  EXPECT_EQ(WithPrompt("PCIE Port Enable").size(), 24u);
  // Each of the six slot positions has a checkbox for this type, so the prompt occurs six times
  // even though a position shows one type at a time.
  EXPECT_EQ(WithPrompt("M.2 WLAN/BT").size(), 6u);
  size_t Resources = 0;
  for (const char *Port : {"A", "B", "C", "D"}) {
    for (const char *Kind : {"I/O Address ", "Interrupt "}) {
      // The letter is made a std::string first because two plain character pointers cannot be
      // added. The prompt ends with the letter, so the "Serial Port A" checkbox is not counted.
      size_t Variants = WithPrompt(Kind + std::string(Port)).size();
      // Three other ports with four values and Auto allow 1 + 12 + 36 + 24 combinations without a
      // clash, which is 73. The same number comes out for each port, since each sees three others.
      EXPECT_EQ(Variants, 73u) << Kind << Port;
      Resources += Variants;
    }
  }
  // Eight pairs of port and kind at 73 each. This figure is also a part of the total checked
  // above.
  EXPECT_EQ(Resources, 584u);

  // "Configure Option ROM Launch Policy" is served by the driver's handler
  // 0x3001 but is a plain one-of: the browser does not call back for it.
  const IfrStatement *RomPolicy = Walker->FormSet().Question(0x3001);
  // The next two checks follow the pointer, so a missing question has to end the test here.
  ASSERT_NE(RomPolicy, nullptr);
  EXPECT_EQ(RomPolicy->OpCode, platform::ifr::OneOf);
  // Handler code keyed to an id and the callback flag are separate things, and this flag is what a
  // browser looks at. Setting it would also add "callback" to the question's dumped row.
  EXPECT_FALSE(RomPolicy->QuestionFlags & platform::ifr::FlagCallback);

  // Question ids are unique in the formset.
  std::set<UINT16> Ids;
  for (const platform::IfrForm &Form : Walker->FormSet().Forms) {
    for (const IfrStatement &Statement : Form.Statements) {
      if (Statement.IsQuestion) {
        // Inserting into a set reports false for a value already there, so a repeated id is named
        // in the message. The set spans all forms, because a condition refers to a question by id
        // wherever in the formset it stands. The loop goes on after a failure and reports each
        // repetition.
        EXPECT_TRUE(Ids.insert(Statement.QuestionId).second) << "id " << Statement.QuestionId << " twice";
      }
    }
  }
}

// A separate fixture for the second formset. It needs no store values, as its one form has no
// conditions to evaluate.
class UefiDriversFormSetTest : public FormSetFixture {
 protected:
  // Open() makes Walker refer to this formset instead of the Advanced one, so the two fixtures
  // cannot be used in the same test.
  void SetUp() override { Open(UefiDriversFormSetGuid); }
};

TEST_F(UefiDriversFormSetTest, OffersOnlyTheOptionRomApplication) {
  EXPECT_EQ(Walker->PackageLength(), 0x95u);
  const platform::IfrFormSet &FormSet = Walker->FormSet();
  // With no stores there is nothing this page could save; what it offers works through the
  // callback alone.
  EXPECT_TRUE(FormSet.Stores.empty());
  // The reference names form 0x0001, which is the form it stands on, so following it leads nowhere
  // new. The action comes from the callback flag, which makes the browser call the driver when the
  // entry is chosen.
  ExpectFormsMatch(*Walker, {{0x0001, "UEFI Drivers", {
      "subtitle prompt \"This will restart the system into the 3rd Party Option ROM Management application.\"",
      "subtitle prompt \"You can get to this application directly by pressing F3 during startup.\"",
      "subtitle prompt \"\"",
      "ref qid 0xF001 prompt \"3rd Party Option ROM Management\" form 0x0001 callback",
  }}});
  size_t Selectable = 0;
  for (auto [FormId, Statement] : Walker->All()) {
    // Headings are statements but not questions, so three of the four rows add nothing and the
    // reference is the single entry counted.
    Selectable += Statement->IsQuestion ? 1 : 0;
  }
  EXPECT_EQ(Selectable, 1u);
}

// Serial ports A to D: LockLegacyResources holds (address, interrupt) per port.
struct SerialCase {
  // Used as the last part of the test's name. GoogleTest accepts only letters, digits and
  // underscores there, and the names must differ within the list.
  const char *Name;
  // One value for each of the ports A to D, as an index into kAddresses: 0, 2, 0, 0 puts port B at
  // 2F8 and leaves the others at Auto.
  UINT8 Address[4];
  // The same layout with indexes into kInterrupts, so a 4 here means IRQ 10 and not IRQ 4.
  UINT8 Interrupt[4];
  // The full prompt of the question to look at, including the port letter. It also decides which
  // of the two arrays has an influence on the result.
  const char *Prompt;
  // The expected option texts in list order. Auto comes first in each case because no port can
  // take it away from another.
  std::vector<std::string> Offered;
};

// An empty pair of braces sets all four ports to Auto. In the third case A holds 3F8 and B holds
// 2F8, which leaves 3E8 and 2E8 to C. In the last case D itself holds IRQ 3 and C holds IRQ 10; D
// is still offered IRQ 3, since a port's own value is not counted as taken.
const SerialCase kSerialCases[] = {
    {"BAt2F8LeavesATheOtherAddresses", {0, 2, 0, 0}, {}, "I/O Address A", {"Auto", "3F8", "3E8", "2E8"}},
    {"AAt3F8TakesItFromB", {1, 2, 0, 0}, {}, "I/O Address B", {"Auto", "2F8", "3E8", "2E8"}},
    {"AAt3F8TakesItFromC", {1, 2, 0, 0}, {}, "I/O Address C", {"Auto", "3E8", "2E8"}},
    {"AAt3F8TakesItFromD", {1, 2, 0, 0}, {}, "I/O Address D", {"Auto", "3E8", "2E8"}},
    {"OthersHoldTheRestAKeeps3F8", {0, 2, 3, 4}, {}, "I/O Address A", {"Auto", "3F8"}},
    {"Irq4And5And10TakenAKeepsIrq3", {}, {0, 2, 3, 4}, "Interrupt A", {"Auto", "IRQ 3"}},
    {"AllAtAutoEverythingOffered", {}, {}, "Interrupt C", {"Auto", "IRQ 3", "IRQ 4", "IRQ 5", "IRQ 10"}},
    {"APortsOwnValueStaysOffered", {}, {0, 0, 4, 1}, "Interrupt D", {"Auto", "IRQ 3", "IRQ 4", "IRQ 5"}},
};

// The fixture brings the store helpers and the second base brings GetParam(). The suite needs a
// name of its own, because tests with parameters cannot share a suite with the plain ones of
// AdvancedFormsTest.
class SerialResourcesTest : public AdvancedFormsTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SerialResourcesTest, OfferOnlyTheFreeValues) {
  const SerialCase &Case = GetParam();
  for (UINT16 Port = 0; Port < 4; Port++) {
    // All four ports are made present, as an absent port hides each variant of its own questions
    // and nothing would be found.
    Set("PlatformSupport", 0x12 + Port, 1);
    // Address and interrupt are set for all ports, including the one under test. That port's own
    // value must not change its list, which is what the case with a port's own value relies on.
    Set("LockLegacyResources", 2 * Port, Case.Address[Port]);
    Set("LockLegacyResources", 2 * Port + 1, Case.Interrupt[Port]);
  }
  // Two things are checked at once: one variant is visible, and its options are the expected ones
  // in the expected order.
  EXPECT_EQ(OffersOf(Case.Prompt), Case.Offered);
}

// The lambda turns the case name into the test name, so a failing run shows the situation instead
// of a number.
INSTANTIATE_TEST_SUITE_P(Cases, SerialResourcesTest, ::testing::ValuesIn(kSerialCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(AdvancedFormsTest, AnAbsentSerialPortShowsNothingButKeepsItsResourcesTaken) {
  for (UINT16 Port = 0; Port < 4; Port++) {
    // Port 1 is B. Its presence byte at 0x13 is set to 0 on purpose, while its resource bytes are
    // filled in below.
    Set("PlatformSupport", 0x12 + Port, Port == 1 ? 0 : 1);
  }
  Set("LockLegacyResources", 2, 2);  // B holds 2F8
  Set("LockLegacyResources", 3, 3);  // and IRQ 5
  // The checkbox and both resource questions read the same presence byte, so all three must
  // disappear together.
  EXPECT_TRUE(Shown("Serial Port B").empty());
  EXPECT_TRUE(Shown("I/O Address B").empty());
  EXPECT_TRUE(Shown("Interrupt B").empty());
  // The variants of A compare B's stored value and do not ask whether B is present. With B at 2, C
  // and D at 0, the visible one offers 1, 3 and 4, so 2F8 stays taken.
  EXPECT_EQ(OffersOf("I/O Address A"), (std::vector<std::string>{"Auto", "3F8", "3E8", "2E8"}));
  // The same holds for interrupts: B's stored 3 is IRQ 5, so the list for C goes from IRQ 4
  // straight to IRQ 10.
  EXPECT_EQ(OffersOf("Interrupt C"), (std::vector<std::string>{"Auto", "IRQ 3", "IRQ 4", "IRQ 10"}));
  // Every variant stores into the port's own byte, without default or callback.
  for (const IfrStatement *Variant : WithPrompt("Interrupt C")) {
    // Port C is number 2, so its interrupt byte is 2 * 2 + 1 = 5. Sharing that byte lets the
    // visible variant change with the other ports while the stored choice stays where it is.
    EXPECT_EQ(Variant->VarOffset, 5);
    // With 73 questions on one byte, a default on each would set that byte again and again when
    // defaults are loaded.
    EXPECT_TRUE(Variant->Defaults.empty());
    EXPECT_FALSE(Variant->QuestionFlags & platform::ifr::FlagCallback);
    // Absence and the three values are joined into one suppressing condition. There is no graying
    // condition, so the privilege flag has no effect on these questions.
    EXPECT_TRUE(Variant->Conditions.size() == 1 && Variant->Conditions[0].OpCode == platform::ifr::SuppressIf);
  }
}

TEST_F(AdvancedFormsTest, ASlotPositionShowsTheCheckboxOfItsType) {
  for (UINT16 Position = 0; Position < 6; Position++) {
    // Presence is at offset 0 to 5 and the type at 6 to 11. Both are needed: a type alone shows
    // nothing, and a present position with type 0 shows "Expansion Slot 0".
    Set("ExpansionSlotInfo", Position, 1);
    Set("ExpansionSlotInfo", 6 + Position, Position * 2);  // types 0, 2, 4, ... 10
  }
  for (UINT16 Position = 0; Position < 6; Position++) {
    // Comparing with a list of one entry checks that the right checkbox is there and that no other
    // type is visible for the position. Position 5, for example, has type 10 and shows "M.2 SSD".
    EXPECT_EQ(ShownSlots(Position), std::vector<std::string>{kSlotPrompts[Position * 2]}) << Position;
  }
  Set("ExpansionSlotInfo", 6 + 4, 14);  // no such type: nothing
  Set("ExpansionSlotInfo", 1, 0);       // position 2 absent
  // The types run from 0 to 13, so none of the 14 conditions is met by 14 and the position shows
  // nothing although it is present.
  EXPECT_TRUE(ShownSlots(4).empty());
  // The type byte of this position still holds 2, so the cleared presence byte is what hides the
  // checkbox.
  EXPECT_TRUE(ShownSlots(1).empty());
  // Only the type-6 checkboxes carry the callback, under their own ids.
  std::vector<UINT16> CallbackIds;
  for (const char *Prompt : kSlotPrompts) {
    for (const IfrStatement *Slot : WithPrompt(Prompt)) {
      // The search uses WithPrompt() and not Shown(), so the flag is checked on all 84 checkboxes,
      // whatever the store values are.
      if (Slot->QuestionFlags & platform::ifr::FlagCallback) {
        CallbackIds.push_back(Slot->QuestionId);
      }
    }
  }
  // The six share one prompt and are found in package order, so the list also checks which
  // position has which id.
  EXPECT_EQ(CallbackIds, (std::vector<UINT16>{0x8700, 0x8701, 0x8702, 0x8703, 0x8704, 0x8707}));
  // Index 1 is the second position, whose ids start 13 after 0x0020. The next check takes the far
  // end of the range, the last type of the last position. A wrong step between positions, or a gap
  // left for type 6, would move at least one of them.
  EXPECT_EQ(WithPrompt("Expansion Slot 0")[1]->QuestionId, 0x002D);
  EXPECT_EQ(WithPrompt("M.2 WLAN/BT")[5]->QuestionId, 0x006D);
}

TEST_F(AdvancedFormsTest, AnM2WlanSlotSwitchedOffGraysTheM2UsbSwitch) {
  // A value of 1 selects the M.2 question and hides the miniPCIe one, whose conditions test for
  // the opposite value. Both questions store into the same byte, so just one of them should be
  // visible.
  Set("InternalUSBImplement", 0, 1);
  Set("ExpansionSlotInfo", 2, 1);
  Set("ExpansionSlotInfo", 6 + 2, 13);  // position 3: M.2 WLAN/BT
  EXPECT_EQ(ShownSlots(2), std::vector<std::string>{"M.2 WLAN/BT"});
  // The pointer stays in use while the slot switch changes below. Finding the question here also
  // shows that it is visible, so the later results are about graying alone.
  const IfrStatement *M2Usb = OneShown("M.2 USB / Bluetooth");
  ASSERT_NE(M2Usb, nullptr);
  // This is the switch of the slot at offset 2, the same position whose type was set to 13 above.
  // The graying rule pairs each type byte with the switch of that position.
  Set("ExpansionSlotConfig", 2, 1);
  EXPECT_FALSE(Grayed(*M2Usb));
  Set("ExpansionSlotConfig", 2, 0);
  // Type 13 together with a switched-off slot meets one of the six alternatives in the rule, and
  // one is enough. The other positions have no type 13 and do not matter.
  EXPECT_TRUE(Grayed(*M2Usb));
  EXPECT_TRUE(Shown("miniPCIe USB / Bluetooth").empty());
}

// USB groups: (present, count) at ExUsbPortImplementation2 2g and 2g + 1.
struct UsbCase {
  // Becomes part of the test name and so has to be unique and made of letters, digits or
  // underscores.
  const char *Name;
  // The group number gives all offsets: two bytes per group in ExUsbPortImplementation2 and 0x0B
  // bytes per group in ExUsbPortConfig2.
  UINT16 Group;
  // Presence takes more than the values 0 and 1. With a count of 1, presence 2 shows port 1 and
  // presence 1 does not.
  UINT8 Present, Count;
  // The name used in the prompts. It has to be the one kUsbSides has for Group, because the bytes
  // are set by number and the questions are found by name.
  const char *Side;
  // The number of visible group switches, 0 or 1. The switch depends on presence alone, so a group
  // with a single port still shows it.
  int SwitchShown;
  int PortsShown;  // ports 1 to PortsShown
};

// The cases sit at the edges of the rule: exactly one port, a count above the 8 front questions,
// the full ten ports at the rear, and a count of 6 that must have no effect because the group is
// absent. The last case has presence 2, where a single port gets its own question.
const UsbCase kUsbCases[] = {
    {"OnePortGroupShowsOnlyItsSwitch", 0, 1, 1, "Front", 1, 0},
    {"ThreeFrontPorts", 0, 1, 3, "Front", 1, 3},
    {"CountBeyondThePortsShownAtMost", 0, 1, 12, "Front", 1, 8},
    {"AllTenRearPorts", 1, 1, 10, "Rear", 1, 10},
    {"AbsentGroupShowsNothing", 5, 0, 6, "Bottom", 0, 0},
    {"PresentTwoWithOnePortShowsPortOne", 3, 2, 1, "Right", 1, 1},
};

// Combines the store helpers with the case parameter. As for the serial ports, tests with
// parameters need their own suite.
class UsbGroupsTest : public AdvancedFormsTest, public ::testing::WithParamInterface<UsbCase> {};

TEST_P(UsbGroupsTest, ShowTheirCountedPorts) {
  const UsbCase &Case = GetParam();
  // For the bottom group these are the offsets 10 and 11. The other groups' bytes are left alone,
  // since the prompts looked up below belong to this side.
  Set("ExUsbPortImplementation2", 2 * Case.Group, Case.Present);
  Set("ExUsbPortImplementation2", 2 * Case.Group + 1, Case.Count);
  std::string Side = Case.Side;
  EXPECT_EQ(Shown(Side + " USB Ports").size(), static_cast<size_t>(Case.SwitchShown));
  int ShownPorts = 0;
  // Ten is the largest number of ports in any group. Where a group has fewer questions, the higher
  // prompts do not exist and give an empty result, which is also what the case expects.
  for (int Port = 1; Port <= 10; Port++) {
    // The prompt begins with two blanks in the published strings, and the comparison is exact, so
    // they have to be included.
    auto Ports = Shown("  " + Side + " USB Port " + std::to_string(Port));
    EXPECT_EQ(Ports.size(), Port <= Case.PortsShown ? 1u : 0u) << "port " << Port;
    ShownPorts += static_cast<int>(Ports.size());
    for (const IfrStatement *Switch : Ports) {
      // The group's switch is at 0x0B * Group and its ports follow it. Port 1 of the right-hand
      // group is therefore at 0x21 + 1 = 0x22.
      EXPECT_EQ(Switch->VarOffset, 0x0B * Case.Group + Port);
      // grayed while the group switch is off
      Set("ExUsbPortConfig2", 0x0B * Case.Group, 0);
      EXPECT_TRUE(Grayed(*Switch));
      // Switching the group on again shows that the graying came from this byte, and it leaves the
      // switch on when the next port is examined.
      Set("ExUsbPortConfig2", 0x0B * Case.Group, 1);
      EXPECT_FALSE(Grayed(*Switch));
    }
  }
  // The sum confirms the case as a whole, in addition to the check made for each port.
  EXPECT_EQ(ShownPorts, Case.PortsShown);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbGroupsTest, ::testing::ValuesIn(kUsbCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(AdvancedFormsTest, ADisabledRootPortGraysOnlyItsOwnSettings) {
  for (UINT16 Port = 0; Port < 24; Port++) {
    // The first array of ChipsetAdvancedSetupoptions holds one enabling byte per port. Switching
    // off a port in the middle reveals a condition tied to the wrong neighbour, which using the
    // first or last port might miss.
    Set("ChipsetAdvancedSetupoptions", 0x1F + Port, Port == 5 ? 0 : 1);
  }
  for (const char *Setting : {"CLKREQ Support", "ASPM", "L1 Substates", "GenSpeed"}) {
    // The questions come in package order, which is port order, so the index into this list is the
    // port number.
    auto Questions = WithPrompt(Setting);
    // The loop reads entries 0 to 23, so a shorter list must end the test before it starts.
    ASSERT_EQ(Questions.size(), 24u) << Setting;
    for (UINT16 Port = 0; Port < 24; Port++) {
      // Comparing two truth values covers both directions: port 5 has to be grayed and the other
      // 23 must not be. The row comparison cannot see this, as the condition text is the same for
      // each port.
      EXPECT_EQ(Grayed(*Questions[Port]), Port == 5) << Setting << " of port " << Port;
    }
  }
  for (const IfrStatement *Enable : WithPrompt("PCIE Port Enable")) {
    // This includes port 5, whose own byte is 0: the checkbox must stay usable so that the port
    // can be enabled again.
    EXPECT_FALSE(Grayed(*Enable));
  }
  // "PCIE Root Port 23" uses the last entries of the five arrays.
  auto Last = [&](const char *Setting) { return WithPrompt(Setting)[23]->VarOffset; };
  // The last entry of an array is its start plus 23: 0x1F + 0x17 = 0x36. Each following array
  // begins one byte after the end of the one before, so an offset that is too large would reach
  // into the next setting.
  EXPECT_EQ(Last("PCIE Port Enable"), 0x36);
  EXPECT_EQ(Last("CLKREQ Support"), 0x4E);
  EXPECT_EQ(Last("ASPM"), 0x66);
  EXPECT_EQ(Last("L1 Substates"), 0x7E);
  // The next byte, 0x97, belongs to the DMI question listed after the root ports, so this array
  // must end here.
  EXPECT_EQ(Last("GenSpeed"), 0x96);
  // The blank at the end is part of the string and has to survive the conversion to English text.
  EXPECT_EQ(OptionTexts(*WithPrompt("L1 Substates")[0]).back(), "L1_1_2 ");
  // A search by prompt also finds headings, so this shows that the last block has its title.
  EXPECT_EQ(WithPrompt("PCIE Root Port 23").size(), 1u);
}

// UmaVideoMemory: byte 0x02 is the size class that picks the option list.
struct VideoMemoryCase {
  // Compared for equality with 1 to 5, 129 and 240, each of which belongs to one question. The
  // numbers are not sizes and have no order that the conditions use.
  UINT8 SizeClass;
  // The texts must come in the order of the option list, since the two lists are compared entry by
  // entry.
  std::vector<std::string> Offered;  // empty: hidden
};

TEST_F(AdvancedFormsTest, VideoMemorySizeFollowsTheSizeClass) {
  // The classes expected to show nothing lie next to accepted ones: 0 below 1, 6 above 5, 128
  // below 129 and 241 above 240. They show that the conditions ask for equality and accept no
  // ranges.
  const VideoMemoryCase Cases[] = {
      {1, {"32 MB", "64 MB"}},
      {5, {"32 MB", "64 MB", "128 MB", "256 MB", "512 MB", "1024 MB"}},
      {240, {"64 MB", "128 MB", "256 MB", "512 MB"}},
      {129, {"Auto", "128 MB", "256 MB", "512 MB"}},
      {0, {}},
      {6, {}},
      {128, {}},
      {241, {}},
  };
  // Byte 0x01 must not be 0, or all seven variants are hidden whatever the class is.
  Set("UmaVideoMemory", 0x01, 1);
  for (const VideoMemoryCase &Case : Cases) {
    Set("UmaVideoMemory", 0x02, Case.SizeClass);
    // The seven variants have the same prompt and store into the same byte, so the size of this
    // list shows how many conditions are met at once.
    auto Sizes = Shown("Video memory size");
    // This has to end the test on a mismatch, because the first entry is read below. The class is
    // converted to int since a one-byte value would be printed as a character.
    ASSERT_EQ(Sizes.size(), Case.Offered.empty() ? 0u : 1u) << "class " << int(Case.SizeClass);
    if (!Sizes.empty()) {
      EXPECT_EQ(OptionTexts(*Sizes[0]), Case.Offered) << "class " << int(Case.SizeClass);
    }
  }
  // Value 1 means 128 MB in class 129 and 64 MB in the others.
  Set("UmaVideoMemory", 0x02, 129);
  // Index 1 is the second option. In class 129 value 0 is Auto, so the second option has value 1
  // and stands for 128 MB.
  EXPECT_EQ(Walker->English(OneShown("Video memory size")->Options[1].Text), "128 MB");
  // The value is checked together with the text, because it is the same stored number that is
  // labelled differently in the other class.
  EXPECT_EQ(OneShown("Video memory size")->Options[1].Value, 1u);
  Set("UmaVideoMemory", 0x02, 3);
  // In class 3 the list starts with 32 MB as value 0, which makes value 1 mean 64 MB. A stored
  // value can therefore not be translated into a size without knowing the class.
  EXPECT_EQ(Walker->English(OneShown("Video memory size")->Options[1].Text), "64 MB");
}

TEST_F(AdvancedFormsTest, ThePrivilegeFlagGraysOrHidesTheSettings) {
  // Without this byte the "LAN / WLAN Auto Switching" question stays hidden even with the
  // privilege flag set, and the last check below could not succeed.
  Set("PlatformSupport", 0x04, 1);
  // "Turbo-boost" is hidden while byte 0x09 is 0. It has to be visible so that its graying can be
  // examined.
  Set("IntelTechnologiesOptions", 0x09, 1);
  // A sample from several forms whose graying condition includes the flag. Each must be visible
  // exactly once with the values set here, as OneShown() is used to find it.
  const char *GrayedOnes[] = {"Select Language", "Fast Boot", "Network (PXE) Boot", "Turbo-boost",
                          "Power Button Override", "Wake On LAN", "Sunday", "Minute"};
  // For these the flag is part of the hiding condition, so they disappear instead of turning gray.
  // "Integrated Front Camera" is the variant for a second suppress byte that is not 1.
  const char *HiddenOnes[] = {"Allow No Panel configuration", "Integrated Front Camera", "LAN / WLAN Auto Switching"};
  // Replaces the 1 written by SetUp(), which makes the pages locked for the checks that follow.
  Set("SetupMiscMemFlags", 0x00, 0);
  for (const char *Prompt : GrayedOnes) {
    // Asking for the shown statement makes sure that a locked setting is still displayed; a
    // setting hidden by mistake would fail here and not pass as grayed.
    const IfrStatement *Setting = OneShown(Prompt);
    ASSERT_NE(Setting, nullptr) << Prompt;
    EXPECT_TRUE(Grayed(*Setting)) << Prompt;
  }
  for (const char *Prompt : HiddenOnes) {
    EXPECT_TRUE(Shown(Prompt).empty()) << Prompt;
  }
  // The second half repeats the checks with the flag set, changing no other byte. This shows that
  // the flag was the cause and that no further condition holds the settings back.
  Set("SetupMiscMemFlags", 0x00, 1);
  for (const char *Prompt : GrayedOnes) {
    EXPECT_FALSE(Grayed(*OneShown(Prompt))) << Prompt;
  }
  for (const char *Prompt : HiddenOnes) {
    // Exactly one statement has to come back for each prompt, so a setting that stays hidden fails
    // just as one that appears twice.
    EXPECT_EQ(Shown(Prompt).size(), 1u) << Prompt;
  }
}

}  // namespace
