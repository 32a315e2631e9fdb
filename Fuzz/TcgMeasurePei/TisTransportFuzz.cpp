// Feeds arbitrary TIS register behaviour and response bytes to the module's
// transport and its TPM commands: every register read the transport makes is
// answered from the input, and the module must return a status without
// reading or writing outside its buffers, and without spinning for ever.
//
// Input: byte 0 how the registers answer once the input is used up (low
// three bits 0: all ones, a TPM that went away, so every wait runs to its
// timeout; otherwise as a TPM that is ready at once and answers with a
// success header); byte 1 the number of commands (1 to 4) in its low two
// bits; one byte per command (the command in its low three bits, its
// argument above them); the rest answers the register reads, one byte each.
#include <Guid/TcgMeasure.h>
#include <Hw/Host/HostPlatform.h>
#include <Pi/PiHob.h>
#include <TcgMeasurePei/TcgMeasurePei.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The input, consumed one byte per register read.
struct InputStream {
  const uint8_t *Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  bool Exhausted() const { return Position >= Size; }
  UINT8 Next() { return Data[Position++]; }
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

// Every TIS read answers from the input; writes go nowhere, except that
// commandReady and tpmGo start the response over for a TPM that answers
// once the input is used up. The TSC moves on by 100 ticks (100 us at 1 MHz)
// per read, so a 2 s timeout is 20,000 reads.
class FuzzPlatform : public SimpleHostPlatform {
 public:
  bool AnswersWhenExhausted = false;

  UINT32 MmioRead(UINTN Address, UINTN Width) override {
    if (Address >= TIS_LOCALITY0_BASE && Address < TIS_LOCALITY0_BASE + TIS_LOCALITY_STRIDE) {
      UINT32 Value = 0;
      for (UINTN Index = 0; Index < Width; Index++) {
        Value |= static_cast<UINT32>(NextByte(Address + Index - TIS_LOCALITY0_BASE)) << (8 * Index);
      }
      return Value;
    }
    return SimpleHostPlatform::MmioRead(Address, Width);
  }
  void MmioWrite(UINTN Address, UINTN, UINT32 Value) override {
    if (Address == TIS_STS && (Value & (TIS_STS_COMMAND_READY | TIS_STS_GO)) != 0) {
      ResponseAt = 0;
    }
  }

 private:
  // A response header with return code 0 and paramSize 10.
  static constexpr UINT8 SuccessHeader[10] = {0x00, 0xC4, 0, 0, 0, 10, 0, 0, 0, 0};
  size_t ResponseAt = 0;

  UINT8 NextByte(UINTN Offset) {
    if (!Input.Exhausted()) {
      return Input.Next();
    }
    if (!AnswersWhenExhausted) {
      return 0xFF;
    }
    switch (Offset) {
      case TIS_ACCESS_OFFSET:
        return TIS_ACCESS_VALID | TIS_ACCESS_ACTIVE_LOCALITY;
      case TIS_STS_OFFSET:
        return TIS_STS_VALID | TIS_STS_COMMAND_READY | TIS_STS_DATA_AVAIL;
      case TIS_BURST_COUNT_OFFSET:
        return 0x40;
      case TIS_BURST_COUNT_OFFSET + 1:
        return 0;
      case TIS_DATA_FIFO_OFFSET:
        return ResponseAt < sizeof(SuccessHeader) ? SuccessHeader[ResponseAt++] : 0;
      default:
        return 0;
    }
  }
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

// One command of the module, chosen by the low three bits of Choice; the
// bits above them are its argument.
void RunCommand(UINT8 Choice) {
  const UINT8 Argument = Choice >> 3;
  switch (Choice & 7) {
    case 0: {
      BOOLEAN Deactivated = 0, LifetimeLock = 0, CmdEnable = 0;
      (void)TpmReadPermanentFlags(&Deactivated, &LifetimeLock, &CmdEnable);
      break;
    }
    case 1: {
      UINT8 Digest[20] = {};
      (void)TpmExtendCommand(Digest, Argument);
      break;
    }
    case 2:
      (void)TpmStartupCommand((Argument & 1) ? BOOT_ON_S3_RESUME : BOOT_WITH_FULL_CONFIGURATION);
      break;
    case 3:
      (void)TpmPhysicalPresenceCommand((Argument & 1) ? PHYSICAL_PRESENCE_POLICY : 0x0004);
      break;
    case 4:
      (void)TpmSelfTestCommand();
      break;
    case 5:
      (void)TpmRequestLocality0();
      break;
    default: {
      // A raw exchange with a response buffer of 0 to 62 bytes, allocated
      // exactly so that any overrun is caught.
      const UINT8 Command[10] = {0x00, 0xC1, 0, 0, 0, 10, 0, 0, 0, 0x53};
      UINT32 Limit = static_cast<UINT32>(Argument) * 2 + (Choice & 1);
      std::vector<UINT8> Response(Limit == 0 ? 1 : Limit);
      UINT32 Length = Limit;
      EFI_STATUS Status = TisSubmitCommand(Command, sizeof(Command), Response.data(), &Length);
      if (Status == EFI_SUCCESS && (Length > Limit || Length < 10)) {
        __builtin_trap();
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  SetUpOnce();
  if (Size < 3) {
    return 0;
  }
  Platform->AnswersWhenExhausted = (Data[0] & 7) != 0;
  size_t Commands = 1 + (Data[1] & 3);
  if (Size < 2 + Commands) {
    return 0;
  }
  Input = {Data + 2 + Commands, Size - 2 - Commands, 0};
  (void)TpmRequestLocality0();
  for (size_t Index = 0; Index < Commands; Index++) {
    RunCommand(Data[2 + Index]);
  }
  return 0;
}
