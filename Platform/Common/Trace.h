// A running trace of what the emulated platform records: each block read,
// TPM command, status code, PPI install and notification, variable access,
// dialog and browser callback becomes one line as it happens. The front end
// installs a tracer for --trace; without one, a record site costs one test
// of a null pointer and builds no text.
//
// Lines name secrets by their length only: a site never hands a password,
// an answer typed into a password dialog or variable contents to the tracer.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <string>
#include <string_view>

namespace platform {

struct Tracer {
  void (*Write)(std::string_view Line);
  // The text a status is known by ("Success", "Not Found", ...).
  std::string (*StatusName)(EFI_STATUS Status);
};

inline const Tracer *ActiveTracer = nullptr;

inline bool Tracing() { return ActiveTracer != nullptr; }

// Hands Line to the tracer, if there is one. Callers test Tracing() before
// they build the line, so a run without a tracer builds none.
inline void TraceLine(std::string_view Line) {
  if (ActiveTracer != nullptr) {
    ActiveTracer->Write(Line);
  }
}

inline std::string TraceStatus(EFI_STATUS Status) {
  return ActiveTracer != nullptr ? ActiveTracer->StatusName(Status) : std::string();
}

}  // namespace platform
