/*
 * Answers MMIO accesses to a TPM's TIS registers and passes finished commands to a backend. Attach
 * hooks Read and Write, which split each access into bytes for ReadRegister and WriteRegister.
 * Once the locality is granted, commandReady takes Machine from Idle to Ready, FIFO writes to
 * Reception, the go bit to Execution, and a due response to Completion. Delays run on the shared
 * virtual clock and are evaluated when a register is touched, not by a timer. Faults can delay,
 * suppress or alter these steps for a chosen range of commands.
 */
#include "TisTpm.h"

#include <Platform/Common/Trace.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <limits>

namespace platform {

namespace {

// As a response time this leaves the command executing until commandReady aborts it or the
// locality is given up.
constexpr UINT64 Never = std::numeric_limits<UINT64>::max();
constexpr UINTN FifoFirst = TIS_DATA_FIFO_OFFSET;
constexpr UINTN FifoLast = TIS_DATA_FIFO_OFFSET + 3;  // the FIFO answers at all four bytes
// Each offset gets its own hook, so an access may also start inside a register, as a burst count
// read at TIS_STS_OFFSET + 1 does.
constexpr UINTN Registers[] = {TIS_ACCESS_OFFSET,     TIS_STS_OFFSET,      TIS_STS_OFFSET + 1,
                               TIS_STS_OFFSET + 2,    TIS_STS_OFFSET + 3,  TIS_DATA_FIFO_OFFSET,
                               TIS_DATA_FIFO_OFFSET + 1, TIS_DATA_FIFO_OFFSET + 2, TIS_DATA_FIFO_OFFSET + 3};

// Overwrites four bytes in place, highest first; a size of 10 becomes 00 00 00 0A.
void PutBig32At(Bytes &Out, size_t Offset, UINT32 Value) {
  for (size_t Index = 0; Index < 4; Index++) {
    Out[Offset + Index] = static_cast<UINT8>(Value >> (24 - 8 * Index));
  }
}

}  // namespace

TisTpm::TisTpm(TpmBackend &Backend, VirtualTime &TimeBase) : Tpm(Backend), Clock(TimeBase) {}

// The hooks capture this object's address, so it must stay in place for as long as Hardware can
// call them.
void TisTpm::Attach(SimpleHostPlatform &Hardware, UINTN Base) {
  for (UINTN Offset : Registers) {
    Hardware.HookMmio(
        Base + Offset, [this, Offset](UINTN Width) { return Read(Offset, Width); },
        [this, Offset](UINTN Width, UINT32 Value) { Write(Offset, Width, Value); });
  }
}

// A wide FIFO read stays at one offset and takes successive response bytes, the first into the low
// byte. Elsewhere the offset advances: a 4-byte status read has the status in bits 0 to 7 and the
// burst count in bits 8 to 23.
UINT32 TisTpm::Read(UINTN Offset, UINTN Width) {
  RegisterAccesses++;
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Width && Index < 4; Index++) {
    UINTN ByteOffset = (Offset >= FifoFirst && Offset <= FifoLast) ? Offset : Offset + Index;
    Value |= static_cast<UINT32>(ReadRegister(ByteOffset)) << (8 * Index);
  }
  return Value;
}

void TisTpm::Write(UINTN Offset, UINTN Width, UINT32 Value) {
  // Counts accesses of whatever width, while WritesAt counts the single bytes.
  RegisterAccesses++;
  for (UINTN Index = 0; Index < Width && Index < 4; Index++) {
    UINTN ByteOffset = (Offset >= FifoFirst && Offset <= FifoLast) ? Offset : Offset + Index;
    WriteRegister(ByteOffset, static_cast<UINT8>(Value >> (8 * Index)));
  }
}

std::optional<UINT32> TisTpm::CommandOrdinal() const {
  if (Command.size() < sizeof(TPM_RQU_COMMAND_HDR)) {
    return std::nullopt;
  }
  return GetBig32(Command, OFFSET_OF(TPM_RQU_COMMAND_HDR, ordinal));
}

