// The TIS transport and the five commands: byte layouts, polling, timeouts
// and response checks, with the TPM's faults injected at the registers.
#include "TcgBoot.h"

namespace tcgtest {
namespace {

using platform::TisFaults;

// A bare 10-byte request with no parameters. TPM_ContinueSelfTest is answered by a header alone,
// so it fits easily in the limit of 20 used with it.
Bytes SelfTestCommand() { return platform::TpmCommand(TPM_ORD_ContinueSelfTest); }

// The parameters are the big-endian PCR index and a 20-byte digest filled with 0x5A, so the
// request is 10 + 4 + 20 = 34 bytes. A successful answer is the 10-byte header and the new 20-byte
// PCR value, which is why callers pass a limit of 30.
Bytes ExtendCommand(UINT32 Pcr) {
  Bytes Parameters;
  platform::PutBig32(Parameters, Pcr);
  Parameters.insert(Parameters.end(), 20, 0x5A);
  return platform::TpmCommand(TPM_ORD_Extend, Parameters);
}

// A booted TPM with locality 0 granted, ready for commands.
struct StartedTpm : TcgBoot {
  // TPM_Startup goes in through the platform's DirectCommand, not through TpmStartupCommand, so
  // these tests do not depend on the module's own start-up logic. Without a start-up the TPM would
  // answer later commands with TPM_INVALID_POSTINIT.
  StartedTpm() {
    EXPECT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
    std::string Error;
    Bytes Type;
    platform::PutBig16(Type, TPM_ST_CLEAR);
    EXPECT_EQ(platform::ResponseCode(*Platform->DirectCommand(platform::TpmCommand(TPM_ORD_Startup, Type), Error)),
              TPM_SUCCESS);
  }
  // Limit is both the buffer's real size and the capacity announced to TisSubmitCommand. On
  // success Response is cut to the length reported back; on failure it becomes empty, so filler
  // bytes are never taken for an answer.
  EFI_STATUS Submit(const Bytes &Command, UINT32 Limit, Bytes *Response = nullptr) {
    Bytes Buffer(Limit, 0xEE);
    // In: the buffer's capacity. Out: the number of response bytes.
    UINT32 Length = Limit;
    EFI_STATUS Status = TisSubmitCommand(Command.data(), static_cast<UINT32>(Command.size()), Buffer.data(), &Length);
    if (Response != nullptr) {
      Buffer.resize(Status == EFI_SUCCESS ? Length : 0);
      *Response = Buffer;
    }
    return Status;
  }
};

// One row of the transport table: a fault to inject and what the exchange must then return, how
// long it must take and how it must leave the status register.
struct TransportCase {
  const char *Name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*Arrange)(TisFaults &);
  bool Extend;  // TPM_Extend (limit 30) instead of TPM_ContinueSelfTest (limit 20)
  EFI_STATUS Expected;
  UINT64 MinimumMicroseconds;  // virtual time the failure takes at least
  bool EndsWithCommandReady;   // commandReady written after the exchange
};

// The delays sit on either side of the limits. Timeout B is 2,000,000 us: a delay of 1,900,000
// succeeds and one of 2,500,000 fails. Waits for a burst count or for Expect end after 750,000 us.
// If Expect stays set after the last byte, the TPM still wants data, and the result is
// EFI_BUFFER_TOO_SMALL instead of a timeout. The same status reports an answer over its limit,
// such as 30 + 1 = 31 bytes against 30.
const TransportCase TransportCases[] = {
    {"a plain exchange", [](TisFaults &) {}, false, EFI_SUCCESS, 0, true},
    {"slow readiness inside timeout B", [](TisFaults &F) { F.CommandReadyDelayUs = 1900000; }, false, EFI_SUCCESS,
     1900000, true},
    {"never ready: timeout B, status register left alone", [](TisFaults &F) { F.CommandReadyNever = true; }, false,
     EFI_TIMEOUT, 2000000, false},
    {"ready too late", [](TisFaults &F) { F.CommandReadyDelayUs = 2500000; }, false, EFI_TIMEOUT, 2000000, false},
    {"no burst count while sending", [](TisFaults &F) { F.NoBurstWhileSending = true; }, false, EFI_TIMEOUT, 750000,
     true},
    {"Expect never clears", [](TisFaults &F) { F.ExpectNeverClears = true; }, false, EFI_BUFFER_TOO_SMALL, 750000,
     true},
    {"a response that never comes", [](TisFaults &F) { F.ResponseNeverComes = true; }, false, EFI_TIMEOUT, 2000000,
     true},
    {"a slow response inside timeout B", [](TisFaults &F) { F.ResponseDelayUs = 1900000; }, false, EFI_SUCCESS,
     1900000, true},
    {"no burst count while receiving", [](TisFaults &F) { F.NoBurstWhileReceiving = true; }, false, EFI_TIMEOUT,
     750000, true},
    {"bad response tag", [](TisFaults &F) { F.ResponseTag = 0x00C5; }, false, EFI_DEVICE_ERROR, 0, true},
    {"response shorter than its header", [](TisFaults &F) { F.ResponseParamSize = 6; }, false, EFI_DEVICE_ERROR, 0,
     true},
    {"extend answer of exactly 30 bytes fits its limit", [](TisFaults &) {}, true, EFI_SUCCESS, 0, true},
    {"extend answer of 31 bytes is too long", [](TisFaults &F) { F.ExtraResponseBytes = 1; }, true,
     EFI_BUFFER_TOO_SMALL, 0, true},
    {"bursts of one byte", [](TisFaults &F) { F.BurstSize = 1; }, true, EFI_SUCCESS, 0, true},
};

class Transport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(Transport, SubmitCommand) {
  const TransportCase &Case = GetParam();
  StartedTpm Tpm;
  // Faults are set only after the start-up in the constructor, so they touch this exchange and
  // nothing before it.
  Case.Arrange(Tpm.Faults());
  UINT64 Start = Tpm.VirtualMicroseconds();
  // Counters run from power-on, so the exchange is judged by the difference.
  UINT64 StsWritesBefore = Tpm.Tis().WritesAt[TIS_STS_OFFSET];
  Bytes Response;
  EFI_STATUS Status =
      Case.Extend ? Tpm.Submit(ExtendCommand(0), 30, &Response) : Tpm.Submit(SelfTestCommand(), 20, &Response);
  EXPECT_EQ(StatusName(Status), StatusName(Case.Expected));
  UINT64 Elapsed = Tpm.VirtualMicroseconds() - Start;
  // For a 750,000 us timeout the accepted range is 750,000 up to but not including 750,000 +
  // 75,000 + 100,000 = 925,000 us. Rows with a minimum of 0 must finish in under 100,000 us.
  EXPECT_GE(Elapsed, Case.MinimumMicroseconds);
  // Every wait ends soon after its timeout: the poll count is nominal, so
  // the time the polls themselves take adds a few per cent.
  EXPECT_LT(Elapsed, Case.MinimumMicroseconds + Case.MinimumMicroseconds / 10 + 100000);
  UINT64 StsWrites = Tpm.Tis().WritesAt[TIS_STS_OFFSET] - StsWritesBefore;
  // The last value alone proves nothing, because asking for readiness at the start also writes
  // commandReady. A second write is needed to show that the exchange was closed with it.
  EXPECT_EQ(Tpm.Tis().LastWritten[TIS_STS_OFFSET] == TIS_STS_COMMAND_READY && StsWrites >= 2,
            Case.EndsWithCommandReady);
  if (Status == EFI_SUCCESS) {
    // Checked first because back() on an empty vector is undefined.
    ASSERT_FALSE(Tpm.Tis().Responses.empty());
    EXPECT_EQ(Response, Tpm.Tis().Responses.back());
  }
}

// Test names may not hold spaces or punctuation, so each such character becomes an underscore:
// "bad response tag" turns into bad_response_tag. Two rows must not become equal this way, as
// names within a suite have to be unique.
INSTANTIATE_TEST_SUITE_P(Rows, Transport, ::testing::ValuesIn(TransportCases),
                         [](const ::testing::TestParamInfo<TransportCase> &Info) {
                           std::string Name;
                           for (const char *Text = Info.param.Name; *Text != '\0'; Text++) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             Name += std::isalnum(static_cast<unsigned char>(*Text)) ? *Text : '_';
                           }
                           return Name;
                         });

