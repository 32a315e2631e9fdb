// Programs a command starts (QEMU, swtpm) and the temporary folders it
// makes are kept here while they exist. When SIGINT, SIGTERM or SIGHUP
// arrives, a watcher thread stops those programs, removes those folders and
// then ends the process by the same signal, wherever the command was.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Installs the signal handlers and the watcher (once per process; later
// calls do nothing).
void WatchStopSignals();

// A program that is killed (and reaped) on a stop signal.
void KeepChildForStop(pid_t Child);
void ForgetChildForStop(pid_t Child);

// A folder that is removed, with everything in it, on a stop signal, for
// as long as this lives.
class RemovedOnStop {
 public:
  explicit RemovedOnStop(std::string Folder);
  ~RemovedOnStop();
  RemovedOnStop(const RemovedOnStop &) = delete;
  RemovedOnStop &operator=(const RemovedOnStop &) = delete;

 private:
  std::string Folder_;
};

}  // namespace platform
