// talvec: bring a DSP starter-kit board up, load and run a COFF program on
// it, and look at DSP memory; or list a COFF file and what is wrong with it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board_list.h"
#include "options.h"
#include "output.h"
#include "plot.h"
#include "plot_command.h"
#include "run.h"
#include "simulator_setup.h"

using namespace talvec::tool;

namespace {

// With --json among the arguments (before a "--"), a usage error is one
// JSON object too.
bool AsksForJson(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return false;
    if (a == "--json") return true;
  }
  return false;
}

int UsageError(const std::string& why, bool json) {
  std::fprintf(stderr, "talvec: %s\n(talvec --help lists the options)\n", why.c_str());
  if (json) {
    std::printf("%s\n", JsonObject()
                            .Add("ok", "false")
                            .Add("usageError", "true")
                            .Add("error", JsonString(why))
                            .Text()
                            .c_str());
  }
  return 2;
}

// What parsing asked for: help or version done, a usage error, or the run.
template <typename Run>
int Dispatch(ParseResult result, const std::string& error, bool json, Run run) {
  switch (result) {
    case ParseResult::Done:
      return 0;
    case ParseResult::UsageError:
      return UsageError(error, json);
    case ParseResult::Run:
      break;
  }
  return run();
}

// --plot after --audio-out: the codec's output drawn once the board is
// gone and the file complete.
int PlotAudioOut(const RunOptions& o) {
  CompleteAudioOut();
  Signal s;
  std::string e = ReadSignal(o.audioOut, std::nullopt, View::Dec, 0, &s);
  if (e.empty()) e = WritePlot(s, o.audioOutPlot);
  if (e.empty()) return 0;
  std::fprintf(stderr, "talvec: --plot: %s\n", e.c_str());
  return 1;
}

int Command(int argc, char** argv) {
  if (argc < 2) return UsageError("a command is required (run, coff, list or plot)", false);
  const std::string command = argv[1];
  std::string error;
  if (command == "--help" || command == "-h") {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    PrintVersion();
    return 0;
  }
  if (command == "--man-page") {
    std::fputs(ManPage().c_str(), stdout);
    return 0;
  }
  if (command == "coff") {
    CoffOptions o;
    return Dispatch(ParseCoffOptions(argc, argv, &o, &error), error, false,
                    [&] { return ListProgram(o); });
  }
  if (command == "plot") return PlotCommand(argc, argv);
  if (command == "list") return ListCommand(argc, argv, CheckNamedBoard);
  // talvec shell ... is talvec run --shell ...: the option first, so that a
  // --help after it gives the shell's text.
  std::vector<char*> shellArgs;
  if (command == "shell") {
    static char run[] = "run", shell[] = "--shell";
    shellArgs.assign(argv, argv + argc);
    shellArgs[1] = run;
    shellArgs.insert(shellArgs.begin() + 2, shell);
    argc = static_cast<int>(shellArgs.size());
    shellArgs.push_back(nullptr);
    argv = shellArgs.data();
  }
  const bool json = AsksForJson(argc, argv);
  if (command != "run" && command != "shell")
    return UsageError("unknown command '" + command + "'", json);
  RunOptions o;
  const int status = Dispatch(ParseRunOptions(argc, argv, &o, &error), error, json, [&] {
    InstallCleanupOnSignals();
    if (o.audioOutMade) RemoveUnwrittenAudioOutOnSignals(o.audioOut);
    return RunProgram(o);
  });
  // The run is over and its board gone: a file made for --audio-out that
  // got no audio goes too when the run failed (a usage error included).
  if (status != 0 && o.audioOutMade) RemoveUnwrittenAudioOut(o.audioOut.c_str());
  if (status == 0 && !o.audioOutPlot.empty()) return PlotAudioOut(o);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = Command(argc, argv);
  // Output that could not be written (a full disk, a closed pipe) is a
  // failure, not a success with nothing to show.
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout) || ConsoleOutputLost()) {
    std::fprintf(stderr, "talvec: standard output could not be written%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(errno));
    if (status == 0) status = 1;
  }
  return status;
}
