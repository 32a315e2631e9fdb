// --trace: the platform's records on stderr as they happen.
#include <Platform/Common/Trace.h>
#include <unistd.h>

#include <string>

#include "Cli.h"

namespace fwemu {
namespace {

// Lines held while a full-screen session owns the terminal stderr is on.
bool Holding = false;
std::string Held;

void WriteOut(const std::string &Text) {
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

// One write per line, so trace lines stay whole beside the command's own
// error lines and never wait in a buffer when the process ends abruptly.
void WriteTraceLine(std::string_view Line) {
  std::string Text = "trace ";
  Text.append(Line);
  Text.push_back('\n');
  if (Holding) {
    Held += Text;
    return;
  }
  WriteOut(Text);
}

const platform::Tracer StderrTracer = {WriteTraceLine, StatusText};

}  // namespace

void StartTrace() { platform::ActiveTracer = &StderrTracer; }

void HoldTrace() { Holding = true; }

void ReleaseTrace() {
  Holding = false;
  WriteOut(Held);
  Held.clear();
}

}  // namespace fwemu
