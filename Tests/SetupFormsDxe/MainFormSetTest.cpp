// The Main formset as the driver publishes it, decoded from the HII database
// and held against the page tables: every form and item in package order,
// the formset header, the package length, and what chosen flag and setting
// values hide or gray.
#include "FormSetFixture.h"

namespace {

// The forms of Main in package order, one row per statement or question as
// `fwemu setup --dump-forms` prints it. The flag declarations close the last
// form.
const std::vector<FormTable> kMainForms = {
    {0x0001, "Main", {
        "ref qid 0x0001 prompt \"System Information\" form 0x0002",
        "action qid 0x1001 prompt \"System Diagnostics\" callback",
        "ref qid 0x0002 prompt \"Update System BIOS\" form 0x000A grayed if SetupMiscMemFlags 0x00 = 0",
        "subtitle prompt \"\"",
        "ref qid 0x0003 prompt \"Change Date And Time\" form 0x000C",
        "ref qid 0x0004 prompt \"Set Machine Unique Data\" form 0x0007 hidden if SecurtiyMemFlags 0x07 = 0; grayed if MudAndSysIdsDisplay 0x00 = 1",
        "ref qid 0x0005 prompt \"System IDs\" form 0x0008 grayed if MudAndSysIdsDisplay 0x01 = 1",
        "subtitle prompt \"\"",
        "ref qid 0x0006 prompt \"Replicated Setup\" form 0x0009",
        "ref qid 0x0007 prompt \"Save Custom Defaults\" form 0x000B grayed if RestoreApplyDisplay 0x01 = 1",
        "ref qid 0x0008 prompt \"Apply Custom Defaults and Exit\" form 0x0006 grayed if RestoreApplyDisplay 0x02 = 1",
        "ref qid 0x0009 prompt \"Apply Factory Defaults and Exit\" form 0x0005 grayed if RestoreApplyDisplay 0x03 = 1",
        "ref qid 0x000A prompt \"Ignore Changes and Exit\" form 0x0004",
        "action qid 0x1007 prompt \"Save Changes and Exit\" callback",
    }},
    {0x0002, "System Information", {
        "subtitle prompt \"System Information\" hidden if SetupMemFlags 0x02 = 0",
        "subtitle prompt \"BASIC SYSTEM INFORMATION\" hidden if SetupMemFlags 0x02 = 1",
        "subtitle prompt \"\" hidden if SetupMemFlags 0x02 = 1",
        "ref qid 0x000B prompt \"Show Advanced System Information\" form 0x0003 hidden if SetupMemFlags 0x02 = 1",
        "subtitle prompt \"\"",
        "text prompt \"Product Name\" second \"\" strings 0x02B5 / 0x0286",
        "text prompt \"Processor 1\" second \"\" strings 0x02BB / 0x0299 hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"Processor 2\" second \"\" strings 0x02BC / 0x029A hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"Memory Size\" second \"\" strings 0x02BD / 0x029E",
        "text prompt \"System BIOS\" second \"\" strings 0x02B1 / 0x029F",
        "subtitle prompt \"\"",
        "subtitle prompt \"SERVICE --------------------------------------------------------------------------\"",
        "text prompt \"Born On Date\" second \"\" strings 0x0297 / 0x0298",
        "text prompt \"Serial Number\" second \"\" strings 0x02BE / 0x02A0",
        "text prompt \"SKU Number\" second \"\" strings 0x028F / 0x0290",
        "text prompt \"Universally Unique Identifier (UUID)\" second \"1234567890-1234567890\" strings 0x02BF / 0x02A1",
        "text prompt \"Asset Tracking Number\" second \"\" strings 0x0319 / 0x02A4",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02A5 hidden if SetupMemFlags 0x00 = 0",
        "text prompt \"Feature Byte\" second \"\" strings 0x02F1 / 0x02F2 hidden if SetupMemFlags 0x02 = 0",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F3 hidden if SetupMemFlags 0x02 = 0 or SetupMemFlags 0x01 = 1",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F4 hidden if (SetupMemFlags 0x02 = 0 or SetupMemFlags 0x01 = 1) or SetupMemFlags 0x01 = 2",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F5 hidden if ((SetupMemFlags 0x02 = 0 or SetupMemFlags 0x01 = 1) or SetupMemFlags 0x01 = 2) or SetupMemFlags 0x01 = 3",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F6 hidden if (((SetupMemFlags 0x02 = 0 or SetupMemFlags 0x01 = 1) or SetupMemFlags 0x01 = 2) or SetupMemFlags 0x01 = 3) or SetupMemFlags 0x01 = 4",
        "text prompt \"System Board ID\" second \"\" strings 0x028B / 0x028C hidden if SetupMemFlags 0x02 = 0",
        "text prompt \"System Board CT Number\" second \"\" strings 0x028D / 0x028E hidden if SetupMemFlags 0x02 = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"Press Escape to Return\"",
    }},
    {0x0003, "ADVANCED SYSTEM INFORMATION", {
        "subtitle prompt \"ADVANCED SYSTEM INFORMATION\"",
        "subtitle prompt \"\"",
        "ref qid 0x000C prompt \"Show Basic System Information\" form 0x0002",
        "subtitle prompt \"\"",
        "text prompt \"Product Name\" second \"\" strings 0x02B5 / 0x0286",
        "text prompt \"Memory Size\" second \"\" strings 0x02BD / 0x029E",
        "subtitle prompt \"\"",
        "subtitle prompt \"PROCESSOR 1 ----------------------------------------------------------------------\" hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"Processor Type\" second \"\" strings 0x02BA / 0x0299 hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"Cache Size (L1/L2/L3)\" second \"\" strings 0x02FC / 0x02FD hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"Processor Speed\" second \"\" strings 0x029B / 0x029C hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"MicroCode Revision\" second \"\" strings 0x02FF / 0x0300 hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"Processor Stepping\" second \"\" strings 0x0302 / 0x0303 hidden if KvCpuFlags 0x00 = 0",
        "text prompt \"Memory Speed\" second \"\" strings 0x0305 / 0x0306 hidden if KvCpuFlags 0x02 = 0 or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02D2 / 0x02D1 hidden if KvCpuFlags 0x02 = 0 or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02D4 / 0x02D3 hidden if (KvCpuFlags 0x02 = 1 or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02D6 / 0x02D5 hidden if ((KvCpuFlags 0x02 = 2 or KvCpuFlags 0x02 = 1) or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02D8 / 0x02D7 hidden if (((KvCpuFlags 0x02 = 3 or KvCpuFlags 0x02 = 2) or KvCpuFlags 0x02 = 1) or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02DA / 0x02D9 hidden if ((((KvCpuFlags 0x02 = 4 or KvCpuFlags 0x02 = 3) or KvCpuFlags 0x02 = 2) or KvCpuFlags 0x02 = 1) or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02DC / 0x02DB hidden if (((((KvCpuFlags 0x02 = 5 or KvCpuFlags 0x02 = 4) or KvCpuFlags 0x02 = 3) or KvCpuFlags 0x02 = 2) or KvCpuFlags 0x02 = 1) or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02DE / 0x02DD hidden if ((((((KvCpuFlags 0x02 = 6 or KvCpuFlags 0x02 = 5) or KvCpuFlags 0x02 = 4) or KvCpuFlags 0x02 = 3) or KvCpuFlags 0x02 = 2) or KvCpuFlags 0x02 = 1) or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x02E0 / 0x02DF hidden if (((((((KvCpuFlags 0x02 = 7 or KvCpuFlags 0x02 = 6) or KvCpuFlags 0x02 = 5) or KvCpuFlags 0x02 = 4) or KvCpuFlags 0x02 = 3) or KvCpuFlags 0x02 = 2) or KvCpuFlags 0x02 = 1) or KvCpuFlags 0x02 = 0) or KvCpuFlags 0x00 = 0",
        "subtitle prompt \"\" hidden if KvCpuFlags 0x00 = 0",
        "subtitle prompt \"PROCESSOR 2 ----------------------------------------------------------------------\" hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"Processor Type\" second \"\" strings 0x02BA / 0x029A hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"Processor Speed\" second \"\" strings 0x029B / 0x029D hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"Cache Size (L1/L2/L3)\" second \"\" strings 0x02FC / 0x02FE hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"MicroCode Revision\" second \"\" strings 0x02FF / 0x0301 hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"Processor Stepping\" second \"\" strings 0x0302 / 0x0304 hidden if KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02E2 / 0x02E1 hidden if KvCpuFlags 0x04 = 0 or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02E4 / 0x02E3 hidden if (KvCpuFlags 0x04 = 1 or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02E6 / 0x02E5 hidden if ((KvCpuFlags 0x04 = 2 or KvCpuFlags 0x04 = 1) or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02E8 / 0x02E7 hidden if (((KvCpuFlags 0x04 = 3 or KvCpuFlags 0x04 = 2) or KvCpuFlags 0x04 = 1) or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02EA / 0x02E9 hidden if ((((KvCpuFlags 0x04 = 4 or KvCpuFlags 0x04 = 3) or KvCpuFlags 0x04 = 2) or KvCpuFlags 0x04 = 1) or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02EC / 0x02EB hidden if (((((KvCpuFlags 0x04 = 5 or KvCpuFlags 0x04 = 4) or KvCpuFlags 0x04 = 3) or KvCpuFlags 0x04 = 2) or KvCpuFlags 0x04 = 1) or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02EE / 0x02ED hidden if ((((((KvCpuFlags 0x04 = 6 or KvCpuFlags 0x04 = 5) or KvCpuFlags 0x04 = 4) or KvCpuFlags 0x04 = 3) or KvCpuFlags 0x04 = 2) or KvCpuFlags 0x04 = 1) or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "text prompt \"\" second \"\" strings 0x02F0 / 0x02EF hidden if (((((((KvCpuFlags 0x04 = 7 or KvCpuFlags 0x04 = 6) or KvCpuFlags 0x04 = 5) or KvCpuFlags 0x04 = 4) or KvCpuFlags 0x04 = 3) or KvCpuFlags 0x04 = 2) or KvCpuFlags 0x04 = 1) or KvCpuFlags 0x04 = 0) or KvCpuFlags 0x01 = 0",
        "subtitle prompt \"\" hidden if KvCpuFlags 0x01 = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"FIRMWARE -------------------------------------------------------------------------\"",
        "subtitle prompt \"\"",
        "text prompt \"System BIOS\" second \"\" strings 0x02B1 / 0x029F",
        "text prompt \"ME Firmware Version\" second \"\" strings 0x0307 / 0x0308 hidden if PlatformSupport 0x07 = 0",
        "text prompt \"Video BIOS Version\" second \"\" strings 0x02B2 / 0x02A6",
        "text prompt \"Reference Code Revision\" second \"\" strings 0x0320 / 0x0321",
        "text prompt \"Embedded Controller Firmware Version\" second \"\" strings 0x02B3 / 0x02A7 hidden if PlatformSupport 0x10 = 0",
        "text prompt \"Super I/O Firmware Version\" second \"\" strings 0x02B4 / 0x02A8 hidden if PlatformSupport 0x10 = 1",
        "text prompt \"USB Type-C Controller(s) Firmware Version:\" second \"\" strings 0x027B / 0x0000 hidden if KV_UsbTypeCCount 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x027C / 0x027D hidden if KV_UsbTypeCCount 0x00 = 0",
        "text prompt \"\" second \"\" strings 0x027C / 0x027E hidden if KV_UsbTypeCCount 0x00 = 0 or KV_UsbTypeCCount 0x00 = 1",
        "text prompt \"\" second \"\" strings 0x027C / 0x027F hidden if (KV_UsbTypeCCount 0x00 = 0 or KV_UsbTypeCCount 0x00 = 1) or KV_UsbTypeCCount 0x00 = 2",
        "text prompt \"\" second \"\" strings 0x027C / 0x0280 hidden if ((KV_UsbTypeCCount 0x00 = 0 or KV_UsbTypeCCount 0x00 = 1) or KV_UsbTypeCCount 0x00 = 2) or KV_UsbTypeCCount 0x00 = 3",
        "text prompt \"\" second \"\" strings 0x027C / 0x0281 hidden if (((KV_UsbTypeCCount 0x00 = 0 or KV_UsbTypeCCount 0x00 = 1) or KV_UsbTypeCCount 0x00 = 2) or KV_UsbTypeCCount 0x00 = 3) or KV_UsbTypeCCount 0x00 = 4",
        "text prompt \"\" second \"\" strings 0x027C / 0x0282 hidden if ((((KV_UsbTypeCCount 0x00 = 0 or KV_UsbTypeCCount 0x00 = 1) or KV_UsbTypeCCount 0x00 = 2) or KV_UsbTypeCCount 0x00 = 3) or KV_UsbTypeCCount 0x00 = 4) or KV_UsbTypeCCount 0x00 = 5",
        "subtitle prompt \"\"",
        "subtitle prompt \"SERVICE --------------------------------------------------------------------------\"",
        "text prompt \"Born On Date\" second \"\" strings 0x0297 / 0x0298",
        "text prompt \"Serial Number\" second \"\" strings 0x02BE / 0x02A0",
        "text prompt \"SKU Number\" second \"\" strings 0x028F / 0x0290",
        "text prompt \"Universally Unique Identifier (UUID)\" second \"1234567890-1234567890\" strings 0x02BF / 0x02A1",
        "text prompt \"Asset Tracking Number\" second \"\" strings 0x0319 / 0x02A4",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02A5 hidden if SetupMemFlags 0x00 = 0",
        "text prompt \"Feature Byte\" second \"\" strings 0x02F1 / 0x02F2",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F3 hidden if SetupMemFlags 0x01 = 1",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F4 hidden if SetupMemFlags 0x01 = 1 or SetupMemFlags 0x01 = 2",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F5 hidden if (SetupMemFlags 0x01 = 1 or SetupMemFlags 0x01 = 2) or SetupMemFlags 0x01 = 3",
        "text prompt \"\" second \"\" strings 0x00CA / 0x02F6 hidden if ((SetupMemFlags 0x01 = 1 or SetupMemFlags 0x01 = 2) or SetupMemFlags 0x01 = 3) or SetupMemFlags 0x01 = 4",
        "text prompt \"Build ID\" second \"\" strings 0x0287 / 0x0288",
        "text prompt \"Product Family\" second \"\" strings 0x0289 / 0x028A",
        "text prompt \"System Board ID\" second \"\" strings 0x028B / 0x028C",
        "text prompt \"System Board CT Number\" second \"\" strings 0x028D / 0x028E",
        "text prompt \"Primary Battery Serial Number\" second \"\" strings 0x02A9 / 0x02AA hidden if PlatformSupport 0x00 = 0",
        "text prompt \"Secondary Battery Serial Number\" second \"\" strings 0x02AB / 0x02AC hidden if PlatformSupport 0x01 = 0",
        "text prompt \"Panel Type\" second \"\" strings 0x02B6 / 0x02B7 hidden if PlatformSupport 0x26 = 0",
        "text prompt \"Panel CT Number\" second \"\" strings 0x02B8 / 0x02B9 hidden if PlatformSupport 0x26 = 0",
        "subtitle prompt \"\" hidden if PlatformSupport 0x1F = 0 and PlatformSupport 0x1A = 0",
        "subtitle prompt \"COMMUNICATION --------------------------------------------------------------------\" hidden if PlatformSupport 0x1F = 0 and PlatformSupport 0x1A = 0",
        "subtitle prompt \"\" hidden if PlatformSupport 0x1F = 0 and PlatformSupport 0x1A = 0",
        "text prompt \"Integrated MAC Address 1\" second \"\" strings 0x030A / 0x030B hidden if PlatformSupport 0x1F = 0 and PlatformSupport 0x1A = 0; hidden if PlatformSupport 0x1F = 0",
        "text prompt \"Integrated MAC Address 2\" second \"\" strings 0x030C / 0x030D hidden if PlatformSupport 0x1F = 0 and PlatformSupport 0x1A = 0; hidden if PlatformSupport 0x1A = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"Press Escape to Return\"",
    }},
    {0x000B, "Save Custom Defaults", {
        "subtitle prompt \"Are you sure you want to save your current settings as custom defaults?\"",
        "ref qid 0x1003 prompt \"Yes\" form 0x0001 callback",
        "ref qid 0x000D prompt \"No\" form 0x0001",
    }},
    {0x0006, "Apply Custom Defaults and Exit", {
        "subtitle prompt \"Are you sure you want to restore defaults and exit?\"",
        "action qid 0x1004 prompt \"Yes\" callback",
        "ref qid 0x000E prompt \"No\" form 0x0001",
    }},
    {0x0005, "Apply Factory Defaults and Exit", {
        "subtitle prompt \"Are you sure you want to restore defaults and exit?\"",
        "action qid 0x1005 prompt \"Yes\" callback",
        "ref qid 0x000F prompt \"No\" form 0x0001",
    }},
    {0x0004, "Ignore Changes and Exit", {
        "subtitle prompt \"Are you sure you want to Ignore Changes and Exit?\"",
        "action qid 0x1006 prompt \"Yes\" callback",
        "ref qid 0x0010 prompt \"No\" form 0x0001",
    }},
    {0x000A, "Update System BIOS", {
        "subtitle prompt \"Update System BIOS\"",
        "subtitle prompt \"\"",
        "text prompt \"Current System BIOS Version:\" second \"\" strings 0x02C7 / 0x02C8",
        "text prompt \"Current BIOS Release Date:\" second \"\" strings 0x02C9 / 0x02CA",
        "text prompt \"Installation Date of Current BIOS:\" second \"UNKNOWN\" strings 0x02CB / 0x02CC",
        "text prompt \"Most Recent Update Check:\" second \"Never Checked\" strings 0x02CD / 0x02CE",
        "subtitle prompt \"-------------------------------------------------------------------------------------------------------------------------------------------------------------------\"",
        "subtitle prompt \"\"",
        "action qid 0x7002 prompt \"Check the Update Site for BIOS Updates\" callback hidden if FactoryConfigFlags 0x0E = 1; grayed if \"Allow BIOS Updates Using a Network\" = 0 or \"Lock BIOS Version\" = 1; hidden if \"BIOS Source\" = 1",
        "action qid 0x7006 prompt \"Check the Network for BIOS Updates\" callback hidden if FactoryConfigFlags 0x0E = 1; grayed if \"Allow BIOS Updates Using a Network\" = 0 or \"Lock BIOS Version\" = 1; hidden if \"BIOS Source\" = 0",
        "subtitle prompt \"\" hidden if FactoryConfigFlags 0x0E = 1; grayed if \"Allow BIOS Updates Using a Network\" = 0 or \"Lock BIOS Version\" = 1",
        "checkbox qid 0x0011 store KV_VigilorSetup offset 0x02 width 1 prompt \"Lock BIOS Version\" default 0",
        "oneof qid 0x0012 store BiosRollback offset 0x00 width 1 prompt \"BIOS Rollback Policy\" options 0 \"Unrestricted Rollback to older BIOS\", 1 \"Restricted Rollback to older BIOS\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "action qid 0x3017 prompt \"Minimum BIOS version\" callback grayed if SetupMiscMemFlags 0x00 = 0 or \"BIOS Rollback Policy\" = 0",
        "checkbox qid 0x0013 store KvNetUpdateBiosViaNetwork offset 0x00 width 1 prompt \"Allow BIOS Updates Using a Network\" default 1 reset-required hidden if FactoryConfigFlags 0x0E = 1; grayed if \"Lock BIOS Version\" = 1",
        "ref qid 0x0014 prompt \"BIOS Update Preferences\" form 0x8011 hidden if FactoryConfigFlags 0x0E = 1; grayed if \"Allow BIOS Updates Using a Network\" = 0 or \"Lock BIOS Version\" = 1",
        "ref qid 0x0015 prompt \"Network Configuration Settings\" form 0x8013 hidden if FactoryConfigFlags 0x0E = 1; grayed if \"Allow BIOS Updates Using a Network\" = 0 or \"Lock BIOS Version\" = 1",
        "subtitle prompt \"\"",
        "action qid 0x1002 prompt \"Update BIOS Using Local Media\" callback",
    }},
    {0x8011, "BIOS Update Preferences", {
        "subtitle prompt \"BIOS Update Preferences\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0016 store KvNetBiosUpdateForceCheckOnNextReboot offset 0x00 width 1 prompt \"Check for Update on Next Reboot\" default 0 hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "subtitle prompt \"\" hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "oneof qid 0x0017 store KvNetBiosUpdateServerBaseSourceType offset 0x00 width 1 prompt \"BIOS Source\" options 0 \"Update Site\", 1 \"Custom URL\" default 0 hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "action qid 0x7003 prompt \"Edit Custom URL\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"BIOS Source\" = 0",
        "subtitle prompt \"\" hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "oneof qid 0x7001 store KvNetBiosUpdateAutomaticSetting offset 0x00 width 1 prompt \"Automatic BIOS Update Setting\" options 0 \"Do not update\", 1 \"Check for BIOS updates automatically, but let me decide whether to install them\", 2 \"Download and install normal BIOS updates automatically\", 3 \"Download and install important BIOS updates automatically\" default 0 hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "oneof qid 0x0018 store KvNetBiosUpdateFrequencyType offset 0x00 width 1 prompt \"BIOS Update Frequency\" options 0 \"Daily\", 1 \"Weekly\", 2 \"Monthly\" default 2 hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"Automatic BIOS Update Setting\" = 0",
    }},
    {0x8013, "Network Configuration Settings", {
        "subtitle prompt \"Network Configuration Settings\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0019 store KvNetworkTransferOptUseProxy offset 0x00 width 1 prompt \"Proxy Server\" default 0 hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "action qid 0x7100 prompt \"Edit Proxy Server\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"Proxy Server\" = 0",
        "action qid 0x7005 prompt \"Test Network Connection\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "subtitle prompt \"\" hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "oneof qid 0x7106 store KvNetworkTransferOptIpConfigMethods offset 0x00 width 1 prompt \"IPv4 Configuration\" options 0 \"Automatic\", 1 \"Manual\" default 0 callback hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "action qid 0x7103 prompt \"IPv4 Address\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"IPv4 Configuration\" = 0",
        "action qid 0x7104 prompt \"IPv4 Subnet Mask\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"IPv4 Configuration\" = 0",
        "action qid 0x7105 prompt \"IPv4 Gateway\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"IPv4 Configuration\" = 0",
        "subtitle prompt \"\"",
        "oneof qid 0x001A store KvNetworkTransferOptDnsOptions offset 0x00 width 1 prompt \"DNS Configuration\" options 0 \"Automatic\", 1 \"Manual\" default 0 hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"IPv4 Configuration\" = 1",
        "action qid 0x7101 prompt \"DNS Addresses\" callback hidden if \"Allow BIOS Updates Using a Network\" = 0; grayed if \"DNS Configuration\" = 0",
        "subtitle prompt \"\"",
        "numeric qid 0x001B store KvNetworkTransferOptDataTransferTimeout offset 0x00 width 2 prompt \"Data transfer timeout\" min 1 max 65535 step 1 default 30 hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "checkbox qid 0x001C store KvNetworkTransferOptForceHttpNoCache offset 0x00 width 1 prompt \"Force HTTP no-cache\" default 0 hidden if \"Allow BIOS Updates Using a Network\" = 0",
        "subtitle prompt \"\"",
    }},
    {0x0007, "Set Machine Unique Data", {
        "subtitle prompt \"\"",
        "subtitle prompt \"\"",
        "action qid 0x1008 prompt \"Feature Byte\" callback",
        "action qid 0x1009 prompt \"Build ID\" callback",
        "action qid 0x100A prompt \"Serial Number\" callback",
        "action qid 0x100B prompt \"SKU Number\" callback",
        "action qid 0x100C prompt \"Product Family\" callback",
        "action qid 0x100D prompt \"System Board CT Number\" callback",
        "action qid 0x100E prompt \"Product Name\" callback",
    }},
    {0x0008, "System IDs", {
        "subtitle prompt \"\"",
        "subtitle prompt \"System IDs\"",
        "subtitle prompt \"\"",
        "action qid 0x2000 prompt \"Asset Tracking Number\" callback grayed if SetupMiscMemFlags 0x00 = 0",
        "action qid 0x2005 prompt \"Ownership Tag\" callback grayed if SetupMiscMemFlags 0x00 = 0",
    }},
    {0x0009, "Replicated Setup", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Replicated Setup\"",
        "subtitle prompt \"\"",
        "action qid 0x100F prompt \"Backup current settings to USB device\" callback grayed if SetupMiscMemFlags 0x00 = 0",
        "action qid 0x1010 prompt \"Restore current settings from USB device\" callback grayed if SetupMiscMemFlags 0x00 = 0 or RestoreApplyDisplay 0x00 = 1",
    }},
    {0x000C, "Change Date And Time", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Change Date And Time\"",
        "subtitle prompt \"\"",
        "date qid 0x001D prompt \"Set Date (MM/DD/YYYY):\" rtc default 2015-01-01 grayed if SetupMiscMemFlags 0x00 = 0",
        "time qid 0x001E prompt \"Set Time (HH:MM):\" rtc hide-seconds default 12:30:00 grayed if SetupMiscMemFlags 0x00 = 0",
        "numeric qid 0x001F store SetupMiscMemFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0020 store RestoreApplyDisplay offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0021 store FactoryConfigFlags offset 0x0E width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0022 store PlatformSupport offset 0x1A width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0023 store PlatformSupport offset 0x1F width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0024 store PlatformSupport offset 0x26 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0025 store PlatformSupport offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0026 store PlatformSupport offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0027 store SetupMemFlags offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0028 store SetupMemFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0029 store KV_UsbTypeCCount offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002A store PlatformSupport offset 0x10 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002B store PlatformSupport offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002C store KvCpuFlags offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002D store KvCpuFlags offset 0x04 width 2 prompt \"\" min 0 max 65535 step 0 disabled if true",
        "numeric qid 0x002E store KvCpuFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002F store KvCpuFlags offset 0x02 width 2 prompt \"\" min 0 max 65535 step 0 disabled if true",
        "numeric qid 0x0030 store SetupMemFlags offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0031 store RestoreApplyDisplay offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0032 store RestoreApplyDisplay offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0033 store RestoreApplyDisplay offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0034 store MudAndSysIdsDisplay offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0035 store MudAndSysIdsDisplay offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0036 store SecurtiyMemFlags offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
    }},
};

