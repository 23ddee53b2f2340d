// talvec-simboard: a simulated packet-link board (variants 3 and 5) on a
// serial line, for hosts that talk to a real serial device.
//
// By default it creates a pseudo-terminal and prints the path of its slave
// side as the first line on stdout; a host opens that path as its serial
// port.  With --device it serves an existing serial device instead.  The
// board keeps running when a host closes the line and serves the next host
// that opens it, until the idle time-out (if any) passes without a byte from
// a host.
//
// The DSP core runs in a thread of its own, paced to the wall clock at the
// board's 225 MHz (as fast as it can where it cannot keep up; an idle core
// sleeps).  The program's console output goes to standard output after the
// path line, LED changes to standard error.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/c6000_core.h"
#include "sim/dsp_memory.h"
#include "sim/serial_packet_board.h"
#include "sim/sim_board.h"
#include "tools/cli/option_parser.h"

namespace {

using talvec::sim::C6000Core;
using talvec::sim::ConsoleOutput;
using talvec::sim::ConsoleServer;
using talvec::sim::DspMemory;
using talvec::sim::PacketBoardKnobs;
using talvec::sim::SerialPacketBoard;

constexpr std::uint64_t kRunCycleBudget = 100000;
constexpr int kLiftEveryMs = 5;

struct Options {
  PacketBoardKnobs knobs;
  std::string device;
  double idleSeconds = 0;  // 0: never exit for idleness
  std::size_t maxReadChunk = 0;
  bool verbose = false;
  std::uint32_t dipPressed = 0;
  std::string program;  // for the console I/O symbols
  std::string console;  // a file that also gets the console output
  long flawedWord = -1;
};

bool ParseHexBytes(const char* text, std::vector<std::uint8_t>* bytes) {
  std::string digits;
  for (const char* p = text; *p; ++p) {
    if (*p == ',' || *p == ':' || *p == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    digits.push_back(*p);
  }
  if (digits.empty() || digits.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

enum OptionId {
  kVariant = 256,
  kRevision,
  kMemorySelect,
  kCorrupt,
  kDevice,
  kIdle,
  kChunk,
  kVerbose,
  kDip,
  kProgram,
  kConsole,
  kSilence,
  kCutTo,
  kBadChecks,
  kNoise,
  kHold,
  kOversize,
  kLength,
  kDelay,
  kReadDelta,
  kRaw,
  kFaultCommand,
  kFaultSkip,
  kFaultCount,
  kHelp,
};

// The board's options, then the reply faults (the help text puts a heading
// before the first fault).
const std::vector<talvec::cli::OptionSpec> kOptions = {
    {"variant", "N", "board variant, 2 to 5 (default 3)", kVariant},
    {"revision", "N", "revision word presented by the board (default 0)", kRevision},
    {"memory-select", nullptr, "variants 4/5: set bit 4 of the word at 0x60000006", kMemorySelect},
    {"corrupt", "ADDR", "the memory keeps the word at ADDR wrong (lowest bit inverted)", kCorrupt},
    {"device", "PATH", "serve this serial device instead of a pseudo-terminal", kDevice},
    {"exit-after-idle", "S", "exit after S seconds without a byte from the host", kIdle},
    {"chunk", "N", "hand at most N reply bytes to the line at a time", kChunk},
    {"verbose", nullptr, "log requests and line events on stderr", kVerbose},
    {"dip", "MASK", "DIP switches pressed (bit n: switch n), 0 to 15", kDip},
    {"program", "FILE", "the program the host loads: serve its console output", kProgram},
    {"console", "FILE", "also append the console output to FILE", kConsole},
    {"silence", nullptr, "no reply", kSilence},
    {"cut-to", "K", "only the first K bytes of a reply", kCutTo},
    {"bad-checks", nullptr, "wrong check bytes", kBadChecks},
    {"noise", "HEX", "bytes before the start byte, e.g. 00,13,ff", kNoise},
    {"hold", nullptr, "hold a reply back and send it with the next one", kHold},
    {"oversize", nullptr, "a reply with a 250-byte payload (length 253)", kOversize},
    {"length", "N", "force the length byte to N", kLength},
    {"delay", "MS", "send a reply MS milliseconds after the request", kDelay},
    {"read-delta", "N", "read replies carry 4 x count + N payload bytes", kReadDelta},
    {"raw", "HEX", "send these bytes instead of the reply", kRaw},
    {"fault-command", "N", "only replies to command N (default: any)", kFaultCommand},
    {"fault-skip", "N", "leave the first N picked replies alone", kFaultSkip},
    {"fault-count", "N", "fault this many replies (default: all)", kFaultCount},
    {"help", nullptr, "this text", kHelp},
};

void Usage(std::FILE* out) {
  const std::string help = talvec::cli::OptionParser(kOptions).Help();
  const std::string firstFault = "      --silence";
  const auto faults = help.find(firstFault);
  std::fprintf(out,
               "usage: talvec-simboard [options]\n"
               "Serves a simulated packet-link board on a new pseudo-terminal (its path is\n"
               "printed as the first line) or on a serial device.\n"
               "\n%s\nReply faults (for the replies picked by --fault-command/-skip/-count):\n%s",
               help.substr(0, faults).c_str(), help.substr(faults).c_str());
}

// A whole number in [min, max], decimal or 0x hexadecimal.
bool ParseLong(const char* text, long min, long max, long* value) {
  std::int64_t v = 0;
  if (!talvec::cli::ParseSigned(text, min, max, &v)) return false;
  *value = static_cast<long>(v);
  return true;
}

// 0: run; 1: exit 0 (help); 2: usage error.
int ParseOptions(int argc, char** argv, Options* o) {
  auto& k = o->knobs;
  auto& f = k.faults;
  bool help = false;
  auto handle = [&](int id, const char* value) -> std::string {
    long v = 0;
    bool ok = true;
    switch (id) {
      case kVariant:
        ok = ParseLong(value, 2, 5, &v);
        k.variant = static_cast<int>(v);
        break;
      case kRevision:
        ok = ParseLong(value, 0, 0xFFFFFFFFL, &v);
        k.revision = static_cast<std::uint32_t>(v);
        break;
      case kMemorySelect:
        k.memorySelectBit = true;
        break;
      case kCorrupt:
        ok = ParseLong(value, 0, 0xFFFFFFFFL, &v);
        o->flawedWord = v;
        break;
      case kDevice:
        o->device = value;
        ok = !o->device.empty();
        break;
      case kIdle: {
        char* end = nullptr;
        o->idleSeconds = std::strtod(value, &end);
        ok = *value && *end == '\0' && o->idleSeconds >= 0;
        break;
      }
      case kChunk:
        ok = ParseLong(value, 0, 65536, &v);
        o->maxReadChunk = static_cast<std::size_t>(v);
        break;
      case kVerbose:
        o->verbose = true;
        break;
      case kDip:
        ok = ParseLong(value, 0, 15, &v);
        o->dipPressed = static_cast<std::uint32_t>(v);
        break;
      case kProgram:
        o->program = value;
        ok = !o->program.empty();
        break;
      case kConsole:
        o->console = value;
        ok = !o->console.empty();
        break;
      case kSilence:
        f.silence = true;
        break;
      case kCutTo:
        ok = ParseLong(value, 0, 1 << 20, &v);
        f.cutTo = static_cast<int>(v);
        break;
      case kBadChecks:
        f.badChecks = true;
        break;
      case kNoise:
        ok = ParseHexBytes(value, &f.noise);
        break;
      case kHold:
        f.holdForNext = true;
        break;
      case kOversize:
        f.oversize = true;
        break;
      case kLength:
        ok = ParseLong(value, 0, 255, &v);
        f.length = static_cast<std::uint8_t>(v);
        break;
      case kDelay:
        ok = ParseLong(value, 0, 0x7FFFFFFF, &v);
        f.delayMs = static_cast<std::uint32_t>(v);
        break;
      case kReadDelta:
        ok = ParseLong(value, -1024, 1024, &v);
        f.readDelta = static_cast<int>(v);
        break;
      case kRaw:
        ok = ParseHexBytes(value, &f.raw);
        break;
      case kFaultCommand:
        ok = ParseLong(value, -1, 255, &v);
        f.command = static_cast<int>(v);
        break;
      case kFaultSkip:
        ok = ParseLong(value, 0, 0x7FFFFFFF, &v);
        f.skip = static_cast<int>(v);
        break;
      case kFaultCount:
        ok = ParseLong(value, -1, 0x7FFFFFFF, &v);
        f.count = static_cast<int>(v);
        break;
      case kHelp:
        help = true;
        break;
    }
    return ok ? std::string() : "bad value: " + std::string(value ? value : "");
  };
  talvec::cli::OptionParser parser(kOptions);
  std::vector<std::string> operands;
  if (!parser.Parse(argc, argv, 1, handle, &operands)) {
    std::fprintf(stderr, "talvec-simboard: %s\n", parser.error().c_str());
    return 2;
  }
  if (help) {
    Usage(stdout);
    return 1;
  }
  if (!operands.empty()) {
    std::fprintf(stderr, "talvec-simboard: unexpected argument: %s\n", operands[0].c_str());
    return 2;
  }
  return 0;
}

void MakeRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;  // not a terminal (a pipe or a file): nothing to set
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

// Opens the line: a new pseudo-terminal (slave path into *path) or the
// given device.  -1 on failure, with a message.
int OpenLine(const Options& o, std::string* path) {
  if (!o.device.empty()) {
    int fd = open(o.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      std::fprintf(stderr, "talvec-simboard: cannot open %s: %s\n", o.device.c_str(),
                   std::strerror(errno));
      return -1;
    }
    MakeRaw(fd);
    *path = o.device;
    return fd;
  }
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
    std::fprintf(stderr, "talvec-simboard: cannot create a pseudo-terminal: %s\n",
                 std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  const char* name = ptsname(fd);
  if (!name) {
    std::fprintf(stderr, "talvec-simboard: no slave name: %s\n", std::strerror(errno));
    close(fd);
    return -1;
  }
  *path = name;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  MakeRaw(fd);
  return fd;
}

// Writes everything, waiting for room on the line.  False when the line is
// gone.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) < 0 && errno != EINTR) return false;
      if (p.revents & (POLLHUP | POLLERR)) return false;
      continue;
    }
    return false;
  }
  return true;
}

const char* CommandName(std::uint8_t command) {
  static const char* const kNames[] = {"OPEN", "WRITE", "READ", "RUN", "RESET", "BYTE_MODE"};
  return command < 6 ? kNames[command] : "unknown";
}

// Who has the slave side of the pseudo-terminal open.
//
// The server keeps a slave descriptor of its own, so that the terminal
// lives on between hosts, and watches the slave's device node for opens and
// closes by others.  When the last host closes the line, the server throws
// away replies nobody will read, so the next host starts clean.
//
// A host may open the line exclusively (TIOCEXCL).  On a pseudo-terminal
// that mode outlives the host's descriptor for as long as the master is
// open, so it would lock out every later host.  The server therefore lifts
// it again soon after a host has set it (at every wake-up while a host is
// on the line, at least every few milliseconds); hosts that lock the device
// as well (flock) still keep each other out.
//
// Without the watch (it could not be set up, or the line is a device), the
// server holds nothing and notices a host's close by the master's hang-up.
class HostWatch {
 public:
  bool Start(const std::string& slavePath) {
    slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) return false;
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0 || inotify_add_watch(notify_, slavePath.c_str(),
                                         IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
      Stop();
      return false;
    }
    MakeRaw(slave_);
    return true;
  }
  void Stop() {
    if (notify_ >= 0) close(notify_);
    if (slave_ >= 0) close(slave_);
    notify_ = slave_ = -1;
  }
  bool active() const { return notify_ >= 0; }
  int fd() const { return notify_; }
  int hosts() const { return hosts_; }

  // Takes the events that have come.  Returns -1 when the last host has
  // closed the line, +1 when a first host has opened it, 0 otherwise.
  int Update() {
    if (notify_ < 0) return 0;
    const int before = hosts_;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(notify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->mask & IN_OPEN) ++hosts_;
        if ((e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && hosts_ > 0) --hosts_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    if (before > 0 && hosts_ == 0) {
      ioctl(slave_, TIOCNXCL);
      tcflush(slave_, TCIFLUSH);  // replies written for the host that left
      return -1;
    }
    return before == 0 && hosts_ > 0 ? 1 : 0;
  }

  // Lifts a host's exclusive mode (see above).
  void LiftExclusive() {
    if (slave_ >= 0 && hosts_ > 0) ioctl(slave_, TIOCNXCL);
  }

 private:
  int slave_ = -1;
  int notify_ = -1;
  int hosts_ = 0;
};

// Runs the core in its own thread, a millisecond of DSP time a slice,
// sleeping whenever it is ahead of the wall clock at the board's rate.
class DspPacer {
 public:
  DspPacer(C6000Core& core, std::mutex& lock) : core_(core), lock_(lock) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~DspPacer() { Stop(); }
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    using Clock = std::chrono::steady_clock;
    auto since = Clock::now();
    std::uint64_t cyclesSince = 0;
    for (;;) {
      bool running;
      std::uint64_t cycles;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return;
        core_.Run(talvec::sim::kCyclesPerMillisecond);
        running = core_.state() == talvec::sim::CoreState::Running;
        cycles = core_.cyclesRun();
      }
      const auto now = Clock::now();
      // A restarted core counts from 0 again; a core that fell far behind
      // (or was not running) starts a new reckoning.
      const auto due = since + std::chrono::microseconds((cycles - std::min(cycles, cyclesSince)) *
                                                         1000 / talvec::sim::kCyclesPerMillisecond);
      if (!running || cycles < cyclesSince || now - due > std::chrono::milliseconds(100)) {
        since = now;
        cyclesSince = cycles;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (due > now) std::this_thread::sleep_until(due);
    }
  }

  C6000Core& core_;
  std::mutex& lock_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int r = ParseOptions(argc, argv, &options); r != 0) return r == 1 ? 0 : 2;
  std::signal(SIGPIPE, SIG_IGN);

