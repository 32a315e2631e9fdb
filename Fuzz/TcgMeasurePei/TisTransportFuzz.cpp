// Feeds arbitrary TIS register behaviour and response bytes to the module's
// transport: every register read the transport makes is answered from the
// input, and the module must return a status without reading or writing
// outside its buffers, and without spinning for ever.
#include <Guid/TcgMeasure.h>
#include <Hw/Host/HostPlatform.h>
#include <Pi/PiHob.h>
#include <TcgMeasurePei/TcgMeasurePei.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The input, consumed one byte per register read; all ones once it is used up
// (a TPM that went away).
struct InputStream {
  const uint8_t *Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  UINT8 Next() { return Position < Size ? Data[Position++] : 0xFF; }
};

InputStream Input;

// A HOB list with the TSC-frequency HOB, so delays need no PM timer; the
// frequency is low so that the timeouts pass in few polls.
struct MinimalHobList {
  EFI_HOB_GUID_TYPE Frequency;
  UINT64 TicksPerSecond;
  EFI_HOB_GENERIC_HEADER End;
};
MinimalHobList Hobs;

EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **, void **HobList) {
  *HobList = &Hobs;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CreateHob(const EFI_PEI_SERVICES **, UINT16, UINT16, void **) { return EFI_OUT_OF_RESOURCES; }

EFI_PEI_SERVICES Services;
const EFI_PEI_SERVICES *ServicesPointer = &Services;

// Every TIS read answers from the input; writes go nowhere. The TSC moves on
// by 100 ticks (100 us at 1 MHz) per read, so a 2 s timeout is 20,000 reads.
class FuzzPlatform : public SimpleHostPlatform {
 public:
  UINT32 MmioRead(UINTN Address, UINTN Width) override {
    if (Address >= TIS_LOCALITY0_BASE && Address < TIS_LOCALITY0_BASE + TIS_LOCALITY_STRIDE) {
      UINT32 Value = 0;
      for (UINTN Index = 0; Index < Width; Index++) {
        Value |= static_cast<UINT32>(Input.Next()) << (8 * Index);
      }
      return Value;
    }
    return SimpleHostPlatform::MmioRead(Address, Width);
  }
  void MmioWrite(UINTN, UINTN, UINT32) override {}
};

FuzzPlatform *Platform = nullptr;

void SetUpOnce() {
  if (Platform != nullptr) {
    return;
  }
  std::memset(&Hobs, 0, sizeof(Hobs));
  Hobs.Frequency.Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  Hobs.Frequency.Header.HobLength = sizeof(EFI_HOB_GUID_TYPE) + sizeof(UINT64);
  Hobs.Frequency.Name = TscFrequencyHobGuid;
  Hobs.TicksPerSecond = 1000000;
  Hobs.End.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  Hobs.End.HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  Services.GetHobList = GetHobList;
  Services.CreateHob = CreateHob;
  Platform = new FuzzPlatform();
  Platform->TscStep = 100;
  Platform->SetPeiServices(&ServicesPointer);
  InstallHostPlatform(Platform);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  SetUpOnce();
  if (Size < 2) {
    return 0;
  }
  // The first byte picks the command and the response buffer size.
  UINT8 Choice = Data[0];
  Input = {Data + 1, Size - 1, 0};

  (void)TpmRequestLocality0();
  switch (Choice % 6) {
    case 0: {
      BOOLEAN Deactivated = 0, LifetimeLock = 0, CmdEnable = 0;
      (void)TpmReadPermanentFlags(&Deactivated, &LifetimeLock, &CmdEnable);
      break;
    }
    case 1: {
      UINT8 Digest[20] = {};
      (void)TpmExtendCommand(Digest, Choice >> 3);
      break;
    }
    case 2:
      (void)TpmStartupCommand(BOOT_WITH_FULL_CONFIGURATION);
      break;
    case 3:
      (void)TpmPhysicalPresenceCommand(0x02A0);
      break;
    default: {
      // A raw exchange with a response buffer of any size up to 64 bytes,
      // allocated exactly so that any overrun is caught.
      const UINT8 Command[10] = {0x00, 0xC1, 0, 0, 0, 10, 0, 0, 0, 0x53};
      UINT32 Limit = Choice >> 2;
      std::vector<UINT8> Response(Limit == 0 ? 1 : Limit);
      UINT32 Length = Limit;
      EFI_STATUS Status = TisSubmitCommand(Command, sizeof(Command), Response.data(), &Length);
      if (Status == EFI_SUCCESS && (Length > Limit || Length < 10)) {
        __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
