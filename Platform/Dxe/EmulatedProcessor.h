// The processor of the emulated PC as the hardware facade reaches it: the
// CPUID leaves and the microcode-update signature register (MSR 0x8B,
// IA32_BIOS_SIGN_ID). Attached to the host platform, so the host backend of
// the facade and anything else that forwards processor instructions to the
// current host platform answer from here alone.
//
// As on a real processor, CPUID leaf 1 loads the revision of the microcode
// in use into the upper 32 bits of MSR 0x8B; software writes 0 to the
// register first and reads it after the CPUID.
#pragma once

#include <Hw/Host/HostPlatform.h>

namespace platform {

class EmulatedProcessor {
 public:
  static constexpr UINT32 BiosSignIdMsr = 0x8B;

  // Hooks all CPUID leaves and MSR 0x8B of Host.
  void Attach(SimpleHostPlatform &Host);

  // Leaf 1: EAX (type, family, model, stepping) and EDX (feature flags).
  // The defaults are a family 6 processor; a loaded SMBIOS table sets them
  // from the ID of its first processor record.
  UINT32 Signature = 0x000906E9;
  UINT32 FeatureFlags = 0xBFEBFBFF;
  // Sets the revision and the register as it stands after the update was
  // loaded at reset (revision in the upper half).
  void SetMicrocodeRevision(UINT32 Revision);
  UINT32 MicrocodeRevision() const { return Revision; }
  UINT64 BiosSignId = UINT64{0xF0} << 32;  // the current content of MSR 0x8B

  CPUID_REGISTERS Cpuid(UINT32 Leaf, UINT32 SubLeaf);

 private:
  UINT32 Revision = 0xF0;
};

}  // namespace platform
