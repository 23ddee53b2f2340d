// The serial line speeds a board can be run at: the exported ComSpeeds
// values and the baud rates they stand for.  Any other ComSpeeds value means
// 115200 baud.
#pragma once

#include <cstdint>

namespace talvec {

struct ComSpeedRow {
  std::int32_t speed;  // the ComSpeeds value
  std::uint32_t baud;
};

inline constexpr ComSpeedRow kComSpeeds[] = {{0, 115200}, {1, 921600}, {2, 460800}};

constexpr std::uint32_t BaudOfComSpeed(std::int32_t speed) {
  for (const ComSpeedRow& row : kComSpeeds) {
    if (row.speed == speed) return row.baud;
  }
  return kComSpeeds[0].baud;
}

// The ComSpeeds value of a baud rate; -1 for a rate no board runs at.
constexpr std::int32_t ComSpeedOfBaud(std::uint32_t baud) {
  for (const ComSpeedRow& row : kComSpeeds) {
    if (row.baud == baud) return row.speed;
  }
  return -1;
}

}  // namespace talvec
