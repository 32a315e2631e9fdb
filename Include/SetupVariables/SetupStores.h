// Layouts of the setup variable stores that the Main and Security formsets
// declare: one packed record per store, named as the store is, with every
// byte that a question or a page condition reads. Multi-byte fields are
// little-endian. Bytes that no question covers are Reserved; the pages never
// touch them. Flag bytes (FlagNN) are written by the platform and only read
// by the pages to show, hide or gray other items.
//
// SetupStoreDefaults holds the standard defaults of these stores: every
// checkbox, and the one-of and numeric fields that declare a default. Fields
// without an entry have none.
#pragma once

#include "../Uefi/UefiBaseType.h"

#pragma pack(push, 1)

// KV_BootOptions: 6 bytes
struct KV_BootOptions {
  UINT8 NetworkPXEBoot;  // 0x00 "Network (PXE) Boot" (checkbox)
  UINT8 Reserved01;
  UINT8 FastBoot;  // 0x02 "Fast Boot" (checkbox)
  UINT8 StartupDelaySec;  // 0x03 "Startup Delay (sec.)" (one-of)
  UINT8 CDROMBoot;  // 0x04 "CD-ROM Boot" (checkbox)
  UINT8 USBStorageBoot;  // 0x05 "USB Storage Boot" (checkbox)
};
static_assert(sizeof(KV_BootOptions) == 6);
static_assert(OFFSET_OF(KV_BootOptions, NetworkPXEBoot) == 0x00);
static_assert(OFFSET_OF(KV_BootOptions, FastBoot) == 0x02);
static_assert(OFFSET_OF(KV_BootOptions, StartupDelaySec) == 0x03);
static_assert(OFFSET_OF(KV_BootOptions, CDROMBoot) == 0x04);
static_assert(OFFSET_OF(KV_BootOptions, USBStorageBoot) == 0x05);

// PlatformSupport: 39 bytes
struct PlatformSupport {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT8 Reserved02[2];
  UINT8 Flag04;  // 0x04 page flag (numeric 0–255)
  UINT8 Reserved05[2];
  UINT8 Flag07;  // 0x07 page flag (numeric 0–255)
  UINT8 Reserved08[8];
  UINT8 Flag10;  // 0x10 page flag (numeric 0–255)
  UINT8 Flag11;  // 0x11 page flag (numeric 0–255)
  UINT8 Flag12;  // 0x12 page flag (numeric 0–255)
  UINT8 Flag13;  // 0x13 page flag (numeric 0–255)
  UINT8 Flag14;  // 0x14 page flag (numeric 0–255)
  UINT8 Flag15;  // 0x15 page flag (numeric 0–255)
  UINT8 Flag16;  // 0x16 page flag (numeric 0–255)
  UINT8 Flag17;  // 0x17 page flag (numeric 0–255)
  UINT8 Flag18;  // 0x18 page flag (numeric 0–255)
  UINT8 Flag19;  // 0x19 page flag (numeric 0–255)
  UINT8 Flag1A;  // 0x1a page flag (numeric 0–255)
  UINT8 Flag1B;  // 0x1b page flag (numeric 0–255)
  UINT8 Reserved1C[3];
  UINT8 Flag1F;  // 0x1f page flag (numeric 0–255)
  UINT8 Flag20;  // 0x20 page flag (numeric 0–255)
  UINT8 Flag21;  // 0x21 page flag (numeric 0–255)
  UINT8 Flag22;  // 0x22 page flag (numeric 0–255)
  UINT8 Reserved23[2];
  UINT8 Flag25;  // 0x25 page flag (numeric 0–255)
  UINT8 Flag26;  // 0x26 page flag (numeric 0–255)
};
static_assert(sizeof(PlatformSupport) == 39);
static_assert(OFFSET_OF(PlatformSupport, Flag00) == 0x00);
static_assert(OFFSET_OF(PlatformSupport, Flag01) == 0x01);
static_assert(OFFSET_OF(PlatformSupport, Flag04) == 0x04);
static_assert(OFFSET_OF(PlatformSupport, Flag07) == 0x07);
static_assert(OFFSET_OF(PlatformSupport, Flag10) == 0x10);
static_assert(OFFSET_OF(PlatformSupport, Flag11) == 0x11);
static_assert(OFFSET_OF(PlatformSupport, Flag12) == 0x12);
static_assert(OFFSET_OF(PlatformSupport, Flag13) == 0x13);
static_assert(OFFSET_OF(PlatformSupport, Flag14) == 0x14);
static_assert(OFFSET_OF(PlatformSupport, Flag15) == 0x15);
static_assert(OFFSET_OF(PlatformSupport, Flag16) == 0x16);
static_assert(OFFSET_OF(PlatformSupport, Flag17) == 0x17);
static_assert(OFFSET_OF(PlatformSupport, Flag18) == 0x18);
static_assert(OFFSET_OF(PlatformSupport, Flag19) == 0x19);
static_assert(OFFSET_OF(PlatformSupport, Flag1A) == 0x1a);
static_assert(OFFSET_OF(PlatformSupport, Flag1B) == 0x1b);
static_assert(OFFSET_OF(PlatformSupport, Flag1F) == 0x1f);
static_assert(OFFSET_OF(PlatformSupport, Flag20) == 0x20);
static_assert(OFFSET_OF(PlatformSupport, Flag21) == 0x21);
static_assert(OFFSET_OF(PlatformSupport, Flag22) == 0x22);
static_assert(OFFSET_OF(PlatformSupport, Flag25) == 0x25);
static_assert(OFFSET_OF(PlatformSupport, Flag26) == 0x26);

