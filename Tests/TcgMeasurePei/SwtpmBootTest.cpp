// The same boot against a real TPM 1.2 (swtpm, started by the emulator): PCR 0
// read back must equal the replay of the event HOBs, and every digest must be
// what `openssl dgst -sha1` says of the bytes that were measured.
#include <Platform/Tpm/SwtpmTpm.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TcgBoot.h"

namespace tcgtest {
namespace {

using platform::Sha1Digest;

bool InCi() {
  const char *Ci = std::getenv("CI");
  return Ci != nullptr && std::string(Ci) == "true";
}

#define REQUIRE_SWTPM()                                                                          \
  do {                                                                                           \
    if (!platform::SwtpmProcess::Installed()) {                                                  \
      if (InCi()) {                                                                              \
        FAIL() << "swtpm is not installed (Debian package swtpm); CI must have it";              \
      }                                                                                          \
      GTEST_SKIP() << "swtpm is not installed (Debian package swtpm)";                           \
    }                                                                                            \
  } while (0)

// A folder that goes away with the test.
struct TempFolder {
  TempFolder() {
    std::string Template = (std::filesystem::temp_directory_path() / "tcg-swtpm-test-XXXXXX").string();
    if (mkdtemp(Template.data()) != nullptr) {
      Path = Template;
    }
  }
  ~TempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }
  std::string Write(const std::string &Name, const Bytes &Data) const {
    std::string File = (std::filesystem::path(Path) / Name).string();
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()),
                                                static_cast<std::streamsize>(Data.size()));
    return File;
  }
  std::string Path;
};

// The digest `openssl dgst -sha1` prints for File, as hex text.
std::string OpensslSha1(const std::string &File) {
  std::string Command = "openssl dgst -sha1 -r '" + File + "' 2>&1";
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return "cannot run openssl";
  }
  char Line[512] = {};
  std::string Output;
  while (std::fgets(Line, sizeof(Line), Pipe) != nullptr) {
    Output += Line;
  }
  pclose(Pipe);
  return Output.substr(0, Output.find(' '));
}

struct SwtpmBoot {
  SwtpmBoot() {
    std::string Error;
    Process = platform::SwtpmProcess::Start(Error);
    EXPECT_TRUE(Process) << Error;
    if (Process) {
      Tpm = std::make_unique<platform::SwtpmTpm>(Process->Endpoint());
    }
  }
  std::unique_ptr<platform::SwtpmProcess> Process;
  std::unique_ptr<platform::SwtpmTpm> Tpm;
};

Sha1Digest DigestOf(const Bytes &Event) {
  Sha1Digest Digest;
  std::memcpy(Digest.data(), Event.data() + 8, 20);
  return Digest;
}

TEST(SwtpmBoot, Pcr0EqualsTheReplayAndEveryDigestIsOpensslsSha1) {
  REQUIRE_SWTPM();
  SwtpmBoot Peer;
  ASSERT_TRUE(Peer.Tpm);
  platform::TcgPlatformSettings Settings;
  Settings.RegionB.Kind = MEASURED_REGION_KIND_ALTERNATIVE;
  TcgBoot Boot(Settings, Peer.Tpm.get());
  Boot.FullBoot();
  ASSERT_EQ(Boot.Run.FlashStatus, EFI_SUCCESS);
  ASSERT_EQ(Boot.Run.MemoryStatus, EFI_SUCCESS);
  ASSERT_TRUE(Boot.Tis().BackendError.empty()) << Boot.Tis().BackendError;

  std::vector<Bytes> Events = Boot.Events();
  ASSERT_EQ(Events.size(), 3u);
  Sha1Digest Replay{};
  for (const Bytes &Event : Events) {
    Replay = platform::ExtendPcr(Replay, DigestOf(Event));
  }
  std::string Error;
  std::optional<Sha1Digest> Pcr0 = Boot.Platform->ReadPcr(0, Error);
  ASSERT_TRUE(Pcr0) << Error;
  EXPECT_EQ(platform::HexText(*Pcr0), platform::HexText(Replay));

  // The measured bytes, as files, digested by the openssl tool.
  TempFolder Folder;
  const Bytes &Id = Boot.Platform->Settings().FirmwareId;
  Bytes Version(Id.begin() + 0x240, Id.begin() + 0x250);
  Version.insert(Version.end(), Id.begin() + 0x258, Id.begin() + 0x260);
  Version.insert(Version.end(), Id.begin() + 0x30, Id.begin() + 0x130);
  EXPECT_EQ(platform::HexText(DigestOf(Events[0])), OpensslSha1(Folder.Write("version", Version)));
  EXPECT_EQ(platform::HexText(DigestOf(Events[1])),
            OpensslSha1(Folder.Write("region-a", Boot.Platform->Settings().RegionA.Content.Copy())));
  EXPECT_EQ(platform::HexText(DigestOf(Events[2])),
            OpensslSha1(Folder.Write("region-b", Boot.Platform->Settings().RegionB.Content.Copy())));
}

