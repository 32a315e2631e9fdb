// How the emulator judges a finished boot: the measurements the module
// should have logged and did not, and a PCR read whose answer is unusable.
#include "TcgBoot.h"

namespace tcgtest {
namespace {

using platform::TcgPlatformSettings;

// Runs whole emulated boots and compares the event log with the events the settings call for.
// ExpectedEvents gives that list and MissingEvents returns the names of those the log lacks; this
// helper joins the two for a boot that has already run. Response faults and an altered digest are
// the two ways used here to make an event go missing. The last test leaves the log aside and feeds
// ReadPcr prepared answers from a replacement TPM backend.
std::vector<std::string> Missing(const TcgBoot &Boot) {
  return Boot.Platform->MissingEvents(Boot.Platform->ExpectedEvents());
}

// Command numbers of a full boot of an unstarted TPM: GetCapability, Startup
// and ContinueSelfTest from flash (0 to 2), the lock (3 to 5), GetCapability
// at the end of PEI (6), then the three extends (7 to 9).
constexpr UINT32 EndOfPeiFlags = 6;
// The extends run version, region A, region B, so a fault starting here leaves the events of
// commands 7 and 8 in the log.
constexpr UINT32 RegionBExtend = 9;

TEST(BootCheck, MissingEventsNameWhatTheLogLacks) {
  struct CheckCase {
    const char *Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*Arrange)(TcgPlatformSettings &, platform::TisFaults &);
    std::vector<std::string> Expected;  // names of the expected events
    std::vector<std::string> Missing;
  };
  const CheckCase Cases[] = {
      {"complete boot", [](TcgPlatformSettings &, platform::TisFaults &) {},
       {"version", "region-a", "region-b"}, {}},
      {"region A of length 0 is not expected",
       [](TcgPlatformSettings &S, platform::TisFaults &) { S.RegionA.Content.clear(); }, {"version", "region-b"}, {}},
      {"failed extend of region B",
       [](TcgPlatformSettings &, platform::TisFaults &F) {
         F.ResponseCode = TPM_FAIL;
         F.OnlyOrdinal = TPM_ORD_Extend;
         // Without the start number the fault would also meet the extends of version and region A.
         F.FromCommand = RegionBExtend;
       },
       {"version", "region-a", "region-b"}, {"region-b"}},
      {"flags unreadable at the end of PEI: nothing measured, nothing reported",
       [](TcgPlatformSettings &, platform::TisFaults &F) {
         F.ResponseCode = TPM_FAIL;
         F.OnlyOrdinal = TPM_ORD_GetCapability;
         // Command 0 is a GetCapability too; starting at 6 spares it, so start-up goes through and
         // just the later read fails.
         F.FromCommand = EndOfPeiFlags;
       },
       {"version", "region-a", "region-b"}, {"version", "region-a", "region-b"}},
  };
  for (const CheckCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TcgPlatformSettings Settings;
    platform::TisFaults Faults;
    Case.Arrange(Settings, Faults);
    TcgBoot Boot(Settings);
    // Has to precede FullBoot, which sends the commands the faults act on.
    Boot.Faults() = Faults;
    Boot.FullBoot();
    std::vector<std::string> Names;
    for (const platform::ExpectedEvent &Event : Boot.Platform->ExpectedEvents()) {
      Names.push_back(Event.Name);
    }
    EXPECT_EQ(Names, Case.Expected);
    EXPECT_EQ(Missing(Boot), Case.Missing);
  }
}

TEST(BootCheck, AnEventWithAnotherDigestDoesNotCountAsTheExpectedOne) {
  TcgBoot Boot;
  Boot.FullBoot();
  ASSERT_TRUE(Missing(Boot).empty());
  // The same boot judged against other region bytes than those measured.
  std::vector<platform::ExpectedEvent> Expected = Boot.Platform->ExpectedEvents();
  // Entry 1 is region-a under the default settings; one flipped bit must be enough to leave it
  // unmatched.
  Expected[1].Digest[0] ^= 1;
  EXPECT_EQ(Boot.Platform->MissingEvents(Expected), std::vector<std::string>{"region-a"});
}

// The built-in TPM whose TPM_PCRRead answer is replaced.
class PcrAnswerTpm : public platform::TpmBackend {
 public:
  explicit PcrAnswerTpm(Bytes Answer) : PcrAnswer(std::move(Answer)) {}
  bool PowerOn(std::string &Error) override { return Model.PowerOn(Error); }
  std::optional<Bytes> Execute(const Bytes &Command, std::string &Error) override {
    // The ordinal fills bytes 6 to 9, so a command under 10 bytes cannot be tested for it and goes
    // to the model.
    if (Command.size() >= 10 && platform::GetBig32(Command, 6) == TPM_ORD_PcrRead) {
      return PcrAnswer;
    }
    return Model.Execute(Command, Error);
  }
  std::string Name() const override { return "builtin with a PCR answer"; }

 private:
  platform::BuiltinTpm12 Model;
  Bytes PcrAnswer;
};

TEST(BootCheck, AnUnusablePcrAnswerSaysWhatIsWrongWithIt) {
  auto WithTag = [](Bytes Answer, UINT16 Tag) {
    Answer[0] = static_cast<UINT8>(Tag >> 8);
    Answer[1] = static_cast<UINT8>(Tag);
    return Answer;
  };
  auto WithParamSize = [](Bytes Answer, UINT32 Size) {
    for (int Index = 0; Index < 4; Index++) {
      // Big-endian from byte 2: the shifts are 24, 16, 8 and 0, so a size of 50 is stored as 0, 0,
      // 0, 50.
      Answer[2 + Index] = static_cast<UINT8>(Size >> (24 - 8 * Index));
    }
    return Answer;
  };
  // A 10-byte header and a 20-byte digest make the 30 bytes named in the messages below.
  Bytes Good = platform::TpmResponse(TPM_SUCCESS, Bytes(20, 0xAB));
  struct AnswerCase {
    Bytes Answer;
    std::string Error;  // empty: the read succeeds
  };
  const AnswerCase Cases[] = {
      {Good, ""},
      {platform::TpmResponse(TPM_DEACTIVATED), "TPM_PCRRead of PCR 0 failed: TPM_DEACTIVATED (6)"},
      {Bytes{0x00, 0xC4, 0x00, 0x00},
       "TPM_PCRRead of PCR 0 failed: the answer is 4 bytes, shorter than a response header"},
      {platform::TpmResponse(TPM_SUCCESS),
       "TPM_PCRRead of PCR 0 failed: the answer carries TPM_SUCCESS with 10 bytes instead of 30"},
      {WithTag(Good, 0x00C1),
       "TPM_PCRRead of PCR 0 failed: the answer carries TPM_SUCCESS with tag 0x00c1 instead of 0x00c4"},
      {WithParamSize(Good, 50),
       "TPM_PCRRead of PCR 0 failed: the answer carries TPM_SUCCESS with paramSize 50 but 30 bytes"},
  };
  for (const AnswerCase &Case : Cases) {
    SCOPED_TRACE(Case.Error);
    // Boot is given its address, so it is declared first and destroyed last.
    PcrAnswerTpm Tpm(Case.Answer);
    TcgBoot Boot({}, &Tpm);
    std::string Error;
    std::optional<platform::Sha1Digest> Pcr = Boot.Platform->ReadPcr(0, Error);
    EXPECT_EQ(Pcr.has_value(), Case.Error.empty());
    EXPECT_EQ(Error, Case.Error);
  }
}

}  // namespace
}  // namespace tcgtest
