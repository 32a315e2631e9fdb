// The end-of-PEI measurement: what is hashed, extended and logged, in which
// order, and what happens when a step fails.
#include <Ppi/FirmwareMeasureInfo.h>

#include <cstring>

#include "TcgBoot.h"

namespace tcgtest {
namespace {

using platform::Sha1Digest;
using platform::TcgPlatformSettings;

// One log entry taken out of its HOB, with the fixed fields apart from the variable data so that
// tests can compare each by itself.
struct Event {
  UINT32 Pcr;
  UINT32 Type;
  Sha1Digest Digest;
  Bytes Data;
};

// The packed header takes 4 bytes of PCR, 4 of type, 20 of digest and 4 of data size, 32 in all,
// and the data follows. A version event with 280 data bytes is therefore 312 bytes long.
Event Decode(const Bytes &Raw) {
  EXPECT_GE(Raw.size(), 32u);
  Event Out{};
  std::memcpy(&Out.Pcr, Raw.data(), 4);
  std::memcpy(&Out.Type, Raw.data() + 4, 4);
  std::memcpy(Out.Digest.data(), Raw.data() + 8, 20);
  UINT32 Size;
  std::memcpy(&Size, Raw.data() + 28, 4);
  // The stored size must account for exactly the bytes after the header, so padding or a cut-off
  // event fails here.
  EXPECT_EQ(Raw.size(), 32u + Size);
  Out.Data.assign(Raw.begin() + 32, Raw.end());
  return Out;
}

// Keeps the log order, which Replay depends on because extending is not commutative.
std::vector<Event> EventsOf(const TcgBoot &Boot) {
  std::vector<Event> Result;
  for (const Bytes &Raw : Boot.Events()) {
    Result.push_back(Decode(Raw));
  }
  return Result;
}

// Rebuilds the expected version data from three slices of the record: 16 bytes at 0x240, 8 at
// 0x258 and 256 at 0x30, 280 in all. The order is part of the hashed data, and the record must
// reach at least to 0x260.
Bytes VersionEventData(const Bytes &FirmwareId) {
  Bytes Data(FirmwareId.begin() + 0x240, FirmwareId.begin() + 0x250);
  Data.insert(Data.end(), FirmwareId.begin() + 0x258, FirmwareId.begin() + 0x260);
  Data.insert(Data.end(), FirmwareId.begin() + 0x30, FirmwareId.begin() + 0x130);
  return Data;
}

// The data of a firmware blob event is the 8-byte base followed by the 8-byte length, both in host
// byte order. The contents of the region appear only in the digest.
Bytes BlobData(UINT64 Base, UINT64 Length) {
  Bytes Data(16);
  std::memcpy(Data.data(), &Base, 8);
  std::memcpy(Data.data() + 8, &Length, 8);
  return Data;
}

// Starts from a PCR of zeros and extends it with each logged digest in turn. An empty log gives
// zeros, so the comparison with PCR 0 also holds where nothing was measured.
Sha1Digest Replay(const std::vector<Event> &Events) {
  Sha1Digest Pcr{};
  for (const Event &E : Events) {
    Pcr = platform::ExtendPcr(Pcr, E.Digest);
  }
  return Pcr;
}

// A failed read is reported here and then returned as zeros. The report matters, since zeros alone
// would match the replay of an empty log.
Sha1Digest Pcr0(TcgBoot &Boot) {
  std::string Error;
  std::optional<Sha1Digest> Value = Boot.Platform->ReadPcr(0, Error);
  EXPECT_TRUE(Value) << Error;
  return Value.value_or(Sha1Digest{});
}

// Counts the extend commands independently of the log, so a test can tell an extend that was never
// logged from one that never happened.
size_t Extends(const TcgBoot &Boot) {
  std::vector<UINT32> Ordinals = Boot.Ordinals();
  return static_cast<size_t>(std::count(Ordinals.begin(), Ordinals.end(), TPM_ORD_Extend));
}

// Runs both invocations, then the measurement itself; returns its status.
EFI_STATUS MeasureAtEndOfPei(TcgBoot &Boot) {
  // EXPECT is used because the ASSERT macros return without a value, which a function returning a
  // status does not allow. The notification comes last, after both stages have set up the module.
  EXPECT_EQ(Boot.RunFromFlash(), EFI_SUCCESS);
  EXPECT_TRUE(Boot.RunFromMemory());
  return EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr);
}

TEST(Measurement, VersionThenRegionAThenRegionBIntoPcr0) {
  TcgPlatformSettings Settings;
  TcgBoot Boot(Settings);
  ASSERT_EQ(MeasureAtEndOfPei(Boot), EFI_SUCCESS);
  std::vector<Event> Events = EventsOf(Boot);
  ASSERT_EQ(Events.size(), 3u);

  // The settings are left at their defaults, so the default record is what the module should have
  // measured.
  Bytes Version = VersionEventData(platform::DefaultFirmwareIdRecord());
  EXPECT_EQ(Events[0].Pcr, 0u);
  EXPECT_EQ(Events[0].Type, EV_S_CRTM_VERSION);
  EXPECT_EQ(Events[0].Data, Version);
  EXPECT_EQ(Events[0].Digest, platform::Sha1(Version));

  EXPECT_EQ(Events[1].Type, EV_EFI_PLATFORM_FIRMWARE_BLOB);
  // A region of the default kind logs its own address and length, while the digest covers its
  // contents.
  EXPECT_EQ(Events[1].Data, BlobData(platform::RegionAAddress, Settings.RegionA.Content.size()));
  EXPECT_EQ(Events[1].Digest, platform::Sha1(Settings.RegionA.Content));
  EXPECT_EQ(Events[2].Type, EV_EFI_PLATFORM_FIRMWARE_BLOB);
  EXPECT_EQ(Events[2].Data, BlobData(platform::RegionBAddress, Settings.RegionB.Content.size()));
  EXPECT_EQ(Events[2].Digest, platform::Sha1(Settings.RegionB.Content));

  EXPECT_EQ(Pcr0(Boot), Replay(Events));
  // One HOB per event, each 24 + 32 + data bytes long.
  std::vector<const EFI_HOB_GUID_TYPE *> Hobs = Boot.Core.GuidHobs(TcgEventHobGuid);
  // 24 bytes are the GUID HOB header (8 generic, 16 GUID) and 32 the event header. The sums, 336
  // and 72, are already multiples of 8, so HOB alignment adds no padding. Indexing is possible
  // because three events were asserted above.
  EXPECT_EQ(Hobs[0]->Header.HobLength, 24u + 32u + 280u);
  EXPECT_EQ(Hobs[1]->Header.HobLength, 24u + 32u + 16u);
}

TEST(Measurement, KindAlternativeLogsTheRecordsPairButHashesItsOwnBytes) {
  TcgPlatformSettings Settings;
  Settings.RegionA.Kind = MEASURED_REGION_KIND_ALTERNATIVE;
  Settings.RegionB.Kind = MEASURED_REGION_KIND_ALTERNATIVE;
  TcgBoot Boot(Settings);
  ASSERT_EQ(MeasureAtEndOfPei(Boot), EFI_SUCCESS);
  std::vector<Event> Events = EventsOf(Boot);
  ASSERT_EQ(Events.size(), 3u);
  // Both regions must log this one pair, although their digests still come from their own
  // contents. The kind thus changes what the log says and not what is hashed.
  Bytes Alternative = BlobData(Settings.AlternativeBase, Settings.AlternativeLength);
  EXPECT_EQ(Events[1].Data, Alternative);
  EXPECT_EQ(Events[2].Data, Alternative);
  EXPECT_EQ(Events[1].Digest, platform::Sha1(Settings.RegionA.Content));
  EXPECT_EQ(Events[2].Digest, platform::Sha1(Settings.RegionB.Content));
  EXPECT_EQ(Pcr0(Boot), Replay(Events));
}

// Each region's event follows its own HOB's kind when the two differ.
TEST(Measurement, TwoDifferentKindsEachGiveTheirOwnBaseAndLength) {
  for (bool AlternativeFirst : {false, true}) {
    SCOPED_TRACE(AlternativeFirst ? "A alternative, B own" : "A own, B alternative");
    TcgPlatformSettings Settings;
    Settings.RegionA.Kind = AlternativeFirst ? MEASURED_REGION_KIND_ALTERNATIVE : MEASURED_REGION_KIND_OWN;
    Settings.RegionB.Kind = AlternativeFirst ? MEASURED_REGION_KIND_OWN : MEASURED_REGION_KIND_ALTERNATIVE;
    TcgBoot Boot(Settings);
    ASSERT_EQ(MeasureAtEndOfPei(Boot), EFI_SUCCESS);
    std::vector<Event> Events = EventsOf(Boot);
    ASSERT_EQ(Events.size(), 3u);
    Bytes Alternative = BlobData(Settings.AlternativeBase, Settings.AlternativeLength);
    Bytes OwnA = BlobData(platform::RegionAAddress, Settings.RegionA.Content.size());
    Bytes OwnB = BlobData(platform::RegionBAddress, Settings.RegionB.Content.size());
    EXPECT_EQ(Events[1].Data, AlternativeFirst ? Alternative : OwnA);
    EXPECT_EQ(Events[2].Data, AlternativeFirst ? OwnB : Alternative);
    EXPECT_EQ(Events[1].Digest, platform::Sha1(Settings.RegionA.Content));
    EXPECT_EQ(Events[2].Digest, platform::Sha1(Settings.RegionB.Content));
  }
}

TEST(Measurement, RegionOfLengthZeroIsSkipped) {
  TcgPlatformSettings Settings;
  // Only the length in the record is zeroed; the region keeps its contents. The skip leaves no
  // empty event behind, so region B moves up to index 1.
  Settings.RegionA.RecordLength = 0;
  TcgBoot Boot(Settings);
  ASSERT_EQ(MeasureAtEndOfPei(Boot), EFI_SUCCESS);
  std::vector<Event> Events = EventsOf(Boot);
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0].Type, EV_S_CRTM_VERSION);
  EXPECT_EQ(Events[1].Digest, platform::Sha1(Settings.RegionB.Content));
  EXPECT_EQ(Pcr0(Boot), Replay(Events));
}

