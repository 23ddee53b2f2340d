// A time limit on a wait, on the platform's millisecond tick count: a
// start and a length.  Every wait with a time-out takes one, so each
// reads the clock the same way (one tick read to start, one per look).
#pragma once

#include <cstdint>

#include "os/os.h"

namespace talvec::os {

struct Deadline {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  // False: the wait has no limit (it never passes).
  bool limited = true;

  // `milliseconds` from now, or from the tick `now` already read.
  static Deadline After(std::uint32_t milliseconds) { return {TickCount(), milliseconds}; }
  static Deadline After(std::uint32_t milliseconds, std::uint32_t now) {
    return {now, milliseconds};
  }
  static constexpr Deadline None() { return {0, 0, false}; }
  // A serial time-out's total, as the line's settings give it: 0 is no
  // limit; one past what the tick count can tell apart is held at that.
  static Deadline FromTimeout(std::uint64_t milliseconds) {
    if (milliseconds == 0) return None();
    return After(milliseconds < 0xFFFFFFFFu ? static_cast<std::uint32_t>(milliseconds)
                                            : 0xFFFFFFFFu);
  }

  // Unsigned differences: a tick count that wraps past 2^32 in between
  // does not disturb them.
  bool PassedAt(std::uint32_t now) const {
    return limited && static_cast<std::uint32_t>(now - start) >= length;
  }
  bool Passed() const { return limited && PassedAt(TickCount()); }
  // Milliseconds left at `now`, 0 once passed.
  std::uint32_t LeftAt(std::uint32_t now) const {
    const auto gone = static_cast<std::uint32_t>(now - start);
    return gone >= length ? 0 : length - gone;
  }
  std::uint32_t Left() const { return LeftAt(TickCount()); }
};

}  // namespace talvec::os
