#include "simulator_setup.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "board/variant.h"
#include "device_option.h"
#include "messages.h"
#include "os/linux/device_names.h"
#include "packet_trace.h"
#include "tools/line_io/line_io.h"
#include "trace_settings.h"

namespace talvec::tool {

namespace fs = std::filesystem;
using line_io::MakeRaw;
using line_io::WriteAll;

namespace {

std::string FirstExisting(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!c.empty() && fs::exists(c, ec)) return c;
  }
  return {};
}

// A library of the simulator installed beside the tool (lib/ or lib64/
// next to bin/), else where the build put it.  Empty, with a message, when
// it is in neither place.
std::string BesideTool(const char* file, const char* built, std::string* error) {
  const std::string exeDir = ExecutableDir();
  std::string found =
      FirstExisting({exeDir + "/../lib/" + file, exeDir + "/../lib64/" + file, built});
  if (found.empty())
    *error = std::string(file) + " not found beside the tool (" + exeDir + "/../lib)";
  return found;
}

// What a signal handler removes: paths copied to the heap before the
// signal can need them (as long as TMPDIR makes them), read there only with
// async-signal-safe calls.  A path is published after it is complete.
struct CleanupState {
  char* volatile dir = nullptr;
  char* volatile entries[8] = {};
  volatile sig_atomic_t entryCount = 0;
  volatile pid_t server = -1;
  void (*volatile flushAudio)() = nullptr;  // the in-process board's output file
  char* volatile audioOut = nullptr;        // --audio-out's file, when the tool made it
};
CleanupState cleanup;

// The serial board's console output could not all be passed on.
std::atomic<bool> consoleLost{false};

char* HeapCopy(const std::string& path) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}

void AddCleanupEntry(const std::string& path) {
  if (cleanup.entryCount >= 8) return;
  char* copy = HeapCopy(path);
  if (copy == nullptr) return;
  cleanup.entries[cleanup.entryCount] = copy;
  cleanup.entryCount = cleanup.entryCount + 1;
}

// Forgets the folder and its entries once they are gone (kept allocated
// until then: a signal may come at any time).
void ClearCleanup() {
  char* dir = cleanup.dir;
  cleanup.dir = nullptr;
  const int n = cleanup.entryCount;
  cleanup.entryCount = 0;
  for (int i = 0; i < n; ++i) {
    std::free(cleanup.entries[i]);
    cleanup.entries[i] = nullptr;
  }
  std::free(dir);
}

void OnSignal(int sig) {
  if (cleanup.flushAudio != nullptr) cleanup.flushAudio();
  if (cleanup.server > 0) {
    ::kill(cleanup.server, SIGTERM);
    ::waitpid(cleanup.server, nullptr, 0);
  }
  for (int i = 0; i < cleanup.entryCount; ++i) {
    if (cleanup.entries[i] != nullptr) ::unlink(cleanup.entries[i]);
  }
  if (cleanup.dir != nullptr) ::rmdir(cleanup.dir);
  if (cleanup.audioOut != nullptr) RemoveUnwrittenAudioOut(cleanup.audioOut);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Removes the links in `dir`, then `dir`, with system calls only (the
// watcher below runs it in a child forked from a process that may have
// threads).  What is not a link stays, and then so does the folder.
void RemoveDeviceFolder(const char* dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(dirent64) char buffer[4096];
    for (;;) {
      const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        if (entry->d_type == DT_LNK) ::unlinkat(fd, entry->d_name, 0);
        at += entry->d_reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(dir);
}

// A child that removes the device folder once the tool is gone, however it
// went: SIGKILL runs no handler of the tool's.  The child waits for the end
// of a pipe whose writing end only the tool holds (closed on exec, so a
// program the tool starts does not keep it); the end comes when the tool
// exits.  When the tool cleaned up itself there is nothing left to remove.
// Signals from the terminal are the tool's to handle, not the child's.
void WatchDeviceFolder(const char* dir) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t watcher = ::fork();
  if (watcher == 0) {
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::signal(sig, SIG_IGN);
    // Nothing of the tool's stays open here (a reader of its output would
    // wait for this child too), only the pipe's reading end.
    ::close(fds[1]);
    const int in = ::fcntl(fds[0], F_DUPFD, 3);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
      if (fd != null) ::dup2(null, fd);
    }
    if (in < 0) ::_exit(1);
    if (in > 3) ::close_range(3, static_cast<unsigned>(in) - 1, 0);
    ::close_range(static_cast<unsigned>(in) + 1, ~0u, 0);
    char c;
    ssize_t got;
    do {
      got = ::read(in, &c, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 0) RemoveDeviceFolder(dir);
    ::_exit(0);
  }
  ::close(fds[0]);
  if (watcher < 0) ::close(fds[1]);
}

}  // namespace

bool ConsoleOutputLost() { return consoleLost; }

void RemoveUnwrittenAudioOut(const char* path) {
  // System calls only: a signal handler calls it too.  The in-process
  // board's frames not yet in the file go there first.
  constexpr off_t kWavHeaderBytes = 44;
  if (cleanup.flushAudio != nullptr) cleanup.flushAudio();
  struct stat st {};
  if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kWavHeaderBytes) {
    ::unlink(path);
  }
}