TEST(Measurement, DeactivatedTpmIsNotMeasured) {
  platform::BuiltinTpm12 Tpm;
  // A deactivated TPM counts as nothing to do, not as an error: the status is success and the
  // measurement information PPI is not even asked.
  Tpm.Permanent.Deactivated = true;
  TcgBoot Boot({}, &Tpm);
  ASSERT_EQ(MeasureAtEndOfPei(Boot), EFI_SUCCESS);
  EXPECT_TRUE(Boot.Events().empty());
  EXPECT_EQ(Extends(Boot), 0u);
  EXPECT_EQ(Boot.Platform->MeasureInfoCalls, 0u);
}

struct MeasureFailure {
  const char *Name;
  // Changes one setting away from a working platform. The rows use lambdas without captures, which
  // convert to this plain function pointer.
  void (*Arrange)(TcgPlatformSettings &);
  EFI_STATUS Expected;
  // Its size is also the expected number of extends, because each step before the failing one
  // extends and logs exactly once.
  std::vector<UINT32> LoggedTypes;  // the events that were logged
};

// The rows follow the order of the measurement: version, region A, region B. A fault in region A
// therefore leaves only the version event, and one in region B leaves two events. Failures of the
// information PPI or the version record come before any extend, so they leave none. The last row
// shortens the record to 0x100 bytes, while the version data needs it up to 0x260.
const MeasureFailure MeasureFailures[] = {
    {"missing region A HOB stops before region B",
     [](TcgPlatformSettings &S) { S.RegionA.HobPresent = false; }, EFI_INVALID_PARAMETER, {EV_S_CRTM_VERSION}},
    {"missing region B HOB", [](TcgPlatformSettings &S) { S.RegionB.HobPresent = false; }, EFI_INVALID_PARAMETER,
     {EV_S_CRTM_VERSION, EV_EFI_PLATFORM_FIRMWARE_BLOB}},
    {"unknown region kind", [](TcgPlatformSettings &S) { S.RegionA.Kind = 101; }, EFI_INVALID_PARAMETER,
     {EV_S_CRTM_VERSION}},
    {"measurement information PPI absent", [](TcgPlatformSettings &S) { S.MeasureInfoPpi = false; }, EFI_NOT_FOUND,
     {}},
    {"measurement information PPI failing", [](TcgPlatformSettings &S) { S.MeasureInfoStatus = EFI_NOT_READY; },
     EFI_NOT_READY, {}},
    {"firmware identification record outside memory",
     [](TcgPlatformSettings &S) { S.FirmwareId.assign(0x100, 0); }, EFI_INVALID_PARAMETER, {}},
};