  std::string path;
  const int fd = OpenLine(options, &path);
  if (fd < 0) return 1;
  HostWatch watch;
  if (options.device.empty() && !watch.Start(path) && options.verbose) {
    std::fprintf(stderr, "line: no watch on %s; hang-ups end a host's session\n", path.c_str());
  }

  // The path goes out only once the watch is in place, so that no host's
  // open can come before it.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  auto nowMs = [start] {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  };

  DspMemory memory;
  if (options.flawedWord >= 0) {
    memory.SetFlawedWord(static_cast<std::uint32_t>(options.flawedWord),
                         talvec::sim::kFlawedWordFlip);
  }
  C6000Core core(memory);
  core.SetC64x(options.knobs.variant >= 4);
  memory.SetDipSwitches(options.dipPressed);
  memory.onLedsChanged = [](std::uint32_t leds) {
    std::fprintf(stderr, "LEDs 0x%X\n", static_cast<unsigned>(leds));
  };
  ConsoleOutput output(options.console);
  std::unique_ptr<ConsoleServer> console;
  if (!options.program.empty()) {
    if (auto symbols = talvec::sim::ReadConsoleSymbols(options.program.c_str())) {
      console = std::make_unique<ConsoleServer>(
          memory, symbols->buffer, [&output](int stream, const char* data, std::size_t size) {
            output.Write(stream, data, size);
          });
      core.SetBreakpoint(symbols->ioLabel, [&console] { console->Serve(); });
    } else {
      std::fprintf(stderr, "talvec-simboard: no console I/O symbols in %s\n",
                   options.program.c_str());
    }
  }
  SerialPacketBoard board(memory, options.knobs, nowMs);
  board.SetMaxReadChunk(options.maxReadChunk);
  board.firmware().SetRequestLogging(options.verbose);
  board.onRun = [&] {
    core.Start();
    core.Run(kRunCycleBudget);
    if (options.verbose) std::fprintf(stderr, "run: %s\n", core.Describe().c_str());
  };
  board.firmware().onReset = [&] { core.Reset(); };
  // The board (memory, core, firmware) is shared by the line loop and the
  // core's thread; each holds `lock` while it touches it.
  std::mutex lock;
  DspPacer pacer(core, lock);

