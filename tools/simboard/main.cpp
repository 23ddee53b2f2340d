// talvec-simboard: a simulated packet-link board (variants 3 and 5) on a
// serial line, for hosts that talk to a real serial device.
//
// By default it creates a pseudo-terminal and prints the path of its slave
// side as the first line on stdout; a host opens that path as its serial
// port.  With --device it serves an existing serial device instead, with
// --listen a TCP port as a network serial port (rfc2217://HOST:PORT).  The
// board keeps running when a host closes the line and serves the next host
// that opens it, until the idle time-out (if any) passes without a byte from
// a host.
//
// The DSP core runs in a thread of its own, paced to the wall clock at the
// board's 225 MHz (as fast as it can where it cannot keep up; an idle core
// sleeps).  The program's console output goes to standard output after the
// path line, LED changes to standard error; the DSP's state is told on the
// status channel when one is given (status.h), and a debugger's commands are
// answered on the debug channel (debug_channel.h).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "os/linux/device_names.h"
#include "sim/board/board_audio.h"
#include "sim/board/board_wiring.h"
#include "sim/board/console_io.h"
#include "sim/board/dsp_chip.h"
#include "sim/board/dsp_status.h"
#include "sim/board/rtdx_host.h"
#include "sim/board/serial_packet_board.h"
#include "sim/board/sim_board.h"
#include "sim/chip/dsp_memory.h"
#include "sim/core/c6000_core.h"
#include "tools/simboard/board_lock.h"
#include "tools/simboard/debug_channel.h"
#include "tools/simboard/end_signals.h"
#include "tools/simboard/line.h"
#include "tools/simboard/network_server.h"
#include "tools/simboard/options.h"
#include "tools/simboard/pacer.h"
#include "tools/simboard/status.h"

