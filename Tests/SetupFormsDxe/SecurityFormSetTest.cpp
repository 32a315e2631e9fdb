// The Security formset as the driver publishes it, decoded from the HII
// database and held against the page tables: every form and item in package
// order, the formset header, the labels of the drive lists, and what chosen
// flag and setting values hide or gray.
#include "FormSetFixture.h"

namespace {

// The forms of Security in package order, one row per statement or question
// as `fwemu setup --dump-forms` prints it. The flag declarations close the
// last form.
const std::vector<FormTable> kSecurityForms = {
    {0x0001, "Password Settings", {
        "subtitle prompt \"Administrator Tools\"",
        "action qid 0x2027 prompt \"Create BIOS Administrator Password\" callback grayed if SetupMiscMemFlags 0x00 = 0 or PwDisplay 0x00 = 1; hidden if SetupMiscMemFlags 0x01 = 1",
        "action qid 0x2015 prompt \"Change BIOS Administrator Password\" callback grayed if SetupMiscMemFlags 0x00 = 0 or PwDisplay 0x00 = 1; hidden if SetupMiscMemFlags 0x01 = 0",
        "action qid 0x2028 prompt \"Create POST Power-On Password\" callback grayed if PwDisplay 0x01 = 1; hidden if SetupMiscMemFlags 0x02 = 1",
        "action qid 0x2014 prompt \"Change POST Power-On Password\" callback grayed if PwDisplay 0x01 = 1; hidden if SetupMiscMemFlags 0x02 = 0",
        "ref qid 0x0001 prompt \"Password Policies\" form 0x0002 grayed if SetupMiscMemFlags 0x02 = 0 and SetupMiscMemFlags 0x01 = 0",
        "checkbox qid 0x0002 store FingerPrintReset offset 0x00 width 1 prompt \"Fingerprint Reset on Reboot\" default 0 hidden if SetupMiscMemFlags 0x03 = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"Security Configuration\"",
        "ref qid 0x0003 prompt \"TPM Embedded Security\" form 0x0003 grayed if SetupMiscMemFlags 0x00 = 0; hidden if PlatformSupport 0x18 = 0 or FactoryConfigFlags 0x04 = 1",
        "ref qid 0x0004 prompt \"BIOS Vigilor\" form 0x000B",
        "checkbox qid 0x0005 store A3521D6A offset 0x00 width 1 prompt \"Physical Presence Interface\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "ref qid 0x810B prompt \"Smart Cover\" form 0x8020 callback hidden if (SmartCoverInfo 0x00 = 0 and \"Cover Removal Sensor\" = 0) and SmartCoverInfo 0x01 = 0",
        "checkbox qid 0x3011 store IntelTechnologiesOptions offset 0x02 width 1 prompt \"Trusted Execution Technology (TXT)\" default 0 callback grayed if SetupMiscMemFlags 0x00 = 0; hidden if (IntelTechnologiesOptions 0x05 = 0 or MeoptionsFactoryConfigFlags 0x00 = 0) or FactoryConfigFlags 0x04 = 1; grayed if ((\"TPM Device\" = 0 or \"TPM State\" = 0) or IntelTechnologiesOptions 0x00 = 0) or IntelTechnologiesOptions 0x01 = 0",
        "text prompt \"TXT cannot be enabled unless VTx, VTd and TPM are enabled first.\" second \"\" strings 0x0343 / 0x00CA grayed if SetupMiscMemFlags 0x00 = 0; hidden if (((SetupMiscMemFlags 0x00 = 0 or IntelTechnologiesOptions 0x05 = 0) or MeoptionsFactoryConfigFlags 0x00 = 0) or FactoryConfigFlags 0x04 = 1) or (((IntelTechnologiesOptions 0x00 = 1 and IntelTechnologiesOptions 0x01 = 1) and \"TPM Device\" = 1) and \"TPM State\" = 1); grayed if ((\"TPM Device\" = 0 or \"TPM State\" = 0) or IntelTechnologiesOptions 0x00 = 0) or IntelTechnologiesOptions 0x01 = 0",
        "oneof qid 0x3012 store SoftwareGuardTech offset 0x01 width 1 prompt \"Intel Software Guard Extensions (SGX)\" options 0 \"Disable\", 1 \"Enable\", 2 \"Software control\" callback reset-required hidden if SoftwareGuardTech 0x00 = 0; grayed if SetupMiscMemFlags 0x00 = 0",
        "subtitle prompt \"\"",
        "subtitle prompt \"Utilities\"",
        "ref qid 0x0006 prompt \"Hard Drive Utilities\" form 0x000C",
        "text prompt \"Absolute® Persistence Module Current State\" second \"\" strings 0x0353 / 0x0000",
        "text prompt \"Activation Status : Active\" second \"\" strings 0x0356 / 0x0000 hidden if TheftRecoveryFlags 0x20 = 0",
        "text prompt \"Activation Status : Inactive\" second \"\" strings 0x0357 / 0x0000 hidden if TheftRecoveryFlags 0x20 = 1",
        "text prompt \"Absolute® Persistence Module Permanent Disable : Yes\" second \"\" strings 0x0354 / 0x0000 hidden if FactoryConfigFlags 0x02 = 0 and TheftRecoveryUserDisable 0x00 = 0",
        "text prompt \"Absolute® Persistence Module Permanent Disable : No\" second \"\" strings 0x0355 / 0x0000 hidden if FactoryConfigFlags 0x02 = 1 or TheftRecoveryUserDisable 0x00 = 1",
        "checkbox qid 0x0007 store KV_SecurityOptions offset 0x0A width 1 prompt \"System Management Command\" default 0 grayed if SetupMiscMemFlags 0x00 = 0",
        "ref qid 0x0008 prompt \"Restore Security Settings to Factory Defaults\" form 0x0007 hidden if SetupMiscMemFlags 0x01 = 1",
        "action qid 0x201C prompt \"Restore Security Settings to Factory Defaults\" callback hidden if SetupMiscMemFlags 0x01 = 0",
    }},
    {0x0002, "Password Policies", {
        "subtitle prompt \"Password Policies\"",
        "subtitle prompt \"\"",
        "numeric qid 0x0009 store KV_SecurityOptions offset 0x00 width 2 prompt \"Password Minimum Length\" min 4 max 32 step 1 default 8",
        "checkbox qid 0x000A store KV_SecurityOptions offset 0x02 width 1 prompt \"At least one symbol is required in Administrator and User passwords\" default 0",
        "checkbox qid 0x000B store KV_SecurityOptions offset 0x03 width 1 prompt \"At least one number is required in Administrator and User passwords\" default 0",
        "checkbox qid 0x000C store KV_SecurityOptions offset 0x04 width 1 prompt \"At least one upper case character is required in Administrator and User passwords\" default 0",
        "checkbox qid 0x000D store KV_SecurityOptions offset 0x05 width 1 prompt \"At least one lower case character is required in Administrator and User passwords\" default 0",
        "checkbox qid 0x000E store KV_SecurityOptions offset 0x06 width 1 prompt \"Are spaces allowed in Administrator and User passwords?\" default 0",
        "oneof qid 0x000F store KV_SecurityOptions offset 0x0B width 1 prompt \"Clear Password Jumper\" options 1 \"Honor\", 0 \"Ignore\" hidden if PlatformSupport 0x1B = 0",
        "oneof qid 0x0010 store WakeOnLanPowerOnPasswordPolicy offset 0x00 width 1 prompt \"Wake on LAN Power-on Password Policy\" options 1 \"Require Password\", 0 \"Bypass Password\" default 1 callback",
        "checkbox qid 0x0011 store KV_SecurityOptions offset 0x0C width 1 prompt \"Prompt for Admin password on F9 (Boot Menu)\" default 0 callback",
        "checkbox qid 0x0012 store KV_SecurityOptions offset 0x0D width 1 prompt \"Prompt for Admin password on F11 (System Recovery)\" default 0 callback",
        "checkbox qid 0x0013 store KV_SecurityOptions offset 0x0E width 1 prompt \"Prompt for Admin password on F12 (Network Boot)\" default 0 callback",
        "checkbox qid 0x0014 store A37B8ABB offset 0x00 width 1 prompt \"Prompt for Admin password on Capsule Update\" default 0 callback",
        "checkbox qid 0x0015 store AdminAtPowerOnAuthPolicy offset 0x00 width 1 prompt \"BIOS Administrator visible at Power-on Authentication\" default 0 callback",
    }},
    {0x0003, "TPM Embedded Security", {
        "subtitle prompt \"TPM Embedded Security\"",
        "subtitle prompt \"\"",
        "text prompt \"TPM Specification Version\" second \"\" strings 0x03B4 / 0x03B5",
        "oneof qid 0x2016 store TpmOptions offset 0x00 width 1 prompt \"TPM Device\" options 1 \"Available\", 0 \"Hidden\" default 1 callback grayed if SetupMiscMemFlags 0x00 = 0 or (PlatformSupport 0x19 = 0 and \"TPM Device\" = 1)",
        "checkbox qid 0x2017 store TpmOptions offset 0x01 width 1 prompt \"TPM State\" default 0 callback grayed if (SecurtiyMemFlags 0x00 = 0 or SetupMiscMemFlags 0x00 = 0) or (PlatformSupport 0x19 = 0 and \"TPM State\" = 1)",
        "oneof qid 0x2018 store TpmOptions offset 0x02 width 1 prompt \"Clear TPM\" options 0 \"No\", 1 \"On next boot\" callback grayed if SecurtiyMemFlags 0x00 = 0 or SetupMiscMemFlags 0x00 = 0",
        "oneof qid 0x0016 store TpmPolicy offset 0x00 width 1 prompt \"TPM Activation Policy\" options 0 \"F1 to Boot\", 1 \"Allow user to reject\", 2 \"No prompts\" grayed if SetupMiscMemFlags 0x00 = 0",
    }},
    {0x000C, "Hard Drive Utilities", {
        "subtitle prompt \"Hard Drive Utilities\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0017 store KV_MbrSaveRestore offset 0x00 width 1 prompt \"Save/Restore MBR of System Hard Drive\" default 0 hidden if KV_MbrSaveRestore 0x01 = 0",
        "subtitle prompt \"Save/Restore MBR of the system hard drive is only available with drives that have a Master Boot Record.\" grayed if KV_MbrSaveRestore 0x01 = 0; hidden if KV_MbrSaveRestore 0x01 = 1",
        "checkbox qid 0x0018 store KV_GptSaveRestore offset 0x00 width 1 prompt \"Save/Restore GPT of System Hard Drive\" default 0 hidden if KV_GptSaveRestore 0x01 = 0",
        "subtitle prompt \"Save/Restore GPT of the system hard drive is only available with drives that have a GUID Partition Table.\" grayed if KV_GptSaveRestore 0x01 = 0; hidden if KV_GptSaveRestore 0x01 = 1",
        "ref qid 0x0019 prompt \"DiskSeal/Automatic DiskSeal\" form 0x0008",
        "ref qid 0x001A prompt \"Secure Erase\" form 0x000A",
        "checkbox qid 0x001B store BlockSidAuthSetup offset 0x00 width 1 prompt \"Allow OPAL Hard Drive SID Authentication\" default 0",
    }},
    {0x0007, "Restore Security Settings to Factory Defaults", {
        "subtitle prompt \"Are you sure you want to restore security settings to default?\"",
        "action qid 0x201D prompt \"Yes\" callback",
        "ref qid 0x001C prompt \"No\" form 0x0001",
    }},
    {0x8020, "Smart Cover", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Smart Cover\"",
        "subtitle prompt \"\"",
        "oneof qid 0x001D store SmartCoverInfo offset 0x03 width 1 prompt \"Cover Lock\" options 0 \"Unlock\", 1 \"Lock\" hidden if SmartCoverInfo 0x01 = 0",
        "oneof qid 0x001E store SmartCoverInfo offset 0x02 width 1 prompt \"Cover Removal Sensor\" options 0 \"Disabled\", 1 \"Notify user\", 2 \"Administrator password\" hidden if (SmartCoverInfo 0x00 = 0 and \"Cover Removal Sensor\" = 0) or SetupMiscMemFlags 0x01 = 0",
        "oneof qid 0x001F store SmartCoverInfo offset 0x02 width 1 prompt \"Cover Removal Sensor\" options 0 \"Disabled\", 1 \"Notify user\" hidden if (SmartCoverInfo 0x00 = 0 and \"Cover Removal Sensor\" = 0) or SetupMiscMemFlags 0x01 = 1",
    }},
    {0x0008, "Select a Drive", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Select a Drive\"",
        "subtitle prompt \"\"",
        "label 0x000A",
        "label 0xFFFF",
    }},
    {0x0009, "DiskSeal Security Options", {
        "subtitle prompt \"\"",
        "subtitle prompt \"DiskSeal Security Options\"",
        "subtitle prompt \"\"",
        "text prompt \"Automatic DiskSeal was enabled on this drive while it was attached to another system.\" second \"\" strings 0x036E / 0x00CA hidden if SetupMiscMemFlags 0x01 = 0 or KV_DiskSeal 0x0A = 0",
        "text prompt \"Do you want to enable Automatic DiskSeal on this system instead?\" second \"\" strings 0x036F / 0x00CA hidden if SetupMiscMemFlags 0x01 = 0 or KV_DiskSeal 0x0A = 0",
        "text prompt \"Note that this process will force the Master Password to match this system's BIOS Administrator Password.\" second \"\" strings 0x0370 / 0x00CA hidden if SetupMiscMemFlags 0x01 = 0 or KV_DiskSeal 0x0A = 0",
        "ref qid 0x301B prompt \"Continue\" form 0x0009 callback hidden if SetupMiscMemFlags 0x01 = 0 or KV_DiskSeal 0x0A = 0",
        "ref qid 0x0020 prompt \"Cancel\" form 0x0008 hidden if SetupMiscMemFlags 0x01 = 0 or KV_DiskSeal 0x0A = 0",
        "text prompt \"Automatic DiskSeal was enabled on this drive while it was attached to another system.\" second \"\" strings 0x0374 / 0x00CA hidden if SetupMiscMemFlags 0x01 = 1 or KV_DiskSeal 0x0A = 0",
        "text prompt \"A BIOS Administrator Password must be defined before you can enable Automatic DiskSeal on this drive.\" second \"\" strings 0x0375 / 0x00CA hidden if SetupMiscMemFlags 0x01 = 1 or KV_DiskSeal 0x0A = 0",
        "text prompt \"The hard drive's security state cannot be changed.\" second \"\" strings 0x0367 / 0x00CA hidden if (KV_DiskSeal 0x0A = 1 or KV_DiskSeal 0x00 = 0) or (KV_DiskSeal 0x03 = 0 and KV_DiskSeal 0x02 = 0)",
        "text prompt \"Cycle power to manage DiskSeal on this drive.\" second \"\" strings 0x0368 / 0x00CA hidden if (KV_DiskSeal 0x0A = 1 or KV_DiskSeal 0x00 = 0) or (KV_DiskSeal 0x03 = 0 and KV_DiskSeal 0x02 = 0)",
        "checkbox qid 0x2026 store KV_DiskSeal offset 0x09 width 1 prompt \"Automatic DiskSeal\" default 0 callback grayed if SetupMiscMemFlags 0x01 = 0 or (\"Automatic DiskSeal\" = 0 and KV_DiskSeal 0x01 = 1); hidden if ((KV_DiskSeal 0x0A = 1 or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x02 = 1",
        "text prompt \"A BIOS Administrator Password must be defined before you can enable Automatic DiskSeal.\" second \"\" strings 0x036D / 0x00CA hidden if ((((SetupMiscMemFlags 0x01 = 1 or KV_DiskSeal 0x0A = 1) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x01 = 1) or \"Automatic DiskSeal\" = 1",
        "text prompt \"Automatic DiskSeal cannot be enabled while regular DiskSeal is enabled.\" second \"\" strings 0x0373 / 0x00CA hidden if ((((KV_DiskSeal 0x00 = 0 or KV_DiskSeal 0x0A = 1) or KV_DiskSeal 0x03 = 1) or \"Automatic DiskSeal\" = 1) or KV_DiskSeal 0x02 = 1) or KV_DiskSeal 0x01 = 0",
        "action qid 0x2022 prompt \"Set DiskSeal Master Password\" callback grayed if KV_DiskSeal 0x0B = 1 or \"Automatic DiskSeal\" = 1; hidden if (((KV_DiskSeal 0x0A = 1 or (KV_DiskSeal 0x01 = 1 and \"Automatic DiskSeal\" = 0)) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x02 = 1",
        "action qid 0x2020 prompt \"Change DiskSeal Master Password\" callback grayed if KV_DiskSeal 0x0B = 1 or \"Automatic DiskSeal\" = 1; hidden if (((((KV_DiskSeal 0x01 = 0 or KV_DiskSeal 0x0A = 1) or \"Automatic DiskSeal\" = 1) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x02 = 1) or KV_DiskSeal 0x08 = 0",
        "action qid 0x2021 prompt \"Enable DiskSeal\" callback grayed if KV_DiskSeal 0x0B = 1 or \"Automatic DiskSeal\" = 1; hidden if (((KV_DiskSeal 0x0A = 1 or (KV_DiskSeal 0x01 = 1 and \"Automatic DiskSeal\" = 0)) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x02 = 1",
        "action qid 0x201E prompt \"Change DiskSeal User Password\" callback grayed if KV_DiskSeal 0x0B = 1 or \"Automatic DiskSeal\" = 1; hidden if ((((KV_DiskSeal 0x01 = 0 or KV_DiskSeal 0x0A = 1) or \"Automatic DiskSeal\" = 1) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x02 = 1",
        "action qid 0x201F prompt \"Disable DiskSeal\" callback grayed if \"Automatic DiskSeal\" = 1; hidden if ((((KV_DiskSeal 0x01 = 0 or KV_DiskSeal 0x0A = 1) or \"Automatic DiskSeal\" = 1) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1) or KV_DiskSeal 0x02 = 1",
        "text prompt \"The DiskSeal Master and User passwords cannot be changed if you enable Automatic DiskSeal\" second \"\" strings 0x0371 / 0x00CA hidden if (((KV_DiskSeal 0x0B = 0 and \"Automatic DiskSeal\" = 0) or KV_DiskSeal 0x0A = 1) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1",
        "text prompt \"or it was already enabled.\" second \"\" strings 0x0372 / 0x00CA hidden if (((KV_DiskSeal 0x0B = 0 and \"Automatic DiskSeal\" = 0) or KV_DiskSeal 0x0A = 1) or KV_DiskSeal 0x00 = 0) or KV_DiskSeal 0x03 = 1",
    }},
    {0x000A, "Select a Drive", {
        "subtitle prompt \"\"",
        "subtitle prompt \"Select a Drive\"",
        "subtitle prompt \"\"",
        "label 0x0001",
        "label 0x0002",
    }},
    {0x000B, "BIOS Vigilor", {
        "subtitle prompt \"BIOS Vigilor\"",
        "subtitle prompt \"\"",
        "checkbox qid 0x0021 store KV_VigilorSetup offset 0x00 width 1 prompt \"Verify Boot Block on every boot\" default 0",
        "oneof qid 0x2023 store KV_VigilorSetup offset 0x01 width 1 prompt \"BIOS Data Recovery Policy\" options 1 \"Manual\", 0 \"Automatic\" default 0 callback",
        "action qid 0x2024 prompt \"Network Controller Configuration Restore\" callback hidden if SecurtiyMemFlags 0x07 = 1 or KV_VigilorSetup 0x04 = 0; grayed if KV_VigilorSetup 0x03 = 0",
        "checkbox qid 0x0022 store VigilorGbeConfig offset 0x00 width 1 prompt \"Prompt on Network Controller Configuration Change\" default 0 hidden if SecurtiyMemFlags 0x07 = 1 or KV_VigilorSetup 0x04 = 0",
        "checkbox qid 0x0023 store KV_VigilorSetup offset 0x05 width 1 prompt \"Dynamic Runtime Scanning of Boot Block\" default 0",
        "checkbox qid 0x2025 store BiosDataLock offset 0x00 width 1 prompt \"Vigilor BIOS Settings Protection\" default 0 callback grayed if SetupMiscMemFlags 0x01 = 0 or SetupMiscMemFlags 0x00 = 0",
        "text prompt \"Requires BIOS Administrator Password to be set\" second \"\" strings 0x0381 / 0x00CA hidden if SetupMiscMemFlags 0x01 = 1; grayed if SetupMiscMemFlags 0x01 = 0 or SetupMiscMemFlags 0x00 = 0",
        "checkbox qid 0x0024 store IntrusionDetectionConfiguration offset 0x01 width 1 prompt \"Enhanced KV Firmware Runtime Intrusion Prevention and Detection\" default 0 hidden if PlatformSupport 0x21 = 0",
        "checkbox qid 0x0025 store IntrusionDetectionConfiguration offset 0x01 width 1 prompt \"KV Firmware Runtime Intrusion Detection\" default 0 hidden if PlatformSupport 0x22 = 0",
        "oneof qid 0x0026 store IntrusionDetectionConfiguration offset 0x00 width 1 prompt \"Vigilor Security Event Policy\" options 0 \"Log Event Only\", 1 \"Log Event and notify user\", 2 \"Log Event and power off system\" hidden if PlatformSupport 0x21 = 0 and PlatformSupport 0x22 = 0; grayed if \"KV Firmware Runtime Intrusion Detection\" = 0",
        "numeric qid 0x0027 store PlatformSupport offset 0x22 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0028 store PlatformSupport offset 0x21 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0029 store SetupMiscMemFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002A store SetupMiscMemFlags offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002B store KV_VigilorSetup offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002C store SecurtiyMemFlags offset 0x07 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002D store KV_VigilorSetup offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002E store KV_DiskSeal offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x002F store KV_DiskSeal offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0030 store KV_DiskSeal offset 0x0A width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0031 store KV_DiskSeal offset 0x0B width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0032 store KV_DiskSeal offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0033 store KV_DiskSeal offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0034 store KV_DiskSeal offset 0x08 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0035 store SmartCoverInfo offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0036 store SmartCoverInfo offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0037 store KV_GptSaveRestore offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0038 store KV_MbrSaveRestore offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0039 store SecurtiyMemFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x003A store PlatformSupport offset 0x19 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x003B store PlatformSupport offset 0x1B width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x003C store TheftRecoveryUserDisable offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x003D store FactoryConfigFlags offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x003E store TheftRecoveryFlags offset 0x20 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x003F store SoftwareGuardTech offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0040 store IntelTechnologiesOptions offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0041 store IntelTechnologiesOptions offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0042 store FactoryConfigFlags offset 0x04 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0043 store MeoptionsFactoryConfigFlags offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0044 store IntelTechnologiesOptions offset 0x05 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0045 store PlatformSupport offset 0x18 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0046 store SetupMiscMemFlags offset 0x03 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0047 store SetupMiscMemFlags offset 0x02 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0048 store PwDisplay offset 0x01 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
        "numeric qid 0x0049 store PwDisplay offset 0x00 width 1 prompt \"\" min 0 max 255 step 0 disabled if true",
    }},
};

