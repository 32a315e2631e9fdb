// The processor of the emulated PC. Its CPUID leaves and its MSRs live in
// the tables of the host platform, the one place that both the host backend
// of the hardware facade and the instruction trap of loaded images read;
// this sets them up and adds what the processor itself does on CPUID.
//
// As on a real processor, CPUID leaf 1 loads the revision of the microcode
// in use into the upper 32 bits of MSR 0x8B (IA32_BIOS_SIGN_ID); software
// writes 0 to the register first and reads it after the CPUID.
#pragma once

#include <Hw/Host/HostPlatform.h>

namespace platform {

class EmulatedProcessor {
 public:
  static constexpr UINT32 BiosSignIdMsr = 0x8B;
  static constexpr UINT32 DefaultSignature = 0x000906E9;  // family 6, model 0x9E, stepping 9
  static constexpr UINT32 DefaultFeatureFlags = 0xBFEBFBFF;
  static constexpr UINT32 DefaultMicrocodeRevision = 0xF0;

  // Puts the vendor leaf, leaf 1 and MSR 0x8B (as it stands after the
  // microcode was loaded at reset) into Host's tables and watches its CPUIDs.
  void Attach(SimpleHostPlatform &Host);

  // Leaf 1: EAX (type, family, model, stepping) and EDX (feature flags), for
  // every subleaf.
  void SetIdentity(UINT32 Signature, UINT32 FeatureFlags);
  // The revision CPUID leaf 1 loads; MSR 0x8B is set to what it holds
  // after that load.
  void SetMicrocodeRevision(UINT32 Revision);
  UINT32 MicrocodeRevision() const { return Revision; }

 private:
  SimpleHostPlatform *Host = nullptr;
  UINT32 Revision = DefaultMicrocodeRevision;
};

}  // namespace platform
