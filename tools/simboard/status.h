// talvec-simboard's status channel: a descriptor the starting tool hands
// it (--status-fd), apart from the serial line and its packet protocol.
// Each byte the tool writes there is answered with one line on the DSP's
// state (sim/board/dsp_status.h), so the tool can say where a program sits or
// that it stopped.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "sim/core/c6000_core.h"
#include "tools/simboard/board_lock.h"

namespace talvec::simboard {

class StatusChannel {
 public:
  // Serves `fd` (closed when the channel goes) from a thread of its own;
  // the core is looked at only while `lock` is held (on the line's side:
  // a request waits for at most the core's current slice).
  StatusChannel(int fd, const sim::C6000Core& core, BoardLock& lock);
  // The channel on `fd`, or none when `fd` is negative (no channel asked for).
  static std::unique_ptr<StatusChannel> Open(int fd, const sim::C6000Core& core, BoardLock& lock) {
    return fd < 0 ? nullptr : std::make_unique<StatusChannel>(fd, core, lock);
  }
  ~StatusChannel();
  StatusChannel(const StatusChannel&) = delete;
  StatusChannel& operator=(const StatusChannel&) = delete;

 private:
  void Loop();

  int fd_;
  const sim::C6000Core& core_;
  BoardLock& lock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace talvec::simboard