TEST(SwtpmBoot, AnUnstartedTpmIsStartedByTheModuleAndThenLocked) {
  REQUIRE_SWTPM();
  SwtpmBoot Peer;
  ASSERT_TRUE(Peer.Tpm);
  TcgBoot Boot({}, Peer.Tpm.get());
  Boot.FullBoot();
  std::vector<UINT32> Ordinals = Boot.Ordinals();
  ASSERT_GE(Ordinals.size(), 3u);
  // The flags cannot be read before TPM_Startup: that answer is an error,
  // so the module starts the TPM with ST_CLEAR.
  EXPECT_EQ(Ordinals[0], TPM_ORD_GetCapability);
  EXPECT_EQ(platform::ResponseCode(Boot.Tis().Responses[0]), TPM_INVALID_POSTINIT);
  EXPECT_EQ(Ordinals[1], TPM_ORD_Startup);
  EXPECT_EQ(platform::GetBig16(Boot.Tis().Commands[1], 10), TPM_ST_CLEAR);
  EXPECT_EQ(platform::ResponseCode(Boot.Tis().Responses[1]), TPM_SUCCESS);
  EXPECT_EQ(Ordinals[2], TPM_ORD_ContinueSelfTest);

  // The lock policy reached the real TPM: lifetime lock and command enable
  // set, presence locked for this boot.
  std::string Error;
  Bytes Parameters;
  platform::PutBig32(Parameters, TPM_CAP_FLAG);
  platform::PutBig32(Parameters, 4);
  platform::PutBig32(Parameters, TPM_CAP_FLAG_PERMANENT);
  std::optional<Bytes> Permanent =
      Boot.Platform->DirectCommand(platform::TpmCommand(TPM_ORD_GetCapability, Parameters), Error);
  ASSERT_TRUE(Permanent) << Error;
  ASSERT_EQ(Permanent->size(), 36u);
  EXPECT_EQ((*Permanent)[22], 1);  // physicalPresenceLifetimeLock
  EXPECT_EQ((*Permanent)[23], 0);  // physicalPresenceHWEnable
  EXPECT_EQ((*Permanent)[24], 1);  // physicalPresenceCMDEnable
  Parameters.resize(8);
  platform::PutBig32(Parameters, TPM_CAP_FLAG_VOLATILE);
  std::optional<Bytes> Volatile =
      Boot.Platform->DirectCommand(platform::TpmCommand(TPM_ORD_GetCapability, Parameters), Error);
  ASSERT_TRUE(Volatile) << Error;
  ASSERT_GE(Volatile->size(), 21u);
  EXPECT_EQ((*Volatile)[19], 1);  // physicalPresenceLock
}

