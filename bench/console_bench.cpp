// The cost of the run-time's console I/O on the in-process simulated board,
// run as `talvec run` runs a program: in slices of DSP time, the output to
// the process's standard output (here a file or a pipe).
//
// BM_PrintingLoop: dotp4.out from the COFF samples, patched so that `main`
// prints its result in a loop (support/console_programs.h): a round is the
// DSP's own printf (formatting a character at a time, the request) and one
// console call.  BM_ConsoleCall: a hand-made loop that does nothing but
// the call (the request's header stored again, the call, the branch back;
// 36 cycles a round), so its host time is the call's.
//
// The argument is what waits at the console's label: 3 the console served
// to a pipe that a thread reads (as a terminal or a `| tee` takes it), 2
// served to a file, 1 a breakpoint that only counts (the request stays
// unanswered, nothing is written), 0 nothing.  The differences of their
// host times are what serving a call and the breakpoint's round trip cost.
//
// `calls_per_s` counts console calls a host second; `dsp_us_per_call` is
// the board's time for one round; `realtime_ratio` is DSP seconds per host
// second; `goal_ratio` that over the goal of twice the board's 225 MHz.  A
// served run checks that the output holds every line the calls wrote, byte
// for byte.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "sim/board/console_io.h"
#include "support/console_programs.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

constexpr double kBoardCyclesPerSecond = 225e6;
constexpr double kGoalRatio = 2;
// 20 ms of the board's time an iteration, ten iterations a repetition.
constexpr std::uint32_t kSliceMilliseconds = 20;
constexpr int kSlices = 10;

// The process's standard output sent to a file, or to a pipe that a thread
// reads as it comes (as a terminal or `talvec run | ...` would), while it
// lives; Text() afterwards is what came.
class StdoutCapture {
 public:
  StdoutCapture(const std::string& file, bool pipe) : file_(file) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fd = -1;
    if (pipe) {
      int ends[2];
      if (::pipe(ends) == 0) {
        fd = ends[1];
        reader_ = std::thread([this, from = ends[0]] {
          char buffer[4096];
          ssize_t n;
          while ((n = ::read(from, buffer, sizeof buffer)) > 0) text_.append(buffer, n);
          ::close(from);
        });
      }
    } else {
      fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDOUT_FILENO);
    if (fd >= 0) ::close(fd);
  }
  ~StdoutCapture() { Restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string Text() {
    Restore();
    if (reader_.joinable()) {
      reader_.join();
      return text_;
    }
    std::ifstream in(file_, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ec;
    fs::remove(file_, ec);
    return text;
  }

 private:
  void Restore() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);  // the pipe's last writing end closes: its reader ends
      ::close(saved_);
      saved_ = -1;
    }
  }

  std::string file_;
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

// Whether `text` is whole copies of `line`, and how many.
bool CountLines(const std::string& text, const std::string& line, std::uint64_t* lines) {
  *lines = text.size() / line.size();
  for (std::size_t at = 0; at < text.size(); at += line.size()) {
    if (text.compare(at, line.size(), line) != 0) return false;
  }
  return text.size() % line.size() == 0;
}

enum class AtLabel { kNothing, kCount, kServeToFile, kServeToPipe };

// Puts the program on the harness's board and starts it: nullptr, or why
// it could not.
using Loader = std::function<const char*(test::SimHarness&)>;

// Runs a program that writes `line` a console call, with `at` at the
// console's label, in slices of DSP time as the board runs it for a host.
void ConsoleLoop(benchmark::State& state, AtLabel at, const sim::ConsoleSymbols& symbols,
                 const std::string& line, const Loader& load) {
  const bool served = at == AtLabel::kServeToFile || at == AtLabel::kServeToPipe;
  sim::SimBoardConfig config;
  config.cyclesPerAccess = 0;
  config.startCycles = 0;
  std::uint64_t cycles = 0, hits = 0;
  StdoutCapture out(
      (fs::temp_directory_path() / ("talvec-console-bench-" + std::to_string(::getpid()))).string(),
      at == AtLabel::kServeToPipe);
  {
    test::SimHarness h(config);
    h.Select(LPT_EPP);
    if (served) h.board().ServeConsole(symbols);
    if (at == AtLabel::kCount) h.core().SetBreakpoint(symbols.ioLabel, [&] { ++hits; });
    if (const char* error = load(h)) {
      state.SkipWithError(error);
    } else {
      for (auto _ : state) {
        const std::uint64_t c0 = h.core().cyclesRun();
        // As the board runs the core for the host: the console's output
        // is passed on when the run ends.
        if (!h.board().RunDsp(kSliceMilliseconds)) {
          state.SkipWithError(("the program stopped: " + h.core().Describe()).c_str());
          break;
        }
        cycles += h.core().cyclesRun() - c0;
      }
    }
  }
  std::uint64_t lines = 0;
  if (!CountLines(out.Text(), line, &lines) || (!served && lines != 0)) {
    state.SkipWithError("the console output is not the program's lines");
  }
  if (served) hits = lines;  // one line a call
  using benchmark::Counter;
  const double dspSeconds = static_cast<double>(cycles) / kBoardCyclesPerSecond;
  if (hits > 0) {
    state.counters["calls_per_s"] = Counter(static_cast<double>(hits), Counter::kIsRate);
    state.counters["dsp_us_per_call"] = 1e6 * dspSeconds / static_cast<double>(hits);
  }
  state.counters["realtime_ratio"] = Counter(dspSeconds, Counter::kIsRate);
  state.counters["goal_ratio"] = Counter(dspSeconds / kGoalRatio, Counter::kIsRate);
}

void BM_PrintingLoop(benchmark::State& state) {
  const fs::path program = fs::path(TALVEC_COFF_SAMPLES_DIR) / "dotp4.out";
  const auto symbols = sim::ReadConsoleSymbols(program.string().c_str());
  if (!symbols) {
    state.SkipWithError(("no console program at " + program.string()).c_str());
    return;
  }
  ConsoleLoop(state, static_cast<AtLabel>(state.range(0)), *symbols, test::kDotp4Line,
              [&program](test::SimHarness& h) -> const char* {
                if (!TALVEC_ResetAndRunCOFF(program.string().c_str(), false))
                  return "the program did not load";
                if (!test::LoopDotp4Printf(h.memory()))
                  return "dotp4.out is not the program the loop is patched into";
                return nullptr;
              });
}

void BM_ConsoleCall(benchmark::State& state) {
  const test::WriteLoopProgram program = test::BuildWriteLoop(test::kDotp4Line);
  const sim::ConsoleSymbols symbols{program.ioLabel, test::WriteLoopProgram::kBuffer};
  ConsoleLoop(state, static_cast<AtLabel>(state.range(0)), symbols, program.text,
              [&program](test::SimHarness& h) -> const char* {
                program.Load(h.memory());
                h.core().Start();
                h.core().SetPc(test::WriteLoopProgram::kEntry);
                return nullptr;
              });
}

void AtEachLabel(benchmark::internal::Benchmark* b) {
  b->ArgName("at_label");
  for (AtLabel at :
       {AtLabel::kServeToPipe, AtLabel::kServeToFile, AtLabel::kCount, AtLabel::kNothing})
    b->Arg(static_cast<int>(at));
  // Host time as a user waits for it: a pipe's reader shares the machine.
  b->Unit(benchmark::kMillisecond)->Iterations(kSlices)->UseRealTime();
}

BENCHMARK(BM_PrintingLoop)->Apply(AtEachLabel);
BENCHMARK(BM_ConsoleCall)->Apply(AtEachLabel);

}  // namespace
}  // namespace talvec

BENCHMARK_MAIN();