// KvCpuFlags: 6 bytes
struct KvCpuFlags {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT16 Flag02;  // 0x02 page flag (numeric 0–65535)
  UINT16 Flag04;  // 0x04 page flag (numeric 0–65535)
};
static_assert(sizeof(KvCpuFlags) == 6);
static_assert(OFFSET_OF(KvCpuFlags, Flag00) == 0x00);
static_assert(OFFSET_OF(KvCpuFlags, Flag01) == 0x01);
static_assert(OFFSET_OF(KvCpuFlags, Flag02) == 0x02);
static_assert(OFFSET_OF(KvCpuFlags, Flag04) == 0x04);

// SetupMiscMemFlags: 5 bytes
struct SetupMiscMemFlags {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT8 Flag02;  // 0x02 page flag (numeric 0–255)
  UINT8 Flag03;  // 0x03 page flag (numeric 0–255)
  UINT8 Flag04;  // 0x04 page flag (numeric 0–255)
};
static_assert(sizeof(SetupMiscMemFlags) == 5);
static_assert(OFFSET_OF(SetupMiscMemFlags, Flag00) == 0x00);
static_assert(OFFSET_OF(SetupMiscMemFlags, Flag01) == 0x01);
static_assert(OFFSET_OF(SetupMiscMemFlags, Flag02) == 0x02);
static_assert(OFFSET_OF(SetupMiscMemFlags, Flag03) == 0x03);
static_assert(OFFSET_OF(SetupMiscMemFlags, Flag04) == 0x04);

// FactoryConfig: 500 bytes. The feature byte text, edited in the pages and
// checked by the platform's SMM code.
struct FactoryConfig {
  CHAR16 FeatureByte[250];  // 0x000 UTF-16, ends at its first NUL
};
static_assert(sizeof(FactoryConfig) == 500);

// BuildId: 112 bytes. The build identifier, edited as 55 characters.
struct BuildId {
  CHAR16 Text[55];   // 0x00 UTF-16, ends at its first NUL
  UINT8 Reserved6E[2];
};
static_assert(sizeof(BuildId) == 112);
static_assert(OFFSET_OF(BuildId, Reserved6E) == 0x6E);

// KV_MUD: 390 bytes. The machine unique data: five product texts.
struct KV_MUD {
  CHAR16 SerialNumber[33];         // 0x000
  CHAR16 SkuNumber[49];            // 0x042
  CHAR16 ProductFamily[49];        // 0x0A4
  CHAR16 SystemBoardCtNumber[15];  // 0x106
  CHAR16 ProductName[41];          // 0x124
  UINT8 Reserved176[16];           // 0x176 not edited in the pages
};
static_assert(sizeof(KV_MUD) == 390);
static_assert(OFFSET_OF(KV_MUD, SkuNumber) == 66);
static_assert(OFFSET_OF(KV_MUD, ProductFamily) == 164);
static_assert(OFFSET_OF(KV_MUD, SystemBoardCtNumber) == 262);
static_assert(OFFSET_OF(KV_MUD, ProductName) == 292);
static_assert(OFFSET_OF(KV_MUD, Reserved176) == 374);

// SecurtiyMemFlags: 9 bytes
struct SecurtiyMemFlags {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Reserved01;
  UINT8 ConfigureLegacySupportSecureBoot;  // 0x02 "Configure Legacy Support and Secure Boot" (one-of)
  UINT8 ClearSecureBootKeys;  // 0x03 "Clear Secure Boot keys" (checkbox)
  UINT8 ImportCustomSecureBootKeys;  // 0x04 "Import Custom Secure Boot keys" (checkbox)
  UINT8 ResetSecureBootKeysFactoryDefaults;  // 0x05 "Reset Secure Boot keys to factory defaults" (checkbox)
  UINT8 Flag06;  // 0x06 page flag (numeric 0–255)
  UINT8 Flag07;  // 0x07 page flag (numeric 0–255)
  UINT8 Flag08;  // 0x08 page flag (numeric 0–255)
};
static_assert(sizeof(SecurtiyMemFlags) == 9);
static_assert(OFFSET_OF(SecurtiyMemFlags, Flag00) == 0x00);
static_assert(OFFSET_OF(SecurtiyMemFlags, ConfigureLegacySupportSecureBoot) == 0x02);
static_assert(OFFSET_OF(SecurtiyMemFlags, ClearSecureBootKeys) == 0x03);
static_assert(OFFSET_OF(SecurtiyMemFlags, ImportCustomSecureBootKeys) == 0x04);
static_assert(OFFSET_OF(SecurtiyMemFlags, ResetSecureBootKeysFactoryDefaults) == 0x05);
static_assert(OFFSET_OF(SecurtiyMemFlags, Flag06) == 0x06);
static_assert(OFFSET_OF(SecurtiyMemFlags, Flag07) == 0x07);
static_assert(OFFSET_OF(SecurtiyMemFlags, Flag08) == 0x08);

