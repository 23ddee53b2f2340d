// DSP time over host time for the real programs among the COFF samples, run
// on the in-process simulated board as `talvec run --audio-in` runs them:
// the three interrupt-driven codec programs (codec/) and the two busy ones
// that poll the codec and compute (busy/FFTr4.out, busy/loop_poll.out).
// The codec's line input plays a WAV file of a never-repeating ramp.
//
// Each benchmark loads its program once, then each iteration runs the core
// on for a fixed slice of DSP time (the program carries on where it was).
// `realtime_ratio` is DSP seconds per host second; `goal_ratio` is that over
// the goal of twice the board's speed (mark: 2 in goal_ratio, 4x the board);
// `in_blocks` the share of the instructions that ran in blocks.
// A program absent from the samples skips with a message.
//
// The `Compute` ones run with polling loops not taken as idle
// (SetPollingIdle(false)), so that the program's own code runs packet for
// packet where it waits too: the core's speed on compiled code.
//
// The C6416 board's recorder (c64x/record.out) runs on variant 4's board,
// a 600 MHz C64x, as `talvec run --variant 4` runs it: its start-up (the
// run-time library's double-precision arithmetic, 1.2 s of DSP time) on
// its own, then, with the start-up run untimed, its loop in the switch
// states that matter: none pressed (it polls the switches through calls),
// switch 3 (recording the codec's input), switch 2 after a recording
// (playing it back).  Its ratios count against that board's clock.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/wav_file.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

constexpr double kBoardCyclesPerSecond = 225e6;
constexpr double kGoalRatio = 2;
// 100 ms of the board's time an iteration, ten iterations a repetition.
constexpr std::uint64_t kSliceCycles = 100 * sim::kCyclesPerMillisecond;
constexpr int kSlices = 10;
constexpr std::uint32_t kRate = 8000;

// A stereo 16-bit WAV of `seconds` of a ramp (the codec programs run at 8 kHz);
// long enough for every iteration the benchmark makes.
std::string WriteInputWav(const fs::path& dir, int seconds) {
  const std::uint32_t frames = kRate * static_cast<std::uint32_t>(seconds);
  std::vector<std::uint8_t> bytes = sim::StereoWavHeader(kRate, frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(static_cast<int>((i * 37) % 20000) - 10000));
    for (int channel = 0; channel < 2; ++channel) {
      bytes.push_back(static_cast<std::uint8_t>(s));
      bytes.push_back(static_cast<std::uint8_t>(s >> 8));
    }
  }
  const std::string path = (dir / "in.wav").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? path : std::string{};
}

// What the timed slices ran.
struct Measured {
  std::uint64_t cycles = 0, instructions = 0, inBlocks = 0;
};

// One timed slice of `cycles`; false (the benchmark skipped) when the
// program stopped.
bool RunSlice(benchmark::State& state, sim::C6000Core& core, std::uint64_t cycles, Measured* run) {
  const std::uint64_t c0 = core.cyclesRun(), i0 = core.instructionsRun();
  const std::uint64_t b0 = core.instructionsInBlocks();
  if (core.Run(cycles) != sim::CoreState::Running) {
    state.SkipWithError(("the program stopped: " + core.Describe()).c_str());
    return false;
  }
  run->cycles += core.cyclesRun() - c0;
  run->instructions += core.instructionsRun() - i0;
  run->inBlocks += core.instructionsInBlocks() - b0;
  return true;
}

// The counters, against a board of `boardHz`.
void Report(benchmark::State& state, const Measured& run, double boardHz) {
  using benchmark::Counter;
  const double dspSeconds = static_cast<double>(run.cycles) / boardHz;
  state.counters["realtime_ratio"] = Counter(dspSeconds, Counter::kIsRate);
  state.counters["goal_ratio"] = Counter(dspSeconds / kGoalRatio, Counter::kIsRate);
  state.counters["instructions_per_s"] =
      Counter(static_cast<double>(run.instructions), Counter::kIsRate);
  // The share of the instructions run that blocks ran.
  state.counters["in_blocks"] = run.instructions == 0 ? 0.0
                                                      : static_cast<double>(run.inBlocks) /
                                                            static_cast<double>(run.instructions);
}

