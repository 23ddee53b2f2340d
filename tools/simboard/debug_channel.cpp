#include "tools/simboard/debug_channel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "sim/board/sim_board.h"
#include "tools/line_io/line_io.h"

namespace talvec::simboard {

DebugChannel::DebugChannel(int fd, sim::C6000Core& core, sim::DspMemory& memory, DspHold& hold,
                           BoardLock& lock, std::uint64_t cyclesPerMs)
    : fd_(fd),
      lock_(lock),
      debugger_(sim::DebugTarget{core, memory, [&hold] { return hold.held; },
                                 [&hold](bool on) { hold.held = on; },
                                 [this](std::uint32_t ms) { RunFor(ms); }, cyclesPerMs}) {
  thread_ = std::thread([this] { Loop(); });
}

DebugChannel::~DebugChannel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void DebugChannel::RunFor(std::uint32_t ms) {
  sim::C6000Core& core = debugger_.board.core;
  const std::uint64_t until = core.cyclesRun() + std::uint64_t{ms} * debugger_.board.cyclesPerMs;
  const std::uint64_t startedAt = core.cyclesRun();
  for (;;) {
    const bool held = debugger_.board.held();
    const std::uint64_t cycles = core.cyclesRun();
    // A count that went back: the DSP was started again meanwhile.
    if (held || core.state() != sim::CoreState::Running || cycles >= until || cycles < startedAt ||
        stop_)
      return;
    lock_.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock_.lock();
  }
}

void DebugChannel::Loop() {
  std::string line;
  while (!stop_) {
    pollfd p = {fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    char bytes[256];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the tool has gone
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] != '\n') {
        line.push_back(bytes[i]);
        continue;
      }
      std::string answer;
      {
        std::lock_guard<BoardLock> hold(lock_);
        answer = debugger_.Command(line);
      }
      line.clear();
      answer.push_back('\0');
      if (!line_io::WriteAll(fd_, reinterpret_cast<const std::uint8_t*>(answer.data()),
                             answer.size()))
        return;
    }
  }
}

}  // namespace talvec::simboard
