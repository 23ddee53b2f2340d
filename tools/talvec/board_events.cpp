#include "board_events.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/board/dsp_status.h"
#include "sim/board/sim_board.h"

namespace talvec::tool {

namespace {

// A file of no name that the board opens by /proc/<pid>/fd/<fd> (in this
// process, or in the board's, while this one lives): nothing is left behind
// however the tool ends.
bool MakeFile(const char* name, int* fd, std::string* path, std::string* error) {
  *fd = ::memfd_create(name, MFD_CLOEXEC);
  if (*fd < 0) {
    *error =
        std::string("cannot make a file for the board's ") + name + ": " + std::strerror(errno);
    return false;
  }
  *path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(*fd);
  return true;
}

// The file's bytes from `offset` on.
std::string ReadFrom(int fd, std::uint64_t offset) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset + bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

double LedChange::Milliseconds(std::uint64_t cyclesPerMs) const {
  return static_cast<double>(cycles) / static_cast<double>(cyclesPerMs);
}

BoardEvents::~BoardEvents() {
  if (ledsFd_ >= 0) ::close(ledsFd_);
  if (consoleFd_ >= 0) ::close(consoleFd_);
}

bool BoardEvents::Open(std::string* error) {
  return MakeFile("leds", &ledsFd_, &ledsPath_, error) &&
         MakeFile("console", &consoleFd_, &consolePath_, error);
}

std::vector<LedChange> BoardEvents::TakeLedChanges() {
  std::vector<LedChange> changes;
  if (ledsFd_ < 0) return changes;
  const std::string text = ReadFrom(ledsFd_, ledsRead_);
  // Whole lines only: the board may be writing the next one.
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    LedChange c;
    const std::string line = text.substr(at, nl - at);
    if (sim::ParseLedChange(line, &c.leds, &c.cycles)) changes.push_back(c);
    if (sim::RtdxChannelCount count; sim::ParseRtdxCount(line, &count)) KeepRtdxCount(count);
  }
  ledsRead_ += at;
  return changes;
}

void BoardEvents::KeepRtdxCount(const sim::RtdxChannelCount& count) {
  for (auto& kept : rtdxCounts_) {
    if (kept.name == count.name && kept.input == count.input) {
      kept = count;
      return;
    }
  }
  rtdxCounts_.push_back(count);
}

std::string BoardEvents::Console() const { return consoleFd_ < 0 ? "" : ReadFrom(consoleFd_, 0); }

}  // namespace talvec::tool