// SetupMemFlags: 4 bytes
struct SetupMemFlags {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT8 Flag02;  // 0x02 page flag (numeric 0–255)
  UINT8 ConfigureStorageControllerRAID;  // 0x03 "Configure Storage Controller for RAID" (checkbox)
};
static_assert(sizeof(SetupMemFlags) == 4);
static_assert(OFFSET_OF(SetupMemFlags, Flag00) == 0x00);
static_assert(OFFSET_OF(SetupMemFlags, Flag01) == 0x01);
static_assert(OFFSET_OF(SetupMemFlags, Flag02) == 0x02);
static_assert(OFFSET_OF(SetupMemFlags, ConfigureStorageControllerRAID) == 0x03);

// FactoryConfigFlags: 24 bytes
struct FactoryConfigFlags {
  UINT8 Reserved00[2];
  UINT8 Flag02;  // 0x02 page flag (numeric 0–255)
  UINT8 Reserved03;
  UINT8 Flag04;  // 0x04 page flag (numeric 0–255)
  UINT8 Reserved05[9];
  UINT8 Flag0E;  // 0x0e page flag (numeric 0–255)
  UINT8 Reserved0F[9];
};
static_assert(sizeof(FactoryConfigFlags) == 24);
static_assert(OFFSET_OF(FactoryConfigFlags, Flag02) == 0x02);
static_assert(OFFSET_OF(FactoryConfigFlags, Flag04) == 0x04);
static_assert(OFFSET_OF(FactoryConfigFlags, Flag0E) == 0x0e);

// BiosRollback: 1 bytes
struct BiosRollback {
  UINT8 BIOSRollbackPolicy;  // 0x00 "BIOS Rollback Policy" (one-of)
};
static_assert(sizeof(BiosRollback) == 1);
static_assert(OFFSET_OF(BiosRollback, BIOSRollbackPolicy) == 0x00);

// BiosMajorMinorVersion: 4 bytes
struct BiosMajorMinorVersion {
  UINT8 Bytes[4];  // no question of the pages reads or writes it
};
static_assert(sizeof(BiosMajorMinorVersion) == 4);

// RestoreApplyDisplay: 4 bytes
struct RestoreApplyDisplay {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT8 Flag02;  // 0x02 page flag (numeric 0–255)
  UINT8 Flag03;  // 0x03 page flag (numeric 0–255)
};
static_assert(sizeof(RestoreApplyDisplay) == 4);
static_assert(OFFSET_OF(RestoreApplyDisplay, Flag00) == 0x00);
static_assert(OFFSET_OF(RestoreApplyDisplay, Flag01) == 0x01);
static_assert(OFFSET_OF(RestoreApplyDisplay, Flag02) == 0x02);
static_assert(OFFSET_OF(RestoreApplyDisplay, Flag03) == 0x03);

// MudAndSysIdsDisplay: 2 bytes
struct MudAndSysIdsDisplay {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
};
static_assert(sizeof(MudAndSysIdsDisplay) == 2);
static_assert(OFFSET_OF(MudAndSysIdsDisplay, Flag00) == 0x00);
static_assert(OFFSET_OF(MudAndSysIdsDisplay, Flag01) == 0x01);

// KV_VigilorSetup: 6 bytes
struct KV_VigilorSetup {
  UINT8 VerifyBootBlockEveryBoot;  // 0x00 "Verify Boot Block on every boot" (checkbox)
  UINT8 BIOSDataRecoveryPolicy;  // 0x01 "BIOS Data Recovery Policy" (one-of)
  UINT8 LockBIOSVersion;  // 0x02 "Lock BIOS Version" (checkbox)
  UINT8 Flag03;  // 0x03 page flag (numeric 0–255)
  UINT8 Flag04;  // 0x04 page flag (numeric 0–255)
  UINT8 DynamicRuntimeScanningBootBlock;  // 0x05 "Dynamic Runtime Scanning of Boot Block" (checkbox)
};
static_assert(sizeof(KV_VigilorSetup) == 6);
static_assert(OFFSET_OF(KV_VigilorSetup, VerifyBootBlockEveryBoot) == 0x00);
static_assert(OFFSET_OF(KV_VigilorSetup, BIOSDataRecoveryPolicy) == 0x01);
static_assert(OFFSET_OF(KV_VigilorSetup, LockBIOSVersion) == 0x02);
static_assert(OFFSET_OF(KV_VigilorSetup, Flag03) == 0x03);
static_assert(OFFSET_OF(KV_VigilorSetup, Flag04) == 0x04);
static_assert(OFFSET_OF(KV_VigilorSetup, DynamicRuntimeScanningBootBlock) == 0x05);

// VigilorGbeConfig: 1 bytes
struct VigilorGbeConfig {
  UINT8 PromptNetworkControllerConfigurationChange;  // 0x00 "Prompt on Network Controller Configuration Change" (checkbox)
};
static_assert(sizeof(VigilorGbeConfig) == 1);
static_assert(OFFSET_OF(VigilorGbeConfig, PromptNetworkControllerConfigurationChange) == 0x00);

// IntrusionDetectionConfiguration: 2 bytes
struct IntrusionDetectionConfiguration {
  UINT8 VigilorSecurityEventPolicy;  // 0x00 "Vigilor Security Event Policy" (one-of)
  UINT8 EnhancedKVFirmwareRuntimeIntrusionPrevention;  // 0x01 "Enhanced KV Firmware Runtime Intrusion Prevention and Detection" (checkbox)
};
static_assert(sizeof(IntrusionDetectionConfiguration) == 2);
static_assert(OFFSET_OF(IntrusionDetectionConfiguration, VigilorSecurityEventPolicy) == 0x00);
static_assert(OFFSET_OF(IntrusionDetectionConfiguration, EnhancedKVFirmwareRuntimeIntrusionPrevention) == 0x01);