namespace {

using namespace talvec;

// Serves the program's console output when its file has the console I/O
// symbols: the core stops at the run-time's I/O label and the request in
// its buffer is carried out.
std::unique_ptr<sim::ConsoleServer> ServeConsole(const std::string& program, bool input,
                                                 sim::DspMemory& memory, sim::C6000Core& core,
                                                 sim::ConsoleOutput& output) {
  if (program.empty()) return nullptr;
  const auto symbols = sim::ReadConsoleSymbols(program.c_str());
  if (!symbols) {
    std::fprintf(stderr, "talvec-simboard: no console I/O symbols in %s\n", program.c_str());
    return nullptr;
  }
  auto console = std::make_unique<sim::ConsoleServer>(
      memory, symbols->buffer,
      [&output](int stream, const char* data, std::size_t size) {
        output.Write(stream, data, size);
      },
      input ? sim::ConsoleServer::Source(sim::ReadStandardInputLine) : nullptr);
  core.SetBreakpoint(symbols->ioLabel, [server = console.get()] { server->Serve(); });
  return console;
}

std::uint32_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

// Opens the line (and its host watch) or the listening socket, and prints
// the path hosts open; false, with a message, when it cannot be opened.
bool OpenServed(const simboard::Options& options, simboard::HostWatch& watch, int* fd,
                int* listenFd) {
  std::string path;
  if (!options.listen.empty()) {
    *listenFd = simboard::Listen(options.listen, &path);
    if (*listenFd < 0) return false;
    path = os::devices::kNetworkPortScheme + path;
  } else {
    *fd = simboard::OpenLine(options, &path);
    if (*fd < 0) return false;
    if (options.device.empty() && !watch.Start(path, *fd) && options.verbose) {
      std::fprintf(stderr, "line: no watch on %s; hang-ups end a host's session\n", path.c_str());
    }
  }
  // The path goes out only once the watch is in place, so that no host's
  // open can come before it.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  return true;
}

using EventsFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// LED changes with the DSP's time: to the events file as lines a host
// tool reads back, else to standard error for the one who watches.
void TellLedChanges(sim::DspMemory& memory, const sim::C6000Core& core, std::uint64_t cpuHz,
                    std::FILE* file) {
  memory.onLedsChanged = [&core, cpuHz, file, told = std::uint64_t{0}](std::uint32_t leds) mutable {
    if (told == sim::kLedChangesTold) return;
    ++told;
    if (file != nullptr) {
      std::fprintf(file, "%s\n", sim::FormatLedChange(leds, core.cyclesRun()).c_str());
      std::fflush(file);
    } else {
      std::fprintf(stderr, "LEDs 0x%X at %.3f ms\n", static_cast<unsigned>(leds),
                   static_cast<double>(core.cyclesRun()) / static_cast<double>(cpuHz / 1000));
    }
  };
}

// The RTDX channels the options enable; false after the reason went out.
bool OpenRtdx(const simboard::Options& options, std::FILE* events, sim::RtdxHost& rtdx) {
  if (options.rtdx.empty()) return true;
  std::string error = options.program.empty() ? "--rtdx-out and --rtdx-in need --program" : "";
  if (error.empty() && rtdx.Open(options.program, options.rtdx, &error)) error.clear();
  if (!error.empty()) {
    std::fprintf(stderr, "talvec-simboard: %s\n", error.c_str());
    return false;
  }
  // The counts go with the LED changes to the events file the tool reads.
  if (events != nullptr) {
    rtdx.onCount = [events](const sim::RtdxChannelCount& count) {
      std::fprintf(events, "%s\n", sim::FormatRtdxCount(count).c_str());
      std::fflush(events);
    };
  }
  return true;
}

// The board behind the line or port until its host is done: the packet
// firmware, the core's thread and the status and debug channels.  The
// line's exit status.
int ServeBoard(const simboard::Options& options, sim::DspMemory& memory, sim::C6000Core& core,
               sim::BoardAudio& audio, std::uint64_t cpuHz, simboard::HostWatch& watch, int fd,
               int listenFd) {
  const auto start = std::chrono::steady_clock::now();
  // A debugger's hold on the DSP: a start or reset lets it go, a stop
  // breakpoint reached takes it again.
  simboard::DspHold hold;
  sim::SerialPacketBoard board(memory, options.knobs, [start] { return MillisecondsSince(start); });
  board.SetMaxReadChunk(options.maxReadChunk);
  board.firmware().SetRequestLogging(options.verbose);
  board.onRun = [&] {
    audio.Reset();
    core.Start();
    core.Run(sim::kStartCycleBudget);
    hold.held = core.atBreakpoint();
    if (options.verbose) std::fprintf(stderr, "run: %s\n", core.Describe().c_str());
  };
  board.firmware().onReset = [&] {
    hold.held = false;
    audio.Reset();
    core.Reset();
  };
  // The board (memory, core, firmware) is shared by the line's loop and the
  // core's thread; each holds `lock` while it touches it.
  simboard::BoardLock lock;
  // A tool on the status channel tells the user of a stop itself.
  simboard::DspPacer pacer(core, lock, stderr, cpuHz / 1000, options.statusFd < 0, &hold);
  auto statusChannel = simboard::StatusChannel::Open(options.statusFd, core, lock);
  auto debugChannel =
      simboard::DebugChannel::Open(options.debugFd, core, memory, hold, lock, cpuHz / 1000);
  const int status = listenFd >= 0 ? simboard::NetworkServer(listenFd, board, lock, options).Run()
                                   : simboard::LineServer(fd, watch, board, lock, options).Run();
  debugChannel.reset();
  statusChannel.reset();
  pacer.Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  simboard::Options options;
  switch (simboard::ParseOptions(argc, argv, &options)) {
    case simboard::ParseOutcome::kRun:
      break;
    case simboard::ParseOutcome::kHelpShown:
      return 0;
    case simboard::ParseOutcome::kUsageError:
      return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes a write past it fail with EFBIG, as
  // a full disk does, instead of ending the board before it has completed
  // its audio file and said why.
  std::signal(SIGXFSZ, SIG_IGN);
  // Before any thread starts, so that the core's thread holds them back too.
  simboard::HoldEndSignals();

  sim::DspMemory memory;
  if (options.flawedWord >= 0) {
    memory.SetFlawedWord(static_cast<std::uint32_t>(options.flawedWord), sim::kFlawedWordFlip);
  }
  // The board of the variant: its chip, where its CPLD is, its codec's
  // ports and the DSP clock of the revision it reports.
  const sim::BoardWiring& wiring = sim::WiringOf(options.knobs.variant);
  const std::uint64_t cpuHz = sim::CpuClockOf(options.knobs.variant, options.knobs.revision);
  sim::DspChip chip(memory, *wiring.chip, *wiring.cpu);
  sim::C6000Core& core = chip.core;
  memory.SetUserRegister(wiring.cpldUserRegister);
  memory.SetDipSwitches(options.dipPressed);
  EventsFile events(options.events.empty() ? nullptr : std::fopen(options.events.c_str(), "ab"),
                    std::fclose);
  if (!options.events.empty() && events == nullptr) {
    std::fprintf(stderr, "talvec-simboard: %s: %s\n", options.events.c_str(), std::strerror(errno));
    return 1;
  }
  TellLedChanges(memory, core, cpuHz, events.get());
  // The audio files before the line: a host is never offered a board
  // that then goes away.
  sim::BoardAudio audio(chip, sim::CodecWiringOf(options.knobs.variant, options.knobs.revision));
  if (std::string error; !audio.Open({options.audioIn, options.audioOut}, &error)) {
    std::fprintf(stderr, "talvec-simboard: %s\n", error.c_str());
    return 1;
  }
  simboard::HostWatch watch;
  int fd = -1;
  int listenFd = -1;
  if (!OpenServed(options, watch, &fd, &listenFd)) return 1;
  sim::ConsoleOutput output(options.console);
  const auto console = ServeConsole(options.program, options.consoleInput, memory, core, output);
  sim::RtdxHost rtdx(memory, core);
  if (!OpenRtdx(options, events.get(), rtdx)) return 1;
  const int status = ServeBoard(options, memory, core, audio, cpuHz, watch, fd, listenFd);
  watch.Stop();
  close(listenFd >= 0 ? listenFd : fd);
  audio.Finish();
  // An output file that could not take all the program sent fails the
  // board's run, whatever ended it: its host asked for the whole of it.
  std::string failure = audio.outputFailure();
  if (failure.empty()) failure = rtdx.failure();
  if (!failure.empty()) {
    std::fprintf(stderr, "talvec-simboard: %s\n", failure.c_str());
    return 1;
  }
  if (const int sig = simboard::EndSignal(); sig != 0) simboard::EndBySignal(sig);
  return status;
}
