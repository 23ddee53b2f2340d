/*
 * Keeps the time the line falls free, queues each batch behind it, and sleeps until that batch is
 * across.
 */
#include "tools/simboard/line_pace.h"

#include <algorithm>
#include <thread>

namespace talvec::simboard {

std::chrono::nanoseconds LinePace::TimeOf(std::size_t bytes) const {
  if (baud_ == 0) return std::chrono::nanoseconds(0);
  constexpr std::uint64_t kBitsPerByte = 10;
  // Multiplying first keeps the fraction: 1152 bytes at 115200 baud give 100 ms.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(bytes) *
                                                            kBitsPerByte * 1000000000ull / baud_));
}

LinePace::Clock::time_point LinePace::Carry(Clock::time_point now, std::size_t bytes) {
  // A free time already past counts as now, so silence earns no later burst.
  free_ = std::max(free_, now) + TimeOf(bytes);
  return free_;
}

void LinePace::Wait(std::size_t bytes) {
  if (baud_ == 0) return;
  std::this_thread::sleep_until(Carry(Clock::now(), bytes));
}

}  // namespace talvec::simboard
