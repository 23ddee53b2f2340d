// Simulated cycles per second of the C6000 core on one host core: a compute
// loop (a multiply, shifts and logic in packets of two), the delay loop a
// Debug build makes of `for (i = 0; i < n; i++);` (the counter loaded from
// and stored to the stack, NOPs filling the delay slots) and a real program
// (practica1-release.out from the COFF samples, skipped without them).
// Each reports instructions and cycles per second, its ratio to the board's
// own 225 million cycles a second (`realtime_ratio`) and to the goal of
// twice that (`goal_ratio`).  A C64x loop of packed instructions reports
// its ratio to the clock of the simulated C6416 board (600 MHz at the
// revision it reports by default).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "sim/board/board_wiring.h"
#include "sim/board/packet_firmware.h"
#include "sim/core/c6000_core.h"
#include "sim/core/cpu_profile.h"
#include "support/c6000_encode.h"
#include "support/c64x_encode.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using namespace test::c6000;

// The simulated boards' DSP clocks as they come up by default (the C6416
// board's depends on the revision it reports).
const double kBoardCyclesPerSecond = static_cast<double>(sim::CpuClockOf(0, 0));
const double kC64xBoardCyclesPerSecond =
    static_cast<double>(sim::CpuClockOf(4, sim::PacketBoardKnobs{}.revision));

void Place(sim::DspMemory& memory, std::uint32_t address,
           std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

void Report(benchmark::State& state, std::uint64_t instructions, std::uint64_t cycles,
            double boardCyclesPerSecond = kBoardCyclesPerSecond) {
  using benchmark::Counter;
  state.counters["instructions_per_s"] =
      Counter(static_cast<double>(instructions), Counter::kIsRate);
  state.counters["cycles_per_s"] = Counter(static_cast<double>(cycles), Counter::kIsRate);
  state.counters["realtime_ratio"] =
      Counter(static_cast<double>(cycles) / boardCyclesPerSecond, Counter::kIsRate);
  state.counters["goal_ratio"] =
      Counter(static_cast<double>(cycles) / (2 * boardCyclesPerSecond), Counter::kIsRate);
}

void RunToStop(benchmark::State& state, sim::DspMemory& memory,
               const sim::CpuProfile& cpu = sim::kC67xCpu,
               double boardCyclesPerSecond = kBoardCyclesPerSecond) {
  sim::C6000Core core(memory);
  core.SetCpu(cpu);
  std::uint64_t instructions = 0, cycles = 0;
  for (auto _ : state) {
    core.Start();
    if (core.Run(UINT64_MAX / 2) != sim::CoreState::UnknownInstruction) {
      state.SkipWithError("the program did not end");
      break;
    }
    instructions += core.instructionsRun();
    cycles += core.cyclesRun();
  }
  Report(state, instructions, cycles, boardCyclesPerSecond);
}

constexpr std::uint32_t kRounds = 1000000;

// sum = rotl(sum, 3) ^ i * i, eight instructions in eight cycles a round.
void BM_ComputeLoop(benchmark::State& state) {
  sim::DspMemory memory;
  Place(memory, 0, {Mvk(A(1), kRounds), Mvkh(A(1), kRounds), Mvk(A(2), 0), Mvk(A(3), 0)});
  Place(memory, 0x20,
        {M(0x19, A(4), A(2), A(2)) | kP, D(0x13, A(1), 1, A(1)), S(0x32, A(5), 3, A(3)) | kP,
         S(0x26, A(6), 29, A(3)), If(A(1)) | BDisp(0) | kP, L(0x7F, A(5), A(5), A(6)),
         L(0x6F, A(3), A(5), A(4)) | kP, L(0x02, A(2), 1, A(2)), Nop(4), kStop});
  RunToStop(state, memory);
}
BENCHMARK(BM_ComputeLoop)->Unit(benchmark::kMillisecond);

// The counter lives at B15 + 4.
void BM_DebugDelayLoop(benchmark::State& state) {
  sim::DspMemory memory;
  Place(memory, 0,
        {Mvk(B(15), 0x1000), Mvk(A(3), kRounds), Mvkh(A(3), kRounds), Mvk(A(0), 0),
         LdSt(7, A(0), B(15), 1, 0x1)});
  Place(memory, 0x20,
        {LdSt(6, A(0), B(15), 1, 0x1), Nop(4), L(0x02, A(0), 1, A(0)), LdSt(7, A(0), B(15), 1, 0x1),
         L(0x57, A(1), A(0), A(3)), If(A(1)) | BDisp(0), Nop(5), kStop});
  RunToStop(state, memory);
}
BENCHMARK(BM_DebugDelayLoop)->Unit(benchmark::kMillisecond);

// A C64x loop: a non-aligned double-word load, byte dot product, packed
// add and BDEC's count, seven instructions in six cycles a round.
void BM_C64xComputeLoop(benchmark::State& state) {
  namespace x = test::c64x;
  sim::DspMemory memory;
  Place(memory, 0,
        {x::Mvk(x::A(1), kRounds), Mvkh(A(1), kRounds), x::Mvk(x::A(4), 0x1001),
         x::Mvk(x::A(8), 0x0102), x::Mvk(x::A(3), 0)});
  Place(memory, 0x1000, {0x01020304, 0x05060708, 0x090A0B0C});
  Place(memory, 0x20,
        {x::LdSt(2, true, x::A(6), x::A(4), 0) | x::kP, x::BDec(x::A(1), 0),
         x::M(0x06, x::A(9), x::R(x::A(6)), x::A(8)) | x::kP,
         x::L(0x05, x::A(3), x::R(x::A(7)), x::A(3)), x::Nop(2),
         x::L(0x03, x::A(5), x::R(x::A(9)), x::A(5)), x::Nop(1), kStop});
  RunToStop(state, memory, sim::kC64xCpu, kC64xBoardCyclesPerSecond);
}
BENCHMARK(BM_C64xComputeLoop)->Unit(benchmark::kMillisecond);

// practica1-release.out from reset for 50 M cycles a round, as the board
// runs it: it opens the codec through McBSP0 (polling its ready bits), then
// waits for the codec's interrupts, which come once a sample period.
void BM_Practica1(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "practica1-release.out";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no COFF samples");
    return;
  }
  test::SimHarness h(0);
  h.Select(LPT_EPP);
  h.board().SetCyclesPerAccess(0);
  if (!TALVEC_ResetAndRunCOFF(path.string().c_str(), false)) {
    state.SkipWithError("the program did not load");
    return;
  }
  constexpr std::uint64_t kCycles = 50000000;
  std::uint64_t instructions = 0, cycles = 0;
  for (auto _ : state) {
    h.core().Start();
    if (h.core().Run(kCycles) != sim::CoreState::Running) {
      state.SkipWithError("the program stopped");
      break;
    }
    instructions += h.core().instructionsRun();
    cycles += h.core().cyclesRun();
  }
  Report(state, instructions, cycles);
}
BENCHMARK(BM_Practica1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvec

BENCHMARK_MAIN();