// BiosDataLock: 1 bytes
struct BiosDataLock {
  UINT8 VigilorBIOSSettingsProtection;  // 0x00 "Vigilor BIOS Settings Protection" (checkbox)
};
static_assert(sizeof(BiosDataLock) == 1);
static_assert(OFFSET_OF(BiosDataLock, VigilorBIOSSettingsProtection) == 0x00);

// KvNetUpdateBiosViaNetwork: 1 bytes
struct KvNetUpdateBiosViaNetwork {
  UINT8 AllowBIOSUpdatesUsingNetwork;  // 0x00 "Allow BIOS Updates Using a Network" (checkbox)
};
static_assert(sizeof(KvNetUpdateBiosViaNetwork) == 1);
static_assert(OFFSET_OF(KvNetUpdateBiosViaNetwork, AllowBIOSUpdatesUsingNetwork) == 0x00);

// KvNetBiosUpdateServerBaseSourceType: 1 bytes
struct KvNetBiosUpdateServerBaseSourceType {
  UINT8 BIOSSource;  // 0x00 "BIOS Source" (one-of)
};
static_assert(sizeof(KvNetBiosUpdateServerBaseSourceType) == 1);
static_assert(OFFSET_OF(KvNetBiosUpdateServerBaseSourceType, BIOSSource) == 0x00);

// KvNetBiosUpdateFrequencyType: 1 bytes
struct KvNetBiosUpdateFrequencyType {
  UINT8 BIOSUpdateFrequency;  // 0x00 "BIOS Update Frequency" (one-of)
};
static_assert(sizeof(KvNetBiosUpdateFrequencyType) == 1);
static_assert(OFFSET_OF(KvNetBiosUpdateFrequencyType, BIOSUpdateFrequency) == 0x00);

// KvNetBiosUpdateAutomaticSetting: 1 bytes
struct KvNetBiosUpdateAutomaticSetting {
  UINT8 AutomaticBIOSUpdateSetting;  // 0x00 "Automatic BIOS Update Setting" (one-of)
};
static_assert(sizeof(KvNetBiosUpdateAutomaticSetting) == 1);
static_assert(OFFSET_OF(KvNetBiosUpdateAutomaticSetting, AutomaticBIOSUpdateSetting) == 0x00);

// KvNetBiosUpdateForceCheckOnNextReboot: 1 bytes
struct KvNetBiosUpdateForceCheckOnNextReboot {
  UINT8 CheckUpdateNextReboot;  // 0x00 "Check for Update on Next Reboot" (checkbox)
};
static_assert(sizeof(KvNetBiosUpdateForceCheckOnNextReboot) == 1);
static_assert(OFFSET_OF(KvNetBiosUpdateForceCheckOnNextReboot, CheckUpdateNextReboot) == 0x00);

// KvNetBiosUpdateServerBaseUserDefinedUrl: 512 bytes
struct KvNetBiosUpdateServerBaseUserDefinedUrl {
  UINT8 Bytes[512];  // no question of the pages reads or writes it
};
static_assert(sizeof(KvNetBiosUpdateServerBaseUserDefinedUrl) == 512);

// KvNetworkTransferOptUseProxy: 1 bytes
struct KvNetworkTransferOptUseProxy {
  UINT8 ProxyServer;  // 0x00 "Proxy Server" (checkbox)
};
static_assert(sizeof(KvNetworkTransferOptUseProxy) == 1);
static_assert(OFFSET_OF(KvNetworkTransferOptUseProxy, ProxyServer) == 0x00);

// KvNetworkTransferOptDnsOptions: 1 bytes
struct KvNetworkTransferOptDnsOptions {
  UINT8 DNSConfiguration;  // 0x00 "DNS Configuration" (one-of)
};
static_assert(sizeof(KvNetworkTransferOptDnsOptions) == 1);
static_assert(OFFSET_OF(KvNetworkTransferOptDnsOptions, DNSConfiguration) == 0x00);

// KvNetworkTransferOptIpConfigMethods: 1 bytes
struct KvNetworkTransferOptIpConfigMethods {
  UINT8 IPv4Configuration;  // 0x00 "IPv4 Configuration" (one-of)
};
static_assert(sizeof(KvNetworkTransferOptIpConfigMethods) == 1);
static_assert(OFFSET_OF(KvNetworkTransferOptIpConfigMethods, IPv4Configuration) == 0x00);

// KvNetworkTransferOptDataTransferTimeout: 2 bytes
struct KvNetworkTransferOptDataTransferTimeout {
  UINT16 DataTransferTimeout;  // 0x00 "Data transfer timeout" (numeric)
};
static_assert(sizeof(KvNetworkTransferOptDataTransferTimeout) == 2);
static_assert(OFFSET_OF(KvNetworkTransferOptDataTransferTimeout, DataTransferTimeout) == 0x00);