  auto lastByte = std::chrono::steady_clock::now();
  bool hungUp = false;
  std::uint8_t buffer[4096];
  for (;;) {
    int timeoutMs = -1;
    if (options.idleSeconds > 0) {
      const double idle =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - lastByte).count();
      if (idle >= options.idleSeconds) {
        if (options.verbose) std::fprintf(stderr, "idle for %g s: exit\n", options.idleSeconds);
        break;
      }
      timeoutMs = static_cast<int>(std::min((options.idleSeconds - idle) * 1000, 60000.0)) + 1;
    }
    // A late reply is looked at again soon.
    bool late;
    {
      std::lock_guard<std::mutex> hold(lock);
      late = board.Pending() > board.Available();
    }
    if (late) timeoutMs = timeoutMs < 0 ? 5 : std::min(timeoutMs, 5);

    // While a host is on the line its exclusive mode is lifted often.
    if (watch.active() && watch.hosts() > 0) {
      timeoutMs = timeoutMs < 0 ? kLiftEveryMs : std::min(timeoutMs, kLiftEveryMs);
    }

    if (hungUp) {
      // With no host on the line a pseudo-terminal's master reports a
      // hang-up at once on every poll; look again a little later instead of
      // spinning, until a host has opened the line again.
      std::this_thread::sleep_for(
          std::chrono::milliseconds(timeoutMs < 0 ? 20 : std::min(timeoutMs, 20)));
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 0) >= 0 && !(q.revents & (POLLHUP | POLLERR))) {
        hungUp = false;
        if (options.verbose) std::fprintf(stderr, "line: host opened\n");
      }
      continue;
    }

    pollfd p[2] = {{fd, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    if (poll(p, watch.active() ? 2 : 1, timeoutMs) < 0 && errno != EINTR) {
      std::fprintf(stderr, "talvec-simboard: poll: %s\n", std::strerror(errno));
      return 1;
    }
    // Opens and closes first: an open is on record before the host's first
    // byte can arrive.
    const int change = watch.Update();
    watch.LiftExclusive();
    if (change != 0) {
      if (change < 0) {
        std::lock_guard<std::mutex> hold(lock);
        board.DropPending();
      }
      if (options.verbose) {
        std::fprintf(stderr, "line: host %s\n", change < 0 ? "closed" : "opened");
      }
    }
    bool gone = (p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN);
    if (p[0].revents & POLLIN) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        lastByte = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> hold(lock);
        const std::size_t before = board.firmware().requests().size();
        board.Write(buffer, static_cast<std::size_t>(n));
        if (options.verbose) {
          const auto& requests = board.firmware().requests();
          for (std::size_t i = before; i < requests.size(); ++i) {
            std::fprintf(stderr, "request %s (%u bytes)%s%s\n", CommandName(requests[i].command()),
                         static_cast<unsigned>(requests[i].bytes.size()),
                         requests[i].checksOk ? "" : " bad checks",
                         requests[i].checksOk && !requests[i].executed ? " refused" : "");
          }
          board.firmware().ClearRequests();
        }
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        // nothing after all
      } else {
        gone = true;  // EIO (a pseudo-terminal without a host) or end of file
      }
    }
    if (gone && !watch.active()) {
      // The host closed the line: what was on its way to it is lost, and the
      // next host starts with a clean line.
      {
        std::lock_guard<std::mutex> hold(lock);
        board.DropPending();
      }
      hungUp = true;
      if (options.verbose) std::fprintf(stderr, "line: host closed\n");
      continue;
    }
    if (watch.active() && watch.hosts() == 0) {
      std::lock_guard<std::mutex> hold(lock);
      board.DropPending();  // nobody to read it
      continue;
    }
    for (;;) {
      std::size_t n = 0;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (board.Available() > 0) n = board.Read(buffer, sizeof buffer);
      }
      if (n == 0) break;
      if (!WriteAll(fd, buffer, n)) {
        std::lock_guard<std::mutex> hold(lock);
        board.DropPending();
        break;
      }
    }
  }
  pacer.Stop();
  watch.Stop();
  close(fd);
  return 0;
}