class MeasurementFailures : public ::testing::TestWithParam<MeasureFailure> {};

TEST_P(MeasurementFailures, StopAtTheFailingStep) {
  const MeasureFailure &Case = GetParam();
  TcgPlatformSettings Settings;
  // Must run before the TcgBoot is built, since the boot is created from these settings.
  Case.Arrange(Settings);
  TcgBoot Boot(Settings);
  EXPECT_EQ(StatusName(MeasureAtEndOfPei(Boot)), StatusName(Case.Expected));
  std::vector<UINT32> Types;
  for (const Event &E : EventsOf(Boot)) {
    Types.push_back(E.Type);
  }
  EXPECT_EQ(Types, Case.LoggedTypes);
  EXPECT_EQ(Extends(Boot), Case.LoggedTypes.size());
  // These failures lie in the platform's data, not in the TPM, so the module must not enter its
  // error state. The steps already completed must still agree between PCR 0 and the log.
  EXPECT_FALSE(Boot.ErrorHob());
  EXPECT_EQ(Pcr0(Boot), Replay(EventsOf(Boot)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasurementFailures, ::testing::ValuesIn(MeasureFailures),
                         [](const ::testing::TestParamInfo<MeasureFailure> &Info) {
                           std::string Name;
                           for (const char *Text = Info.param.Name; *Text != '\0'; Text++) {
                             Name += std::isalnum(static_cast<unsigned char>(*Text)) ? *Text : '_';
                           }
                           return Name;
                         });

struct ExtendFailure {
  const char *Name;
  void (*Arrange)(platform::TisFaults &);
  EFI_STATUS Expected;
  // True where the failure makes the module give up on the TPM: an error HOB, one status code, and
  // later measurements refused.
  bool EntersErrorState;
};

// A timeout, a wrong tag and a TPM error code all come back from the measurement as
// EFI_DEVICE_ERROR and enter the error state. The tag 0x00C1 is that of a TPM 1.2 request, not of
// a response. An answer one byte too long gives EFI_BUFFER_TOO_SMALL instead and leaves the TPM in
// use.
const ExtendFailure ExtendFailures[] = {
    {"extend times out", [](platform::TisFaults &F) { F.ResponseNeverComes = true; }, EFI_DEVICE_ERROR, true},
    {"extend answered with a bad tag", [](platform::TisFaults &F) { F.ResponseTag = 0x00C1; }, EFI_DEVICE_ERROR,
     true},
    {"extend refused by the TPM", [](platform::TisFaults &F) { F.ResponseCode = TPM_FAIL; }, EFI_DEVICE_ERROR,
     true},
    {"extend answer too long", [](platform::TisFaults &F) { F.ExtraResponseBytes = 1; }, EFI_BUFFER_TOO_SMALL,
     false},
};

class ExtendFailureRows : public ::testing::TestWithParam<ExtendFailure> {};

TEST_P(ExtendFailureRows, FirstExtendFails) {
  const ExtendFailure &Case = GetParam();
  TcgBoot Boot;
  ASSERT_EQ(Boot.RunFromFlash(), EFI_SUCCESS);
  ASSERT_TRUE(Boot.RunFromMemory());
  Case.Arrange(Boot.Faults());
  // The fault is limited to the extend because the handler reads the TPM's flags first. If that
  // read failed, the measurement would be skipped with success and the extend never reached. Both
  // stages have already run, so start-up is not affected either.
  Boot.Faults().OnlyOrdinal = TPM_ORD_Extend;
  EXPECT_EQ(StatusName(EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr)), StatusName(Case.Expected));
  EXPECT_TRUE(Boot.Events().empty());
  EXPECT_EQ(Boot.ErrorHob(), Case.EntersErrorState);
  EXPECT_EQ(Boot.TpmErrorStatusCodes(), Case.EntersErrorState ? 1u : 0u);
  // With the faults cleared, a refusal below can only come from the error state the module
  // remembers.
  Boot.Faults() = {};

  // A later measurement: refused at once in the error state, else made.
  size_t CommandsBefore = Boot.Tis().Commands.size();
  // The header names PCR 0 and a data size of 4, which must match Data. Its digest is left zero
  // for the call to fill in, and the same four bytes serve as the hashed data and the logged data.
  TCG_PCR_EVENT_HDR Header{0, EV_S_CRTM_VERSION, {}, 4};
  const UINT8 Data[4] = {1, 2, 3, 4};
  EFI_STATUS Again = HashExtendLogEvent(Data, sizeof(Data), &Header, Data);
  if (Case.EntersErrorState) {
    EXPECT_EQ(Again, EFI_DEVICE_ERROR);
    // No new command shows that the refusal happens before the TPM is contacted, and the status
    // code is not reported a second time.
    EXPECT_EQ(Boot.Tis().Commands.size(), CommandsBefore);
    EXPECT_EQ(Boot.TpmErrorStatusCodes(), 1u);
  } else {
    EXPECT_EQ(Again, EFI_SUCCESS);
    // One event, not two, because the extend that failed was never logged.
    EXPECT_EQ(Boot.Events().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendFailureRows, ::testing::ValuesIn(ExtendFailures),
                         [](const ::testing::TestParamInfo<ExtendFailure> &Info) {
                           std::string Name;
                           for (const char *Text = Info.param.Name; *Text != '\0'; Text++) {
                             Name += std::isalnum(static_cast<unsigned char>(*Text)) ? *Text : '_';
                           }
                           return Name;
                         });

TEST(MeasurementSkips, LocalityOrFlagsFailing) {
  {
    TcgBoot Boot;
    Boot.RunFromFlash();
    Boot.RunFromMemory();
    // Removed only after both stages have run, so it is the handler's own access to the TPM that
    // fails. That error is passed on.
    Boot.Faults().NoTpm = true;
    EXPECT_EQ(EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(Boot.Platform->MeasureInfoCalls, 0u);
  }
  {
    TcgBoot Boot;
    Boot.RunFromFlash();
    Boot.RunFromMemory();
    // Here the TPM is present but its flags cannot be read. The measurement is then skipped with
    // success, unlike the lock policy, which reports the same failure as an error.
    Boot.Faults().OnlyOrdinal = TPM_ORD_GetCapability;
    Boot.Faults().ResponseCode = TPM_FAIL;
    EXPECT_EQ(EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Boot.Platform->MeasureInfoCalls, 0u);
    EXPECT_EQ(Extends(Boot), 0u);
  }
}

// Services replaced to fail one particular request.
EFI_STATUS(EFIAPI *RealAllocatePool)(const EFI_PEI_SERVICES **, UINTN, void **) = nullptr;
// The real services are kept at file scope because the replacements must have the exact service
// signature and get no context. Each must be saved before the table is patched, or the replacement
// would call through a null pointer.
EFI_STATUS(EFIAPI *RealCreateHob)(const EFI_PEI_SERVICES **, UINT16, UINT16, void **) = nullptr;
UINTN RefusedPoolSize = 0;
UINT16 RefusedHobLength = 0;

// The request is recognised by its size alone, so a refused size must belong to just the
// allocation under test. Everything else goes to the real service.
EFI_STATUS EFIAPI RefusingAllocatePool(const EFI_PEI_SERVICES **Services, UINTN Size, void **Buffer) {
  return Size == RefusedPoolSize ? EFI_OUT_OF_RESOURCES : RealAllocatePool(Services, Size, Buffer);
}
// Matches on type and length together, so a HOB of another type that happens to have the same
// length is still made.
EFI_STATUS EFIAPI RefusingCreateHob(const EFI_PEI_SERVICES **Services, UINT16 Type, UINT16 Length, void **Hob) {
  return Type == EFI_HOB_TYPE_GUID_EXTENSION && Length == RefusedHobLength ? EFI_OUT_OF_RESOURCES
                                                                           : RealCreateHob(Services, Type, Length, Hob);
}

TEST(MeasurementResources, HashContextVersionBufferAndEventHob) {
  {
    // No room for the hash context: nothing is extended with a made-up digest.
    TcgBoot Boot;
    Boot.RunFromFlash();
    Boot.RunFromMemory();
    RealAllocatePool = Boot.Core.ServiceTable().AllocatePool;
    // 96 bytes is the size of the SHA-1 context the module allocates before hashing.
    RefusedPoolSize = 96;
    Boot.Core.ServiceTable().AllocatePool = RefusingAllocatePool;
    EXPECT_EQ(EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Extends(Boot), 0u);
    EXPECT_TRUE(Boot.Events().empty());
  }
  {
    TcgBoot Boot;
    Boot.RunFromFlash();
    Boot.RunFromMemory();
    RealAllocatePool = Boot.Core.ServiceTable().AllocatePool;
    // 280 is the size of the version data (16 + 8 + 256). The buffer is needed before the hash can
    // be taken, so no extend is sent.
    RefusedPoolSize = 280;
    Boot.Core.ServiceTable().AllocatePool = RefusingAllocatePool;
    EXPECT_EQ(EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Extends(Boot), 0u);
  }
  {
    // The version event's HOB cannot be made after its extend: the PCR and
    // the log now disagree, and the measurement says so.
    TcgBoot Boot;
    Boot.RunFromFlash();
    Boot.RunFromMemory();
    RealCreateHob = Boot.Core.ServiceTable().CreateHob;
    // The full HOB length of the version event, 336 bytes. The region events need only 72, so they
    // would not be refused.
    RefusedHobLength = 24 + 32 + 280;
    Boot.Core.ServiceTable().CreateHob = RefusingCreateHob;
    EXPECT_EQ(EndOfPeiMeasureNotify(Boot.Core.Services(), nullptr, nullptr), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Extends(Boot), 1u);
    EXPECT_TRUE(Boot.Events().empty());
    // The TPM did its part, so running out of HOB space does not put the module into the error
    // state.
    EXPECT_FALSE(Boot.ErrorHob());
  }
}

// The vectors cover different padding paths: 3 bytes fit one block, 56 bytes leave no room for the
// length field and spill into a second, and 1000 bytes span many blocks. The TcgBoot supplies the
// services from which the hash context is allocated.
TEST(MeasurementDigest, Sha1DigestGivesTheStandardDigests) {
  TcgBoot Boot;
  struct Vector {
    std::string Data;
    const char *Digest;
  };
  const Vector Vectors[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
  };
  for (const Vector &V : Vectors) {
    UINT8 Digest[20];
    // The leading colons select the module's function; the plain name is the digest type brought
    // in from platform.
    ASSERT_EQ(::Sha1Digest(V.Data.data(), V.Data.size(), Digest), EFI_SUCCESS);
    EXPECT_EQ(HexOf(Digest), V.Digest) << V.Data.substr(0, 16);
  }
}

TEST(MeasurementArguments, NullsAndUnreadableBytes) {
  TcgBoot Boot;
  Boot.RunFromFlash();
  EXPECT_EQ(MeasureVersionRecord(nullptr), EFI_INVALID_PARAMETER);
  MEASUREMENT_REGION Empty{0x1000, 0};
  // The zero length is checked before the other pointers, so an empty region succeeds even with a
  // null GUID and a null record.
  EXPECT_EQ(MeasureRegionBlob(&Empty, nullptr, nullptr), EFI_SUCCESS);
  // From here on the length is nonzero, so each call fails only for the one pointer that is null.
  MEASUREMENT_REGION Region{0x1000, 16};
  UINT8 Record[MEASUREMENT_RECORD_SIZE] = {};
  EXPECT_EQ(MeasureRegionBlob(nullptr, &MeasuredRegionAHobGuid, Record), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MeasureRegionBlob(&Region, nullptr, Record), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MeasureRegionBlob(&Region, &MeasuredRegionAHobGuid, nullptr), EFI_INVALID_PARAMETER);
  // A region HOB that points at no memory has no digest.
  MEASURED_REGION_HOB_DATA Nowhere{};
  Nowhere.Kind = MEASURED_REGION_KIND_OWN;
  Nowhere.HashAddress = 0x00001000;
  Nowhere.HashLength = 64;
  const EFI_GUID Elsewhere = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  // Published under a GUID of its own so that the lookup succeeds and finds this HOB instead of a
  // real region's. The call then gets as far as the bytes to hash, and fails there.
  Boot.Core.AddGuidHob(Elsewhere, &Nowhere, sizeof(Nowhere));
  EXPECT_EQ(MeasureRegionBlob(&Region, &Elsewhere, Record), EFI_INVALID_PARAMETER);
  UINT8 Digest[20];
  // Null data is an error only when there are bytes to read; with length zero it is accepted and
  // still gives a digest.
  EXPECT_EQ(::Sha1Digest(nullptr, 5, Digest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(::Sha1Digest(nullptr, 0, Digest), EFI_SUCCESS);
  EXPECT_EQ(HexOf(Digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace tcgtest