// Binds the shared formset fixture to Security. GoogleTest builds a new instance for each test, so
// values that one test puts together don't reach the next. The tests read the opened formset
// through Walker and pass their flag bytes in separate StoreValues objects, so a condition can be
// tried with chosen bytes rather than with whatever the driver has stored.
class SecurityFormSetTest : public FormSetFixture {
 protected:
  // Runs before each test body, which is why no test opens the formset itself. It replaces the
  // inherited SetUp without calling it, so any work added to a base SetUp would have to be called
  // from here as well. If a fatal assertion fails during this step, GoogleTest skips the test
  // body, and the body doesn't run on a formset that failed to open.
  void SetUp() override { Open(SecurityFormSetGuid); }
};

// The table is ordered by package position and not by form id: 0x000C follows 0x0003, and 0x8020
// stands between 0x0007 and 0x0008. A row carries the question id, store, offset, width, prompt,
// defaults and conditions, so an intended change to one of these in the formset needs the same
// change in its row. The conditions name a byte by store and offset, such as SetupMiscMemFlags
// 0x00, or by the prompt of the question that holds it, such as "TPM Device" for TpmOptions 0x00.
TEST_F(SecurityFormSetTest, FormsMatchTheirTables) { ExpectFormsMatch(*Walker, kSecurityForms); }

