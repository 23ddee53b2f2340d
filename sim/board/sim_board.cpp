/*
 * Assembles a board from its settings and drives its core. The constructor ties the parts together
 * with callbacks: a start from the cable's link releases a halt, resets the audio, starts the core
 * and runs it for a first budget of cycles. Runs go through RunCore(), so a halted core stands
 * still until it is resumed, started or reset. Console requests are served from a breakpoint hit
 * during such a run.
 */
#include "sim/board/sim_board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/board/dsp_status.h"
#include "sim/board/regular_file.h"
#include "src/board/variant.h"

namespace talvec::sim {

ConsoleOutput::ConsoleOutput(const std::string& file) {
  if (file.empty()) return;
  std::string why;
  const int fd = OpenOutputWithoutWaiting(file, false, &why);
  // On success the stream owns the descriptor, and fclose() in the destructor closes both; if
  // fdopen() fails, the descriptor must be closed separately.
  file_ = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
  if (file_ == nullptr) {
    if (fd >= 0) CloseFile(fd);
    std::fprintf(stderr, "%s: the console output cannot be written there (%s)\n", file.c_str(),
                 fd >= 0 ? std::strerror(errno) : why.c_str());
  }
}

ConsoleOutput::~ConsoleOutput() {
  if (file_ != nullptr) std::fclose(file_);
}

void ConsoleOutput::Write(int stream, const char* data, std::size_t size) {
  std::FILE* out = stream == 2 ? stderr : stdout;
  std::fwrite(data, 1, size, out);
  std::fflush(out);
  if (file_ != nullptr) {
    std::fwrite(data, 1, size, file_);
    std::fflush(file_);
  }
}

SimBoard::SimBoard(const SimBoardConfig& config)
    : config_(config),
      wiring_(WiringOf(config.variant)),
      cyclesPerMs_(CyclesPerMillisecondOf(config.variant, config.packetLink.revision)),
      chip_(memory_, *wiring_.chip, *wiring_.cpu),
      core_(chip_.core),
      audio_(chip_, CodecWiringOf(config.variant, config.packetLink.revision)),
      port_(config.base),
      cyclesPerAccess_(config.cyclesPerAccess) {
  memory_.SetUserRegister(wiring_.cpldUserRegister);
  memory_.SetDipSwitches(config_.dipPressed);
  if (!config_.eventsFile.empty()) {
    events_.reset(std::fopen(config_.eventsFile.c_str(), "ab"));
    if (events_ != nullptr) {
      memory_.onLedsChanged = [this, told = std::uint64_t{0}](std::uint32_t leds) mutable {
        // The count lives in the closure: after kLedChangesTold lines, further changes go
        // unrecorded.
        if (told == kLedChangesTold) return;
        ++told;
        std::fprintf(events_.get(), "%s\n", FormatLedChange(leds, core_.cyclesRun()).c_str());
        std::fflush(events_.get());
      };
    }
  }
  if (config_.flawedWord) memory_.SetFlawedWord(*config_.flawedWord, kFlawedWordFlip);
  if (!config_.audio.in.empty() || !config_.audio.out.empty())
    audio_.Open(config_.audio, &audioError_);
  if (!config_.programFile.empty()) {
    if (auto symbols = ReadConsoleSymbols(config_.programFile.c_str())) ServeConsole(*symbols);
  }
  // Comes after the events file is opened, because ServeRtdx() hooks up its count lines only if
  // events_ is already set.
  if (!config_.rtdx.empty()) ServeRtdx();
  if (TraitsOf(config_.variant).carrier == Carrier::LptHpi) {
    auto link = std::make_unique<ParallelHpiBoard>(memory_, config_.hpiLink);
    link->onDspInt = [this] {
      // Must precede RunCore(), which returns at once while halted_ is set. The default budget of
      // 100000 cycles, at 225000 per millisecond, is about 0.44 ms of DSP time.
      StartDsp();
      RunCore(config_.startCycles);
    };
    link->onDspReset = [this] { ResetDsp(); };
    hpiLink_ = link.get();
    cable_ = std::move(link);
  } else if (TraitsOf(config_.variant).carrier == Carrier::LptHandshake) {
    PacketBoardKnobs knobs = config_.packetLink;
    knobs.variant = config_.variant;
    auto link = std::make_unique<ParallelPacketBoard>(memory_, knobs, config_.packetHandshake);
    link->onRun = [this] {
      StartDsp();
      RunCore(config_.startCycles);
    };
    link->firmware().onReset = [this] { ResetDsp(); };
    packetLink_ = link.get();
    cable_ = std::move(link);
  }
  port_.Attach(cable_.get());
}

void SimBoard::ServeRtdx() {
  auto host = std::make_unique<RtdxHost>(memory_, core_);
  if (config_.programFile.empty()) {
    rtdxError_ = "the RTDX channels need the program file";
  } else if (host->Open(config_.programFile, config_.rtdx, &rtdxError_)) {
    // Kept only once open; otherwise the host is destroyed on return and rtdx_ stays null.
    rtdx_ = std::move(host);
    if (events_ != nullptr) {
      rtdx_->onCount = [this](const RtdxChannelCount& count) {
        std::fprintf(events_.get(), "%s\n", FormatRtdxCount(count).c_str());
        std::fflush(events_.get());
      };
    }
    return;
  }
  std::fprintf(stderr, "%s\n", rtdxError_.c_str());
}

void SimBoard::ResetDsp() {
  halted_ = false;
  audio_.Reset();
  core_.Reset();
}

void SimBoard::StartDsp() {
  halted_ = false;
  audio_.Reset();
  core_.Start();
}

void SimBoard::PaceAccess() {
  auto now = std::chrono::steady_clock::now();
  while (now < nextAccess_) now = std::chrono::steady_clock::now();
  // Counts from this access, not from the previous slot, so idle time is not saved up. At 1000 ns,
  // an access at 5000 holds one arriving at 5400 until 6000, while one arriving at 9000 goes
  // straight through.
  nextAccess_ = now + std::chrono::nanoseconds(config_.accessNanoseconds);
}

bool SimBoard::RunDsp(std::uint32_t milliseconds) {
  // At 225000 cycles per millisecond, 20 ms is 4,500,000 cycles. While halted nothing runs, yet
  // the result still reports the core's own state.
  RunCore(std::uint64_t{milliseconds} * cyclesPerMs_);
  return core_.state() == CoreState::Running;
}

void SimBoard::ServeConsole(const ConsoleSymbols& symbols, ConsoleServer::Sink sink) {
  if (!sink) {
    if (!output_) output_ = std::make_unique<ConsoleOutput>(config_.consoleFile);
    sink = [this](int stream, const char* data, std::size_t size) {
      output_->Write(stream, data, size);
    };
  }
  ConsoleServer::Source source;
  if (config_.consoleInput) source = ReadStandardInputLine;
  console_ = std::make_unique<ConsoleServer>(memory_, symbols.buffer, std::move(sink), source);
  // The callback looks up console_ when the breakpoint is hit, so it follows a server replaced by
  // a later call.
  core_.SetBreakpoint(symbols.ioLabel, [this] { console_->Serve(); });
}

}  // namespace talvec::sim