// Settled when commandReady starts a command, so it also serves the phases in which the ordinal is
// not yet known.
bool TisTpm::FaultHere() const { return CommandFaulted; }

// With OnlyOrdinal set, nothing matches until the whole request header has arrived. Execute leaves
// Command in place, so the test still works while the response is being read.
bool TisTpm::FaultHereForOrdinal() const {
  if (!CommandFaulted) {
    return false;
  }
  if (!Faults.OnlyOrdinal) {
    return true;
  }
  std::optional<UINT32> Ordinal = CommandOrdinal();
  return Ordinal && *Ordinal == *Faults.OnlyOrdinal;
}

// With a delay of 0 the locality is granted within the requesting write, which calls this right
// after noting the request.
void TisTpm::UpdateLocality() {
  if (Requested && !Active && Clock.NowMicroseconds() >= RequestedAt + Faults.LocalityGrantDelayUs) {
    Active = true;
    Requested = false;
  }
}

void TisTpm::UpdateExecution() {
  if (Machine == State::Execution && ResponseAt != Never && Clock.NowMicroseconds() >= ResponseAt) {
    Machine = State::Completion;
  }
}

// The Ready state alone is not enough: until ReadyAt the status bit stays off and FIFO writes are
// ignored.
bool TisTpm::ReadyNow() const {
  if (Machine != State::Ready) {
    return false;
  }
  if (FaultHere() && Faults.CommandReadyNever) {
    return false;
  }
  return Clock.NowMicroseconds() >= ReadyAt;
}

// For a 12-byte TPM_Startup this holds for the first 6 bytes, until paramSize is complete, and
// then until all 12 are in.
bool TisTpm::Expecting() const {
  if (Machine != State::Reception) {
    return false;
  }
  if (FaultHereForOrdinal() && Faults.ExpectNeverClears) {
    return true;
  }
  constexpr size_t SizeEnd = OFFSET_OF(TPM_RQU_COMMAND_HDR, paramSize) + 4;
  if (Command.size() < SizeEnd) {
    return true;
  }
  // Capped because WriteRegister stores no more than MaxCommandSize bytes; a larger stated size
  // would otherwise keep Expect set forever.
  size_t Wanted = std::min<size_t>(GetBig32(Command, OFFSET_OF(TPM_RQU_COMMAND_HDR, paramSize)), MaxCommandSize);
  return Command.size() < Wanted;
}

UINT16 TisTpm::BurstCount() {
  UpdateExecution();
  UINT16 Size = Faults.BurstSize != 0 ? Faults.BurstSize : DefaultBurstSize;
  if (ReadyNow() || Machine == State::Reception) {
    if (FaultHere() && Faults.NoBurstWhileSending) {
      return 0;
    }
    return Size;
  }
  if (Machine == State::Completion) {
    if (FaultHereForOrdinal() && Faults.NoBurstWhileReceiving) {
      return 0;
    }
    // Never promises more than is unread: with 10 bytes left and a larger burst size it gives 10,
    // and 0 after the last byte.
    return static_cast<UINT16>(std::min<size_t>(Size, Response.size() - ReadPosition));
  }
  return 0;
}

UINT8 TisTpm::Status() {
  UpdateExecution();
  UINT8 Value = TIS_STS_VALID;
  if (ReadyNow()) {
    Value |= TIS_STS_COMMAND_READY;
  }
  if (Expecting()) {
    Value |= TIS_STS_EXPECT;
  }
  // The bit drops with the last byte, yet Machine stays in Completion so that a response retry can
  // still rewind.
  if (Machine == State::Completion && ReadPosition < Response.size()) {
    Value |= TIS_STS_DATA_AVAIL;
  }
  return Value;
}

