// talvec-simboard's core thread: the simulated DSP paced to the wall clock
// at the board's rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>

#include "sim/core/c6000_core.h"
#include "tools/simboard/board_lock.h"

namespace talvec::simboard {

// The C6713 board's clock, which a pace keeps unless told another.
inline constexpr std::uint64_t kBoardCyclesPerMs = 225000;

// How far a core that cannot keep up has fallen behind the wall clock.
struct Lag {
  double behindMs = 0;  // DSP time short of the wall time
  double wallMs = 0;    // over this much wall time
  double rate = 0;      // DSP time / wall time over it
};

// The reckoning that keeps the core's time in step with the wall clock:
// after each slice it says until when the core should wait.  The core may
// run up to kLead ahead of the wall clock (so that it sleeps about once a
// millisecond, not after every slice).  A core that falls kMaxLag behind
// runs on as fast as it can from a new reckoning, instead of racing through
// the time it lost later (the program would see its timer interrupts in a
// burst); the first time, TakeLag() says how far behind it was.
class Pace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kLead{1000};
  static constexpr std::chrono::milliseconds kMaxLag{100};

  // The board's DSP clock, in cycles a millisecond.
  explicit Pace(std::uint64_t cyclesPerMs = kBoardCyclesPerMs) : cyclesPerMs_(cyclesPerMs) {}

  // After a slice: the core's cycle count and whether it is running.
  // Returns the time to wait for before the next slice (`now`: none).
  Clock::time_point AfterSlice(Clock::time_point now, std::uint64_t cycles, bool running);
  // The lag, once: the first time the core fell kMaxLag behind.
  std::optional<Lag> TakeLag();

 private:
  std::uint64_t cyclesPerMs_;
  bool reckoning_ = false;
  Clock::time_point since_{};
  std::uint64_t cyclesSince_ = 0;
  bool lagSeen_ = false;
  std::optional<Lag> lag_;
};

// A slice of the core's run: a tenth of a millisecond of DSP time, or
// fewer cycles when the core runs slower than the board (a sanitizer build,
// a loaded machine), so that a slice also takes no more than about a tenth
// of a millisecond of host time.  From the cycles of the last slice and the
// host time it took, the cycles of the next: in proportion, but grown at
// most twofold a slice.
inline constexpr std::uint64_t kMaxSliceCycles = 22500;
inline constexpr std::uint64_t kMinSliceCycles = 500;
inline constexpr std::chrono::microseconds kSliceHostTime{100};
std::uint64_t NextSliceCycles(std::uint64_t cycles, std::chrono::nanoseconds took);

// A debugger's hold on the DSP (guarded by the board's lock): held, the
// core thread leaves the core where it is; a stop breakpoint the core
// reaches holds it.
struct DspHold {
  bool held = false;
};

// Runs the core in its own thread in slices (above), taking the board's lock
// for each (so a host's request waits for at most one slice), and sleeping
// whenever it is ahead of the wall clock at the board's rate.  A core that
// cannot keep up says so once, on `notes`; with `tellStops` (a board no
// host tool watches over a status channel), so does a program that stops,
// once each time it does.
class DspPacer {
 public:
  // `cyclesPerMs`: the simulated board's DSP clock.
  DspPacer(sim::C6000Core& core, BoardLock& lock, std::FILE* notes = stderr,
           std::uint64_t cyclesPerMs = kBoardCyclesPerMs, bool tellStops = false,
           DspHold* hold = nullptr);
  ~DspPacer() { Stop(); }
  DspPacer(const DspPacer&) = delete;
  DspPacer& operator=(const DspPacer&) = delete;
  void Stop();

 private:
  void Loop();

  sim::C6000Core& core_;
  BoardLock& lock_;
  std::FILE* notes_;
  std::uint64_t cyclesPerMs_;
  bool tellStops_;
  DspHold* hold_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace talvec::simboard