// KvNetworkTransferOptForceHttpNoCache: 1 bytes
struct KvNetworkTransferOptForceHttpNoCache {
  UINT8 ForceHTTPNoCache;  // 0x00 "Force HTTP no-cache" (checkbox)
};
static_assert(sizeof(KvNetworkTransferOptForceHttpNoCache) == 1);
static_assert(OFFSET_OF(KvNetworkTransferOptForceHttpNoCache, ForceHTTPNoCache) == 0x00);

// KvNetworkTransferOptProxyServer: 512 bytes
struct KvNetworkTransferOptProxyServer {
  UINT8 Bytes[512];  // no question of the pages reads or writes it
};
static_assert(sizeof(KvNetworkTransferOptProxyServer) == 512);

// KvNetworkTransferOptDns: 512 bytes
struct KvNetworkTransferOptDns {
  UINT8 Bytes[512];  // no question of the pages reads or writes it
};
static_assert(sizeof(KvNetworkTransferOptDns) == 512);

// KvNetworkTransferOptStaticIp: 512 bytes
struct KvNetworkTransferOptStaticIp {
  UINT8 Bytes[512];  // no question of the pages reads or writes it
};
static_assert(sizeof(KvNetworkTransferOptStaticIp) == 512);

// KvNetworkTransferOptStaticMask: 512 bytes
struct KvNetworkTransferOptStaticMask {
  UINT8 Bytes[512];  // no question of the pages reads or writes it
};
static_assert(sizeof(KvNetworkTransferOptStaticMask) == 512);

// KvNetworkTransferOptStaticGateway: 512 bytes
struct KvNetworkTransferOptStaticGateway {
  UINT8 Bytes[512];  // no question of the pages reads or writes it
};
static_assert(sizeof(KvNetworkTransferOptStaticGateway) == 512);

// KV_UsbTypeCController: 2 bytes
struct KV_UsbTypeCController {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 USBTypeCControllerFirmwareUpdate;  // 0x01 "USB Type-C Controller Firmware Update" (checkbox)
};
static_assert(sizeof(KV_UsbTypeCController) == 2);
static_assert(OFFSET_OF(KV_UsbTypeCController, Flag00) == 0x00);
static_assert(OFFSET_OF(KV_UsbTypeCController, USBTypeCControllerFirmwareUpdate) == 0x01);

// KV_UsbTypeCCount: 1 bytes
struct KV_UsbTypeCCount {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
};
static_assert(sizeof(KV_UsbTypeCCount) == 1);
static_assert(OFFSET_OF(KV_UsbTypeCCount, Flag00) == 0x00);

// KV_SecurityOptions: 15 bytes
struct KV_SecurityOptions {
  UINT16 PasswordMinimumLength;  // 0x00 "Password Minimum Length" (numeric)
  UINT8 AtLeastOneSymbolRequiredAdministrator;  // 0x02 "At least one symbol is required in Administrator and User passwords" (checkbox)
  UINT8 AtLeastOneNumberRequiredAdministrator;  // 0x03 "At least one number is required in Administrator and User passwords" (checkbox)
  UINT8 AtLeastOneUpperCaseCharacter;  // 0x04 "At least one upper case character is required in Administrator and User passwords" (checkbox)
  UINT8 AtLeastOneLowerCaseCharacter;  // 0x05 "At least one lower case character is required in Administrator and User passwords" (checkbox)
  UINT8 SpacesAllowedAdministratorUserPasswords;  // 0x06 "Are spaces allowed in Administrator and User passwords?" (checkbox)
  UINT8 Flag07;  // 0x07 page flag (numeric 0–255)
  UINT8 Flag08;  // 0x08 page flag (numeric 0–255)
  UINT8 Flag09;  // 0x09 page flag (numeric 0–255)
  UINT8 SystemManagementCommand;  // 0x0a "System Management Command" (checkbox)
  UINT8 ClearPasswordJumper;  // 0x0b "Clear Password Jumper" (one-of)
  UINT8 PromptAdminPasswordF9BootMenu;  // 0x0c "Prompt for Admin password on F9 (Boot Menu)" (checkbox)
  UINT8 PromptAdminPasswordF11SystemRecovery;  // 0x0d "Prompt for Admin password on F11 (System Recovery)" (checkbox)
  UINT8 PromptAdminPasswordF12NetworkBoot;  // 0x0e "Prompt for Admin password on F12 (Network Boot)" (checkbox)
};
static_assert(sizeof(KV_SecurityOptions) == 15);
static_assert(OFFSET_OF(KV_SecurityOptions, PasswordMinimumLength) == 0x00);
static_assert(OFFSET_OF(KV_SecurityOptions, AtLeastOneSymbolRequiredAdministrator) == 0x02);
static_assert(OFFSET_OF(KV_SecurityOptions, AtLeastOneNumberRequiredAdministrator) == 0x03);
static_assert(OFFSET_OF(KV_SecurityOptions, AtLeastOneUpperCaseCharacter) == 0x04);
static_assert(OFFSET_OF(KV_SecurityOptions, AtLeastOneLowerCaseCharacter) == 0x05);
static_assert(OFFSET_OF(KV_SecurityOptions, SpacesAllowedAdministratorUserPasswords) == 0x06);
static_assert(OFFSET_OF(KV_SecurityOptions, Flag07) == 0x07);
static_assert(OFFSET_OF(KV_SecurityOptions, Flag08) == 0x08);
static_assert(OFFSET_OF(KV_SecurityOptions, Flag09) == 0x09);
static_assert(OFFSET_OF(KV_SecurityOptions, SystemManagementCommand) == 0x0a);
static_assert(OFFSET_OF(KV_SecurityOptions, ClearPasswordJumper) == 0x0b);
static_assert(OFFSET_OF(KV_SecurityOptions, PromptAdminPasswordF9BootMenu) == 0x0c);
static_assert(OFFSET_OF(KV_SecurityOptions, PromptAdminPasswordF11SystemRecovery) == 0x0d);
static_assert(OFFSET_OF(KV_SecurityOptions, PromptAdminPasswordF12NetworkBoot) == 0x0e);

