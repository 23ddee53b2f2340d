// talvec: bring a DSP starter-kit board up, load and run a COFF program on
// it, and look at DSP memory; or list a COFF file and what is wrong with it.
#include <cstdio>
#include <string>

#include "options.h"
#include "run.h"
#include "simulator_setup.h"

using namespace talvec::tool;

namespace {

int UsageError(const std::string& why) {
  std::fprintf(stderr, "talvec: %s\n(talvec --help lists the options)\n", why.c_str());
  return 2;
}

// What parsing asked for: help or version done, a usage error, or the run.
template <typename Run>
int Dispatch(ParseResult result, const std::string& error, Run run) {
  switch (result) {
    case ParseResult::Done:
      return 0;
    case ParseResult::UsageError:
      return UsageError(error);
    case ParseResult::Run:
      break;
  }
  return run();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("a command is required (run or coff)");
  const std::string command = argv[1];
  std::string error;
  if (command == "--help" || command == "-h") {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command == "--version") {
    PrintVersion();
    return 0;
  }
  if (command == "coff") {
    CoffOptions o;
    return Dispatch(ParseCoffOptions(argc, argv, &o, &error), error,
                    [&] { return ListProgram(o); });
  }
  if (command != "run") return UsageError("unknown command '" + command + "'");
  RunOptions o;
  return Dispatch(ParseRunOptions(argc, argv, &o, &error), error, [&] {
    InstallCleanupOnSignals();
    return RunProgram(o);
  });
}
