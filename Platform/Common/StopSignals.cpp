/*
 * Cleans up child processes and folders when a stop signal arrives, then lets the process die by
 * that signal. The handler writes the signal number into a pipe, and a detached thread in Watch
 * reads it and does the work that a signal handler may not do. Children and folders are registered
 * in one list holder under one lock, which Watch takes and never releases.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Watch reads from [0] and the handler writes to [1].
int WakePipe[2] = {-1, -1};

struct Registry {
  std::mutex Lock;
  std::vector<pid_t> Children;
  std::vector<std::string> Folders;
};

Registry &Kept() {
  static Registry Instance;
  return Instance;
}

// The handler only passes the signal on to the watcher.
void OnStopSignal(int Signal) {
  // The interrupted code may be about to read errno, which write can change.
  int Saved = errno;
  unsigned char Byte = static_cast<unsigned char>(Signal);
  (void)!write(WakePipe[1], &Byte, 1);
  errno = Saved;
}

const char *SignalName(int Signal) {
  switch (Signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

[[noreturn]] void Watch() {
  unsigned char Byte = 0;
  // Retries when the read is interrupted or fails.
  while (read(WakePipe[0], &Byte, 1) != 1) {
  }
  int Signal = Byte;
  {
    // Held to the end: nothing starts or registers anything after this.
    Registry &Kept = platform::Kept();
    Kept.Lock.lock();
    for (pid_t Child : Kept.Children) {
      kill(Child, SIGKILL);
    }
    // Reaping first makes sure that no killed child still writes into a folder while it is being
    // removed.
    for (pid_t Child : Kept.Children) {
      waitpid(Child, nullptr, 0);
    }
    for (const std::string &Folder : Kept.Folders) {
      std::error_code Ignored;
      std::filesystem::remove_all(Folder, Ignored);
    }
  }
  // On a terminal the line replaces a progress line that may stand there.
  std::string Line = std::string(isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "") + "fwemu: stopped by " +
                     SignalName(Signal) + "\n";
  (void)!write(STDERR_FILENO, Line.data(), Line.size());
  // The default action must be back before the signal is sent again, or the handler would only
  // write to the pipe once more. Dying by the signal lets the parent see the real cause.
  signal(Signal, SIG_DFL);
  sigset_t Only;
  sigemptyset(&Only);
  sigaddset(&Only, Signal);
  pthread_sigmask(SIG_UNBLOCK, &Only, nullptr);
  kill(getpid(), Signal);
  for (;;) {
    pause();
  }
}

}  // namespace

void WatchStopSignals() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    if (pipe2(WakePipe, O_CLOEXEC) != 0) {
      return;
    }
    // A full pipe must not block the handler.
    fcntl(WakePipe[1], F_SETFL, O_NONBLOCK);
    // The pipe and its reader exist before any handler is installed. If the pipe fails, the
    // signals keep their earlier behaviour.
    std::thread(Watch).detach();
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    // A signal ignored when fwemu started (nohup, a background job of a
    // script) stays ignored, as the one who started it asked.
    for (int Signal : StopSignals) {
      struct sigaction Before {};
      if (sigaction(Signal, nullptr, &Before) == 0 && Before.sa_handler != SIG_IGN) {
        sigaction(Signal, &Action, nullptr);
      }
    }
  });
}

void KeepChildForStop(pid_t Child) {
  std::lock_guard<std::mutex> Guard(Kept().Lock);
  Kept().Children.push_back(Child);
}

// Watch kills every pid still listed, so a pid must not stay here once it may belong to another
// process.
void ForgetChildForStop(pid_t Child) {
  std::lock_guard<std::mutex> Guard(Kept().Lock);
  std::vector<pid_t> &Children = Kept().Children;
  Children.erase(std::remove(Children.begin(), Children.end(), Child), Children.end());
}

RemovedOnStop::RemovedOnStop(std::string Folder) : Folder_(std::move(Folder)) {
  std::lock_guard<std::mutex> Guard(Kept().Lock);
  Kept().Folders.push_back(Folder_);
}

RemovedOnStop::~RemovedOnStop() {
  std::lock_guard<std::mutex> Guard(Kept().Lock);
  std::vector<std::string> &Folders = Kept().Folders;
  // Erases one entry only, so another object registered for the same folder keeps its own. The
  // folder itself is not touched here.
  auto Found = std::find(Folders.begin(), Folders.end(), Folder_);
  if (Found != Folders.end()) {
    Folders.erase(Found);
  }
}

}  // namespace platform
