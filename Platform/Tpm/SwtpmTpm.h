// A real TPM 1.2 behind the TIS registers: swtpm (libtpms) over its TCP
// server socket, with its control channel for the platform reset.
//
// SwtpmProcess starts a private swtpm on free loopback ports with a fresh
// state folder and stops it (and removes the folder) when destroyed, also
// when the emulator leaves on an error path or is stopped by SIGINT, SIGTERM
// or SIGHUP. SwtpmTpm talks to any swtpm at
// a pair of ports, one the emulator started or one already running.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "TpmBackend.h"

#include <Platform/Common/StopSignals.h>

namespace platform {

struct SwtpmEndpoint {
  UINT16 ServerPort = 0;
  UINT16 ControlPort = 0;
};

class SwtpmProcess {
 public:
  // Starts swtpm (TPM 1.2 mode, no start-up flags: the TPM waits for the
  // platform reset and then for TPM_Startup). Nothing, with Error set, when
  // swtpm cannot be run or does not come up within a few seconds.
  static std::unique_ptr<SwtpmProcess> Start(std::string &Error);
  ~SwtpmProcess();
  SwtpmProcess(const SwtpmProcess &) = delete;
  SwtpmProcess &operator=(const SwtpmProcess &) = delete;

  SwtpmEndpoint Endpoint() const { return Ports; }
  const std::string &StateFolder() const { return Folder; }
  // Stops swtpm now and keeps its state folder until destruction, so the
  // state can be taken over by another swtpm.
  void Stop();

  // The swtpm program; SWTPM in the environment overrides the search path.
  static std::string ProgramPath();
  static bool Installed();

 private:
  SwtpmProcess() = default;
  pid_t Child = -1;
  SwtpmEndpoint Ports;
  std::string Folder;
  std::unique_ptr<RemovedOnStop> FolderOnStop;
};

class SwtpmTpm : public TpmBackend {
 public:
  explicit SwtpmTpm(SwtpmEndpoint Endpoint);
  ~SwtpmTpm() override;

  // CMD_INIT on the control channel, as the platform reset line does.
  bool PowerOn(std::string &Error) override;
  std::optional<Bytes> Execute(const Bytes &Command, std::string &Error) override;
  std::string Name() const override;

 private:
  SwtpmEndpoint Ports;
  int DataSocket = -1;
  bool ConnectData(std::string &Error);
};

// Connects to 127.0.0.1:Port; -1 with Error set when that fails.
int ConnectLoopback(UINT16 Port, std::string &Error);

}  // namespace platform
