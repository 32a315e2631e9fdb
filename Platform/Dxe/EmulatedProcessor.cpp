/*
 * Seeds the host platform's CPUID and MSR tables, then refreshes the microcode revision in the MSR
 * on each CPUID of leaf 1. A revision set before Attach is kept and installed by it, while an
 * identity set earlier is dropped in favour of the defaults.
 */
#include "EmulatedProcessor.h"

namespace platform {

namespace {
constexpr UINT32 HighestBasicLeaf = 1;
// "GenuineIntel" as leaf 0 returns it in EBX, EDX, ECX.
constexpr UINT32 VendorEbx = 0x756E6547;
constexpr UINT32 VendorEdx = 0x49656E69;
constexpr UINT32 VendorEcx = 0x6C65746E;
}  // namespace

void EmulatedProcessor::Attach(SimpleHostPlatform &Platform) {
  Host = &Platform;
  Host->SetCpuidAllSubLeaves(0, {HighestBasicLeaf, VendorEbx, VendorEcx, VendorEdx});
  SetIdentity(DefaultSignature, DefaultFeatureFlags);
  SetMicrocodeRevision(Revision);
  // The observer holds this object's address, so the object must outlive it and stay in place.
  // Revision is read at each CPUID.
  Host->ObserveCpuid([this](UINT32 Leaf, UINT32) {
    if (Leaf == 1) {
      UINT64 &SignId = Host->Msrs[BiosSignIdMsr];
      // Only the upper half changes: revision 0xF0 over a zeroed register gives
      // 0x000000F000000000.
      SignId = (static_cast<UINT64>(Revision) << 32) | (SignId & 0xFFFFFFFFu);
    }
  });
}

void EmulatedProcessor::SetIdentity(UINT32 Signature, UINT32 FeatureFlags) {
  if (Host != nullptr) {
    Host->SetCpuidAllSubLeaves(1, {Signature, 0, 0, FeatureFlags});
  }
}

void EmulatedProcessor::SetMicrocodeRevision(UINT32 NewRevision) {
  Revision = NewRevision;
  if (Host != nullptr) {
    Host->Msrs[BiosSignIdMsr] = static_cast<UINT64>(NewRevision) << 32;
  }
}

}  // namespace platform