UINT8 TisTpm::ReadRegister(UINTN Offset) {
  ReadsAt[Offset]++;
  if (Faults.NoTpm) {
    return 0xFF;
  }
  UpdateLocality();
  // The access register answers without an active locality, since software needs it to ask for
  // one. The others then read as 0xFF, like an absent TPM.
  if (Offset == TIS_ACCESS_OFFSET) {
    UINT8 Value = TIS_ACCESS_VALID | TIS_ACCESS_ESTABLISHMENT;
    if (Active) {
      Value |= TIS_ACCESS_ACTIVE_LOCALITY;
    } else if (Requested) {
      Value |= TIS_ACCESS_PENDING_REQUEST;
    }
    return Value;
  }
  if (!Active) {
    return 0xFF;
  }
  switch (Offset) {
    case TIS_STS_OFFSET:
      return Status();
    case TIS_STS_OFFSET + 1:
      return static_cast<UINT8>(BurstCount());
    case TIS_STS_OFFSET + 2:
      return static_cast<UINT8>(BurstCount() >> 8);
    case TIS_STS_OFFSET + 3:
      return 0;
    default:
      break;
  }
  if (Offset >= FifoFirst && Offset <= FifoLast) {
    UpdateExecution();
    if (Machine == State::Completion && ReadPosition < Response.size()) {
      // Reading consumes the byte, so software must not read the FIFO beyond what it wants.
      return Response[ReadPosition++];
    }
  }
  return 0xFF;
}

void TisTpm::WriteRegister(UINTN Offset, UINT8 Value) {
  WritesAt[Offset]++;
  LastWritten[Offset] = Value;
  if (Faults.NoTpm) {
    return;
  }
  UpdateLocality();
  if (Offset == TIS_ACCESS_OFFSET) {
    if ((Value & TIS_ACCESS_ACTIVE_LOCALITY) != 0 && Active) {
      // Writing activeLocality gives the locality up.
      Active = false;
      Machine = State::Idle;
      Command.clear();
      Response.clear();
    } else if ((Value & TIS_ACCESS_REQUEST_USE) != 0 && !Active && !Faults.LocalityNeverGranted) {
      Requested = true;
      RequestedAt = Clock.NowMicroseconds();
      UpdateLocality();
    }
    return;
  }
  if (!Active) {
    return;
  }
  if (Offset == TIS_STS_OFFSET) {
    UpdateExecution();
    if ((Value & TIS_STS_COMMAND_READY) != 0) {
      if (Machine == State::Idle) {
        // Commands count from 0: FromCommand 2 with CommandCount 3 faults commands 2, 3 and 4, and
        // CommandCount 0 faults all from 2 on. The first comparison keeps the subtraction from
        // going below zero.
        CommandFaulted = StartedCommands >= Faults.FromCommand &&
                         (Faults.CommandCount == 0 || StartedCommands - Faults.FromCommand < Faults.CommandCount);
        StartedCommands++;
        Machine = State::Ready;
        ReadyAt = Clock.NowMicroseconds() + (CommandFaulted ? Faults.CommandReadyDelayUs : 0);
        Command.clear();
        Response.clear();
        ReadPosition = 0;
      } else if (Machine != State::Ready) {
        // Aborts reception, execution or an unread response.
        Machine = State::Idle;
        Command.clear();
        Response.clear();
        ReadPosition = 0;
      }
    }
    // Ignored while bytes are still expected, so the backend is not handed a command cut short.
    if ((Value & TIS_STS_GO) != 0 && Machine == State::Reception && !Expecting()) {
      Execute();
    }
    if ((Value & TIS_STS_RESPONSE_RETRY) != 0 && Machine == State::Completion) {
      ReadPosition = 0;
    }
    return;
  }
  if (Offset >= FifoFirst && Offset <= FifoLast) {
    if ((ReadyNow() || Machine == State::Reception) && Command.size() < MaxCommandSize) {
      // The state changes first because Expecting is false outside Reception. Bytes beyond
      // paramSize are then dropped.
      Machine = State::Reception;
      if (Expecting() || Command.empty()) {
        Command.push_back(Value);
      }
    }
  }
}

