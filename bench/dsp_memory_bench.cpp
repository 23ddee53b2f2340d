// Host memory and time of a 64 MiB load into the simulated SDRAM through
// the host's word writes.  `host_bytes_ratio` is the host memory the pages
// take over the 64 MiB loaded (the goal: within a few per cent of 1).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/chip/dsp_memory.h"

namespace talvec {
namespace {

constexpr std::uint32_t kBytes = 64u << 20;

void BM_Load64MiB(benchmark::State& state) {
  double ratio = 0;
  for (auto _ : state) {
    sim::DspMemory memory;
    for (std::uint32_t a = 0; a < kBytes; a += 4) memory.Write(0x80000000 + a, a);
    benchmark::DoNotOptimize(memory.Read(0x80000000 + kBytes - 4));
    ratio = static_cast<double>(memory.bytesAllocated()) / kBytes;
  }
  state.counters["host_bytes_ratio"] = ratio;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Load64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvec

BENCHMARK_MAIN();