TEST(SwtpmBoot, S3ResumeRestoresTheSavedPcrs) {
  REQUIRE_SWTPM();
  SwtpmBoot Peer;
  ASSERT_TRUE(Peer.Tpm);
  // A normal boot first, so PCR 0 holds the measurements; the OS saves the state.
  Sha1Digest Before;
  {
    TcgBoot Boot({}, Peer.Tpm.get());
    Boot.FullBoot();
    std::string Error;
    Before = Boot.Platform->ReadPcr(0, Error).value_or(Sha1Digest{});
    ASSERT_NE(Before, Sha1Digest{});
    ASSERT_EQ(platform::ResponseCode(*Boot.Platform->DirectCommand(platform::TpmCommand(TPM_ORD_SaveState), Error)),
              TPM_SUCCESS);
  }
  platform::TcgPlatformSettings Settings;
  Settings.BootMode = BOOT_ON_S3_RESUME;
  TcgBoot Resume(Settings, Peer.Tpm.get());  // powers the TPM on again
  Resume.FullBoot();
  EXPECT_EQ(Resume.Run.FlashStatus, EFI_SUCCESS);
  EXPECT_EQ(Resume.Ordinals(), std::vector<UINT32>{TPM_ORD_Startup});
  EXPECT_TRUE(Resume.Events().empty());
  std::string Error;
  std::optional<Sha1Digest> After = Resume.Platform->ReadPcr(0, Error);
  ASSERT_TRUE(After) << Error;
  EXPECT_EQ(*After, Before);
}

// The start-up answers of a real TPM decide the outcome: TPM_Startup(ST_STATE)
// without a saved state puts it into failure mode (a failed start-up, no
// TPM-initialized PPI), while one that has been started since its reset
// answers TPM_INVALID_POSTINIT and is ready for use.
TEST(SwtpmBoot, S3StartupAnswersDecideWhetherTheTpmIsUsable) {
  REQUIRE_SWTPM();
  struct ResumeCase {
    const char *Name;
    bool StartedAgain;
    EFI_STATUS Expected;
  };
  const ResumeCase Cases[] = {
      {"no saved state", false, EFI_DEVICE_ERROR},
      {"started since the reset", true, EFI_SUCCESS},
  };
  for (const ResumeCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SwtpmBoot Peer;
    ASSERT_TRUE(Peer.Tpm);
    platform::TcgPlatformSettings Settings;
    Settings.BootMode = BOOT_ON_S3_RESUME;
    TcgBoot Resume(Settings, Peer.Tpm.get());
    std::string Error;
    if (Case.StartedAgain) {
      Bytes Type;
      platform::PutBig16(Type, TPM_ST_CLEAR);
      std::optional<Bytes> Answer = Resume.Platform->DirectCommand(platform::TpmCommand(TPM_ORD_Startup, Type), Error);
      ASSERT_TRUE(Answer) << Error;
      ASSERT_EQ(platform::ResponseCode(*Answer), TPM_SUCCESS);
    }
    EXPECT_EQ(StatusName(Resume.RunFromFlash()), StatusName(Case.Expected));
    ASSERT_EQ(Resume.Tis().Responses.size(), 1u);
    UINT32 Answer = platform::ResponseCode(Resume.Tis().Responses[0]).value_or(TPM_SUCCESS);
    if (Case.StartedAgain) {
      EXPECT_EQ(Answer, TPM_INVALID_POSTINIT);
    } else {
      EXPECT_NE(Answer, TPM_SUCCESS);
    }
    bool Failed = Case.Expected != EFI_SUCCESS;
    EXPECT_EQ(Resume.Core.PpiCount(TpmInitializedPpiGuid), Failed ? 0u : 1u);
    EXPECT_EQ(Resume.Core.PpiCount(TpmInitializationDonePpiGuid), 1u);
    EXPECT_EQ(Resume.ErrorHob(), Failed);
    EXPECT_EQ(Resume.TpmErrorStatusCodes(), Failed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tcgtest