// The size its items give under the shared conventions (why it is not
// another figure: the head of Security.txt).
TEST_F(SecurityFormSetTest, PackageLength) { EXPECT_EQ(Walker->PackageLength(), 0x1456u); }

// The prompt of "Vigilor BIOS Settings Protection" is a string that another
// module writes at run time (information item 105): the checkbox shows it only
// if its prompt is that string.
TEST_F(SecurityFormSetTest, SettingsProtectionPromptIsTheRunTimeString) {
  // The lookup goes by form id and decoded prompt text, so it already fails when the text in the
  // database differs. The text row that follows in the same form, "Requires BIOS Administrator
  // Password to be set", has another prompt and can't be picked up by mistake.
  const platform::IfrStatement *Protection = Walker->Find(0x000B, "Vigilor BIOS Settings Protection");
  // This has to be a fatal assertion: the next two lines dereference the pointer, and a prompt
  // that isn't found should end the test with a failure and not with a crash.
  ASSERT_NE(Protection, nullptr);
  // Ties the match to the callback checkbox on BiosDataLock, which the form table lists under the
  // same id 0x2025. Without it, another statement that carried the same prompt text could satisfy
  // the string check below.
  EXPECT_EQ(Protection->QuestionId, 0x2025);
  // Compares the string id and not the text. The form table can't catch a change here, because its
  // checkbox rows print the prompt text without its id; the text rows are the ones that print ids.
  // A checkbox given a new string with the same wording would still match its row, yet it would no
  // longer show what is written to 0x037F at run time.
  EXPECT_EQ(Protection->Prompt, 0x037F);
}