void RemoveUnwrittenAudioOutOnSignals(const std::string& path) {
  if (cleanup.audioOut == nullptr) cleanup.audioOut = HeapCopy(path);
}

std::string ExecutableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

void InstallCleanupOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  // A reader that goes away (talvec run ... | head) makes writes fail
  // instead of ending the tool before it has cleaned up.
  ::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit (ulimit -f): a write past it fails with
  // EFBIG, as on a full disk, and the run says so with the file still valid.
  ::signal(SIGXFSZ, SIG_IGN);
}

SimulatorSetup::~SimulatorSetup() {
  stop_ = true;
  if (relay_.joinable()) relay_.join();
  if (relayMaster_ >= 0) ::close(relayMaster_);
  if (lptMaster_ >= 0) ::close(lptMaster_);
  if (relayBoard_ >= 0) ::close(relayBoard_);
  if (relayTrace_ != nullptr) std::fclose(relayTrace_);
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
    cleanup.server = -1;
  }
  if (console_.joinable()) console_.join();
  if (serverOut_ >= 0) ::close(serverOut_);
  if (statusFd_ >= 0) ::close(statusFd_);
  if (debugFd_ >= 0) ::close(debugFd_);
  if (!deviceDir_.empty()) {
    std::error_code ec;
    fs::remove_all(deviceDir_, ec);
    ClearCleanup();
  }
}

namespace {

std::string HowItEnded(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) +
           (name != nullptr ? std::string(" (") + name + ")" : std::string());
  }
  return "status " + std::to_string(status);
}

}  // namespace

std::string SimulatorSetup::BoardGone() {
  if (server_ > 0) {
    int status = 0;
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      cleanup.server = -1;
      server_ = -1;
      serverEnded_ =
          "the simulated board (talvec-simboard) ended during the run: " + HowItEnded(status);
    }
  }
  return serverEnded_;
}

bool SimulatorSetup::Finish(std::string* why) {
  if (!portioPath_.empty()) {
    // The in-process board: its output file is completed and asked why it
    // stopped taking frames, if it did.
    void* lib = StandIn();
    using Failure = std::size_t (*)(char*, std::size_t);
    auto failure = lib ? reinterpret_cast<Failure>(::dlsym(lib, "TalvecSimOutputFailure")) : nullptr;
    char buffer[1024] = {};
    if (failure != nullptr) failure(buffer, sizeof buffer);
    if (lib) ::dlclose(lib);
    *why = buffer;
    return why->empty();
  }
  if (server_ <= 0 && serverEnded_.empty()) return true;
  if (const std::string gone = BoardGone(); !gone.empty()) {
    *why = gone;
    return false;
  }
  // The board completes its files when told to end, and says with its
  // exit status (1) that one could not take all the program sent, after
  // its own line on standard error with the file and the reason.
  ::kill(server_, SIGTERM);
  int status = 0;
  while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
  }
  cleanup.server = -1;
  server_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    *why = "the simulated board could not complete its run (" + HowItEnded(status) +
           "; talvec-simboard's line above says why)";
    return false;
  }
  return true;
}

