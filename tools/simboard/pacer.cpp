#include "tools/simboard/pacer.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "sim/board/sim_board.h"

namespace talvec::simboard {

namespace {

static_assert(kMaxSliceCycles == sim::kCyclesPerMillisecond / 10);
static_assert(kBoardCyclesPerMs == sim::kCyclesPerMillisecond);

double Milliseconds(Pace::Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

std::uint64_t NextSliceCycles(std::uint64_t cycles, std::chrono::nanoseconds took) {
  const double target = static_cast<double>(std::chrono::nanoseconds(kSliceHostTime).count());
  std::uint64_t next = cycles * 2;
  if (took.count() > 0) {
    next = std::min(next, static_cast<std::uint64_t>(static_cast<double>(cycles) * target /
                                                     static_cast<double>(took.count())));
  }
  return std::clamp(next, kMinSliceCycles, kMaxSliceCycles);
}

Pace::Clock::time_point Pace::AfterSlice(Clock::time_point now, std::uint64_t cycles,
                                         bool running) {
  // A stopped core, or one started again (its count starts from 0), begins
  // a new reckoning when it runs.
  if (!running || !reckoning_ || cycles < cyclesSince_) {
    reckoning_ = running;
    since_ = now;
    cyclesSince_ = cycles;
    return running ? now : now + std::chrono::milliseconds(1);
  }
  const auto dspTime =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
          static_cast<double>(cycles - cyclesSince_) / static_cast<double>(cyclesPerMs_)));
  const auto due = since_ + dspTime;
  if (now - due > kMaxLag) {
    if (!lagSeen_) {
      lagSeen_ = true;
      lag_ = Lag{Milliseconds(now - due), Milliseconds(now - since_),
                 Milliseconds(dspTime) / Milliseconds(now - since_)};
    }
    since_ = now;
    cyclesSince_ = cycles;
    return now;
  }
  return due - now > kLead ? due : now;
}

std::optional<Lag> Pace::TakeLag() {
  std::optional<Lag> lag = lag_;
  lag_.reset();
  return lag;
}

DspPacer::DspPacer(sim::C6000Core& core, BoardLock& lock, std::FILE* notes,
                   std::uint64_t cyclesPerMs, bool tellStops, DspHold* hold)
    : core_(core),
      lock_(lock),
      notes_(notes),
      cyclesPerMs_(cyclesPerMs),
      tellStops_(tellStops),
      hold_(hold) {
  thread_ = std::thread([this] { Loop(); });
}

void DspPacer::Stop() {
  {
    std::lock_guard<BoardLock> hold(lock_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

void DspPacer::Loop() {
  Pace pace(cyclesPerMs_);
  std::uint64_t slice = kMaxSliceCycles;
  bool stopTold = false;
  for (;;) {
    lock_.LockForCore();
    if (stop_) {
      lock_.UnlockForCore();
      return;
    }
    const auto start = Pace::Clock::now();
    const bool held = hold_ != nullptr && hold_->held;
    if (!held) {
      core_.Run(slice);
      if (hold_ != nullptr) hold_->held = core_.atBreakpoint();
    }
    const sim::CoreState state = core_.state();
    // A held core waits as a stopped one does, its reckoning begun anew.
    const bool running = state == sim::CoreState::Running && !held;
    const std::uint64_t cycles = core_.cyclesRun();
    // Stopped: neither running nor held in reset.
    const bool stopped = state != sim::CoreState::Running && state != sim::CoreState::Idle;
    if (stopped && !stopTold && tellStops_ && notes_ != nullptr) {
      const std::string what = core_.Describe();
      std::fprintf(notes_, "talvec-simboard: the DSP %s%s (%.3f ms into its run)\n",
                   what.rfind("stopped", 0) == 0 ? "" : "stopped: ", what.c_str(),
                   static_cast<double>(cycles) / static_cast<double>(cyclesPerMs_));
      std::fflush(notes_);
    }
    stopTold = stopped;
    lock_.UnlockForCore();

    const auto now = Pace::Clock::now();
    slice = NextSliceCycles(slice, now - start);
    const auto wait = pace.AfterSlice(now, cycles, running);
    if (const auto lag = pace.TakeLag(); lag && notes_ != nullptr) {
      std::fprintf(notes_,
                   "talvec-simboard: the simulated DSP cannot keep up with real time: %.0f ms "
                   "behind after %.0f ms (%.2f of the board's %.0f MHz); it runs on as fast as "
                   "it can\n",
                   lag->behindMs, lag->wallMs, lag->rate,
                   static_cast<double>(cyclesPerMs_) / 1000.0);
      std::fflush(notes_);
    }
    if (wait > now) std::this_thread::sleep_until(wait);
  }
}

}  // namespace talvec::simboard
