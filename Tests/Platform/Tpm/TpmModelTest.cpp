// The built-in TPM 1.2 model, checked against the real one: the same command
// script sent to both must get the same answers, byte for byte.
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/SwtpmTpm.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using platform::Bytes;

// Runs one fixed list of TPM 1.2 commands against both the built-in model and a swtpm process and
// compares the answers as text. Small builders make the command bytes, Script() holds them in
// order, and RunScript() powers a backend on, plays the list and collects one labelled line per
// command. The steps build on each other's TPM state, so their order is part of the test. Two
// further tests check a digest with a known value and the clean-up of the swtpm process. A missing
// swtpm skips the tests that need it, but fails the comparison when the CI variable is exactly
// "true".
bool InCi() {
  const char *Ci = std::getenv("CI");
  return Ci != nullptr && std::string(Ci) == "true";
}

// TPM 1.2 parameters are big-endian, so 0x02A0 becomes the bytes 02 A0.
Bytes Word16(UINT16 Value) {
  Bytes Out;
  platform::PutBig16(Out, Value);
  return Out;
}

Bytes Words32(std::initializer_list<UINT32> Values) {
  Bytes Out;
  for (UINT32 Value : Values) {
    platform::PutBig32(Out, Value);
  }
  return Out;
}

// The parameters are the 4-byte PCR index and a 20-byte digest, the length of a SHA-1 value, with
// each byte set to Fill.
Bytes Extend(UINT32 Pcr, UINT8 Fill) {
  Bytes Parameters = Words32({Pcr});
  Parameters.insert(Parameters.end(), 20, Fill);
  return platform::TpmCommand(TPM_ORD_Extend, Parameters);
}

Bytes Presence(UINT16 Value) { return platform::TpmCommand(TSC_ORD_PhysicalPresence, Word16(Value)); }
Bytes Capability(UINT32 SubCap) {
  // The 4 in the middle is the byte length of the sub-capability that follows it.
  return platform::TpmCommand(TPM_ORD_GetCapability, Words32({TPM_CAP_FLAG, 4, SubCap}));
}
Bytes PcrRead(UINT32 Pcr) { return platform::TpmCommand(TPM_ORD_PcrRead, Words32({Pcr})); }
Bytes Startup(UINT16 Type) { return platform::TpmCommand(TPM_ORD_Startup, Word16(Type)); }

// One step of a script: a command, or (empty) a platform reset.
struct Step {
  // The label goes in front of the answer, so a mismatch names its step.
  const char *What;
  // An empty command cannot be a real one, since a TPM command has at least a 10-byte header; that
  // leaves the empty value free to mark a reset.
  Bytes Command;
};

const std::vector<Step> &Script() {
  // The list is built once and shared by both runs, so both backends get identical bytes. A step
  // moved or inserted changes the state that later steps see: "resume" after the first reset, for
  // example, relies on "save state" just before it.
  static const std::vector<Step> Steps = {
      {"flags before start-up", Capability(TPM_CAP_FLAG_PERMANENT)},
      {"presence before start-up", Presence(TPM_PHYSICAL_PRESENCE_CMD_ENABLE)},
      {"start-up clear", Startup(TPM_ST_CLEAR)},
      {"second start-up", Startup(TPM_ST_CLEAR)},
      {"self-test", platform::TpmCommand(TPM_ORD_ContinueSelfTest)},
      {"permanent flags", Capability(TPM_CAP_FLAG_PERMANENT)},
      {"volatile flags", Capability(TPM_CAP_FLAG_VOLATILE)},
      {"unknown capability", Capability(0x777)},
      {"PCR 0 at start", PcrRead(0)},
      {"PCR 17 at start", PcrRead(17)},
      {"PCR 23 at start", PcrRead(23)},
      {"extend PCR 0", Extend(0, 0x11)},
      {"extend PCR 0 again", Extend(0, 0x22)},
      {"extend PCR 24", Extend(24, 0x11)},
      {"PCR 0 after", PcrRead(0)},
      {"no presence bits", Presence(0)},
      {"lock without command enable", Presence(TPM_PHYSICAL_PRESENCE_LOCK)},
      {"configuration with presence", Presence(TPM_PHYSICAL_PRESENCE_CMD_ENABLE | TPM_PHYSICAL_PRESENCE_PRESENT)},
      {"command enable", Presence(TPM_PHYSICAL_PRESENCE_CMD_ENABLE)},
      {"present with lock", Presence(TPM_PHYSICAL_PRESENCE_PRESENT | TPM_PHYSICAL_PRESENCE_LOCK)},
      {"present", Presence(TPM_PHYSICAL_PRESENCE_PRESENT)},
      {"volatile flags with presence", Capability(TPM_CAP_FLAG_VOLATILE)},
      {"lock", Presence(TPM_PHYSICAL_PRESENCE_LOCK)},
      {"present after lock", Presence(TPM_PHYSICAL_PRESENCE_PRESENT)},
      {"lifetime configuration", Presence(0x02A0)},
      {"permanent flags after", Capability(TPM_CAP_FLAG_PERMANENT)},
      {"configuration after the lifetime lock", Presence(TPM_PHYSICAL_PRESENCE_CMD_ENABLE)},
      {"save state", platform::TpmCommand(TPM_ORD_SaveState)},
      {"reset", {}},
      {"resume", Startup(TPM_ST_STATE)},
      {"PCR 0 after resume", PcrRead(0)},
      {"volatile flags after resume", Capability(TPM_CAP_FLAG_VOLATILE)},
      {"reset", {}},
      {"start-up clear", Startup(TPM_ST_CLEAR)},
      {"PCR 0 after clear", PcrRead(0)},
      {"deactivate without presence", platform::TpmCommand(TPM_ORD_PhysicalSetDeactivated, Bytes{1})},
      {"present again", Presence(TPM_PHYSICAL_PRESENCE_PRESENT)},
      {"deactivate", platform::TpmCommand(TPM_ORD_PhysicalSetDeactivated, Bytes{1})},
      {"reset", {}},
      {"start-up deactivated TPM", Startup(TPM_ST_CLEAR)},
      {"flags of a deactivated TPM", Capability(TPM_CAP_FLAG_PERMANENT)},
      {"extend a deactivated TPM", Extend(0, 0x33)},
      {"read a deactivated TPM", PcrRead(0)},
      {"reset", {}},
      {"resume without a saved state", Startup(TPM_ST_STATE)},
      {"anything in failure mode", Capability(TPM_CAP_FLAG_PERMANENT)},
      {"reset", {}},
      {"bad tag", Bytes{0x00, 0xC2, 0, 0, 0, 10, 0, 0, 0, 0x53}},
      {"size disagreeing with the bytes", Bytes{0x00, 0xC1, 0, 0, 0, 12, 0, 0, 0, 0x53, 0, 0}},
      {"unknown ordinal", platform::TpmCommand(0x1234)},
  };
  return Steps;
}