bool SimulatorSetup::Prepare(const BoardSetup& setup) {
  const bool serial = TraitsOf(setup.variant).carrier == Carrier::Serial;
  if (!setup.device.empty()) {
    DeviceTarget target;
    if (!ResolveDeviceOption(setup.device, &target, &error_)) return false;
    devicePath_ = target.path;
    deviceUrl_ = target.url;
    if (!deviceUrl_.empty() && !serial) {
      error_ = "--device " + deviceUrl_ + ": a network port carries only variants 3 and 5";
      return false;
    }
    if (!deviceUrl_.empty() && !setup.tracePackets.empty()) {
      error_ = "--device " + deviceUrl_ + ": packets are traced on local lines only";
      return false;
    }
  }
  const bool needDevices =
      !setup.hardware || (serial && !setup.tracePackets.empty()) || !setup.device.empty();
  if (needDevices) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvec-devices-XXXXXX";
    if (::mkdtemp(dirTemplate.data()) == nullptr) {
      error_ = "cannot make a device folder " + dirTemplate + ": " + std::strerror(errno);
      return false;
    }
    deviceDir_ = dirTemplate;
    cleanup.dir = HeapCopy(deviceDir_);
    WatchDeviceFolder(deviceDir_.c_str());
  }
  return serial ? PrepareSerial(setup) : PrepareParallel(setup);
}

bool SimulatorSetup::PrepareParallel(const BoardSetup& setup) {
  char base[16];
  std::snprintf(base, sizeof base, "0x%X", setup.lptBase);
  std::string realDriver;
  if (!setup.hardware) {
    // The parallel link opens "LPTn:" and then works the port registers
    // through the driver library: the stand-in answers them.
    ::setenv(os::devices::kDeviceDirVariable, deviceDir_.c_str(), 1);
    // It must be a character device, and one of this run's own: the link
    // locks it, so a device shared by every run (the null device) would
    // keep a second tool or host that runs meanwhile out.  The slave of a
    // pseudo-terminal kept open here is one.
    lptMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* slave = lptMaster_ >= 0 && ::grantpt(lptMaster_) == 0 && ::unlockpt(lptMaster_) == 0
                            ? ::ptsname(lptMaster_)
                            : nullptr;
    if (slave == nullptr) {
      error_ = std::string("cannot make a device for LPTn: ") + std::strerror(errno);
      return false;
    }
    if (!LinkEntries("lpt", 1, 3, slave)) return false;
    portioPath_ = BesideTool("libtalvec-portio-sim.so", TALVEC_BUILD_PORTIO_SIM, &error_);
    if (portioPath_.empty()) return false;
    realDriver = portioPath_;
    ::setenv("TALVEC_SIM_VARIANT", std::to_string(setup.variant).c_str(), 1);
    ::setenv("TALVEC_SIM_BASE", base, 1);
    if (setup.revision >= 0) {
      ::setenv("TALVEC_SIM_REVISION", std::to_string(setup.revision).c_str(), 1);
    }
    if (setup.corrupt) ::setenv("TALVEC_SIM_CORRUPT", std::to_string(*setup.corrupt).c_str(), 1);
    if (setup.dip) ::setenv("TALVEC_SIM_DIP", std::to_string(*setup.dip).c_str(), 1);
    if (!setup.program.empty()) ::setenv("TALVEC_SIM_PROGRAM", setup.program.c_str(), 1);
    if (setup.consoleInput) ::setenv("TALVEC_SIM_CONSOLE_INPUT", "1", 1);
    if (!setup.audioIn.empty()) ::setenv("TALVEC_SIM_AUDIO_IN", setup.audioIn.c_str(), 1);
    if (!setup.audioOut.empty()) ::setenv("TALVEC_SIM_AUDIO_OUT", setup.audioOut.c_str(), 1);
    if (!setup.eventsFile.empty()) ::setenv("TALVEC_SIM_EVENTS", setup.eventsFile.c_str(), 1);
    // An in or out instruction on an ISA-bus parallel port takes about a
    // microsecond.
    if (setup.pace) ::setenv("TALVEC_SIM_ACCESS_NS", "1000", 1);
    if (!setup.consoleCopy.empty()) ::setenv("TALVEC_SIM_CONSOLE", setup.consoleCopy.c_str(), 1);
    std::string rtdx[2];  // NAME=FILE lines: output channels, input channels
    for (const auto& c : setup.rtdx) rtdx[c.input ? 1 : 0] += c.name + "=" + c.file + "\n";
    if (!rtdx[0].empty()) ::setenv("TALVEC_SIM_RTDX_OUT", rtdx[0].c_str(), 1);
    if (!rtdx[1].empty()) ::setenv("TALVEC_SIM_RTDX_IN", rtdx[1].c_str(), 1);
  } else {
    const char* d = std::getenv(os::devices::kPortDriverVariable);
    realDriver = d && *d ? d : DefaultDriverPath();
    if (!devicePath_.empty()) {
      ::setenv(os::devices::kDeviceDirVariable, deviceDir_.c_str(), 1);
      if (!LinkEntries("lpt", 1, 3, devicePath_)) return false;
    }
  }
  driverPath_ = realDriver;
  if (!setup.tracePackets.empty() || !setup.tracePort.empty() || !setup.traceHpi.empty()) {
    const std::string tracer =
        BesideTool("libtalvec-portio-trace.so", TALVEC_BUILD_PORTIO_TRACE, &error_);
    if (tracer.empty()) return false;
    ::setenv(kTraceDriverVariable, realDriver.c_str(), 1);
    ::setenv(kTraceBaseVariable, base, 1);
    ::setenv(kTraceVcdVariable, setup.tracePort.c_str(), 1);
    ::setenv(kTracePacketsVariable, setup.tracePackets.c_str(), 1);
    ::setenv(kTraceHpiVariable, setup.traceHpi.c_str(), 1);
    driverPath_ = tracer;
  }
  if (!setup.hardware || driverPath_ != realDriver) {
    ::setenv(os::devices::kPortDriverVariable, driverPath_.c_str(), 1);
  }
  return true;
}

