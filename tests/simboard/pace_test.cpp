// The core thread's reckoning against the wall clock, with made-up times.
#include <gtest/gtest.h>

#include "sim/board/sim_board.h"
#include "tools/simboard/pacer.h"

namespace talvec::simboard {
namespace {

using namespace std::chrono_literals;
using Clock = Pace::Clock;

constexpr std::uint64_t kMs = sim::kCyclesPerMillisecond;

TEST(Pace, WaitsOnlyOnceTheCoreIsMoreThanItsLeadAhead) {
  Pace pace;
  const Clock::time_point t0{};
  EXPECT_EQ(pace.AfterSlice(t0, 0, true), t0);  // a new reckoning
  // Half a millisecond of DSP time in no wall time: within the lead.
  EXPECT_EQ(pace.AfterSlice(t0, kMs / 2, true), t0);
  // Three milliseconds ahead: wait until the wall clock has caught up.
  EXPECT_EQ(pace.AfterSlice(t0 + 1ms, 3 * kMs, true), t0 + 3ms);
  // Behind, but less than the lag that gives up: no waiting, no note.
  EXPECT_EQ(pace.AfterSlice(t0 + 50ms, 4 * kMs, true), t0 + 50ms);
  EXPECT_FALSE(pace.TakeLag());
}

// Paced at another board's clock (the C6416 board's 600 MHz to 1 GHz), a
// millisecond is that board's cycles: the same cycle count is less time.
TEST(Pace, CountsTheBoardsOwnClock) {
  const Clock::time_point t0{};
  for (std::uint64_t perMs :
       {std::uint64_t{225000}, std::uint64_t{600000}, std::uint64_t{1000000}}) {
    SCOPED_TRACE(perMs);
    Pace pace(perMs);
    pace.AfterSlice(t0, 0, true);
    // Three of its milliseconds ahead after one of the wall clock's.
    EXPECT_EQ(pace.AfterSlice(t0 + 1ms, 3 * perMs, true), t0 + 3ms);
    // 4.5 million cycles: 20 ms at 225 MHz, 7.5 ms at 600 MHz, 4.5 ms at 1 GHz.
    const auto due = pace.AfterSlice(t0 + 2ms, 4500000, true);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(due - t0).count(),
              static_cast<long long>(std::uint64_t{4500000} * 1000 / perMs));
  }
}

TEST(Pace, SaysOnceHowFarBehindACoreThatCannotKeepUpIs) {
  Pace pace;
  const Clock::time_point t0{};
  pace.AfterSlice(t0, 0, true);
  // 150 ms of DSP time took 260 ms.
  EXPECT_EQ(pace.AfterSlice(t0 + 260ms, 150 * kMs, true), t0 + 260ms);
  const auto lag = pace.TakeLag();
  ASSERT_TRUE(lag);
  EXPECT_NEAR(lag->behindMs, 110, 1e-6);
  EXPECT_NEAR(lag->wallMs, 260, 1e-6);
  EXPECT_NEAR(lag->rate, 150.0 / 260, 1e-9);
  EXPECT_FALSE(pace.TakeLag());
  // The reckoning starts again from there (the lost time is not raced
  // through), and falling behind again says nothing more.
  EXPECT_EQ(pace.AfterSlice(t0 + 261ms, 153 * kMs, true), t0 + 263ms);
  pace.AfterSlice(t0 + 600ms, 160 * kMs, true);
  EXPECT_FALSE(pace.TakeLag());
}

TEST(Pace, AStoppedOrRestartedCoreBeginsANewReckoning) {
  Pace pace;
  const Clock::time_point t0{};
  pace.AfterSlice(t0, 0, true);
  pace.AfterSlice(t0 + 1ms, kMs, true);
  // Stopped: it looks again a millisecond later.
  EXPECT_EQ(pace.AfterSlice(t0 + 500ms, kMs, false), t0 + 501ms);
  // Started again from cycle 0 long after: not behind.
  EXPECT_EQ(pace.AfterSlice(t0 + 900ms, 0, true), t0 + 900ms);
  EXPECT_EQ(pace.AfterSlice(t0 + 901ms, kMs, true), t0 + 901ms);
  EXPECT_FALSE(pace.TakeLag());
}

// A slice takes about a tenth of a millisecond of host time whatever the
// core's speed, within its bounds.
TEST(SliceCycles, FollowTheCoresSpeedWithinTheirBounds) {
  struct Case {
    std::uint64_t cycles;
    std::chrono::nanoseconds took;
    std::uint64_t next;
  };
  const Case cases[] = {
      {22500, 50us, 22500},  // faster than the board: a whole slice
      {22500, 1ms, 2250},    // a tenth of the board's speed
      {2250, 100us, 2250},   // on target
      {2250, 25us, 4500},    // the core got faster: twofold at most
      {22500, 100ms, kMinSliceCycles},
      {1000, 0us, 2000},  // an idle core's slice costs nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextSliceCycles(c.cycles, c.took), c.next) << c.cycles << " in " << c.took.count();
  }
}

}  // namespace
}  // namespace talvec::simboard
