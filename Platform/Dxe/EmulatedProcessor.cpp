#include "EmulatedProcessor.h"

namespace platform {

namespace {
constexpr UINT32 HighestBasicLeaf = 1;
// "GenuineIntel" as leaf 0 returns it in EBX, EDX, ECX.
constexpr UINT32 VendorEbx = 0x756E6547;
constexpr UINT32 VendorEdx = 0x49656E69;
constexpr UINT32 VendorEcx = 0x6C65746E;
}  // namespace

void EmulatedProcessor::Attach(SimpleHostPlatform &Host) {
  Host.HookCpuid([this](UINT32 Leaf, UINT32 SubLeaf) { return Cpuid(Leaf, SubLeaf); });
  Host.HookMsr(
      BiosSignIdMsr, [this]() { return BiosSignId; }, [this](UINT64 Value) { BiosSignId = Value; });
}

void EmulatedProcessor::SetMicrocodeRevision(UINT32 NewRevision) {
  Revision = NewRevision;
  BiosSignId = static_cast<UINT64>(NewRevision) << 32;
}

CPUID_REGISTERS EmulatedProcessor::Cpuid(UINT32 Leaf, UINT32 SubLeaf) {
  (void)SubLeaf;
  switch (Leaf) {
    case 0:
      return {HighestBasicLeaf, VendorEbx, VendorEcx, VendorEdx};
    case 1:
      BiosSignId = (static_cast<UINT64>(Revision) << 32) | (BiosSignId & 0xFFFFFFFFu);
      return {Signature, 0, 0, FeatureFlags};
    default:
      // Leaves above the highest one read as zero here.
      return {0, 0, 0, 0};
  }
}

}  // namespace platform