// Each test works on Walker, which gives access to the decoded Main formset. Two tests hold the
// package as a whole against the table and its length. The others fill StoreValues with setting
// bytes, let Walker evaluate the conditions of the statements, and compare which prompts end up
// hidden or grayed. A byte that a test does not put counts as 0, so a condition such as "= 0"
// holds until the test stores something else. That is why some tests also set bytes that are not
// their subject.
class MainFormSetTest : public FormSetFixture {
 protected:
  // This override does not call FormSetFixture::SetUp, so everything the tests need before they
  // use Walker has to come from Open. The GUID selects the formset; the tests below rely on form
  // ids, store names and offsets of Main and would not fit another one.
  void SetUp() override { Open(MainFormSetGuid); }
};

// The comparison depends on the order of forms and rows, not only on their content. The question
// ids 0x0001 to 0x0036 run through the forms in package order, so a question inserted early in
// that run changes the rows after it too if the sequence is kept. The closing rows marked
// "disabled if true" have to stay in the table: they declare the store bytes that the conditions
// of other rows refer to by store and offset.
TEST_F(MainFormSetTest, FormsMatchTheirTables) { ExpectFormsMatch(*Walker, kMainForms); }

// 0x1A60 is 6752 bytes. The length complements the table, since it also moves when an opcode grows
// or shrinks in a part that no row prints. A value replaced by another of the same width leaves it
// alone, so neither check stands in for the other. Any deliberate change to the forms that adds or
// drops bytes needs a new number here.
TEST_F(MainFormSetTest, PackageLength) { EXPECT_EQ(Walker->PackageLength(), 0x1A60u); }

