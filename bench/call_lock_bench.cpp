// The call lock under contention: four threads keep reading 62 words each
// through the exports (variant 3, the in-memory serial board) while a
// fifth makes one-word reads and times each.  The fifth's worst wait is
// bounded by the calls already there before it, so it stays a few of the
// busy threads' calls long; `worst_over_busy_call` reports it in units of
// one busy call, next to the turns of the lock taken before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "os/fake/fake_os.h"
#include "support/packet_rig.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using Clock = std::chrono::steady_clock;

void BM_FifthCallerWait(benchmark::State& state) {
  test::PacketRig rig(3);
  if (!rig.HostSetUp(1) || !TALVEC_ResetAndOpenHPI()) {
    state.SkipWithError("bring-up failed");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> busyCalls{0};
  std::atomic<std::uint64_t> busyNanos{0};
  std::vector<std::thread> busy;
  for (std::uint32_t t = 0; t < 4; ++t) {
    busy.emplace_back([&, t] {
      std::uint32_t words[62];
      while (!stop.load()) {
        const auto start = Clock::now();
        TALVEC_Read(0x80001000u + 0x400u * t, 62, words);
        busyNanos += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        ++busyCalls;
      }
    });
  }
  double worst = 0;
  double total = 0;
  std::uint64_t worstTurns = 0;
  std::uint64_t calls = 0;
  for (auto _ : state) {
    std::uint32_t word = 0;
    const auto start = Clock::now();
    TALVEC_Read(0x80000000u, 1, &word);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    worst = std::max(worst, seconds);
    total += seconds;
    worstTurns = std::max(worstTurns, os::fake::TurnsBeforeLastCall());
    ++calls;
  }
  stop = true;
  for (std::thread& t : busy) t.join();
  const double busyCall =
      busyCalls.load() == 0 ? 0 : static_cast<double>(busyNanos.load()) / busyCalls.load() * 1e-9;
  state.counters["mean_wait_us"] = total / static_cast<double>(calls) * 1e6;
  state.counters["worst_wait_us"] = worst * 1e6;
  state.counters["busy_call_us"] = busyCall * 1e6;
  state.counters["worst_over_busy_call"] = busyCall == 0 ? 0 : worst / busyCall;
  state.counters["worst_turns_before"] = static_cast<double>(worstTurns);
}
BENCHMARK(BM_FifthCallerWait)->Iterations(2000)->UseRealTime();

}  // namespace
}  // namespace talvec

BENCHMARK_MAIN();
