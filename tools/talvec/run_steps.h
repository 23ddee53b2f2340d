// The steps of `talvec run` and what they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_events.h"
#include "coff_check.h"
#include "options.h"
#include "output.h"
#include "simulator_setup.h"

namespace talvec::tool {

// Why a step failed, and the exit status it gives the run.
struct Failure {
  int status = 1;
  std::string text;
};
using StepResult = std::optional<Failure>;

inline StepResult Fail(std::string text, int status = 1) {
  return Failure{status, std::move(text)};
}

// What the steps of one run share.
struct RunState {
  RunState(const RunOptions& options, std::FILE* jsonOut)
      : o(options), out(o.quiet, o.json, jsonOut) {}

  RunOptions o;
  RunOutput out;
  CoffInspection file;
  bool findHpi = false;
  BoardEvents events;                    // before the board: the board goes first, then its files
  std::vector<std::string> ledChanges;   // as JSON objects, the first kShownLedChanges
  std::uint64_t ledChangesNotShown = 0;  // past those
  BoardSetup setup;
  SimulatorSetup board;
  std::size_t firstAction = 0;  // a --dip taken when the serial board starts is skipped
  std::string device;           // what the library opens: "COM1:", "LPT1:"
  std::map<std::uint32_t, std::string> symbolAt;  // the first recorded symbol at each address
  std::vector<std::string> symbolNames;           // every recorded name, for suggestions
  bool dspStopped = false;  // the simulated DSP was seen stopped (the run then exits 1)
  // The tool loaded the program itself (load_time_init.h): the library's
  // symbol table holds none of its symbols.
  bool loadTimeInit = false;
};

// Reads every loaded section back and compares it with the file.
StepResult VerifyLoad(RunState& run);
// Carries out the actions in the order given.
StepResult DoActions(RunState& run);
// The simulated DSP's state now (empty on hardware): a stop is told once,
// as the run's error, and the run goes on, since the board's memory still
// answers; the run then ends with status 1.
std::optional<sim::DspStatus> WatchDsp(RunState& run);
// The simulated board's LED changes since the last call: a line each, and
// kept for the JSON object.
void ReportBoardEvents(RunState& run);
// Adds the LED changes and, on a simulated board, the console output to
// the JSON object.
void AddBoardEventsToJson(RunState& run);
// The state as a JSON object: state, pc, cycles.
std::string DspJson(const sim::DspStatus& status);

std::string Hex32(std::uint32_t v);

// A symbol's value as the library recorded it, or from the file when the
// tool loaded the program itself.
bool SymbolValue(const RunState& run, const std::string& name, std::uint32_t* value);
// One action as the run's own are: its symbols looked up in the file
// (empty, else why not), then carried out.
std::string ResolveInRun(Action* a, RunState& run);
// A new program on the same board, as a run brings it there: the file
// checked, the board reset, the program loaded and started; breakpoints
// set on the simulated board stay.
StepResult LoadNewProgram(RunState& run, const std::string& file);
StepResult DoOneAction(const Action& a, RunState& run);
// The prompt of talvec shell: actions a line until quit or the input's end;
// the run's exit status.
int Shell(RunState& run);

}  // namespace talvec::tool