// Every Security item with the "SetupMiscMemFlags 0x00 = 0" condition is
// grayed while the byte is 0 (the other bytes set so that nothing else
// grays them).
TEST_F(SecurityFormSetTest, LockedSetupGraysExactlyItsItems) {
  // Two value sets that end up differing in one byte, so an item whose gray state differs between
  // them must depend on that byte. Locked is not given SetupMiscMemFlags 0x00 at all; the test
  // relies on a byte that was not put in being evaluated as 0.
  StoreValues Locked, Unlocked;
  // Both sets are filled by the same loop so that they can't drift apart. A value put into one of
  // them alone would add its own items to the difference and break the expected list.
  for (StoreValues *Values : {&Locked, &Unlocked}) {
    // Offset 0x01 is a different byte from the one under test. "Vigilor BIOS Settings Protection"
    // and the text below it are grayed if 0x01 = 0 or 0x00 = 0, so with 0x01 left at 0 they would
    // be grayed in both sets and drop out of the difference. The value 1 also keeps "Password
    // Policies" from being grayed in either set.
    Walker->Put(*Values, "SetupMiscMemFlags", 0x01, 1);
    // "TPM State" and "Clear TPM" are also grayed while this byte is 0. With it at 1,
    // SetupMiscMemFlags 0x00 is what remains to decide them.
    Walker->Put(*Values, "SecurtiyMemFlags", 0x00, 1);
    // This is the byte behind the "TPM Device" question, which the conditions refer to by its
    // prompt. The two TXT items are grayed while it is 0, whatever the lock byte says, so it has
    // to be 1 in both sets.
    Walker->Put(*Values, "TpmOptions", 0x00, 1);
    // The byte behind "TPM State", needed at 1 for the same two TXT items. Setting it has a side
    // effect on "TPM State" itself, which the PlatformSupport value below cancels.
    Walker->Put(*Values, "TpmOptions", 0x01, 1);
    // Needed because of the two TpmOptions values above. "TPM Device" is grayed if PlatformSupport
    // 0x19 = 0 and "TPM Device" = 1, and "TPM State" has the matching condition. With both
    // questions at 1 and this byte at 0, the two would be grayed in both sets and go missing from
    // the list.
    Walker->Put(*Values, "PlatformSupport", 0x19, 1);
    // The second gray condition of the TXT checkbox and its text also covers
    // IntelTechnologiesOptions 0x00 and 0x01. Both bytes have to be 1, since a single 0 among the
    // four values of that condition keeps the two items grayed even in Unlocked.
    Walker->Put(*Values, "IntelTechnologiesOptions", 0x00, 1);
    Walker->Put(*Values, "IntelTechnologiesOptions", 0x01, 1);
  }
  // The one value that separates the sets. For the TXT checkbox, Locked gives 0x00 = 0 and the
  // item is grayed; Unlocked gives 0x00 = 1, its second condition is false because the TPM and
  // Intel values are all 1, and the item is free.
  Walker->Put(Unlocked, "SetupMiscMemFlags", 0x00, 1);
  // The expected names follow package order, form 0x0001 first, then 0x0003, then 0x000B, and the
  // vectors are compared element by element, so order counts as well as content. The list covers
  // gray state whether or not an item is shown: "Create BIOS Administrator Password" is in it
  // although SetupMiscMemFlags 0x01 = 1 hides it in both sets. A new item that is grayed by the
  // lock byte has to be added at its package position.
  EXPECT_EQ(Affected(Locked, Unlocked, false),
            (std::vector<std::string>{"Create BIOS Administrator Password", "Change BIOS Administrator Password",
                                      "TPM Embedded Security", "Physical Presence Interface",
                                      "Trusted Execution Technology (TXT)",
                                      "TXT cannot be enabled unless VTx, VTd and TPM are enabled first.",
                                      "Intel Software Guard Extensions (SGX)", "System Management Command", "TPM Device",
                                      "TPM State", "Clear TPM", "TPM Activation Policy",
                                      "Vigilor BIOS Settings Protection",
                                      "Requires BIOS Administrator Password to be set"}));
}

