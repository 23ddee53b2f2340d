// talvec-simboard's debug channel: a descriptor the starting tool hands it
// (--debug-fd), apart from the serial line and the status channel.  Each
// line the tool writes there is a debugger command (sim/board/board_debug.h),
// carried out on the board with its lock held; the answer goes back
// followed by a NUL byte, since answers span several lines.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "sim/board/board_debug.h"
#include "tools/simboard/board_lock.h"
#include "tools/simboard/pacer.h"

namespace talvec::simboard {

class DebugChannel {
 public:
  // Serves `fd` (closed when the channel goes) from a thread of its own.
  // The core thread runs the DSP; `hold` is the debugger's hold on it.
  // `cyclesPerMs`: the board's DSP clock.
  DebugChannel(int fd, sim::C6000Core& core, sim::DspMemory& memory, DspHold& hold, BoardLock& lock,
               std::uint64_t cyclesPerMs);
  // The channel on `fd`, or none when `fd` is negative.
  static std::unique_ptr<DebugChannel> Open(int fd, sim::C6000Core& core, sim::DspMemory& memory,
                                            DspHold& hold, BoardLock& lock,
                                            std::uint64_t cyclesPerMs) {
    return fd < 0 ? nullptr
                  : std::make_unique<DebugChannel>(fd, core, memory, hold, lock, cyclesPerMs);
  }
  ~DebugChannel();
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;

 private:
  void Loop();
  // Lets the core thread run the DSP `ms` ms of its time (called with the
  // lock held; gives it up meanwhile): until then, a hold, or a stop.
  void RunFor(std::uint32_t ms);

  int fd_;
  BoardLock& lock_;
  sim::BoardDebugger debugger_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace talvec::simboard
