// The cost of the run-time's console I/O on the in-process simulated board:
// dotp4.out from the COFF samples, patched so that `main` prints its result
// in a loop (support/console_programs.h), run as `talvec run` runs it (its
// output to the process's standard output, here a temporary file).
//
// BM_PrintingLoop/at_label:3 is the loop with the console served to a pipe
// that a thread reads (as a terminal or a `| tee` takes it), :2 served to a
// file; :1 the same DSP code with a breakpoint at the label that only
// counts (the run-time's printf runs all the same, its request stays
// unanswered and nothing is written); :0 no breakpoint at all.  The
// differences of their host times are what serving a call and the
// breakpoint's round trip cost.
//
// `calls_per_s` counts console calls a host second; `dsp_us_per_call` is the
// board's time for one round of the loop (dotp, printf's formatting, the
// request); `realtime_ratio` is DSP seconds per host second; `goal_ratio`
// that over the goal of twice the board's 225 MHz.  The served run checks
// that the file holds every line the calls wrote, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Whether `text` is whole lines of dotp4's, and how many.
bool CountLines(const std::string& text, std::uint64_t* lines) {
  const std::size_t size = std::strlen(test::kDotp4Line);
  *lines = text.size() / size;
  for (std::size_t at = 0; at < text.size(); at += size) {
    if (text.compare(at, size, test::kDotp4Line) != 0) return false;
  }
  return text.size() % size == 0;
}

enum class AtLabel { kNothing, kCount, kServeToFile, kServeToPipe };

void PrintingLoop(benchmark::State& state, AtLabel at) {
  const fs::path program = fs::path(TALVEC_COFF_SAMPLES_DIR) / "dotp4.out";
  if (!fs::exists(program)) {
    state.SkipWithError(("no sample program at " + program.string()).c_str());
    return;
  }
  const bool served = at == AtLabel::kServeToFile || at == AtLabel::kServeToPipe;
  sim::SimBoardConfig config;
  config.cyclesPerAccess = 0;
  config.startCycles = 0;  // main is patched before the program runs
  std::uint64_t cycles = 0, hits = 0;
  StdoutCapture out(
      (fs::temp_directory_path() / ("talvec-console-bench-" + std::to_string(::getpid()))).string(),
      at == AtLabel::kServeToPipe);
  {
    test::SimHarness h(config);
    h.Select(LPT_EPP);
    const auto symbols = sim::ReadConsoleSymbols(program.string().c_str());
    if (symbols && served) h.board().ServeConsole(*symbols);
    if (symbols && at == AtLabel::kCount) h.core().SetBreakpoint(symbols->ioLabel, [&] { ++hits; });
    if (!symbols || !TALVEC_ResetAndRunCOFF(program.string().c_str(), false)) {
      state.SkipWithError("the program did not load");
    } else if (!test::LoopDotp4Printf(h.memory())) {
      state.SkipWithError("dotp4.out is not the program the loop is patched into");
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
  if (!CountLines(out.Text(), &lines) || (!served && lines != 0)) {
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

void BM_PrintingLoop(benchmark::State& s) { PrintingLoop(s, static_cast<AtLabel>(s.range(0))); }

BENCHMARK(BM_PrintingLoop)
    ->ArgName("at_label")
    ->Arg(static_cast<int>(AtLabel::kServeToPipe))
    ->Arg(static_cast<int>(AtLabel::kServeToFile))
    ->Arg(static_cast<int>(AtLabel::kCount))
    ->Arg(static_cast<int>(AtLabel::kNothing))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlices);

}  // namespace
}  // namespace talvec

BENCHMARK_MAIN();
