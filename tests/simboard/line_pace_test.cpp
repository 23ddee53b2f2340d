// A serial line's own speed, with made-up times.
#include "tools/simboard/line_pace.h"

#include <gtest/gtest.h>

namespace talvec::simboard {
namespace {

using namespace std::chrono_literals;

TEST(LinePace, BytesTakeTenBitTimesAndQueueBehindEachOther) {
  struct Case {
    std::uint32_t baud;
    std::size_t bytes;
    std::chrono::nanoseconds time;
  };
  const Case cases[] = {
      {115200, 1, 86805ns},  // 10 / 115200 s
      {921600, 6, 65104ns},  // a reply header
      {460800, 4096, 88888888ns},
      {0, 4096, 0ns},  // not paced
  };
  for (const auto& c : cases) EXPECT_EQ(LinePace(c.baud).TimeOf(c.bytes), c.time) << c.baud;

  LinePace line(10000);  // a byte a millisecond
  const LinePace::Clock::time_point t0{};
  EXPECT_EQ(line.Carry(t0, 5), t0 + 5ms);
  // Handed over while the line is still busy: after those before.
  EXPECT_EQ(line.Carry(t0 + 1ms, 2), t0 + 7ms);
  // Handed over once it is free: from then on.
  EXPECT_EQ(line.Carry(t0 + 20ms, 1), t0 + 21ms);
  EXPECT_FALSE(LinePace().on());
  EXPECT_TRUE(line.on());
}

}  // namespace
}  // namespace talvec::simboard