bool SimulatorSetup::PrepareSerial(const BoardSetup& setup) {
  // A board served on a pseudo-terminal by talvec-simboard (or the real
  // line), reached as "COMn:" through the device folder, with the tracing
  // relay between them when asked.
  if (!deviceUrl_.empty()) {
    // --device rfc2217://HOST:PORT: the entry is a file naming the port.
    ::setenv(os::devices::kDeviceDirVariable, deviceDir_.c_str(), 1);
    const std::string entry = deviceDir_ + "/com" + std::to_string(setup.comPort);
    AddCleanupEntry(entry);
    std::ofstream(entry) << deviceUrl_ << "\n";
    return true;
  }
  std::string boardSide = devicePath_;
  if (!boardSide.empty()) {
    // --device: the board's line is named directly.
  } else if (setup.hardware) {
    const std::string name = "COM" + std::to_string(setup.comPort) + ":";
    os::devices::DevicePath(name.c_str(), std::getenv(os::devices::kDeviceDirVariable), &boardSide);
  } else if (!StartServer(setup, &boardSide)) {
    return false;
  }
  std::string hostSide = boardSide;
  if (!setup.tracePackets.empty() &&
      !StartRelay(boardSide, setup.tracePackets, setup.hardware ? setup.baud : 0, &hostSide)) {
    return false;
  }
  if (hostSide == boardSide && setup.hardware && devicePath_.empty()) return true;
  ::setenv(os::devices::kDeviceDirVariable, deviceDir_.c_str(), 1);
  return LinkEntries("com", setup.comPort, setup.comPort, hostSide);
}

