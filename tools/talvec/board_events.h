// What the simulated board shows besides its memory: the changes of its
// LEDs, with the DSP time they came at, and the program's console output.
// The board (in this process or in talvec-simboard's) appends them to two
// nameless files of the tool's, which the tool reads as the run goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/rtdx_host.h"

namespace talvec::tool {

struct LedChange {
  std::uint32_t leds = 0;
  std::uint64_t cycles = 0;  // the DSP's cycle count when they changed
  // At the board's DSP clock, in cycles a millisecond.
  double Milliseconds(std::uint64_t cyclesPerMs) const;
};

class BoardEvents {
 public:
  BoardEvents() = default;
  ~BoardEvents();  // the files go with it
  BoardEvents(const BoardEvents&) = delete;
  BoardEvents& operator=(const BoardEvents&) = delete;

  // Makes the two empty files; false with the reason when it cannot.
  bool Open(std::string* error);
  const std::string& ledsPath() const { return ledsPath_; }
  const std::string& consolePath() const { return consolePath_; }

  // The LED changes the board has written since the last call, in order.
  std::vector<LedChange> TakeLedChanges();
  // The latest count of each RTDX channel the board has told of (in the
  // LED file, read by TakeLedChanges), in the order they first came.
  const std::vector<sim::RtdxChannelCount>& rtdxCounts() const { return rtdxCounts_; }
  // The program's console output so far.
  std::string Console() const;

 private:
  void KeepRtdxCount(const sim::RtdxChannelCount& count);
  int ledsFd_ = -1, consoleFd_ = -1;
  std::string ledsPath_, consolePath_;  // /proc/<pid>/fd/<n>
  std::uint64_t ledsRead_ = 0;          // bytes of the LED file taken so far
  std::vector<sim::RtdxChannelCount> rtdxCounts_;
};

}  // namespace talvec::tool
