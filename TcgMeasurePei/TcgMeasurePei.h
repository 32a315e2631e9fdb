// Internal interfaces of the TPM start-up and measurement module: the PEI
// support routines, the TIS transport, the TPM commands, the time base and
// the measurement steps.
#pragma once

#include <BaseLib/BaseLib.h>
#include <IndustryStandard/TcgPcrEvent.h>
#include <IndustryStandard/Tis.h>
#include <IndustryStandard/Tpm12.h>
#include <Pi/PiHob.h>
#include <Pi/PiPeiCis.h>
#include <Ppi/FirmwareMeasureInfo.h>

// ---- PEI support -------------------------------------------------------------

// The PEI services table, fetched anew on every call from below the IDT.
const EFI_PEI_SERVICES **CurrentPeiServices();

// The first GUID extension HOB named Guid, or NULL.
EFI_HOB_GUID_TYPE *FindGuidHob(const EFI_GUID *Guid);

// Creates a GUID extension HOB with DataLength bytes of data and returns its
// data area, or NULL when the HOB cannot be created.
void *AddGuidHob(const EFI_GUID *Guid, UINTN DataLength);

// Pool memory from the PEI services; NULL when it cannot be allocated.
void *AllocatePeiPool(UINTN Size);

// Records the TPM failure: the TPM error HOB and an interface-error status code.
void ReportTpmError();

// TRUE once the TPM error HOB exists.
BOOLEAN TpmErrorRecorded();

// ---- the time base --------------------------------------------------------------

constexpr UINT16 ACPI_PM_TIMER_PORT = 0x1808;
constexpr UINT32 ACPI_PM_TIMER_TICKS_PER_MS = 3579;  // 3.579545 MHz

void DelayMicroseconds(UINT32 Microseconds);
UINT64 TscTicksPerSecond();

// ---- TIS transport ------------------------------------------------------------

constexpr UINTN TIS_ACCESS = TIS_LOCALITY0_BASE + TIS_ACCESS_OFFSET;
constexpr UINTN TIS_STS = TIS_LOCALITY0_BASE + TIS_STS_OFFSET;
constexpr UINTN TIS_BURST_COUNT = TIS_LOCALITY0_BASE + TIS_BURST_COUNT_OFFSET;
constexpr UINTN TIS_DATA_FIFO = TIS_LOCALITY0_BASE + TIS_DATA_FIFO_OFFSET;

constexpr UINT32 TIS_POLL_INTERVAL_US = 30;
constexpr UINT32 TIS_TIMEOUT_A_US = 750000;   // locality request
constexpr UINT32 TIS_TIMEOUT_B_US = 2000000;  // command ready, response ready
constexpr UINT32 TIS_TIMEOUT_C_US = 750000;   // Expect cleared
constexpr UINT32 TIS_TIMEOUT_D_US = 750000;   // burst count

[[nodiscard]] EFI_STATUS WaitTisBits(UINTN Register, UINT8 BitsSet, UINT8 BitsClear, UINT32 TimeoutMicroseconds);
[[nodiscard]] EFI_STATUS ReadTisBurstCount(UINT16 *Count);
[[nodiscard]] EFI_STATUS TpmRequestLocality0();
[[nodiscard]] EFI_STATUS TisSubmitCommand(const UINT8 *Command, UINT32 CommandLength, UINT8 *Response,
                                          UINT32 *ResponseLength);

// ---- TPM commands ---------------------------------------------------------------

[[nodiscard]] EFI_STATUS TpmStartupCommand(EFI_BOOT_MODE BootMode);
[[nodiscard]] EFI_STATUS TpmSelfTestCommand();
[[nodiscard]] EFI_STATUS TpmReadPermanentFlags(BOOLEAN *Deactivated, BOOLEAN *LifetimeLock, BOOLEAN *CmdEnable);
[[nodiscard]] EFI_STATUS TpmExtendCommand(const UINT8 *Digest, UINT32 PcrIndex);
[[nodiscard]] EFI_STATUS TpmPhysicalPresenceCommand(UINT16 Value);

// Value of the physical-presence command that sets the lifetime lock, command
// enable and hardware disable at once.
constexpr UINT16 PHYSICAL_PRESENCE_POLICY = TPM_PHYSICAL_PRESENCE_LIFETIME_LOCK |
                                            TPM_PHYSICAL_PRESENCE_CMD_ENABLE | TPM_PHYSICAL_PRESENCE_HW_DISABLE;
static_assert(PHYSICAL_PRESENCE_POLICY == 0x02A0);

// ---- entry and notifications --------------------------------------------------------

extern "C" EFI_STATUS EFIAPI TcgMeasurePeiEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                                const EFI_PEI_SERVICES **PeiServices);
EFI_STATUS EFIAPI LockPhysicalPresenceNotify(const EFI_PEI_SERVICES **PeiServices,
                                             EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, void *Ppi);
EFI_STATUS EFIAPI EndOfPeiMeasureNotify(const EFI_PEI_SERVICES **PeiServices,
                                        EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, void *Ppi);

// ---- measurement ---------------------------------------------------------------------

[[nodiscard]] EFI_STATUS MeasureVersionRecord(const UINT8 *Record);
[[nodiscard]] EFI_STATUS MeasureRegionBlob(const MEASUREMENT_REGION *Region, const EFI_GUID *HobGuid,
                                           const UINT8 *Record);
[[nodiscard]] EFI_STATUS HashExtendLogEvent(const void *HashData, UINTN HashDataLength,
                                            TCG_PCR_EVENT_HDR *EventHeader, const UINT8 *EventData);
[[nodiscard]] EFI_STATUS Sha1Digest(const void *Data, UINTN Length, UINT8 *Digest);