// TpmOptions: 4 bytes
struct TpmOptions {
  UINT8 TPMDevice;  // 0x00 "TPM Device" (one-of)
  UINT8 TPMState;  // 0x01 "TPM State" (checkbox)
  UINT8 ClearTPM;  // 0x02 "Clear TPM" (one-of)
  UINT8 Reserved03;
};
static_assert(sizeof(TpmOptions) == 4);
static_assert(OFFSET_OF(TpmOptions, TPMDevice) == 0x00);
static_assert(OFFSET_OF(TpmOptions, TPMState) == 0x01);
static_assert(OFFSET_OF(TpmOptions, ClearTPM) == 0x02);

// KV_TAGS: 324 bytes. The asset tracking number and the ownership tag.
struct KV_TAGS {
  CHAR16 AssetTrackingNumber[81];  // 0x000
  CHAR16 OwnershipTag[81];         // 0x0A2
};
static_assert(sizeof(KV_TAGS) == 324);
static_assert(OFFSET_OF(KV_TAGS, OwnershipTag) == 162);

// TpmPolicy: 1 bytes
struct TpmPolicy {
  UINT8 TPMActivationPolicy;  // 0x00 "TPM Activation Policy" (one-of)
};
static_assert(sizeof(TpmPolicy) == 1);
static_assert(OFFSET_OF(TpmPolicy, TPMActivationPolicy) == 0x00);

// AdminAtPowerOnAuthPolicy: 1 bytes
struct AdminAtPowerOnAuthPolicy {
  UINT8 BIOSAdministratorVisibleAtPowerAuthentication;  // 0x00 "BIOS Administrator visible at Power-on Authentication" (checkbox)
};
static_assert(sizeof(AdminAtPowerOnAuthPolicy) == 1);
static_assert(OFFSET_OF(AdminAtPowerOnAuthPolicy, BIOSAdministratorVisibleAtPowerAuthentication) == 0x00);

// PwDisplay: 2 bytes
struct PwDisplay {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
};
static_assert(sizeof(PwDisplay) == 2);
static_assert(OFFSET_OF(PwDisplay, Flag00) == 0x00);
static_assert(OFFSET_OF(PwDisplay, Flag01) == 0x01);

// WakeOnLanPowerOnPasswordPolicy: 1 bytes
struct WakeOnLanPowerOnPasswordPolicy {
  UINT8 WakeLANPowerPasswordPolicy;  // 0x00 "Wake on LAN Power-on Password Policy" (one-of)
};
static_assert(sizeof(WakeOnLanPowerOnPasswordPolicy) == 1);
static_assert(OFFSET_OF(WakeOnLanPowerOnPasswordPolicy, WakeLANPowerPasswordPolicy) == 0x00);

// A37B8ABB: 1 bytes
struct A37B8ABB {
  UINT8 PromptAdminPasswordCapsuleUpdate;  // 0x00 "Prompt for Admin password on Capsule Update" (checkbox)
};
static_assert(sizeof(A37B8ABB) == 1);
static_assert(OFFSET_OF(A37B8ABB, PromptAdminPasswordCapsuleUpdate) == 0x00);

// KV_DiskSeal: 12 bytes
struct KV_DiskSeal {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT8 Flag02;  // 0x02 page flag (numeric 0–255)
  UINT8 Flag03;  // 0x03 page flag (numeric 0–255)
  UINT8 Reserved04[4];
  UINT8 Flag08;  // 0x08 page flag (numeric 0–255)
  UINT8 AutomaticDiskSeal;  // 0x09 "Automatic DiskSeal" (checkbox)
  UINT8 Flag0A;  // 0x0a page flag (numeric 0–255)
  UINT8 Flag0B;  // 0x0b page flag (numeric 0–255)
};
static_assert(sizeof(KV_DiskSeal) == 12);
static_assert(OFFSET_OF(KV_DiskSeal, Flag00) == 0x00);
static_assert(OFFSET_OF(KV_DiskSeal, Flag01) == 0x01);
static_assert(OFFSET_OF(KV_DiskSeal, Flag02) == 0x02);
static_assert(OFFSET_OF(KV_DiskSeal, Flag03) == 0x03);
static_assert(OFFSET_OF(KV_DiskSeal, Flag08) == 0x08);
static_assert(OFFSET_OF(KV_DiskSeal, AutomaticDiskSeal) == 0x09);
static_assert(OFFSET_OF(KV_DiskSeal, Flag0A) == 0x0a);
static_assert(OFFSET_OF(KV_DiskSeal, Flag0B) == 0x0b);

// TheftRecoveryFlags: 33 bytes
struct TheftRecoveryFlags {
  UINT8 Reserved00[32];
  UINT8 Flag20;  // 0x20 page flag (numeric 0–255)
};
static_assert(sizeof(TheftRecoveryFlags) == 33);
static_assert(OFFSET_OF(TheftRecoveryFlags, Flag20) == 0x20);