std::vector<std::string> RunScript(platform::TpmBackend &Tpm) {
  std::vector<std::string> Answers;
  std::string Error;
  EXPECT_TRUE(Tpm.PowerOn(Error)) << Error;
  for (const Step &Next : Script()) {
    if (Next.Command.empty()) {
      // A reset is a second power-on of the same backend object, and it adds no line to the
      // answers.
      EXPECT_TRUE(Tpm.PowerOn(Error)) << Error;
      continue;
    }
    std::optional<Bytes> Answer = Tpm.Execute(Next.Command, Error);
    // A failed exchange is recorded as text as well, so the script goes on and a backend that
    // gives no answer shows up as a difference.
    Answers.push_back(std::string(Next.What) + ": " + (Answer ? platform::HexText(*Answer) : "no answer: " + Error));
  }
  return Answers;
}

TEST(BuiltinTpm12, AnswersTheScriptAsSwtpmDoes) {
  if (!platform::SwtpmProcess::Installed()) {
    // A skip in CI would hide that the comparison did not run, so there it is a failure.
    if (InCi()) {
      FAIL() << "swtpm is not installed (Debian package swtpm); CI must have it";
    }
    GTEST_SKIP() << "swtpm is not installed (Debian package swtpm)";
  }
  std::string Error;
  std::unique_ptr<platform::SwtpmProcess> Process = platform::SwtpmProcess::Start(Error);
  ASSERT_TRUE(Process) << Error;
  platform::SwtpmTpm Real(Process->Endpoint());
  platform::BuiltinTpm12 Model;
  std::vector<std::string> Expected = RunScript(Real);
  std::vector<std::string> Got = RunScript(Model);
  // Equal lengths are asserted first because the loop indexes both lists by the same number.
  ASSERT_EQ(Got.size(), Expected.size());
  for (size_t Index = 0; Index < Got.size(); Index++) {
    EXPECT_EQ(Got[Index], Expected[Index]);
  }
}

TEST(BuiltinTpm12, ExtendChainsSha1) {
  platform::BuiltinTpm12 Tpm;
  std::string Error;
  Tpm.Execute(Startup(TPM_ST_CLEAR), Error);
  std::optional<Bytes> Answer = Tpm.Execute(Extend(5, 0), Error);
  // A PCR holds 20 zero bytes after start-up, and the extend hashes them together with the 20 zero
  // bytes given. The result follows the 10-byte header, which is why the comparison starts at
  // offset 10.
  ASSERT_TRUE(Answer);
  // SHA-1 of forty zero bytes.
  EXPECT_EQ(platform::HexText(Bytes(Answer->begin() + 10, Answer->end())), "b80de5d138758541c5f05265ad144ab9fa86d1db");
}

TEST(SwtpmProcess, StopsAndCleansUpWhenDestroyed) {
  if (!platform::SwtpmProcess::Installed()) {
    GTEST_SKIP() << "swtpm is not installed (Debian package swtpm)";
  }
  std::string Error;
  std::unique_ptr<platform::SwtpmProcess> Process = platform::SwtpmProcess::Start(Error);
  ASSERT_TRUE(Process) << Error;
  // The folder and the ports are copied out here because Process no longer exists when they are
  // checked.
  std::string Folder = Process->StateFolder();
  platform::SwtpmEndpoint Ports = Process->Endpoint();
  EXPECT_TRUE(std::filesystem::exists(Folder));
  // Destroying the object must stop the process and remove its state folder before the next line
  // runs.
  Process.reset();
  EXPECT_FALSE(std::filesystem::exists(Folder));
  platform::SwtpmTpm Gone(Ports);
  // The endpoint is still known but nothing listens on it, so the connection itself must fail.
  EXPECT_FALSE(Gone.PowerOn(Error));
  EXPECT_NE(Error.find("cannot connect"), std::string::npos) << Error;
  EXPECT_FALSE(Gone.Execute(Startup(TPM_ST_CLEAR), Error));
}

}  // namespace