// Every item with the "SetupMiscMemFlags 0x00 = 0" condition is grayed while
// the byte is 0; the information pages and the exit items stay usable.
TEST_F(MainFormSetTest, LockedSetupGraysExactlyItsItems) {
  // The two sets end up differing in one byte only, the lock. Affected reports the prompts whose
  // state differs between its two sets, so an item that is grayed in both, for whatever other
  // reason, drops out of the result.
  StoreValues Locked, Unlocked;
  // The loop runs over pointers because a braced list of the objects themselves would copy them,
  // and Put would then fill the copies and leave Locked and Unlocked untouched.
  for (StoreValues *Values : {&Locked, &Unlocked}) {
    // The condition of that item is SetupMiscMemFlags 0x00 = 0 or "BIOS Rollback Policy" = 0. With
    // the policy left at 0 the second half would hold in both sets, the item would be grayed in
    // both, and it would be missing from the expected list. At 1 the second half is false and the
    // lock decides.
    Walker->Put(*Values, "BiosRollback", 0x00, 1);  // "Minimum BIOS version" then follows the lock alone
  }
  // An unset byte counts as 0 as well; storing it makes the pair with the next line explicit and
  // keeps the test independent of that default.
  Walker->Put(Locked, "SetupMiscMemFlags", 0x00, 0);
  // With 1 stored here, each "SetupMiscMemFlags 0x00 = 0" condition is false in this set and true
  // in the other, which is the whole difference the test measures.
  Walker->Put(Unlocked, "SetupMiscMemFlags", 0x00, 1);
  // The false asks for the grayed state. Without a form list the names come from several pages, in
  // package order: forms 0x0001, 0x000A, 0x0008, 0x0009 and 0x000C. The restore item also depends
  // on RestoreApplyDisplay 0x00 = 1, but that byte is 0 in both sets, so only the lock moves it.
  // In the first-page check that follows, a single name remains because the other gray conditions
  // there test for 1, while "Set Machine Unique Data" is hidden at 0, not grayed.
  EXPECT_EQ(Affected(Locked, Unlocked, false),
            (std::vector<std::string>{"Update System BIOS", "BIOS Rollback Policy", "Minimum BIOS version",
                                      "Asset Tracking Number", "Ownership Tag", "Backup current settings to USB device",
                                      "Restore current settings from USB device", "Set Date (MM/DD/YYYY):",
                                      "Set Time (HH:MM):"}));
  // With everything else at 0 nothing else is grayed on the first page.
  EXPECT_EQ(PromptsWhere([&](const platform::IfrStatement &S) { return Walker->Evaluate(S, Locked).Grayed; }, {0x0001}),
            std::vector<std::string>{"Update System BIOS"});
}