namespace {

// The 32-bit big-endian field at Offset, or nothing when the bytes end first.
std::string HeaderField(const Bytes &Message, size_t Offset) {
  // Used with offset 6 for both directions: the ordinal and the return code each follow a 2-byte
  // tag and a 4-byte size.
  if (Message.size() < Offset + 4) {
    return "none";
  }
  UINT32 Value = (static_cast<UINT32>(Message[Offset]) << 24) | (static_cast<UINT32>(Message[Offset + 1]) << 16) |
                 (static_cast<UINT32>(Message[Offset + 2]) << 8) | Message[Offset + 3];
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%08X", Value);
  return Text;
}

}  // namespace

// The backend runs to its end within this call; only the virtual clock makes the response appear
// later.
void TisTpm::Execute() {
  CommandCount++;
  Commands.push_back(Command);
  if (Tracing()) {
    // The ordinal follows the tag and paramSize of the request header.
    TraceLine("tpm command ordinal " + HeaderField(Command, 6) + " bytes " + std::to_string(Command.size()));
  }
  std::string Error;
  std::optional<Bytes> Answer = Tpm.Execute(Command, Error);
  Machine = State::Execution;
  ReadPosition = 0;
  // To software a failing backend looks like a TPM that never finishes; the reason is kept in
  // BackendError.
  if (!Answer) {
    BackendError = Error;
    if (Tracing()) {
      TraceLine("tpm response none: " + Error);
    }
    Response.clear();
    ResponseAt = Never;
    return;
  }
  Bytes Out = *Answer;
  bool Faulted = FaultHereForOrdinal();
  // The alterations apply in order, so a later one wins. Extra bytes come last and rewrite
  // paramSize, also over ResponseParamSize: 30 bytes with 4 extra become 34 and say so.
  if (Faulted && Out.size() >= sizeof(TPM_RSP_COMMAND_HDR)) {
    if (Faults.TruncateToHeader) {
      Out.resize(sizeof(TPM_RSP_COMMAND_HDR));
      PutBig32At(Out, OFFSET_OF(TPM_RSP_COMMAND_HDR, paramSize), static_cast<UINT32>(Out.size()));
    }
    if (Faults.ResponseTag) {
      Out[0] = static_cast<UINT8>(*Faults.ResponseTag >> 8);
      Out[1] = static_cast<UINT8>(*Faults.ResponseTag);
    }
    if (Faults.ResponseCode) {
      PutBig32At(Out, OFFSET_OF(TPM_RSP_COMMAND_HDR, returnCode), *Faults.ResponseCode);
    }
    if (Faults.ResponseParamSize) {
      PutBig32At(Out, OFFSET_OF(TPM_RSP_COMMAND_HDR, paramSize), *Faults.ResponseParamSize);
    }
    if (Faults.ExtraResponseBytes != 0) {
      Out.insert(Out.end(), Faults.ExtraResponseBytes, 0);
      PutBig32At(Out, OFFSET_OF(TPM_RSP_COMMAND_HDR, paramSize), static_cast<UINT32>(Out.size()));
    }
  }
  // Records the response as software will see it, after the alterations.
  Responses.push_back(Out);
  if (Tracing()) {
    TraceLine("tpm response returncode " + HeaderField(Out, 6) + " bytes " + std::to_string(Out.size()));
  }
  Response = std::move(Out);
  if (Faulted && Faults.ResponseNeverComes) {
    ResponseAt = Never;
  } else {
    ResponseAt = Clock.NowMicroseconds() + (Faulted ? Faults.ResponseDelayUs : 0);
  }
  // Without a delay the response is available at once.
  UpdateExecution();
}

}  // namespace platform
