// The TIS register block: locality, the command and response state machine,
// burst counts, and the PM timer in virtual time.
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/TisTpm.h>
#include <Platform/Tpm/VirtualTime.h>
#include <gtest/gtest.h>

namespace {

using platform::Bytes;
using State = platform::TisTpm::State;

// Drives a software TPM register block through its byte registers the way a host would, and checks
// each state it passes through. A test builds a Bench, takes the locality with Grant(), writes
// commandReady, sends the command bytes, writes tpmGo and drains the response. The order matters,
// because the other registers do not answer before the grant and a command is not accepted before
// commandReady. The last test leaves the register block out and checks a timer port against the
// virtual clock.
struct Bench {
  Bench() {
    std::string Error;
    // The body runs once the members exist, so the TPM is powered on and the register block is
    // attached before a test touches a register.
    Tpm.PowerOn(Error);
    Tis.Attach(Hardware);
  }
  UINT8 Sts() { return Tis.ReadRegister(TIS_STS_OFFSET); }
  UINT16 Burst() {
    // The count spans two byte registers, low byte first, so 0x0123 reads as 0x23 and then 0x01.
    return static_cast<UINT16>(Tis.ReadRegister(TIS_BURST_COUNT_OFFSET) |
                               (Tis.ReadRegister(TIS_BURST_COUNT_OFFSET + 1) << 8));
  }
  void Grant() { Tis.WriteRegister(TIS_ACCESS_OFFSET, TIS_ACCESS_REQUEST_USE); }
  void Send(const Bytes &Command) {
    for (UINT8 Byte : Command) {
      Tis.WriteRegister(TIS_DATA_FIFO_OFFSET, Byte);
    }
  }
  Bytes Receive() {
    Bytes Out;
    // Call this only while the locality is active. Without it Sts() reads 0xFF, which includes the
    // data-available bit, so the loop would not end. With no response waiting the result is empty.
    while (Sts() & TIS_STS_DATA_AVAIL) {
      Out.push_back(Tis.ReadRegister(TIS_DATA_FIFO_OFFSET));
    }
    return Out;
  }
  // The declaration order is needed: the clock is built on Hardware, and Tis on Tpm and Clock, so
  // each must be constructed before its user.
  SimpleHostPlatform Hardware;
  platform::VirtualTime Clock{Hardware};
  platform::BuiltinTpm12 Tpm;
  platform::TisTpm Tis{Tpm, Clock};
};

Bytes StartupClear() {
  Bytes Type;
  platform::PutBig16(Type, TPM_ST_CLEAR);
  return platform::TpmCommand(TPM_ORD_Startup, Type);
}

TEST(TisTpm, LocalityMustBeGrantedBeforeTheOtherRegistersAnswer) {
  Bench B;
  EXPECT_EQ(B.Tis.ReadRegister(TIS_ACCESS_OFFSET), TIS_ACCESS_VALID | TIS_ACCESS_ESTABLISHMENT);
  EXPECT_EQ(B.Sts(), 0xFF);
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  // The commandReady write above came before the grant and is dropped, so the state stays Idle.
  EXPECT_EQ(B.Tis.CurrentState(), State::Idle);
  B.Grant();
  EXPECT_EQ(B.Tis.ReadRegister(TIS_ACCESS_OFFSET) & 0xA0, 0xA0);
  // The grant alone does not make the TPM ready; the commandReady bit is still clear.
  EXPECT_EQ(B.Sts(), TIS_STS_VALID);
  // Giving the locality up.
  B.Tis.WriteRegister(TIS_ACCESS_OFFSET, TIS_ACCESS_ACTIVE_LOCALITY);
  // Writing the active-locality bit gives the locality up instead of setting it.
  EXPECT_FALSE(B.Tis.LocalityActive());
}

TEST(TisTpm, CommandAndResponseCycle) {
  Bench B;
  B.Grant();
  EXPECT_EQ(B.Burst(), 0u);
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  EXPECT_EQ(B.Sts(), TIS_STS_VALID | TIS_STS_COMMAND_READY);
  EXPECT_EQ(B.Burst(), platform::TisTpm::DefaultBurstSize);
  Bytes Command = StartupClear();
  // Holding back the last byte leaves the command one short of its full length, which keeps the
  // expect bit set.
  B.Send(Bytes(Command.begin(), Command.end() - 1));
  EXPECT_EQ(B.Sts(), TIS_STS_VALID | TIS_STS_EXPECT);
  // tpmGo while the TPM still expects bytes does nothing.
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_GO);
  EXPECT_EQ(B.Tis.CommandCount, 0u);
  B.Send({Command.back()});
  EXPECT_EQ(B.Sts(), TIS_STS_VALID);
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_GO);
  EXPECT_EQ(B.Tis.CommandCount, 1u);
  EXPECT_EQ(B.Tis.Commands.back(), Command);
  EXPECT_EQ(B.Sts(), TIS_STS_VALID | TIS_STS_DATA_AVAIL);
  // The response is a bare header: 2 bytes of tag, 4 of size and 4 of return code make the 10
  // bytes still to be read.
  EXPECT_EQ(B.Burst(), 10u);
  Bytes Response = B.Receive();
  EXPECT_EQ(Response, platform::TpmResponse(TPM_SUCCESS));
  // responseRetry offers the response again; commandReady then ends it.
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_RESPONSE_RETRY);
  EXPECT_EQ(B.Receive(), Response);
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  // After a response, one commandReady leads to Idle and not to Ready; a further write would be
  // needed to send the next command.
  EXPECT_EQ(B.Tis.CurrentState(), State::Idle);
  EXPECT_EQ(B.Tis.ReadRegister(TIS_DATA_FIFO_OFFSET), 0xFF);
}

