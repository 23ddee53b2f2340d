// The options of `talvec run` and `talvec coff`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions.h"
#include "board/variant.h"
#include "sim/board/rtdx_host.h"

namespace talvec::tool {

enum class HpiChoice { FromFile, Required, Skipped };

struct RunOptions {
  std::string file;
  bool shell = false;  // a prompt for actions once the program runs (talvec shell)
  std::uint32_t traceLimit = kTraceLimit;  // execute packets a --trace-exec writes
  int variant = 0;
  std::optional<std::string> mode;
  std::optional<std::uint32_t> lptBase;
  std::optional<int> comPort;
  std::optional<int> baud;
  std::optional<int> revision;
  bool hardware = false;
  bool attach = false;  // --attach: reach a running program, no reset, no load
  HpiChoice hpi = HpiChoice::FromFile;
  bool verify = false;
  bool quiet = false;
  bool json = false;
  bool floats = false;    // the writes given after --float take floats
  View view = View::Hex;  // how reads show memory unless a read names its own view
  int verbosity = 0;      // -v: each step; -vv: each exchange too
  std::string device;     // --device: the board on this device
  std::optional<std::uint32_t> simCorrupt;
  std::string tracePackets;
  std::string tracePort;
  std::string audioIn, audioOut;  // the simulated codec's WAV files
  bool audioOutMade = false;      // --audio-out's file was made by reading the option
  std::string audioOutPlot;       // --plot after --audio-out: its picture, once the run is over
  bool pace = false;              // the simulated line and port at a real one's speed
  std::vector<sim::RtdxChannelFile> rtdx;  // the RTDX channels the simulated board serves
  std::vector<Action> actions;

  bool Serial() const { return TraitsOf(variant).carrier == Carrier::Serial; }
  // A --dump names "-": its words go to standard output.
  bool DumpsToStdout() const {
    for (const auto& a : actions) {
      if (a.kind == Action::Kind::Dump && a.file == "-") return true;
    }
    return false;
  }
};

struct CoffOptions {
  std::string file;
  bool allSymbols = false;
  bool disassemble = false;
  bool c64x = false;  // --disassemble with the C64x's instructions (variants 4, 5)
  std::string what;   // --disassemble: a section or a symbol, or empty for all code
};

// What parsing asks for: go on, stop with status 0 (help, version), or a
// usage error (status 2, the reason in `error`).
enum class ParseResult { Run, Done, UsageError };

ParseResult ParseRunOptions(int argc, char** argv, RunOptions* o, std::string* error);
ParseResult ParseCoffOptions(int argc, char** argv, CoffOptions* o, std::string* error);

// What `talvec run --config CONFIG --board BOARD` with no other option would
// refuse in the board's settings (the environment left out): empty when it
// takes them all, else the run's message, with the file and line.
std::string CheckNamedBoard(const std::string& config, const std::string& board);

// The help text, exit statuses and examples included: the whole tool's,
// `talvec run`'s, `talvec shell`'s and `talvec coff`'s.
std::string UsageText();
std::string RunUsageText();
std::string ShellUsageText();
std::string CoffUsageText();
// The commands a `talvec shell` line may give (shell.cpp), as its `help`
// lists them.
const char* ShellCommandsText();
// The manual page (roff), from the same option tables as the help.
std::string ManPage();
// The tool's and the library's version, on standard output.
void PrintVersion();

}  // namespace talvec::tool
