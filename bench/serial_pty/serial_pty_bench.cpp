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
//
// The network line against the local one: a board's terminal as "COM1:"
// directly and another's as "COM2:" through ser2net on a loopback port
// (both at 921600 baud), in turn within each iteration.
//   local_per_s, network_per_s   round trips (one-word reads) or bytes
//                                moved per second, wall time
//   network_over_local           the network line's rate / the local one's
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/board/serial_packet_board.h"
#include "sim/chip/dsp_memory.h"
#include "talvec/talvec.h"
#include "tests/support/loopback_listener.h"

extern char** environ;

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
    slaveName_ = name;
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
  const std::string& dir() const { return dir_; }
  const std::string& slave() const { return slaveName_; }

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
  std::string slaveName_;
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

// ser2net serving a board's terminal on a loopback port, reached as
// "COM2:" through `deviceDir`.  (A board of its own: ser2net keeps the
// terminal open between sessions and would take replies meant for a local
// host on the same terminal.)
class Ser2net {
 public:
  Ser2net(const PtyBoard& board, const std::string& deviceDir) {
    const int port = 20000 + getpid() % 20000;
    const std::string config = board.dir() + "/ser2net.yaml";
    std::ofstream(config) << "connection: &board\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << board.slave() << ",921600n81,local\n"
                          << "  options:\n    chardelay: false\n";
    std::ofstream(deviceDir + "/com2") << "rfc2217://127.0.0.1:" << port << "\n";
    std::string program = TALVEC_SER2NET_PATH;
    std::string pid = board.dir() + "/ser2net.pid";
    std::vector<std::string> args = {program, "-n", "-u", "-c", config, "-P", pid};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (program.empty() ||
        posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    listening_ = pid_ > 0 && talvec::test::WaitUntilListening(port, 5000);
  }
  ~Ser2net() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool running() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

// Runs `work` (false: failed) on COM1: and then on COM2:, each after a
// bring-up of its own that is not timed; adds the wall times.
bool LocalThenNetwork(const std::function<bool()>& work, double* local, double* network) {
  for (int com : {1, 2}) {
    TALVEC_setComPort(static_cast<ComPortNumbers>(com), static_cast<ComSpeeds>(1));
    if (TALVEC_ResetDsk() != 1) return false;
    const double w0 = WallNs();
    if (!work()) return false;
    (com == 1 ? *local : *network) += WallNs() - w0;
  }
  return true;
}

void Compare(benchmark::State& state, double unitsPerRun, const std::function<bool()>& work) {
  PtyBoard served;
  PtyBoard pty;  // the device folder is this one's
  Ser2net server(served, pty.dir());
  if (!server.running()) {
    state.SkipWithError("ser2net is not installed");
    return;
  }
  TALVEC_setDSP(DSP_VERSION_3);
  double local = 0, network = 0;
  for (auto _ : state) {
    if (!LocalThenNetwork(work, &local, &network)) {
      state.SkipWithError("bring-up or transfer failed");
      return;
    }
  }
  const double units = unitsPerRun * static_cast<double>(state.iterations());
  state.counters["local_per_s"] = units / (local / 1e9);
  state.counters["network_per_s"] = units / (network / 1e9);
  state.counters["network_over_local"] = local / network;
}

void BM_RoundTripsLocalVsSer2net(benchmark::State& state) {
  constexpr int kReads = 200;
  // A read that fails (its reply lost) is counted, not fatal: its time-out
  // and the resynchronisation after it are part of the rate.
  int failed = 0;
  Compare(state, kReads, [&failed] {
    std::uint32_t word = 0;
    for (int i = 0; i < kReads; ++i) failed += TALVEC_Read(0x10000, 1, &word) ? 0 : 1;
    return true;
  });
  state.counters["failed_reads"] = failed;
}

void BM_Read64KiBLocalVsSer2net(benchmark::State& state) {
  constexpr std::uint32_t kWords = 16 * 1024;
  std::vector<std::uint32_t> words(kWords);
  Compare(state, 4.0 * kWords,
          [&words] { return TALVEC_Read(0x10000, kWords, words.data()) != 0; });
}

BENCHMARK(BM_RoundTripsLocalVsSer2net)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read64KiBLocalVsSer2net)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
