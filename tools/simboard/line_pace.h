// A serial line's own speed: each byte takes ten bit times (start bit,
// eight data bits, stop bit), so a line of B baud carries B / 10 bytes a
// second whatever the machine could do.  The board's side of a
// pseudo-terminal moves bytes as fast as memory; paced, the host sees the
// times a real line gives.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace talvec::simboard {

class LinePace {
 public:
  using Clock = std::chrono::steady_clock;
  // 0 baud: not paced.
  explicit LinePace(std::uint32_t baud = 0) : baud_(baud) {}
  bool on() const { return baud_ != 0; }

  // The time `bytes` bytes take on the line.
  std::chrono::nanoseconds TimeOf(std::size_t bytes) const;
  // When `bytes` more bytes, handed to the line at `now`, are across: after
  // those before them (the line is busy until then) and their own time.
  Clock::time_point Carry(Clock::time_point now, std::size_t bytes);
  // Carry() from now, and sleeps until then.
  void Wait(std::size_t bytes);

 private:
  std::uint32_t baud_;
  Clock::time_point free_{};  // when the line has carried what it was given
};

}  // namespace talvec::simboard