// TheftRecoveryUserDisable: 2 bytes
struct TheftRecoveryUserDisable {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Reserved01;
};
static_assert(sizeof(TheftRecoveryUserDisable) == 2);
static_assert(OFFSET_OF(TheftRecoveryUserDisable, Flag00) == 0x00);

// SmartCoverInfo: 4 bytes
struct SmartCoverInfo {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
  UINT8 CoverRemovalSensor;  // 0x02 "Cover Removal Sensor" (one-of)
  UINT8 CoverLock;  // 0x03 "Cover Lock" (one-of)
};
static_assert(sizeof(SmartCoverInfo) == 4);
static_assert(OFFSET_OF(SmartCoverInfo, Flag00) == 0x00);
static_assert(OFFSET_OF(SmartCoverInfo, Flag01) == 0x01);
static_assert(OFFSET_OF(SmartCoverInfo, CoverRemovalSensor) == 0x02);
static_assert(OFFSET_OF(SmartCoverInfo, CoverLock) == 0x03);

// IntelTechnologiesOptions: 12 bytes
struct IntelTechnologiesOptions {
  UINT8 VirtualizationTechnologyVTx;  // 0x00 "Virtualization Technology (VTx)" (checkbox)
  UINT8 VirtualizationTechnologyDirectedIOVTd;  // 0x01 "Virtualization Technology for Directed I/O (VTd)" (checkbox)
  UINT8 TrustedExecutionTechnologyTXT;  // 0x02 "Trusted Execution Technology (TXT)" (checkbox)
  UINT8 Flag03;  // 0x03 page flag (numeric 0–255)
  UINT8 Flag04;  // 0x04 page flag (numeric 0–255)
  UINT8 Flag05;  // 0x05 page flag (numeric 0–255)
  UINT8 Hyperthreading;  // 0x06 "Hyperthreading" (checkbox)
  UINT8 Flag07;  // 0x07 page flag (numeric 0–255)
  UINT8 TurboBoost;  // 0x08 "Turbo-boost" (checkbox)
  UINT8 Flag09;  // 0x09 page flag (numeric 0–255)
  UINT8 MultiProcessor;  // 0x0a "Multi-processor" (checkbox)
  UINT8 Flag0B;  // 0x0b page flag (numeric 0–255)
};
static_assert(sizeof(IntelTechnologiesOptions) == 12);
static_assert(OFFSET_OF(IntelTechnologiesOptions, VirtualizationTechnologyVTx) == 0x00);
static_assert(OFFSET_OF(IntelTechnologiesOptions, VirtualizationTechnologyDirectedIOVTd) == 0x01);
static_assert(OFFSET_OF(IntelTechnologiesOptions, TrustedExecutionTechnologyTXT) == 0x02);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Flag03) == 0x03);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Flag04) == 0x04);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Flag05) == 0x05);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Hyperthreading) == 0x06);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Flag07) == 0x07);
static_assert(OFFSET_OF(IntelTechnologiesOptions, TurboBoost) == 0x08);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Flag09) == 0x09);
static_assert(OFFSET_OF(IntelTechnologiesOptions, MultiProcessor) == 0x0a);
static_assert(OFFSET_OF(IntelTechnologiesOptions, Flag0B) == 0x0b);

// SoftwareGuardTech: 8 bytes
struct SoftwareGuardTech {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
  UINT8 IntelSoftwareGuardExtensionsSGX;  // 0x01 "Intel Software Guard Extensions (SGX)" (one-of)
  UINT8 Reserved02[6];
};
static_assert(sizeof(SoftwareGuardTech) == 8);
static_assert(OFFSET_OF(SoftwareGuardTech, Flag00) == 0x00);
static_assert(OFFSET_OF(SoftwareGuardTech, IntelSoftwareGuardExtensionsSGX) == 0x01);

// MeoptionsFactoryConfigFlags: 1 bytes
struct MeoptionsFactoryConfigFlags {
  UINT8 Flag00;  // 0x00 page flag (numeric 0–255)
};
static_assert(sizeof(MeoptionsFactoryConfigFlags) == 1);
static_assert(OFFSET_OF(MeoptionsFactoryConfigFlags, Flag00) == 0x00);

// KV_MbrSaveRestore: 2 bytes
struct KV_MbrSaveRestore {
  UINT8 SaveRestoreMBRSystemHardDrive;  // 0x00 "Save/Restore MBR of System Hard Drive" (checkbox)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
};
static_assert(sizeof(KV_MbrSaveRestore) == 2);
static_assert(OFFSET_OF(KV_MbrSaveRestore, SaveRestoreMBRSystemHardDrive) == 0x00);
static_assert(OFFSET_OF(KV_MbrSaveRestore, Flag01) == 0x01);

// KV_GptSaveRestore: 2 bytes
struct KV_GptSaveRestore {
  UINT8 SaveRestoreGPTSystemHardDrive;  // 0x00 "Save/Restore GPT of System Hard Drive" (checkbox)
  UINT8 Flag01;  // 0x01 page flag (numeric 0–255)
};
static_assert(sizeof(KV_GptSaveRestore) == 2);
static_assert(OFFSET_OF(KV_GptSaveRestore, SaveRestoreGPTSystemHardDrive) == 0x00);
static_assert(OFFSET_OF(KV_GptSaveRestore, Flag01) == 0x01);