void RunProgram(benchmark::State& state, const char* relative, bool pollingIdle = true) {
  const fs::path program = fs::path(TALVEC_COFF_SAMPLES_DIR) / relative;
  if (!fs::exists(program)) {
    state.SkipWithError(("no sample program at " + program.string()).c_str());
    return;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("talvec-real-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  sim::SimBoardConfig config;
  config.audio.in = WriteInputWav(dir, 120);
  config.cyclesPerAccess = 0;
  Measured run;
  {
    test::SimHarness h(config);
    h.Select(LPT_EPP);
    h.core().SetPollingIdle(pollingIdle);
    if (config.audio.in.empty() || !h.board().audioError().empty()) {
      state.SkipWithError("the codec's input file could not be made");
    } else if (!TALVEC_ResetAndRunCOFF(program.string().c_str(), false)) {
      state.SkipWithError("the program did not load");
    } else {
      for (auto _ : state) {
        if (!RunSlice(state, h.core(), kSliceCycles, &run)) break;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  Report(state, run, kBoardCyclesPerSecond);
}

// The recorder's steps before the timed slices: the switches pressed and
// for how long (ms of DSP time); the timed slices keep the last state.
struct SwitchStep {
  std::uint32_t pressed, ms;
};

void RunRecorder(benchmark::State& state, const std::vector<SwitchStep>& before) {
  const fs::path program = fs::path(TALVEC_COFF_SAMPLES_DIR) / "c64x/record.out";
  if (!fs::exists(program)) {
    state.SkipWithError(("no sample program at " + program.string()).c_str());
    return;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("talvec-record-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  sim::SimBoardConfig config;
  config.variant = 4;
  config.audio.in = WriteInputWav(dir, 30);
  config.cyclesPerAccess = 0;
  Measured run;
  std::uint64_t cyclesPerMs = 0;
  {
    test::SimHarness h(config);
    h.Select(LPT_BYTE);
    cyclesPerMs = h.board().cyclesPerMillisecond();
    if (config.audio.in.empty() || !h.board().audioError().empty()) {
      state.SkipWithError("the codec's input file could not be made");
    } else if (!TALVEC_ResetAndRunCOFF(program.string().c_str(), false)) {
      state.SkipWithError("the program did not load");
    } else {
      for (const SwitchStep& step : before) {
        h.board().SetDipSwitches(step.pressed);
        h.core().Run(step.ms * cyclesPerMs);
      }
      for (auto _ : state) {
        if (!RunSlice(state, h.core(), 100 * cyclesPerMs, &run)) break;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  Report(state, run, 1000.0 * static_cast<double>(cyclesPerMs));
}

// Past the start-up (over by 1.2 s), the loop waits 100 ms more first.
constexpr SwitchStep kStartUp = {0, 1300};

void BM_FFTr4(benchmark::State& s) { RunProgram(s, "busy/FFTr4.out"); }
void BM_LoopPoll(benchmark::State& s) { RunProgram(s, "busy/loop_poll.out"); }
void BM_LoopIntr(benchmark::State& s) { RunProgram(s, "codec/loop_intr.out"); }
void BM_Sine8Buf(benchmark::State& s) { RunProgram(s, "codec/sine8_buf.out"); }
void BM_Fir(benchmark::State& s) { RunProgram(s, "codec/fir.out"); }
void BM_FFTr4Compute(benchmark::State& s) { RunProgram(s, "busy/FFTr4.out", false); }
void BM_LoopPollCompute(benchmark::State& s) { RunProgram(s, "busy/loop_poll.out", false); }

void BM_RecordStartUp(benchmark::State& s) { RunRecorder(s, {}); }
void BM_RecordNoSwitch(benchmark::State& s) { RunRecorder(s, {kStartUp}); }
void BM_RecordRecording(benchmark::State& s) { RunRecorder(s, {kStartUp, {1u << 3, 0}}); }
void BM_RecordPlaying(benchmark::State& s) {
  RunRecorder(s, {kStartUp, {1u << 3, 300}, {0, 50}, {1u << 2, 0}});
}

BENCHMARK(BM_FFTr4)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_LoopPoll)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_LoopIntr)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_Sine8Buf)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_Fir)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_FFTr4Compute)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_LoopPollCompute)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
// The start-up in its twelve slices; the loop in ten.
BENCHMARK(BM_RecordStartUp)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_RecordNoSwitch)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_RecordRecording)->Unit(benchmark::kMillisecond)->Iterations(kSlices);
BENCHMARK(BM_RecordPlaying)->Unit(benchmark::kMillisecond)->Iterations(kSlices);

}  // namespace
}  // namespace talvec

BENCHMARK_MAIN();
