// One simulated board as a host sees it from the PC: the DSP memory, the
// C6000 core that runs from it, and the PC's parallel port at its base
// address with the board's cable plugged in.  Tests, the port-driver
// stand-in library and the command-line tool all build one of these.
//
// The cable depends on the board variant:
//   0, 1  the parallel HPI link (ParallelHpiBoard); DSPINT starts the core
//   2, 4  the packet link over the parallel port (ParallelPacketBoard);
//         LDX_CMD_RUN starts the core, LDX_CMD_RESET resets it
//   3, 5  serial boards: nothing on the parallel port (their firmware sits
//         behind a serial device, sim/board/serial_packet_board.h)
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board_audio.h"
#include "sim/board/board_wiring.h"
#include "sim/board/console_io.h"
#include "sim/board/dsp_chip.h"
#include "sim/board/lpt_port.h"
#include "sim/board/packet_firmware.h"
#include "sim/board/parallel_hpi_board.h"
#include "sim/board/parallel_packet_board.h"
#include "sim/board/rtdx_host.h"
#include "sim/chip/dsp_memory.h"
#include "sim/core/c6000_core.h"

namespace talvec::sim {

// Cycle budget the core gets each time the host starts it, unless the
// board's settings say otherwise.
inline constexpr std::uint64_t kStartCycleBudget = 100000;

struct SimBoardConfig {
  int variant = 0;
  std::uint32_t base = 0x378;
  // Knobs of the parallel HPI link (variants 0 and 1).
  HpiLinkKnobs hpiLink;
  // Knobs of the packet board on the parallel port (variants 2 and 4); its
  // variant is taken from `variant`.
  PacketBoardKnobs packetLink;
  LptHandshakeKnobs packetHandshake;
  // DIP switches pressed (bit n: switch n).
  std::uint32_t dipPressed = 0;
  // Cycles the core runs on each host port access (about a microsecond of
  // the board's time for an ISA-bus access).
  std::uint64_t cyclesPerAccess = 225;
  // Host time each port access takes at the least, in nanoseconds, as a
  // real port's in and out instructions do (about a microsecond on the ISA
  // bus); 0: as fast as the host runs.
  std::uint32_t accessNanoseconds = 0;
  // Cycles the core runs at once when the host starts it.
  std::uint64_t startCycles = kStartCycleBudget;
  // The program file, for the console I/O symbols; empty: none is served.
  std::string programFile;
  // A file that receives the program's console output besides the host
  // process's standard output; empty: none.
  std::string consoleFile;
  // A file that receives a line for each change of the LEDs, with the
  // cycle it came at (FormatLedChange); empty: none.
  std::string eventsFile;
  // Whether the program's reads of its standard input get the host
  // process's standard input (a line at a time); false: end of file.
  bool consoleInput = false;
  // A word the memory keeps wrong: writes to it store the value with its
  // lowest bit inverted (for a host's read-back checks).
  std::optional<std::uint32_t> flawedWord;
  // WAV files for the codec's line input and headphone output.
  AudioFiles audio;
  // The RTDX channels the board serves as the host's end (rtdx_host.h),
  // found in the program file's symbols.
  std::vector<RtdxChannelFile> rtdx;
};

// The C6713 board's clock: cycles in a millisecond of DSP time (the C6416
// board's depends on its revision: board_wiring.h).
inline constexpr std::uint64_t kCyclesPerMillisecond = 225000;

// Where the program's console output goes: standard output (standard error
// for stream 2) of this process, flushed as it comes, and the file when one
// is named.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(const std::string& file);
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;
  void Write(int stream, const char* data, std::size_t size);

 private:
  std::FILE* file_ = nullptr;
};
// The bit a flawed word gets wrong.
inline constexpr std::uint32_t kFlawedWordFlip = 0x00000001;

// The CPU of a variant's board, as its wiring says.
inline const CpuProfile& CpuOfVariant(int variant) { return *WiringOf(variant).cpu; }