// "Smart Cover" is hidden only while both sensor capability bytes are 0 and
// "Cover Removal Sensor" is 0.
TEST_F(SecurityFormSetTest, SmartCoverHiddenOnlyWithoutSensorsAndSetting) {
  // Walks through all eight combinations of the three bytes. The values 0 and 1 are enough for
  // each, because the condition compares every byte with 0 and treats other values alike.
  for (UINT64 Removal = 0; Removal < 2; Removal++) {
    for (UINT64 Lock = 0; Lock < 2; Lock++) {
      for (UINT64 Setting = 0; Setting < 2; Setting++) {
        // A new set for each combination, so no byte carries over from the pass before.
        StoreValues Values;
        Walker->Put(Values, "SmartCoverInfo", 0x00, Removal);
        Walker->Put(Values, "SmartCoverInfo", 0x01, Lock);
        // Offset 0x02 is where both "Cover Removal Sensor" questions keep their value, and the
        // condition on the Smart Cover link refers to that question by its prompt. Putting the
        // byte here is therefore the same as choosing a setting in form 0x8020.
        Walker->Put(Values, "SmartCoverInfo", 0x02, Setting);
        // Looks up the link in form 0x0001, not the form it opens. Form 0x8020 has a subtitle with
        // the same "Smart Cover" text, so the form id matters in this lookup.
        const platform::IfrStatement *Ref = Walker->Find(0x0001, "Smart Cover");
        ASSERT_NE(Ref, nullptr);
        // The link's condition is (0x00 = 0 and setting = 0) and 0x01 = 0. With 0, 0, 0 it holds
        // and the link is hidden; with 0, 0, 1 the inner part is already false, so a sensor
        // setting other than 0 keeps the form reachable even when both capability bytes are 0. On
        // failure the message prints the three values in loop order, so "001" means that just the
        // setting was 1.
        EXPECT_EQ(Walker->Evaluate(*Ref, Values).Hidden, Removal == 0 && Lock == 0 && Setting == 0)
            << Removal << Lock << Setting;
      }
    }
  }
}