TEST(TransportDetail, BurstsOfOneByteReadTheBurstCountOncePerByte) {
  StartedTpm Tpm;
  Tpm.Faults().BurstSize = 1;
  platform::TisTpm &Tis = Tpm.Tis();
  UINT64 Before = Tis.ReadsAt[TIS_BURST_COUNT_OFFSET];
  Bytes Command = ExtendCommand(3);
  Bytes Response;
  ASSERT_EQ(Tpm.Submit(Command, 30, &Response), EFI_SUCCESS);
  EXPECT_EQ(Response.size(), 30u);
  // 34 bytes sent and 30 received make exactly 64 reads; polling again for a burst already known
  // would raise the count.
  EXPECT_EQ(Tis.ReadsAt[TIS_BURST_COUNT_OFFSET] - Before, Command.size() + Response.size());
}

TEST(TransportDetail, ErrorResponseOfTenBytesCompletesWithItsLength) {
  TcgBoot Boot;  // TPM powered on but not started: it answers TPM_INVALID_POSTINIT
  ASSERT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
  Bytes Buffer(20);
  UINT32 Length = 20;
  Bytes Command = SelfTestCommand();
  // EFI_SUCCESS speaks for the transport only. The TPM's refusal is inside the response, and
  // callers have to look at its return code themselves.
  ASSERT_EQ(TisSubmitCommand(Command.data(), static_cast<UINT32>(Command.size()), Buffer.data(), &Length),
            EFI_SUCCESS);
  EXPECT_EQ(Length, 10u);
  Buffer.resize(Length);
  EXPECT_EQ(platform::ResponseCode(Buffer), TPM_INVALID_POSTINIT);
}

