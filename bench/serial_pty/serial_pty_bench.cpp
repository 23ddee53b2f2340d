// The serial packet link over a real pseudo-terminal, with the library's
// Linux platform layer: a simulated board answers on the master side in a
// thread of its own.  For each transfer the host thread's CPU time is taken
// next to the wall time, and both next to what the bytes would take on the
// wire at 921600 baud (ten bit times a byte).
//
// Counters:
//   host_cpu_ns_per_byte   the host thread's CPU time per byte moved
//   wire_ns_per_byte       10 / 921600 s
//   cpu_over_wire          host CPU per byte / wire time per byte (goal
//                          <= 1/20)
//   host_cpu_share         host CPU time / wall time of the transfer (a
//                          pseudo-terminal moves bytes far faster than a
//                          real line, so this overstates a real line's
//                          share)
//   host_cpu_share_at_wire host CPU time / the transfer's wire time at
//                          921600 baud (goal < 10 %)
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim/dsp_memory.h"
#include "sim/serial_packet_board.h"
#include "talvec/talvec.h"

namespace {

namespace fs = std::filesystem;

double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}
double WallNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

class PtyBoard {
 public:
  PtyBoard() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
    char dir[] = "/tmp/talvec-pty-bench-XXXXXX";
    dir_ = mkdtemp(dir);
    fs::create_symlink(name, dir_ + "/com1");
    setenv("TALVEC_DEVICE_DIR", dir_.c_str(), 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PtyBoard() {
    stop_ = true;
    thread_.join();
    close(master_);
    close(slave_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  void Serve() {
    talvec::sim::DspMemory memory;
    talvec::sim::SerialPacketBoard board(memory);
    std::uint8_t buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) board.Write(buffer, static_cast<std::size_t>(n));
      }
      for (std::size_t n; (n = board.Read(buffer, sizeof buffer)) != 0;) {
        if (write(master_, buffer, n) < 0) break;
      }
    }
  }
  int master_ = -1, slave_ = -1;
  std::string dir_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

void Transfer(benchmark::State& state, bool write) {
  PtyBoard pty;
  TALVEC_setDSP(DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(1), static_cast<ComSpeeds>(1));
  if (TALVEC_ResetDsk() != 1) {
    state.SkipWithError("bring-up failed");
    return;
  }
  constexpr std::uint32_t kWords = 16 * 1024;
  std::vector<std::uint32_t> words(kWords, 0x13110013u);
  // Bytes on the wire both ways: the words, and per block a request of 11
  // bytes besides its words and a reply of 6 besides its words.
  const double blocks = write ? (kWords + 60) / 61 : (kWords + 61) / 62;
  const double wireBytes = 4.0 * kWords + blocks * 17;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ThreadCpuNs(), w0 = WallNs();
    const bool ok = write ? TALVEC_Write(0x10000, kWords, words.data())
                          : TALVEC_Read(0x10000, kWords, words.data());
    cpu += ThreadCpuNs() - c0;
    wall += WallNs() - w0;
    if (!ok) {
      state.SkipWithError("transfer failed");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  const double wireNsPerByte = 10.0 / 921600.0 * 1e9;
  state.counters["host_cpu_ns_per_byte"] = cpu / n / wireBytes;
  state.counters["wire_ns_per_byte"] = wireNsPerByte;
  state.counters["cpu_over_wire"] = cpu / n / wireBytes / wireNsPerByte;
  state.counters["host_cpu_share"] = cpu / wall;
  state.counters["host_cpu_share_at_wire"] = cpu / n / (wireBytes * wireNsPerByte);
  state.SetBytesProcessed(static_cast<std::int64_t>(n * 4 * kWords));
}

void BM_SerialPtyWrite64KiB(benchmark::State& state) { Transfer(state, true); }
void BM_SerialPtyRead64KiB(benchmark::State& state) { Transfer(state, false); }
BENCHMARK(BM_SerialPtyWrite64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialPtyRead64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
