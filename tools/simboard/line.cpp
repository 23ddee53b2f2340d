#include "tools/simboard/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "packet_link/ldx_commands.h"
#include "tools/line_io/line_io.h"
#include "tools/simboard/end_signals.h"

namespace talvec::simboard {

using line_io::MakeRaw;

namespace {

// While a host is on the line the server looks at least this often whether
// it is still there (and lifts its exclusive mode).
constexpr int kLookEveryMs = 5;
// A master that reports a hang-up does so at once on every poll: the loop
// pauses this long instead of spinning.
constexpr int kHungUpPauseMs = 20;
// A line that takes no reply byte for as long as a host waits for a reply
// has no host reading it: what is left for it is thrown away, and the board
// goes on.
constexpr int kReplyPatienceMs = static_cast<int>(kLdxReplyTimeoutMs);

const char* CommandName(std::uint8_t command) {
  static const char* const kNames[] = {"OPEN", "WRITE", "READ", "RUN", "RESET", "BYTE_MODE"};
  return command < 6 ? kNames[command] : "unknown";
}

// The smaller of two poll time-outs, -1 being for ever.
int AtMost(int timeoutMs, int limitMs) {
  return timeoutMs < 0 ? limitMs : std::min(timeoutMs, limitMs);
}

}  // namespace

int OpenLine(const Options& o, std::string* path) {
  if (!o.device.empty()) {
    int fd = open(o.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      std::fprintf(stderr, "talvec-simboard: cannot open %s: %s\n", o.device.c_str(),
                   std::strerror(errno));
      return -1;
    }
    MakeRaw(fd);
    *path = o.device;
    return fd;
  }
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
    std::fprintf(stderr, "talvec-simboard: cannot create a pseudo-terminal: %s\n",
                 std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  const char* name = ptsname(fd);
  if (!name) {
    std::fprintf(stderr, "talvec-simboard: no slave name: %s\n", std::strerror(errno));
    close(fd);
    return -1;
  }
  *path = name;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  MakeRaw(fd);
  return fd;
}

bool HostWatch::Start(const std::string& slavePath, int master) {
  path_ = slavePath;
  master_ = master;
  slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) return false;
  MakeRaw(slave_);
  active_ = true;
  // The events only wake the server up to look; without them it looks every
  // few milliseconds while a host is on the line all the same.
  notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_ >= 0 && inotify_add_watch(notify_, slavePath.c_str(),
                                        IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(notify_);
    notify_ = -1;
  }
  lastLook_ = std::chrono::steady_clock::now();
  return true;
}

void HostWatch::Stop() {
  if (notify_ >= 0) close(notify_);
  if (slave_ >= 0) close(slave_);
  notify_ = slave_ = -1;
  active_ = false;
}

int HostWatch::NextLookMs() const {
  if (!present_) return -1;
  const auto since = std::chrono::steady_clock::now() - lastLook_;
  const auto left = std::chrono::milliseconds(kLookEveryMs) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(since);
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

int HostWatch::Update(bool bytesCame) {
  if (!active_) return 0;
  const bool closed = TakeEvents();
  LiftExclusive();
  if (!present_) {
    if (!bytesCame) return 0;
    present_ = true;
    return 1;
  }
  if (!closed && NextLookMs() > 0) return 0;
  if (Look()) return 0;
  present_ = false;
  if (slave_ >= 0) tcflush(slave_, TCIFLUSH);  // replies written for the host that left
  return -1;
}

bool HostWatch::Look() {
  lastLook_ = std::chrono::steady_clock::now();
  if (slave_ >= 0) {
    ioctl(slave_, TIOCNXCL);
    close(slave_);
  }
  pollfd p{master_, 0, 0};
  const bool held = poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
  // Requests of a host that has gone are not carried out: it will not read
  // the replies.  (At once, so that nothing a next host sends goes too.)
  if (!held) tcflush(master_, TCIFLUSH);
  // The open fails only when a host opened the line exclusively in the
  // moment between: that host holds it.  The next look tries again.
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  TakeEvents();  // the close and open just made (a host's close among them: the next look)
  return held || slave_ < 0;
}

bool HostWatch::TakeEvents() {
  if (notify_ < 0) return false;
  bool closed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(notify_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) closed = true;
      p += sizeof(inotify_event) + e->len;
    }
  }
  return closed;
}

void HostWatch::LiftExclusive() {
  if (slave_ < 0) slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ >= 0) ioctl(slave_, TIOCNXCL);
}