// Each block boots its own TPM, so faults and register counters do not carry over. With no TPM the
// ACCESS register is never written; a grant after 700,000 us still falls inside the 750,000 us
// timeout.
TEST(TransportDetail, LocalityRequest) {
  {
    TcgBoot Boot;
    Boot.Faults().NoTpm = true;
    EXPECT_EQ(TpmRequestLocality0(), EFI_NOT_FOUND);
    EXPECT_EQ(Boot.Tis().WritesAt[TIS_ACCESS_OFFSET], 0u);
  }
  {
    TcgBoot Boot;
    Boot.Faults().LocalityNeverGranted = true;
    UINT64 Start = Boot.VirtualMicroseconds();
    EXPECT_EQ(TpmRequestLocality0(), EFI_TIMEOUT);
    EXPECT_GE(Boot.VirtualMicroseconds() - Start, 750000u);
    EXPECT_EQ(Boot.Tis().LastWritten[TIS_ACCESS_OFFSET], TIS_ACCESS_REQUEST_USE);
  }
  {
    TcgBoot Boot;
    Boot.Faults().LocalityGrantDelayUs = 700000;
    EXPECT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
    EXPECT_TRUE(Boot.Tis().LocalityActive());
  }
}

TEST(TransportDetail, PollingHelpers) {
  TcgBoot Boot;
  EXPECT_EQ(ReadTisBurstCount(nullptr), EFI_INVALID_PARAMETER);
  // A timeout of 0 gives up without reading.
  UINT64 Reads = Boot.Tis().ReadsAt[TIS_ACCESS_OFFSET];
  // The arguments are the register, the bits that must be set, the bits that must be clear and the
  // timeout in microseconds.
  EXPECT_EQ(WaitTisBits(TIS_ACCESS, 0, 0, 0), EFI_TIMEOUT);
  EXPECT_EQ(Boot.Tis().ReadsAt[TIS_ACCESS_OFFSET], Reads);
  // Set and clear masks both count: ACCESS of a granted locality reads 0xA1.
  ASSERT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
  // 0xA1 has both bits of 0xA0 set and bit 0x02 clear, so the wait succeeds.
  EXPECT_EQ(WaitTisBits(TIS_ACCESS, 0xA0, 0x02, 30), EFI_SUCCESS);
  // Bit 0x01 is set in 0xA1 but required to be clear, so the wait runs out although the set mask
  // matches.
  EXPECT_EQ(WaitTisBits(TIS_ACCESS, 0xA0, 0x01, 300), EFI_TIMEOUT);
}