bool SimulatorSetup::LinkEntries(const std::string& name, int first, int last,
                                 const std::string& target) {
  for (int n = first; n <= last; ++n) {
    const std::string entry = deviceDir_ + "/" + name + std::to_string(n);
    AddCleanupEntry(entry);
    if (::symlink(target.c_str(), entry.c_str()) != 0) {
      error_ = "cannot link " + entry + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

namespace {

// talvec-simboard's command line for the board the run asks for.
std::vector<std::string> ServerArguments(const std::string& server, const BoardSetup& setup) {
  std::vector<std::string> args = {server, "--variant", std::to_string(setup.variant), "--revision",
                                   std::to_string(setup.revision < 0 ? 0 : setup.revision)};
  // No idle time-out: the board lives as long as the tool (it ends with
  // it, however the tool ends), however long the run waits.
  if (setup.corrupt) args.insert(args.end(), {"--corrupt", std::to_string(*setup.corrupt)});
  if (setup.dip) args.insert(args.end(), {"--dip", std::to_string(*setup.dip)});
  if (!setup.program.empty()) args.insert(args.end(), {"--program", setup.program});
  // The board inherits the tool's standard input for the program's reads.
  if (setup.consoleInput) args.emplace_back("--console-input");
  if (!setup.audioIn.empty()) args.insert(args.end(), {"--audio-in", setup.audioIn});
  if (!setup.audioOut.empty()) args.insert(args.end(), {"--audio-out", setup.audioOut});
  if (!setup.eventsFile.empty()) args.insert(args.end(), {"--events", setup.eventsFile});
  if (setup.pace) args.insert(args.end(), {"--pace", std::to_string(setup.baud)});
  if (!setup.consoleCopy.empty()) args.insert(args.end(), {"--console", setup.consoleCopy});
  for (const auto& c : setup.rtdx)
    args.insert(args.end(), {c.input ? "--rtdx-in" : "--rtdx-out", c.name + "=" + c.file});
  return args;
}

}  // namespace

bool SimulatorSetup::StartServer(const BoardSetup& setup, std::string* slave) {
  const std::string exeDir = ExecutableDir();
  const std::string server = FirstExisting({exeDir + "/talvec-simboard", TALVEC_BUILD_SIMBOARD});
  if (server.empty()) {
    error_ = "talvec-simboard not found beside the tool (" + exeDir + ")";
    return false;
  }
  int out[2];
  if (::pipe(out) != 0) {
    error_ = std::string("cannot start talvec-simboard: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = ServerArguments(server, setup);
  // The status channel: a socket pair, one end kept across the exec.
  int status[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, status) == 0) {
    statusFd_ = status[0];
    args.insert(args.end(), {"--status-fd", std::to_string(status[1])});
  }
  // The debug channel, likewise.
  int debug[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, debug) == 0) {
    debugFd_ = debug[0];
    args.insert(args.end(), {"--debug-fd", std::to_string(debug[1])});
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  server_ = ::fork();
  if (server_ == 0) {
    // The board ends with the tool, however the tool ends (SIGKILL
    // included); if the tool is already gone, at once.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    if (status[1] >= 0) ::fcntl(status[1], F_SETFD, 0);
    if (debug[1] >= 0) ::fcntl(debug[1], F_SETFD, 0);
    ::execv(server.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (status[1] >= 0) ::close(status[1]);
  if (debug[1] >= 0) ::close(debug[1]);
  cleanup.server = server_;
  serverOut_ = out[0];
  char c;
  while (::read(serverOut_, &c, 1) == 1 && c != '\n') slave->push_back(c);
  if (server_ < 0 || slave->empty()) {
    error_ = "talvec-simboard did not start (" + server + ")";
    return false;
  }
  // What the board's program writes to its console comes after the path
  // line, as it comes.
  console_ = std::thread([fd = serverOut_, to = setup.consoleFd] {
    std::uint8_t buffer[512];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) {
        consoleLost = true;
        return;
      }
    }
  });
  return true;
}

bool SimulatorSetup::StartRelay(const std::string& boardSide, const std::string& tracePath,
                                int baud, std::string* hostSide) {
  // "-": standard error (the twice-verbose run's exchanges).
  relayTrace_ =
      tracePath == "-" ? ::fdopen(::dup(STDERR_FILENO), "w") : std::fopen(tracePath.c_str(), "w");
  if (relayTrace_ == nullptr) {
    error_ = "cannot write " + tracePath + ": " + std::strerror(errno);
    return false;
  }
  // On standard error each packet shows as it passes, among the tool's lines.
  if (tracePath == "-") std::setvbuf(relayTrace_, nullptr, _IOLBF, 0);
  relayBoard_ = ::open(boardSide.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (relayBoard_ < 0) {
    error_ = "cannot open " + boardSide + ": " + std::strerror(errno);
    return false;
  }
  MakeRaw(relayBoard_);
  // The library sets the speed on the relay's side, where it means
  // nothing; a real line gets it here.
  if (baud != 0) {
    termios t;
    const speed_t speed = baud == 921600 ? B921600 : baud == 460800 ? B460800 : B115200;
    if (::tcgetattr(relayBoard_, &t) == 0) {
      ::cfsetispeed(&t, speed);
      ::cfsetospeed(&t, speed);
      ::tcsetattr(relayBoard_, TCSANOW, &t);
    }
  }
  relayMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const char* name =
      relayMaster_ >= 0 && ::grantpt(relayMaster_) == 0 && ::unlockpt(relayMaster_) == 0
          ? ::ptsname(relayMaster_)
          : nullptr;
  if (name == nullptr) {
    error_ =
        std::string("cannot make a pseudo-terminal for the packet trace: ") + std::strerror(errno);
    return false;
  }
  *hostSide = name;
  // Keep the host side open meanwhile, so the master does not report a
  // hang-up before the library opens it.
  const int keep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (keep >= 0) MakeRaw(keep);
  relay_ = std::thread([this, keep] {
    PacketTrace trace(relayTrace_);
    std::uint8_t buffer[512];
    while (!stop_) {
      pollfd p[2] = {{relayMaster_, POLLIN, 0}, {relayBoard_, POLLIN, 0}};
      if (::poll(p, 2, 20) < 0 && errno != EINTR) break;
      if (p[0].revents & POLLIN) {
        const ssize_t n = ::read(relayMaster_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) trace.FromHost(buffer[i]);
        if (n > 0) WriteAll(relayBoard_, buffer, static_cast<std::size_t>(n));
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = ::read(relayBoard_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) trace.FromBoard(buffer[i]);
        if (n > 0) WriteAll(relayMaster_, buffer, static_cast<std::size_t>(n));
      }
      if ((p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    std::fflush(relayTrace_);
    if (keep >= 0) ::close(keep);
  });
  return true;
}

void* SimulatorSetup::StandIn() const {
  // The stand-in is already loaded by the library (directly or behind the
  // tracing layer); this finds the same copy.
  return portioPath_.empty() ? nullptr : ::dlopen(portioPath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::string SimulatorSetup::DescribeDsp() const {
  if (portioPath_.empty()) {
    const auto status = DspStatus();
    return status ? status->what : "on the serial board (runs in talvec-simboard)";
  }
  void* lib = StandIn();
  if (lib == nullptr) return "unknown (the simulator was not loaded)";
  using Describe = std::size_t (*)(char*, std::size_t);
  auto describe = reinterpret_cast<Describe>(::dlsym(lib, "TalvecSimDescribeDsp"));
  std::string text = "unknown";
  if (describe != nullptr) {
    char buffer[256] = {};
    describe(buffer, sizeof buffer);
    text = buffer;
  }
  ::dlclose(lib);
  return text;
}

bool SimulatorSetup::RunDsp(std::uint32_t ms, std::string* error) const {
  if (portioPath_.empty()) {
    // The serial board and real hardware keep the wall clock.  A serial
    // board whose process ends meanwhile ends the wait: looked at (not
    // reaped, BoardGone() says how it ended) every tenth of a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      siginfo_t info{};
      if (server_ > 0 &&
          ::waitid(P_PID, static_cast<id_t>(server_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == server_) {
        *error = "the serial board is gone";
        return false;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return true;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          until - now, std::chrono::milliseconds(100)));
    }
  }
  void* lib = StandIn();
  auto run =
      lib ? reinterpret_cast<int (*)(std::uint32_t)>(::dlsym(lib, "TalvecSimRunDsp")) : nullptr;
  if (run != nullptr) run(ms);
  if (lib) ::dlclose(lib);
  if (run == nullptr) {
    *error = portioPath_ + " has no TalvecSimRunDsp: this simulator cannot run the DSP on request";
    return false;
  }
  return true;
}

std::optional<sim::DspStatus> SimulatorSetup::DspStatus() const {
  std::string line;
  if (!portioPath_.empty()) {
    void* lib = StandIn();
    using Status = std::size_t (*)(char*, std::size_t);
    auto status = lib ? reinterpret_cast<Status>(::dlsym(lib, "TalvecSimDspStatus")) : nullptr;
    if (status != nullptr) {
      char buffer[256] = {};
      status(buffer, sizeof buffer);
      line = buffer;
    }
    if (lib) ::dlclose(lib);
  } else if (statusFd_ >= 0) {
    // An answer to an earlier request that came too late is dropped first.
    char c;
    while (::recv(statusFd_, &c, 1, MSG_DONTWAIT) == 1) {
    }
    const std::uint8_t request = '?';
    if (!WriteAll(statusFd_, &request, 1)) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p = {statusFd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(statusFd_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') break;
      line.push_back(c);
    }
  }
  sim::DspStatus status;
  if (!sim::ParseDspStatus(line, &status)) return std::nullopt;
  return status;
}

void CompleteAudioOut() {
  if (cleanup.flushAudio != nullptr) cleanup.flushAudio();
}

void SimulatorSetup::FlushAudioOnSignals() const {
  // The handle stays open: the function must outlive every signal.
  void* lib = StandIn();
  if (lib != nullptr) {
    cleanup.flushAudio = reinterpret_cast<void (*)()>(::dlsym(lib, "TalvecSimFlushAudio"));
  }
}

// A command to the serial board's process over its debug channel: the
// command as a line, the answer up to its NUL byte.
bool SimulatorSetup::DebugSerial(const std::string& command, std::string* answer,
                                 std::string* error) const {
  const std::string line = command + "\n";
  if (!WriteAll(debugFd_, reinterpret_cast<const std::uint8_t*>(line.data()), line.size())) {
    *error = "the simulated board's debug channel is gone";
    return false;
  }
  answer->clear();
  for (;;) {
    char bytes[4096];
    const ssize_t n = ::read(debugFd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "the simulated board's debug channel is gone";
      return false;
    }
    answer->append(bytes, static_cast<std::size_t>(n));
    if (answer->back() == '\0') break;
  }
  answer->pop_back();
  if (answer->rfind("error: ", 0) == 0) {
    *error = answer->substr(7);
    return false;
  }
  return true;
}

bool SimulatorSetup::Debug(const std::string& command, std::string* answer,
                           std::string* error) const {
  if (portioPath_.empty() && debugFd_ >= 0) return DebugSerial(command, answer, error);
  if (portioPath_.empty()) {
    *error = "the debugger reaches the simulated boards alone";
    return false;
  }
  void* lib = StandIn();
  using DebugFn = std::size_t (*)(const char*, char*, std::size_t);
  auto debug = lib ? reinterpret_cast<DebugFn>(::dlsym(lib, "TalvecSimDebug")) : nullptr;
  if (debug != nullptr) {
    std::string buffer(4096, '\0');
    std::size_t size = debug(command.c_str(), buffer.data(), buffer.size());
    if (size >= buffer.size()) {
      // Asked again with room for all of it: the answer is kept.
      buffer.assign(size + 1, '\0');
      size = debug(nullptr, buffer.data(), buffer.size());
    }
    buffer.resize(std::min(size, buffer.size()));
    *answer = buffer;
  }
  if (lib) ::dlclose(lib);
  if (debug == nullptr) {
    *error = portioPath_ + " has no TalvecSimDebug: this simulator has no debugger";
    return false;
  }
  if (answer->rfind("error: ", 0) == 0) {
    *error = answer->substr(7);
    return false;
  }
  return true;
}

bool SimulatorSetup::SetDipSwitches(std::uint32_t mask, std::string* error) const {
  void* lib = StandIn();
  auto set =
      lib ? reinterpret_cast<void (*)(std::uint32_t)>(::dlsym(lib, "TalvecSimSetDipSwitches"))
          : nullptr;
  if (set) set(mask);
  if (lib) ::dlclose(lib);
  if (set == nullptr) {
    *error = portioPath_.empty() ? "this board's DIP switches cannot be set while it runs"
                                 : portioPath_ + " has no TalvecSimSetDipSwitches";
    return false;
  }
  return true;
}

}  // namespace talvec::tool
