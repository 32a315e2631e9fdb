#include "SwtpmTpm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace platform {

namespace {

// Control channel commands of swtpm: a big-endian command code, its input,
// and a big-endian TPM result in the answer.
constexpr UINT32 SwtpmCmdInit = 0x00000002;
constexpr UINT32 SwtpmInitFlags = 0;

// How long a TPM may take for one command before the connection counts as
// dead. Real time: this is a real peer.
constexpr int IoTimeoutMs = 10000;
// How long a freshly started swtpm may take to open its sockets.
constexpr auto StartupLimit = std::chrono::seconds(5);

// Reads errno, so it has to run before a call that may overwrite it; ConnectLoopback builds its
// message before it closes the socket for this reason.
std::string SystemError(const std::string &What) { return What + ": " + std::strerror(errno); }

// Loops because send may accept only part of the data; an interrupted call is simply repeated.
bool SendAll(int Socket, const UINT8 *Data, size_t Length, std::string &Error) {
  while (Length > 0) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // could end the emulator.
    ssize_t Sent = send(Socket, Data, Length, MSG_NOSIGNAL);
    if (Sent < 0 && errno == EINTR) {
      continue;
    }
    if (Sent <= 0) {
      Error = SystemError("sending to swtpm");
      return false;
    }
    Data += Sent;
    Length -= static_cast<size_t>(Sent);
  }
  return true;
}

// Fills exactly Length bytes, however the stream splits them. The time limit applies to each wait,
// so it starts again whenever some bytes arrive. A Length of zero succeeds without touching the
// socket.
bool ReceiveAll(int Socket, UINT8 *Data, size_t Length, std::string &Error) {
  while (Length > 0) {
    pollfd Wait{Socket, POLLIN, 0};
    int Ready = poll(&Wait, 1, IoTimeoutMs);
    if (Ready < 0 && errno == EINTR) {
      continue;
    }
    if (Ready <= 0) {
      Error = Ready == 0 ? "swtpm did not answer within 10 s" : SystemError("waiting for swtpm");
      return false;
    }
    ssize_t Got = recv(Socket, Data, Length, 0);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the peer closed in an orderly way; errno says nothing then, so that case has its
    // own text.
    if (Got <= 0) {
      Error = Got == 0 ? "swtpm closed the connection" : SystemError("receiving from swtpm");
      return false;
    }
    Data += Got;
    Length -= static_cast<size_t>(Got);
  }
  return true;
}

// A loopback port that was free a moment ago.
UINT16 FreeLoopbackPort() {
  int Socket = socket(AF_INET, SOCK_STREAM, 0);
  if (Socket < 0) {
    return 0;
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then tells which port it was.
  Address.sin_port = 0;
  socklen_t Size = sizeof(Address);
  // Stays 0 when a step fails, which Start counts as a used-up attempt.
  UINT16 Port = 0;
  if (bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) == 0 &&
      getsockname(Socket, reinterpret_cast<sockaddr *>(&Address), &Size) == 0) {
    Port = ntohs(Address.sin_port);
  }
  close(Socket);
  return Port;
}

// waitpid gives 0 only while the child runs. Once it has ended, this call also reaps it, so after
// a false result the process number may be reused and must not be signalled.
bool ChildRunning(pid_t Child) {
  int Status = 0;
  return waitpid(Child, &Status, WNOHANG) == 0;
}

}  // namespace

// The caller owns the returned socket and closes it; -1 means failure, with the reason in Error.
int ConnectLoopback(UINT16 Port, std::string &Error) {
  // Close-on-exec keeps this connection out of programs started later, such as another swtpm.
  int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    Error = SystemError("socket");
    return -1;
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(Port);
  if (connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) != 0) {
    Error = SystemError("cannot connect to swtpm at 127.0.0.1:" + std::to_string(Port));
    close(Socket);
    return -1;
  }
  int One = 1;
  // Sends small commands at once instead of holding them back to be merged. The result is ignored,
  // as the connection works without the option.
  setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
  return Socket;
}

std::string SwtpmProcess::ProgramPath() {
  const char *Override = std::getenv("SWTPM");
  if (Override != nullptr && *Override != '\0') {
    return Override;
  }
  for (const char *Folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::filesystem::path Candidate = std::filesystem::path(Folder) / "swtpm";
    if (access(Candidate.c_str(), X_OK) == 0) {
      return Candidate.string();
    }
  }
  return "";
}

bool SwtpmProcess::Installed() { return !ProgramPath().empty(); }

