// The TIS register block of locality 0 (TPM_ACCESS, TPM_STS with its burst
// count, TPM_DATA_FIFO) in front of a TPM 1.2 backend, with the interface's
// state machine and injectable faults.
//
// States: Idle, Ready (commandReady set), Reception (command bytes coming in,
// Expect set until paramSize bytes are in), Execution (after tpmGo) and
// Completion (dataAvail set while response bytes remain). commandReady moves
// Idle to Ready and aborts any other state back to Idle. A locality that is
// not active reads all ones, as on hardware.
//
// Time comes from a VirtualTime, so delays and timeouts cost no real time.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Hw/Host/HostPlatform.h>
#include <IndustryStandard/Tis.h>

#include <map>
#include <optional>
#include <string>

#include "TpmBackend.h"
#include "VirtualTime.h"

namespace platform {

struct TisFaults {
  bool NoTpm = false;                  // every register reads 0xFF
  bool LocalityNeverGranted = false;   // requestUse is ignored
  UINT64 LocalityGrantDelayUs = 0;
  UINT64 CommandReadyDelayUs = 0;      // slow readiness
  bool CommandReadyNever = false;
  UINT16 BurstSize = 0;                // 0: the default (32); 1: bursts of one byte
  bool NoBurstWhileSending = false;    // burst count stays 0 while the TPM takes bytes
  bool NoBurstWhileReceiving = false;  // burst count stays 0 while the response is there
  bool ExpectNeverClears = false;      // the TPM keeps asking for more bytes
  bool ResponseNeverComes = false;     // tpmGo, then nothing
  UINT64 ResponseDelayUs = 0;
  std::optional<UINT16> ResponseTag;   // replaces the response's tag
  UINT32 ExtraResponseBytes = 0;       // oversized response: paramSize grows by this
  std::optional<UINT32> ResponseCode;  // replaces the response's returnCode
  bool TruncateToHeader = false;       // the response is cut to its 10-byte header
  std::optional<UINT32> ResponseParamSize;  // replaces the response's paramSize (bytes unchanged)

  // Which commands the command faults hit: the first one counted from 0 (by
  // commandReady requests out of Idle), how many from there (0: all later
  // ones), and if set only those of an ordinal. The locality faults and
  // NoTpm always apply.
  UINT32 FromCommand = 0;
  UINT32 CommandCount = 0;
  std::optional<UINT32> OnlyOrdinal;
};

class TisTpm {
 public:
  static constexpr UINT16 DefaultBurstSize = 32;
  static constexpr size_t MaxCommandSize = 4096;

  TisTpm(TpmBackend &Backend, VirtualTime &Clock);

  // Hooks the registers of locality 0 on Hardware; the TisTpm must outlive
  // Hardware's use of them.
  void Attach(SimpleHostPlatform &Hardware, UINTN Base = TIS_LOCALITY0_BASE);

  UINT8 ReadRegister(UINTN Offset);
  void WriteRegister(UINTN Offset, UINT8 Value);

  TisFaults Faults;

  // Counters: commands handed to the backend, and register accesses (each
  // read or write of a TIS register, whatever its width).
  UINT64 CommandCount = 0;
  UINT64 RegisterAccesses = 0;
  // Byte reads per register offset (burst count low byte at 0x19, ...).
  std::map<UINTN, UINT64> ReadsAt;
  // Byte writes per register offset, with the last value written.
  std::map<UINTN, UINT64> WritesAt;
  std::map<UINTN, UINT8> LastWritten;
  // The commands and responses exchanged, in order, as the backend saw them.
  BoundedLog<Bytes> Commands;
  BoundedLog<Bytes> Responses;
  // Set when the backend could not be reached; the command then never
  // completes, as with a TPM that stopped answering.
  std::string BackendError;

  enum class State { Idle, Ready, Reception, Execution, Completion };
  State CurrentState() const { return Machine; }
  bool LocalityActive() const { return Active; }

 private:
  TpmBackend &Tpm;
  VirtualTime &Clock;
  State Machine = State::Idle;
  bool Active = false;
  bool Requested = false;
  UINT64 RequestedAt = 0;
  UINT64 ReadyAt = 0;
  UINT64 ResponseAt = 0;
  UINT32 StartedCommands = 0;  // commandReady requests out of Idle
  bool CommandFaulted = false; // faults apply to the command in progress
  Bytes Command;
  Bytes Response;
  size_t ReadPosition = 0;
  std::optional<UINT32> CommandOrdinal() const;
  bool FaultHere() const;
  bool FaultHereForOrdinal() const;
  void UpdateLocality();
  void UpdateExecution();
  bool ReadyNow() const;
  bool Expecting() const;
  UINT16 BurstCount();
  UINT8 Status();
  void Execute();
  UINT32 Read(UINTN Offset, UINTN Width);
  void Write(UINTN Offset, UINTN Width, UINT32 Value);
};

}  // namespace platform
