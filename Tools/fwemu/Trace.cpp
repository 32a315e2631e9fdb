// --trace: the platform's records on stderr as they happen.
#include <Platform/Common/Trace.h>
#include <unistd.h>

#include <string>

#include "Cli.h"

namespace fwemu {
namespace {

// One write per line, so trace lines stay whole beside the command's own
// error lines and never wait in a buffer when the process ends abruptly.
void WriteTraceLine(std::string_view Line) {
  std::string Text = "trace ";
  Text.append(Line);
  Text.push_back('\n');
  const char *Next = Text.data();
  size_t Left = Text.size();
  while (Left > 0) {
    ssize_t Written = ::write(STDERR_FILENO, Next, Left);
    if (Written <= 0) {
      return;
    }
    Next += Written;
    Left -= static_cast<size_t>(Written);
  }
}

const platform::Tracer StderrTracer = {WriteTraceLine, StatusText};

}  // namespace

void StartTrace() { platform::ActiveTracer = &StderrTracer; }

}  // namespace fwemu