class SimBoard {
 public:
  explicit SimBoard(const SimBoardConfig& config = {});
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  const SimBoardConfig& config() const { return config_; }
  // What the variant's board carries and how it is wired.
  const BoardWiring& wiring() const { return wiring_; }
  // The board's DSP clock: cycles in a millisecond of DSP time.
  std::uint64_t cyclesPerMillisecond() const { return cyclesPerMs_; }
  DspMemory& memory() { return memory_; }
  C6000Core& core() { return core_; }
  SimLptPort& port() { return port_; }
  // The cable on the port (null when nothing is attached).
  LptCable* cable() { return cable_.get(); }
  // The parallel HPI link of variants 0 and 1 (null for other variants).
  ParallelHpiBoard* hpiLink() { return hpiLink_; }
  // The packet board of variants 2 and 4 (null for other variants).
  ParallelPacketBoard* packetLink() { return packetLink_; }
  // The serial ports and codec; audioError() says why the configured audio
  // files could not be used (empty when they could).
  BoardAudio& audio() { return audio_; }
  const std::string& audioError() const { return audioError_; }
  // The RTDX channels served (null when none are configured or they could
  // not be opened; rtdxError() says why then).
  const RtdxHost* rtdx() const { return rtdx_.get(); }
  const std::string& rtdxError() const { return rtdxError_; }
  // Why an output file of the run (the codec's WAV file first, then the
  // RTDX channels' files) stopped taking what the program sent; empty while
  // they take it all.  The WAV file's buffered frames are written first.
  std::string OutputFailure() {
    audio_.Flush();
    std::string why = audio_.outputFailure();
    if (why.empty() && rtdx_) why = rtdx_->failure();
    return why;
  }

  // The port primitives, as a port driver library offers them.  Each lets
  // the core run its cycles per access first.
  void Write8(std::uint32_t port, std::uint8_t value) {
    Tick();
    port_.Write8(port, value);
  }
  void Write16(std::uint32_t port, std::uint16_t value) {
    Tick();
    port_.Write16(port, value);
  }
  std::uint8_t Read8(std::uint32_t port) {
    Tick();
    return port_.Read8(port);
  }
  std::uint16_t Read16(std::uint32_t port) {
    Tick();
    return port_.Read16(port);
  }

  // Lets the DSP run that many milliseconds of its own time; false when the
  // core is not running afterwards (never started, or stopped).
  bool RunDsp(std::uint32_t milliseconds);
  void SetDipSwitches(std::uint32_t pressedMask) { memory_.SetDipSwitches(pressedMask); }
  void SetCyclesPerAccess(std::uint64_t cycles) { cyclesPerAccess_ = cycles; }
  // A debugger's hold on the DSP: halted, the core runs neither for the
  // host's accesses nor for RunDsp() until Resume() (a reset or start of
  // the DSP lets it go too).  A stop breakpoint reached halts it.
  bool halted() const { return halted_; }
  void Halt() { halted_ = true; }
  void Resume() { halted_ = false; }
  // Serves the program's console I/O at these symbols, its output to `sink`
  // (by default standard output and the configured file).
  void ServeConsole(const ConsoleSymbols& symbols, ConsoleServer::Sink sink = {});

 private:
  void ServeRtdx();
  // The DSP's reset: core and peripherals; Start also runs it.
  void ResetDsp();
  void StartDsp();
  void Tick() {
    if (config_.accessNanoseconds != 0) PaceAccess();
    if (cyclesPerAccess_ != 0) RunCore(cyclesPerAccess_);
  }
  // Every run of the core goes through here: a halted DSP stays where it
  // is whatever the host does, and a stop breakpoint reached halts it.
  void RunCore(std::uint64_t cycles) {
    if (halted_) return;
    core_.Run(cycles);
    halted_ = core_.atBreakpoint();
  }
  // Waits (spinning: the wait is shorter than a sleep) until an access
  // time has passed since the last access.
  void PaceAccess();

  SimBoardConfig config_;
  const BoardWiring& wiring_;
  std::uint64_t cyclesPerMs_;
  DspMemory memory_;
  DspChip chip_;
  C6000Core& core_;
  BoardAudio audio_;
  std::string audioError_;
  SimLptPort port_;
  std::uint64_t cyclesPerAccess_;
  std::chrono::steady_clock::time_point nextAccess_{};
  bool halted_ = false;
  std::unique_ptr<ConsoleOutput> output_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> events_{nullptr, std::fclose};
  std::unique_ptr<ConsoleServer> console_;
  std::unique_ptr<RtdxHost> rtdx_;
  std::string rtdxError_;
  std::unique_ptr<LptCable> cable_;
  ParallelHpiBoard* hpiLink_ = nullptr;        // cable_, when it is the HPI link
  ParallelPacketBoard* packetLink_ = nullptr;  // cable_, when it is the packet link
};

}  // namespace talvec::sim
