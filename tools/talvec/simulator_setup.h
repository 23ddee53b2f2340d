// The built-in board of the command-line tool: points the library at the
// board simulator through the same contract a real board uses on Linux,
// and puts the tracing layers in front of the port driver or the serial
// line when traces are asked for.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sim/board/dsp_status.h"
#include "sim/board/rtdx_host.h"

namespace talvec::tool {

struct BoardSetup {
  int variant = 0;
  bool hardware = false;
  std::uint32_t lptBase = 0x378;
  int comPort = 1;
  int baud = 921600;
  int revision = -1;                     // -1: the simulator's default
  std::optional<std::uint32_t> corrupt;  // a word the simulated memory keeps wrong
  std::optional<std::uint32_t> dip;      // switches pressed when the board starts
  std::string tracePackets;              // file for the decoded packets
  std::string tracePort;                 // file for the port's value-change dump
  std::string traceHpi;                  // file for the HPI link's exchanges (variants 0, 1)
  std::string program;                   // the program file, whose console output is served
  int consoleFd = 1;                     // where the serial board's console output goes
  bool consoleInput = false;             // the program reads the tool's standard input
  std::string audioIn, audioOut;         // the simulated codec's WAV files
  std::string device;                    // --device: the real board's device
  std::string eventsFile;                // where the simulated board appends its LED changes
  std::string consoleCopy;               // a file that also gets the console output
  bool pace = false;                     // the line at its baud rate, the port at a real one's

  // The RTDX channels the board serves.
  std::vector<sim::RtdxChannelFile> rtdx;
};

class SimulatorSetup {
 public:
  SimulatorSetup() = default;
  ~SimulatorSetup();
  SimulatorSetup(const SimulatorSetup&) = delete;
  SimulatorSetup& operator=(const SimulatorSetup&) = delete;

  // Prepares the board: for the simulated parallel variants the port-driver
  // stand-in at the base, for the serial ones a board on a new
  // pseudo-terminal behind "COM<n>:"; the tracing layers as asked.  False
  // with a message in error() when a piece cannot be found or started.
  bool Prepare(const BoardSetup& setup);

  // One line on what the simulated DSP is doing (parallel variants only:
  // the serial board runs in a process of its own).
  std::string DescribeDsp() const;
  // The simulated DSP's state: from the stand-in, or asked of the serial
  // board on its status channel.  Empty on real hardware, or when the
  // simulator does not tell.
  std::optional<sim::DspStatus> DspStatus() const;

  // Lets the simulated DSP run `ms` milliseconds of its own time (parallel
  // variants); over the serial line the board keeps wall-clock time, so
  // this sleeps.  False with a message when the simulator cannot; a DSP
  // that is not running afterwards is for DspStatus() to tell.
  bool RunDsp(std::uint32_t ms, std::string* error) const;
  // One debugger command to the simulated board (sim/board/board_debug.h):
  // the one in the tool's process, or the serial board over its debug
  // channel; its answer, or false with a message in `error` where there is
  // no such board (real hardware) or it refused the command.
  bool Debug(const std::string& command, std::string* answer, std::string* error) const;
  // Presses the DIP switches of `mask` (parallel variants).
  bool SetDipSwitches(std::uint32_t mask, std::string* error) const;
  // Once the in-process simulated board is up: a signal that ends the tool
  // first completes the codec's output file (the serial board completes
  // its own when the tool stops it).
  void FlushAudioOnSignals() const;

  // Why the serial board's process can no longer serve the run (it has
  // ended, and how); empty while it runs, and for the other boards.
  std::string BoardGone();
  // Ends the simulated board and says what it left undone: a serial board
  // that ended during the run, an audio output file that could not take
  // all the program sent.  False with the reason in *why.
  bool Finish(std::string* why);

  const std::string& error() const { return error_; }
  // The driver library the library is pointed at (the stand-in or the
  // tracing layer in front of it); empty for the serial variants.
  const std::string& driverPath() const { return driverPath_; }

 private:
  bool PrepareParallel(const BoardSetup& setup);
  // Links lpt1..3 (or com<n>) in the device folder to `target`.
  bool LinkEntries(const std::string& name, int first, int last, const std::string& target);
  bool PrepareSerial(const BoardSetup& setup);
  bool DebugSerial(const std::string& command, std::string* answer, std::string* error) const;
  void* StandIn() const;
  bool StartServer(const BoardSetup& setup, std::string* slave);
  bool StartRelay(const std::string& boardSide, const std::string& tracePath, int baud,
                  std::string* hostSide);

  std::string deviceDir_;
  std::string devicePath_;  // --device, resolved
  std::string deviceUrl_;   // --device, a network port
  std::string portioPath_;
  std::string driverPath_;
  pid_t server_ = -1;
  std::string serverEnded_;  // how the serial board's process ended by itself
  int serverOut_ = -1;
  int statusFd_ = -1;  // the tool's end of the serial board's status channel
  int debugFd_ = -1;   // and of its debug channel
  std::thread console_;
  std::atomic<bool> stop_{false};
  int relayMaster_ = -1, relayBoard_ = -1;
  int lptMaster_ = -1;  // the pseudo-terminal behind the LPTn: entries
  std::FILE* relayTrace_ = nullptr;
  std::thread relay_;
  std::string error_;
};

// True once a board's console output (relayed from the serial board's
// process) could not be written where it goes.
bool ConsoleOutputLost();

// The folder of the running executable.
std::string ExecutableDir();

// Removes the device folder and ends the board's process when the tool is
// interrupted (SIGINT, SIGTERM, SIGHUP), as on a normal exit.
void InstallCleanupOnSignals();

// --audio-out's file, which the tool made when it read the option: a run
// that fails, or a signal that ends the tool, before any audio reached it
// leaves nothing behind.  Once the board is gone (its process ended, the
// in-process board's file completed), removes `path` when it holds no
// sample: empty, or a WAV header alone.  Only ever for a file the tool
// made; one that was there before the run is never passed here.
void RemoveUnwrittenAudioOut(const char* path);
// The same when a signal ends the tool (after the board's own cleanup).
void RemoveUnwrittenAudioOutOnSignals(const std::string& path);
// Brings the in-process board's output file up to date (every frame so far
// and a true header), for a reader before the tool exits.
void CompleteAudioOut();

}  // namespace talvec::tool