// While FactoryConfigFlags 0x0E is 1 every network-update item of "Update
// System BIOS" is hidden, whichever BIOS source is chosen.
TEST_F(MainFormSetTest, FactoryFlagHidesTheNetworkUpdateItems) {
  // Both sources are needed because each of the two "Check ..." actions has a hide condition of
  // its own on "BIOS Source": the Update Site item is hidden at 1 and the Network item at 0. One
  // pass alone would leave one of them without a visible state to compare.
  for (UINT64 Source : {0, 1}) {
    // Factory gets the flag and Field does not, so Field shows the page as it looks with
    // FactoryConfigFlags 0x0E at 0. All other values must be the same in both, or the result would
    // mix in items that the flag does not control.
    StoreValues Factory, Field;
    for (StoreValues *Values : {&Factory, &Field}) {
      // This store is the "BIOS Source" question of form 0x8011. The condition on form 0x000A
      // reads it across pages, which works because Walker evaluates against the stored values and
      // not against one form.
      Walker->Put(*Values, "KvNetBiosUpdateServerBaseSourceType", 0x00, Source);
      // With updates over the network allowed and "Lock BIOS Version" at 0, none of the
      // network-update items is grayed in either set. The flag is then the only thing that acts on
      // them. Their hide conditions on this page do not read this byte.
      Walker->Put(*Values, "KvNetUpdateBiosViaNetwork", 0x00, 1);
    }
    // Only this set has the byte at 1. The condition compares for equality with 1, so it is false
    // in Field, where the byte was never put.
    Walker->Put(Factory, "FactoryConfigFlags", 0x0E, 1);
    // The first name depends on the source. With source 0 the Network item is already hidden in
    // Field, so its state does not change and only the Update Site item is reported; with source 1
    // it is the other way round. The empty string is the blank subtitle below the two actions,
    // which carries the same flag condition. The last two names are the links to forms 0x8011 and
    // 0x8013.
    std::vector<std::string> Expected = {Source == 0 ? "Check the Update Site for BIOS Updates"
                                                     : "Check the Network for BIOS Updates",
                                         "", "Allow BIOS Updates Using a Network", "BIOS Update Preferences",
                                         "Network Configuration Settings"};
    // The true asks for the hidden state, and the form list limits the search to "Update System
    // BIOS". The items inside forms 0x8011 and 0x8013 carry no condition on this flag; it is the
    // links to those pages that disappear. The source is printed on failure because the same
    // expectation runs twice.
    EXPECT_EQ(Affected(Factory, Field, true, {0x000A}), Expected) << "source " << Source;
  }
}

