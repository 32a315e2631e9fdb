// Test helpers for disk images made by the real tools. See DiskImageTool.h.
#include "DiskImageTool.h"

#include <cstdlib>

namespace testsupport {

std::string MissingToolMessage(const std::string &Program) {
  return Program + " is not installed (run Tools/install-deps.sh); this test needs it as a real peer";
}

bool InContinuousIntegration() {
  const char *Ci = std::getenv("CI");
  return Ci != nullptr && std::string(Ci) == "true";
}

}  // namespace testsupport
