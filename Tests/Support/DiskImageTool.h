// Test helpers for disk images made by the real tools: the host tool
// runner of the platform, plus what only tests need (the rule for a missing
// peer tool).
#pragma once

#include <Platform/Common/HostTools.h>

#include <string>

namespace testsupport {

using platform::CreateSparseImage;
using platform::FindTool;
using platform::ReadFileBytes;
using platform::RunTool;
using platform::TempDir;
using platform::ToolResult;
using platform::WriteFileBytes;

// The message for a peer tool that is missing, and whether the test must
// fail on it: in CI (CI=true) every peer must be installed.
std::string MissingToolMessage(const std::string &Program);
bool InContinuousIntegration();

}  // namespace testsupport

// In a test body: skips the test when Program is missing (fails in CI).
#define REQUIRE_TOOL(Program)                                            \
  do {                                                                   \
    if (::testsupport::FindTool(Program).empty()) {                      \
      if (::testsupport::InContinuousIntegration()) {                    \
        FAIL() << ::testsupport::MissingToolMessage(Program);            \
      }                                                                  \
      GTEST_SKIP() << ::testsupport::MissingToolMessage(Program);        \
    }                                                                    \
  } while (0)