// "Lock BIOS Version" = 1 grays the network-update items.
TEST_F(MainFormSetTest, LockedBiosVersionGraysTheNetworkUpdateItems) {
  // As in the lock test, one set has the condition and the other serves as the reference, so the
  // result lists only what the version lock itself changes.
  StoreValues LockedVersion, Free;
  for (StoreValues *Values : {&LockedVersion, &Free}) {
    // The network-update actions, the blank subtitle and the two links are grayed if "Allow BIOS
    // Updates Using a Network" = 0 or "Lock BIOS Version" = 1. Left at 0, the first half would
    // gray them in both sets and the version lock would make no difference to them; only the
    // checkbox itself, which reads the lock alone, would remain in the result.
    Walker->Put(*Values, "KvNetUpdateBiosViaNetwork", 0x00, 1);
    // This opens the general setup lock in both sets, so "BIOS Rollback Policy" is usable in both.
    // "Minimum BIOS version" is still grayed in both, because the policy stays at 0, and so it
    // does not show up as a difference.
    Walker->Put(*Values, "SetupMiscMemFlags", 0x00, 1);
  }
  // Offset 0x02 of this store is the "Lock BIOS Version" checkbox, question 0x0011 in the table.
  // The table prints conditions on an ordinary question by its prompt, so the store and offset
  // have to be looked up in the question's own row. The checkbox has no gray condition, which is
  // why the user can always release the lock again and why it is not in the expected list.
  Walker->Put(LockedVersion, "KV_VigilorSetup", 0x02, 1);
  // Both "Check ..." actions are expected although "BIOS Source" is 0 and the Network one is
  // therefore hidden. The grayed state is reported on its own, whether or not the item is visible.
  // The empty string is again the blank subtitle, which shares the gray condition of the actions
  // above it.
  EXPECT_EQ(Affected(LockedVersion, Free, false, {0x000A}),
            (std::vector<std::string>{"Check the Update Site for BIOS Updates", "Check the Network for BIOS Updates", "",
                                      "Allow BIOS Updates Using a Network", "BIOS Update Preferences",
                                      "Network Configuration Settings"}));
}