// The five commands as they travel, byte for byte.
struct LayoutCase {
  const char *Name;
  // The returned status is ignored by the test: a command the TPM refuses has still travelled in
  // its layout.
  EFI_STATUS (*Send)();
  Bytes Wire;
};

// Every byte differs, so a swapped, dropped or repeated byte shows up in the comparison.
const UINT8 SampleDigest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Each request starts with the tag 0x00C1, a 4-byte total size and a 4-byte ordinal, all
// big-endian. TPM_GetCapability adds three 4-byte fields, 10 + 12 = 22 bytes. An S3 resume selects
// ST_STATE, 0x0002.
const LayoutCase LayoutCases[] = {
    {"TPM_Startup(ST_STATE)", [] { return TpmStartupCommand(BOOT_ON_S3_RESUME); },
     {0x00, 0xC1, 0, 0, 0, 12, 0, 0, 0, 0x99, 0x00, 0x02}},
    {"TPM_ContinueSelfTest", [] { return TpmSelfTestCommand(); }, {0x00, 0xC1, 0, 0, 0, 10, 0, 0, 0, 0x53}},
    {"TPM_GetCapability(permanent flags)", [] { return TpmReadPermanentFlags(nullptr, nullptr, nullptr); },
     {0x00, 0xC1, 0, 0, 0, 22, 0, 0, 0, 0x65, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0x01, 0x08}},
    {"TPM_Extend(PCR 7)", [] { return TpmExtendCommand(SampleDigest, 7); },
     {0x00, 0xC1, 0, 0, 0, 34, 0, 0, 0, 0x14, 0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
      18, 19, 20}},
    {"TSC_PhysicalPresence(0x02A0)", [] { return TpmPhysicalPresenceCommand(0x02A0); },
     {0x00, 0xC1, 0, 0, 0, 12, 0x40, 0, 0, 0x0A, 0x02, 0xA0}},
};

TEST(CommandLayout, EachCommandTravelsInItsWireLayout) {
  for (const LayoutCase &Case : LayoutCases) {
    SCOPED_TRACE(Case.Name);
    StartedTpm Tpm;
    // Emptied so that front() is the first command this case sends.
    Tpm.Tis().Commands.clear();
    Case.Send();
    ASSERT_FALSE(Tpm.Tis().Commands.empty());
    EXPECT_EQ(Tpm.Tis().Commands.front(), Case.Wire);
  }
}

// Two commands travel, and the second is compared: TPM_Startup with ST_CLEAR, 0x0001, where the S3
// row above carries 0x0002. The TPM is not yet started when the first one arrives.
TEST(CommandLayout, StartupOnANormalBootAsksForTheFlagsFirst) {
  TcgBoot Boot;
  ASSERT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
  ASSERT_EQ(TpmStartupCommand(BOOT_WITH_FULL_CONFIGURATION), EFI_SUCCESS);
  ASSERT_EQ(Boot.Tis().Commands.size(), 2u);
  EXPECT_EQ(Boot.Tis().Commands[1], (Bytes{0x00, 0xC1, 0, 0, 0, 12, 0, 0, 0, 0x99, 0x00, 0x01}));
}