int LineServer::Run() {
  for (;;) {
    if (EndSignal() != 0) return 0;
    int timeoutMs = -1;
    {
      BoardLock::LineTurn turn(lock_);
      if (!NextTimeout(&timeoutMs)) return 0;
    }
    if (hungUp_) {
      WaitForHost(timeoutMs);
      continue;
    }
    if (pause_) {
      pause_ = false;
      WaitForEvents(nullptr, 0, AtMost(timeoutMs, kHungUpPauseMs));
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
    if (WaitForEvents(p, watch_.fd() >= 0 ? 2 : 1, timeoutMs) < 0 && errno != EINTR) {
      std::fprintf(stderr, "talvec-simboard: poll: %s\n", std::strerror(errno));
      return 1;
    }
    if (EndSignal() != 0) return 0;
    BoardLock::LineTurn turn(lock_);
    bool gone = (p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN);
    bool took = false;
    if ((p[0].revents & POLLIN) && !TakeRequests(&took)) gone = true;
    if (!watch_.active()) {
      if (gone) {
        // The host closed the line: what was on its way to it is lost, and
        // the next host starts with a clean line.
        DropPending();
        hungUp_ = true;
        if (options_.verbose) std::fprintf(stderr, "line: host closed\n");
        continue;
      }
    } else if (!Watch(took, gone)) {
      continue;
    }
    SendReplies();
  }
}

bool LineServer::Watch(bool took, bool gone) {
  const int change = watch_.Update(took);
  if (change < 0) DropPending();
  if (change != 0 && options_.verbose) {
    std::fprintf(stderr, "line: host %s\n", change < 0 ? "closed" : "opened");
  }
  if (watch_.present()) return true;
  DropPending();  // nobody to read it
  // No descriptor of the slave is open at all (the server's own could not
  // be opened again): the master reports the hang-up on every poll, so the
  // loop pauses (outside the line's turn, the core runs meanwhile).
  pause_ = gone;
  return false;
}

bool LineServer::NextTimeout(int* timeoutMs) {
  if (!IdleWait(options_, lastByte_, timeoutMs)) return false;
  // A late reply is looked at again soon.
  bool late;
  {
    std::lock_guard<BoardLock> hold(lock_);
    late = board_.Pending() > board_.Available();
  }
  if (late) *timeoutMs = AtMost(*timeoutMs, 5);
  if (const int lookMs = watch_.NextLookMs(); lookMs >= 0) *timeoutMs = AtMost(*timeoutMs, lookMs);
  return true;
}

void LineServer::WaitForHost(int timeoutMs) {
  // With no host on the line a pseudo-terminal's master reports a hang-up at
  // once on every poll; look again a little later instead of spinning, until
  // a host has opened the line again.
  WaitForEvents(nullptr, 0, AtMost(timeoutMs, kHungUpPauseMs));
  pollfd q{fd_, POLLIN, 0};
  if (poll(&q, 1, 0) >= 0 && !(q.revents & (POLLHUP | POLLERR))) {
    hungUp_ = false;
    if (options_.verbose) std::fprintf(stderr, "line: host opened\n");
  }
}

bool LineServer::TakeRequests(bool* took) {
  const ssize_t n = read(fd_, buffer_, sizeof buffer_);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;  // nothing after all
  if (n <= 0) return false;  // EIO (a pseudo-terminal without a host) or end of file
  *took = true;
  // Paced, the board gets the bytes once the line has carried them.
  pace_.Wait(static_cast<std::size_t>(n));
  lastByte_ = std::chrono::steady_clock::now();
  std::lock_guard<BoardLock> hold(lock_);
  const std::size_t before = board_.firmware().requests().size();
  board_.Write(buffer_, static_cast<std::size_t>(n));
  if (options_.verbose) LogRequests(board_, before);
  return true;
}

void LogRequests(sim::SerialPacketBoard& board, std::size_t first) {
  const auto& requests = board.firmware().requests();
  for (std::size_t i = first; i < requests.size(); ++i) {
    std::fprintf(stderr, "request %s (%u bytes)%s%s\n", CommandName(requests[i].command()),
                 static_cast<unsigned>(requests[i].bytes.size()),
                 requests[i].checksOk ? "" : " bad checks",
                 requests[i].checksOk && !requests[i].executed ? " refused" : "");
  }
  board.firmware().ClearRequests();
}

void LineServer::SendReplies() {
  for (;;) {
    std::size_t n = 0;
    {
      std::lock_guard<BoardLock> hold(lock_);
      if (board_.Available() > 0) n = board_.Read(buffer_, sizeof buffer_);
    }
    if (n == 0) return;
    pace_.Wait(n);
    if (!line_io::WriteAll(fd_, buffer_, n, kReplyPatienceMs)) {
      DropPending();
      return;
    }
  }
}

void LineServer::DropPending() {
  std::lock_guard<BoardLock> hold(lock_);
  board_.DropPending();
}

}  // namespace talvec::simboard