// SetupMiscMemFlags 0x01 (an administrator password exists) selects which
// password item and which of the two restore items is shown, and which of
// the two "Cover Removal Sensor" variants.
TEST_F(SecurityFormSetTest, AdministratorPasswordSelectsTheItemsShown) {
  // Each pass checks both members of every pair, the one that should appear and the one that
  // should not. That way a pair that is shown together, or hidden together, fails as surely as a
  // swapped one.
  for (UINT64 Password : {0, 1}) {
    StoreValues Values;
    Walker->Put(Values, "SetupMiscMemFlags", 0x01, Password);
    // Takes the sensor capability out of the question. Both variants are also hidden if
    // SmartCoverInfo 0x00 = 0 and the setting is 0, and the setting isn't put in here, so without
    // this value neither variant would appear and the password byte would make no visible
    // difference.
    Walker->Put(Values, "SmartCoverInfo", 0x00, 1);
    // Answers whether a statement is shown under the current Values, which it captures by
    // reference. It looks at Hidden alone, so a grayed item counts as shown; that matters here
    // because SetupMiscMemFlags 0x00 is left out and the password actions are grayed.
    auto Shown = [&](UINT16 Form, const char *Prompt, size_t Nth = 0) {
      const platform::IfrStatement *S = Walker->Find(Form, Prompt, Nth);
      // A non-fatal check, since GoogleTest's ASSERT macros return without a value and can't be
      // used in a lambda that returns bool. The null test in the return statement keeps a missing
      // item from being dereferenced and reports it as not shown.
      EXPECT_NE(S, nullptr) << Prompt;
      return S != nullptr && !Walker->Evaluate(*S, Values).Hidden;
    };
    // The two actions have opposite conditions on the same byte. With Password = 0, "Create" is
    // hidden if 0x01 = 1, which is false, so it is shown, while "Change" is hidden if 0x01 = 0,
    // which is true. With Password = 1 the results swap.
    EXPECT_EQ(Shown(0x0001, "Create BIOS Administrator Password"), Password == 0);
    EXPECT_EQ(Shown(0x0001, "Change BIOS Administrator Password"), Password == 1);
    // Two statements in form 0x0001 share this prompt, so the text can't tell them apart and the
    // match index does: 0 takes the first in package order, 1 the second. Moving one before the
    // other in the formset would swap these pointers.
    const platform::IfrStatement *Restore = Walker->Find(0x0001, "Restore Security Settings to Factory Defaults");
    const platform::IfrStatement *RestoreAction = Walker->Find(0x0001, "Restore Security Settings to Factory Defaults", 1);
    // Checking the second match covers both pointers, because there can't be a second match
    // without a first. It comes before the opcode checks, which dereference them.
    ASSERT_NE(RestoreAction, nullptr);
    // The opcodes prove which statement is which before visibility is compared. The link leads to
    // the confirmation form 0x0007 and belongs to the case without a password; the action with a
    // callback, 0x201C, takes its place once a password exists.
    EXPECT_EQ(Restore->OpCode, platform::ifr::Ref);
    EXPECT_EQ(RestoreAction->OpCode, platform::ifr::Action);
    // Evaluated directly instead of through Shown, because the pointers are already at hand from
    // the opcode checks. With Password = 1 the link's condition 0x01 = 1 holds and hides it, and
    // the action's condition 0x01 = 0 fails and leaves it visible.
    EXPECT_EQ(!Walker->Evaluate(*Restore, Values).Hidden, Password == 0);
    EXPECT_EQ(!Walker->Evaluate(*RestoreAction, Values).Hidden, Password == 1);
    // The sensor variant with the administrator-password option needs a password.
    const platform::IfrStatement *WithPassword = Walker->Find(0x8020, "Cover Removal Sensor", 0);
    // Both variants store to SmartCoverInfo 0x02 under the same prompt, with ids 0x001E and
    // 0x001F, and again differ by match index. The check that follows guards both pointers, as a
    // second match implies the first.
    const platform::IfrStatement *WithoutPassword = Walker->Find(0x8020, "Cover Removal Sensor", 1);
    ASSERT_NE(WithoutPassword, nullptr);
    // The option count identifies the variant, as the opcode did for the restore items. Three
    // options means 0, 1 and 2, with 2 being "Administrator password"; the other variant stops at
    // 1. If the variants were reordered, these counts would fail and point to the cause, rather
    // than leaving just the visibility checks to fail.
    EXPECT_EQ(WithPassword->Options.size(), 3u);
    EXPECT_EQ(WithoutPassword->Options.size(), 2u);
    // With the capability byte at 1, the first half of each hide condition is false and the
    // password byte decides alone. Password = 1 gives "0x01 = 0" false for the three-option
    // variant, which is shown, and "0x01 = 1" true for the two-option one, which is hidden. One of
    // the two is thus visible in either pass.
    EXPECT_EQ(!Walker->Evaluate(*WithPassword, Values).Hidden, Password == 1);
    EXPECT_EQ(!Walker->Evaluate(*WithoutPassword, Values).Hidden, Password == 0);
  }
}

}  // namespace