// A3521D6A: 1 bytes
struct A3521D6A {
  UINT8 PhysicalPresenceInterface;  // 0x00 "Physical Presence Interface" (checkbox)
};
static_assert(sizeof(A3521D6A) == 1);
static_assert(OFFSET_OF(A3521D6A, PhysicalPresenceInterface) == 0x00);

// FingerPrintReset: 1 bytes
struct FingerPrintReset {
  UINT8 FingerprintResetReboot;  // 0x00 "Fingerprint Reset on Reboot" (checkbox)
};
static_assert(sizeof(FingerPrintReset) == 1);
static_assert(OFFSET_OF(FingerPrintReset, FingerprintResetReboot) == 0x00);

// BlockSidAuthSetup: 2 bytes
struct BlockSidAuthSetup {
  UINT8 AllowOPALHardDriveSIDAuthentication;  // 0x00 "Allow OPAL Hard Drive SID Authentication" (checkbox)
  UINT8 Reserved01;
};
static_assert(sizeof(BlockSidAuthSetup) == 2);
static_assert(OFFSET_OF(BlockSidAuthSetup, AllowOPALHardDriveSIDAuthentication) == 0x00);

#pragma pack(pop)

// One standard default: Width bytes at Offset of the named store.
struct SetupStoreDefault {
  const CHAR8 *Store;
  UINT16 Offset;
  UINT8 Width;
  UINT32 Value;
};

inline constexpr SetupStoreDefault SetupStoreDefaults[] = {
{"KV_BootOptions", 0x00, 1, 1},
  {"KV_BootOptions", 0x02, 1, 0},
  {"KV_BootOptions", 0x04, 1, 1},
  {"KV_BootOptions", 0x05, 1, 1},
  {"SecurtiyMemFlags", 0x03, 1, 0},
  {"SecurtiyMemFlags", 0x04, 1, 0},
  {"SecurtiyMemFlags", 0x05, 1, 0},
  {"SetupMemFlags", 0x03, 1, 0},
  {"BiosRollback", 0x00, 1, 0},
  {"KV_VigilorSetup", 0x00, 1, 0},
  {"KV_VigilorSetup", 0x01, 1, 0},
  {"KV_VigilorSetup", 0x02, 1, 0},
  {"KV_VigilorSetup", 0x05, 1, 0},
  {"VigilorGbeConfig", 0x00, 1, 0},
  {"IntrusionDetectionConfiguration", 0x01, 1, 0},
  {"BiosDataLock", 0x00, 1, 0},
  {"KvNetUpdateBiosViaNetwork", 0x00, 1, 1},
  {"KvNetBiosUpdateServerBaseSourceType", 0x00, 1, 0},
  {"KvNetBiosUpdateFrequencyType", 0x00, 1, 2},
  {"KvNetBiosUpdateAutomaticSetting", 0x00, 1, 0},
  {"KvNetBiosUpdateForceCheckOnNextReboot", 0x00, 1, 0},
  {"KvNetworkTransferOptUseProxy", 0x00, 1, 0},
  {"KvNetworkTransferOptDnsOptions", 0x00, 1, 0},
  {"KvNetworkTransferOptIpConfigMethods", 0x00, 1, 0},
  {"KvNetworkTransferOptDataTransferTimeout", 0x00, 2, 30},
  {"KvNetworkTransferOptForceHttpNoCache", 0x00, 1, 0},
  {"KV_UsbTypeCController", 0x01, 1, 0},
  {"KV_SecurityOptions", 0x00, 2, 8},
  {"KV_SecurityOptions", 0x02, 1, 0},
  {"KV_SecurityOptions", 0x03, 1, 0},
  {"KV_SecurityOptions", 0x04, 1, 0},
  {"KV_SecurityOptions", 0x05, 1, 0},
  {"KV_SecurityOptions", 0x06, 1, 0},
  {"KV_SecurityOptions", 0x0A, 1, 0},
  {"KV_SecurityOptions", 0x0C, 1, 0},
  {"KV_SecurityOptions", 0x0D, 1, 0},
  {"KV_SecurityOptions", 0x0E, 1, 0},
  {"TpmOptions", 0x00, 1, 1},
  {"TpmOptions", 0x01, 1, 0},
  {"AdminAtPowerOnAuthPolicy", 0x00, 1, 0},
  {"WakeOnLanPowerOnPasswordPolicy", 0x00, 1, 1},
  {"A37B8ABB", 0x00, 1, 0},
  {"KV_DiskSeal", 0x09, 1, 0},
  {"IntelTechnologiesOptions", 0x00, 1, 0},
  {"IntelTechnologiesOptions", 0x01, 1, 0},
  {"IntelTechnologiesOptions", 0x02, 1, 0},
  {"IntelTechnologiesOptions", 0x06, 1, 0},
  {"IntelTechnologiesOptions", 0x08, 1, 0},
  {"IntelTechnologiesOptions", 0x0A, 1, 0},
  {"KV_MbrSaveRestore", 0x00, 1, 0},
  {"KV_GptSaveRestore", 0x00, 1, 0},
  {"A3521D6A", 0x00, 1, 0},
  {"FingerPrintReset", 0x00, 1, 0},
  {"BlockSidAuthSetup", 0x00, 1, 0},
};
