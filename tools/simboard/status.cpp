#include "tools/simboard/status.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "sim/board/dsp_status.h"
#include "tools/line_io/line_io.h"

namespace talvec::simboard {

StatusChannel::StatusChannel(int fd, const sim::C6000Core& core, BoardLock& lock)
    : fd_(fd), core_(core), lock_(lock) {
  thread_ = std::thread([this] { Loop(); });
}

StatusChannel::~StatusChannel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void StatusChannel::Loop() {
  // Short polls, so that the board's exit is never held up for long.
  while (!stop_) {
    pollfd p = {fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    char requests[64];
    const ssize_t n = ::read(fd_, requests, sizeof requests);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the tool has gone
    std::string line;
    {
      std::lock_guard<BoardLock> hold(lock_);
      line = sim::FormatDspStatus(sim::StatusOf(core_)) + "\n";
    }
    // Requests read together are answered together: the latest state.
    if (!line_io::WriteAll(fd_, reinterpret_cast<const std::uint8_t*>(line.data()), line.size())) {
      return;
    }
  }
}

}  // namespace talvec::simboard