// The k-th continuation line below "Feature Byte" is hidden while the
// feature-byte value is between 1 and k; 0 hides none. Both information pages.
TEST_F(MainFormSetTest, FeatureByteValueHidesContinuationLines) {
  // Hidden has one entry for each of the four lines, in package order, so entry 0 stands for the
  // line that shows string 0x02F3 and entry 3 for the one that shows 0x02F6.
  struct Case {
    UINT64 Value;
    std::vector<bool> Hidden;  // lines 0x02F3 to 0x02F6
  };
  // The table gives 0x02F3 the condition "= 1" and adds one more value for each later line, up to
  // "1, 2, 3 or 4" for 0x02F6. Value 2 therefore leaves the first line visible and hides the other
  // three, and value 4 hides only the last. Values 0 and 5 lie just outside the range on either
  // side and hide nothing, which shows that the conditions test for equality and not for a limit.
  const Case Cases[] = {{0, {false, false, false, false}}, {1, {true, true, true, true}},
                        {2, {false, true, true, true}},    {4, {false, false, false, true}},
                        {5, {false, false, false, false}}};
  // The two pages carry separate copies of the lines with different conditions, so each needs its
  // own check. On 0x0002 every one of them begins with "SetupMemFlags 0x02 = 0"; on 0x0003 that
  // part is missing. A change to one page does not carry over to the other.
  for (UINT16 Form : {0x0002, 0x0003}) {
    for (const Case &C : Cases) {
      // A new set for each case keeps the values of the previous case from leaking into this one.
      StoreValues Values;
      // On form 0x0002 this byte at 0 hides all four lines whatever the feature-byte value is, and
      // the rows for 0 and 5 would fail. Form 0x0003 does not read it for these lines, so the same
      // setting can serve both pages.
      Walker->Put(Values, "SetupMemFlags", 0x02, 1);  // the full information shown
      // Offset 0x01 holds the value that the conditions compare; offset 0x02, set above, only
      // switches the page between its short and its full content. The two are easy to confuse
      // because they sit in the same store.
      Walker->Put(Values, "SetupMemFlags", 0x01, C.Value);
      std::vector<bool> Hidden;
      // Both ids are in the table of forms, so the pointer that Form returns can be used directly.
      // The statements are visited in package order, which is what lets the collected flags line
      // up with the expected vector by position.
      for (const platform::IfrStatement &S : Walker->Form(Form)->Statements) {
        // The lines cannot be found by prompt, since all four have the empty string 0x00CA there,
        // as does the line with 0x02A5. The second text id tells them apart. The opcode is checked
        // first so that TextTwo is only looked at on text statements. "Feature Byte" itself has
        // 0x02F2 and stays outside the range.
        if (S.OpCode == platform::ifr::Text && S.TextTwo >= 0x02F3 && S.TextTwo <= 0x02F6) {
          // The flag is recorded for hidden and visible lines alike. Keeping only the hidden ones
          // would lose the position that says which line is meant.
          Hidden.push_back(Walker->Evaluate(S, Values).Hidden);
        }
      }
      // Comparing whole vectors also checks the count: a line that is missing or appears twice on
      // a page makes the sizes differ and fails the case, even if the remaining flags are right.
      // Form and value are printed because ten combinations share this one expectation.
      EXPECT_EQ(Hidden, C.Hidden) << "form " << Form << " value " << C.Value;
    }
  }
}

