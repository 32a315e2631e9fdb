// What sits behind the emulated TIS register block: a TPM 1.2 that executes
// one command blob at a time.
#pragma once

#include <optional>
#include <string>

#include "TpmWire.h"

namespace platform {

class TpmBackend {
 public:
  virtual ~TpmBackend() = default;
  // The platform reset line (TPM_Init): the TPM then accepts TPM_Startup only.
  // False, with Error set, when the TPM cannot be reached.
  virtual bool PowerOn(std::string &Error) = 0;
  // Executes one command; nothing (and Error set) when the TPM cannot be
  // reached. A TPM that refuses the command answers with an error response.
  virtual std::optional<Bytes> Execute(const Bytes &Command, std::string &Error) = 0;
  virtual std::string Name() const = 0;
};

}  // namespace platform