std::unique_ptr<SwtpmProcess> SwtpmProcess::Start(std::string &Error) {
  std::string Program = ProgramPath();
  if (Program.empty()) {
    Error = "swtpm is not installed (Debian package swtpm)";
    return nullptr;
  }
  if (access(Program.c_str(), X_OK) != 0) {
    Error = "swtpm program " + Program + " cannot be run: " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SwtpmProcess> Process(new SwtpmProcess());
  std::string Template = (std::filesystem::temp_directory_path() / "fwemu-swtpm-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    Error = SystemError("cannot create a state folder for swtpm");
    return nullptr;
  }
  WatchStopSignals();
  Process->Folder = Template;
  Process->FolderOnStop = std::make_unique<RemovedOnStop>(Template);

  // The ports are found free and then handed to swtpm, so another program
  // may take one in between; a few attempts cover that race.
  for (int Attempt = 0; Attempt < 5; Attempt++) {
    UINT16 Server = FreeLoopbackPort();
    UINT16 Control = FreeLoopbackPort();
    if (Server == 0 || Control == 0 || Server == Control) {
      continue;
    }
    std::string ServerOption = "type=tcp,port=" + std::to_string(Server) + ",bindaddr=127.0.0.1";
    std::string ControlOption = "type=tcp,port=" + std::to_string(Control) + ",bindaddr=127.0.0.1";
    // swtpm's options have no escape for a comma: it runs in its state
    // folder and is given that folder as ".", whatever TMPDIR holds.
    std::string StateOption = "dir=.";
    pid_t Child = fork();
    if (Child < 0) {
      Error = SystemError("cannot start swtpm");
      return nullptr;
    }
    if (Child == 0) {
      // swtpm goes when the emulator goes, however it ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(Process->Folder.c_str()) != 0) {
        _exit(127);
      }
      int Null = open("/dev/null", O_RDWR);
      if (Null >= 0) {
        dup2(Null, STDIN_FILENO);
        dup2(Null, STDOUT_FILENO);
        dup2(Null, STDERR_FILENO);
      }
      execl(Program.c_str(), Program.c_str(), "socket", "--server", ServerOption.c_str(), "--ctrl",
            ControlOption.c_str(), "--tpmstate", StateOption.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    Process->Child = Child;
    KeepChildForStop(Child);
    auto Deadline = std::chrono::steady_clock::now() + StartupLimit;
    while (std::chrono::steady_clock::now() < Deadline && ChildRunning(Child)) {
      std::string Ignored;
      int Probe = ConnectLoopback(Control, Ignored);
      if (Probe >= 0) {
        close(Probe);
        Process->Ports = {Server, Control};
        return Process;
      }
      // Bounded wait on a real process: it needs real time to open its sockets.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ChildRunning(Child)) {
      kill(Child, SIGKILL);
      waitpid(Child, nullptr, 0);
      ForgetChildForStop(Child);
      Process->Child = -1;
      Error = "swtpm did not open its control port within 5 s";
      return nullptr;
    }
    ForgetChildForStop(Child);
    Process->Child = -1;
    Error = "swtpm exited at start (ports " + std::to_string(Server) + ", " + std::to_string(Control) + ")";
  }
  return nullptr;
}

SwtpmProcess::~SwtpmProcess() {
  // Comes before the folder is removed, since a running swtpm may still be using its state there.
  Stop();
  if (!Folder.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
  }
}

void SwtpmProcess::Stop() {
  if (Child > 0) {
    kill(Child, SIGTERM);
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ChildRunning(Child)) {
      if (std::chrono::steady_clock::now() >= Deadline) {
        kill(Child, SIGKILL);
        waitpid(Child, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ForgetChildForStop(Child);
    Child = -1;
  }
}

// Does not connect yet; an unreachable swtpm shows up at the first PowerOn or Execute.
SwtpmTpm::SwtpmTpm(SwtpmEndpoint Endpoint) : Ports(Endpoint) {}

SwtpmTpm::~SwtpmTpm() {
  if (DataSocket >= 0) {
    close(DataSocket);
  }
}

std::string SwtpmTpm::Name() const {
  return "swtpm:" + std::to_string(Ports.ServerPort) + ":" + std::to_string(Ports.ControlPort);
}

bool SwtpmTpm::PowerOn(std::string &Error) {
  int Control = ConnectLoopback(Ports.ControlPort, Error);
  if (Control < 0) {
    return false;
  }
  Bytes Request;
  PutBig32(Request, SwtpmCmdInit);
  PutBig32(Request, SwtpmInitFlags);
  UINT8 Answer[4];
  // Eight bytes go out, the command code and its flags, and a four-byte result comes back.
  bool Done = SendAll(Control, Request.data(), Request.size(), Error) && ReceiveAll(Control, Answer, 4, Error);
  // Closed before the outcome is looked at, so no return path below leaks it.
  close(Control);
  if (!Done) {
    return false;
  }
  UINT32 Result = GetBig32(Bytes(Answer, Answer + 4), 0);
  if (Result != TPM_SUCCESS) {
    Error = "swtpm refused the platform reset (result " + std::to_string(Result) + ")";
    return false;
  }
  return true;
}

bool SwtpmTpm::ConnectData(std::string &Error) {
  if (DataSocket < 0) {
    DataSocket = ConnectLoopback(Ports.ServerPort, Error);
  }
  return DataSocket >= 0;
}

std::optional<Bytes> SwtpmTpm::Execute(const Bytes &Command, std::string &Error) {
  if (!ConnectData(Error) || !SendAll(DataSocket, Command.data(), Command.size(), Error)) {
    return std::nullopt;
  }
  // The header is read first because the total length is in it, at offset 2.
  Bytes Response(sizeof(TPM_RSP_COMMAND_HDR));
  if (!ReceiveAll(DataSocket, Response.data(), Response.size(), Error)) {
    return std::nullopt;
  }
  UINT32 Size = GetBig32(Response, 2);
  // swtpm's answers are small; anything this long is a broken stream.
  constexpr UINT32 MaxResponse = 4096;
  // The lower bound also keeps Size - Have below from wrapping around.
  if (Size < Response.size() || Size > MaxResponse) {
    Error = "swtpm sent a response of impossible size " + std::to_string(Size);
    close(DataSocket);
    // Makes ConnectData open a new connection for the next command instead of reading on in the
    // middle of this stream.
    DataSocket = -1;
    return std::nullopt;
  }
  // Taken before the resize changes it. For a 30-byte PCR read answer, Have is 10 and the second
  // read fetches the other 20.
  size_t Have = Response.size();
  Response.resize(Size);
  if (!ReceiveAll(DataSocket, Response.data() + Have, Size - Have, Error)) {
    return std::nullopt;
  }
  return Response;
}

}  // namespace platform