// The MAC address lines show only while their own capability byte is set.
TEST_F(MainFormSetTest, MacAddressLinesFollowTheirCapabilities) {
  // The nested loops cover all four combinations. The mixed ones, 0/1 and 1/0, matter most: they
  // show that a line does not appear merely because the other address is present, and that the
  // shared heading needs only one of the two.
  for (UINT64 Lan1 : {0, 1}) {
    for (UINT64 Lan2 : {0, 1}) {
      StoreValues Values;
      // Offset 0x1F belongs to address 1 and offset 0x1A to address 2, so the higher offset comes
      // first. Swapping them would pass for 0/0 and 1/1 and fail only in the mixed cases.
      Walker->Put(Values, "PlatformSupport", 0x1F, Lan1);
      Walker->Put(Values, "PlatformSupport", 0x1A, Lan2);
      // The predicate is inverted, so Shown lists the prompts that are not hidden on the advanced
      // page, the only form in the table with these lines. Grayed items would be included, but the
      // communication lines have no gray condition. The result also contains empty prompts from
      // subtitles and continuation lines, which is why the test looks for single names and does
      // not compare the whole list.
      auto Shown = PromptsWhere([&](const platform::IfrStatement &S) { return !Walker->Evaluate(S, Values).Hidden; },
                                {0x0003});
      // Exactly one occurrence is asked for, so a duplicated line counts as a failure just like a
      // missing one when the line should be visible. The match is on the full prompt text.
      auto Has = [&](const char *Prompt) { return std::count(Shown.begin(), Shown.end(), Prompt) == 1; };
      // Each address line sits under two hide conditions in the table: the shared one, with both
      // bytes at 0, and its own byte at 0. Either one hides it. With Lan1 = 0 and Lan2 = 1 the
      // shared condition is false, but PlatformSupport 0x1F = 0 still hides address 1.
      EXPECT_EQ(Has("Integrated MAC Address 1"), Lan1 == 1);
      // The mirror case: with Lan1 = 1 and Lan2 = 0 the group is open, and only PlatformSupport
      // 0x1A = 0 keeps this line hidden.
      EXPECT_EQ(Has("Integrated MAC Address 2"), Lan2 == 1);
      // The heading has just the shared condition, PlatformSupport 0x1F = 0 and PlatformSupport
      // 0x1A = 0. Negated, that is "one of them is set", which is the expected value here. The
      // string has to repeat the heading with its exact number of dashes, otherwise Has returns
      // false and the three combinations with an address fail.
      EXPECT_EQ(Has("COMMUNICATION --------------------------------------------------------------------"),
                Lan1 == 1 || Lan2 == 1);
    }
  }
}

}  // namespace