TEST(TisTpm, CommandReadyAbortsAReceptionAndBytesBeyondTheCommandAreIgnored) {
  Bench B;
  B.Grant();
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  // Three bytes are less than a header, so the reception is still open when commandReady arrives.
  B.Send({0x00, 0xC1, 0x00});
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  EXPECT_EQ(B.Tis.CurrentState(), State::Idle);
  // The write before this one ended in Idle, so a second one is needed before bytes are taken
  // again.
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  Bytes Command = StartupClear();
  B.Send(Command);
  B.Send({0x99, 0x99});
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_GO);
  ASSERT_EQ(B.Tis.Commands.size(), 1u);
  EXPECT_EQ(B.Tis.Commands[0], Command);
}

TEST(TisTpm, WideReadsOfStatusCarryTheBurstCount) {
  Bench B;
  B.Grant();
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  // This read goes through the platform's memory space, so it also tests the attachment. Status is
  // in bits 0 to 7 and the burst count in bits 8 to 23.
  UINT32 Wide = B.Hardware.MmioRead(TIS_LOCALITY0_BASE + TIS_STS_OFFSET, 4);
  EXPECT_EQ(Wide & 0xFF, static_cast<UINT32>(TIS_STS_VALID | TIS_STS_COMMAND_READY));
  EXPECT_EQ((Wide >> 8) & 0xFFFF, platform::TisTpm::DefaultBurstSize);
  // The four-byte read counts as one access, and the direct WriteRegister calls above are not
  // counted.
  EXPECT_EQ(B.Tis.RegisterAccesses, 1u);
}

TEST(TisTpm, ResponseFaultsRewriteTheAnswer) {
  Bench B;
  B.Grant();
  B.Tis.Faults.ResponseTag = 0x00C1;
  B.Tis.Faults.ExtraResponseBytes = 3;
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  B.Send(StartupClear());
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_GO);
  Bytes Response = B.Receive();
  // The 10-byte success response grows by the 3 extra bytes, and the size field at offset 2 is
  // rewritten to 13 to agree.
  ASSERT_EQ(Response.size(), 13u);
  EXPECT_EQ(platform::GetBig16(Response, 0), 0x00C1);
  EXPECT_EQ(platform::GetBig32(Response, 2), 13u);
}

TEST(TisTpm, FaultsStartAtTheChosenCommand) {
  Bench B;
  B.Grant();
  // Commands count from 0, so the first command runs without the fault and commandReady fails from
  // then on.
  B.Tis.Faults.FromCommand = 1;
  B.Tis.Faults.CommandReadyNever = true;
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  EXPECT_TRUE(B.Sts() & TIS_STS_COMMAND_READY);
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);  // stays ready
  B.Send(StartupClear());
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_GO);
  B.Receive();
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  // The first write ends the response and the second would normally make the TPM ready, which the
  // fault now prevents.
  B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
  EXPECT_FALSE(B.Sts() & TIS_STS_COMMAND_READY);
}

TEST(TisTpm, FaultsHitOnlyTheChosenNumberOfCommands) {
  Bench B;
  B.Grant();
  B.Tis.Faults.FromCommand = 1;
  B.Tis.Faults.CommandCount = 2;
  B.Tis.Faults.ResponseCode = 0x07;
  std::vector<UINT32> Codes;
  for (int Command = 0; Command < 4; Command++) {
    if (Command > 0) {
      B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);  // back to idle
    }
    B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_COMMAND_READY);
    B.Send(StartupClear());
    B.Tis.WriteRegister(TIS_STS_OFFSET, TIS_STS_GO);
    Bytes Response = B.Receive();
    ASSERT_GE(Response.size(), 10u);
    Codes.push_back(platform::GetBig32(Response, 6));
  }
  // Commands 1 and 2 get the changed code; 3 gets the TPM's own answer to a
  // second start-up (TPM_INVALID_POSTINIT).
  EXPECT_EQ(Codes, (std::vector<UINT32>{0, 0x07, 0x07, 0x26}));
}

TEST(VirtualTime, PmTimerRunsAt3579545HzOnTheTscClockAndWrapsAt24Bits) {
  SimpleHostPlatform Hardware;
  platform::VirtualTime Clock(Hardware);
  platform::AcpiPmTimer Timer(Clock);
  Timer.Attach(Hardware);
  EXPECT_EQ(Hardware.TscStep, 1000u);  // one microsecond per TSC read at 1 GHz
  UINT32 First = Hardware.IoRead(platform::AcpiPmTimer::DefaultPort, 4);
  Clock.AdvanceNanoseconds(1'000'000);
  UINT32 Second = Hardware.IoRead(platform::AcpiPmTimer::DefaultPort, 4);
  // One millisecond, plus the microsecond the first read took.
  EXPECT_NEAR(static_cast<double>(Second - First), 3583.0, 2.0);
  Clock.AdvanceNanoseconds(10'000'000'000ull);
  // Ten seconds are about 35.8 million ticks, more than twice the 16,777,216 that fit in 24 bits,
  // so the counter must have wrapped.
  EXPECT_LT(Hardware.IoRead(platform::AcpiPmTimer::DefaultPort, 4), 0x01000000u);
  EXPECT_EQ(Timer.Reads, 3u);
}

}  // namespace