TEST(PermanentFlags, ReadsTheThreeFlagsAndSkipsMissingOutputs) {
  // Declared before Boot, which keeps a reference to it, so that it is destroyed after Boot. The
  // flags are set before the TPM is powered on.
  platform::BuiltinTpm12 Tpm;
  Tpm.Permanent.Deactivated = true;
  Tpm.Permanent.PhysicalPresenceCmdEnable = true;
  TcgBoot Boot({}, &Tpm);
  std::string Error;
  Bytes Type;
  platform::PutBig16(Type, TPM_ST_CLEAR);
  Boot.Platform->DirectCommand(platform::TpmCommand(TPM_ORD_Startup, Type), Error);
  ASSERT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
  // 7 is neither TRUE nor FALSE, so an output that was not written is recognisable.
  BOOLEAN Deactivated = 7, LifetimeLock = 7, CmdEnable = 7;
  ASSERT_EQ(TpmReadPermanentFlags(&Deactivated, &LifetimeLock, &CmdEnable), EFI_SUCCESS);
  EXPECT_EQ(Deactivated, 1);
  EXPECT_EQ(LifetimeLock, 0);
  EXPECT_EQ(CmdEnable, 1);
  LifetimeLock = 7;
  ASSERT_EQ(TpmReadPermanentFlags(nullptr, &LifetimeLock, nullptr), EFI_SUCCESS);
  EXPECT_EQ(LifetimeLock, 0);
}

TEST(PermanentFlags, AnErrorAnswerIsAFailedReadThatLeavesTheOutputsAlone) {
  TcgBoot Boot;  // not started: TPM_GetCapability is answered with TPM_INVALID_POSTINIT
  ASSERT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
  BOOLEAN Deactivated = 7, LifetimeLock = 7, CmdEnable = 7;
  EXPECT_EQ(TpmReadPermanentFlags(&Deactivated, &LifetimeLock, &CmdEnable), EFI_DEVICE_ERROR);
  EXPECT_EQ(Deactivated, 7);
  EXPECT_EQ(LifetimeLock, 7);
  EXPECT_EQ(CmdEnable, 7);
  // Likewise a success code on an answer too short to hold the flags.
  Bytes Type;
  platform::PutBig16(Type, TPM_ST_CLEAR);
  std::string Error;
  // The TPM is started here so that the shortened answer carries a success code; otherwise
  // TPM_INVALID_POSTINIT would fail the read before its length mattered.
  Boot.Platform->DirectCommand(platform::TpmCommand(TPM_ORD_Startup, Type), Error);
  Boot.Faults().TruncateToHeader = true;
  EXPECT_EQ(TpmReadPermanentFlags(&Deactivated, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(Deactivated, 7);
}

TEST(RefusedCommands, ExtendAndPhysicalPresenceReportTheTpmsRefusal) {
  StartedTpm Tpm;
  // A TPM 1.2 has PCRs 0 to 23, so 24 is the first index out of range. The same digest is accepted
  // for PCR 0 on the next line.
  EXPECT_EQ(TpmExtendCommand(SampleDigest, 24), EFI_DEVICE_ERROR);  // TPM_BADINDEX
  EXPECT_EQ(TpmExtendCommand(SampleDigest, 0), EFI_SUCCESS);
  // Presence without command enable is refused with TPM_BAD_PARAMETER.
  EXPECT_EQ(TpmPhysicalPresenceCommand(TPM_PHYSICAL_PRESENCE_LOCK), EFI_DEVICE_ERROR);
  // The enable command is accepted after the refused lock, so the refusal changed nothing that
  // blocks it.
  EXPECT_EQ(TpmPhysicalPresenceCommand(TPM_PHYSICAL_PRESENCE_CMD_ENABLE), EFI_SUCCESS);
  EXPECT_EQ(TpmExtendCommand(nullptr, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace tcgtest
