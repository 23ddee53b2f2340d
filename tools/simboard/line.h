// talvec-simboard's line: the pseudo-terminal (or serial device) it serves,
// who has it open, and the loop that carries bytes between the host and the
// simulated board.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/board/serial_packet_board.h"
#include "tools/simboard/board_lock.h"
#include "tools/simboard/line_pace.h"
#include "tools/simboard/options.h"

namespace talvec::simboard {

// Opens the line: a new pseudo-terminal (its slave's path into *path) or
// options.device.  Non-blocking and raw.  -1 on failure, with a message.
int OpenLine(const Options& options, std::string* path);

// Whether a host has the slave side of the pseudo-terminal open.
//
// The master reports a hang-up once no descriptor of the slave is open any
// more, whoever held them: the kernel's own count, and the one reliable sign
// that every host has gone.  (Counting the opens and closes of the device
// node is not reliable: the kernel merges events of one kind that come in a
// row, so hosts that start together look like fewer.)
//
// The server keeps a slave descriptor of its own all the same.  A host may
// open the line exclusively (TIOCEXCL); on a pseudo-terminal that mode
// outlives the host's descriptor for as long as the master is open, and
// would lock out every later host, yet only a descriptor opened before the
// mode was set can lift it.  So the server lifts it at every wake-up, and to
// look whether a host is still there it closes its own descriptor for a
// moment, sees whether the master reports the hang-up, and opens it again.
// It looks when the device node reports a close, and every few milliseconds
// while a host is on the line; a host counts as on the line from its first
// byte.  When the last host has gone, the server throws away its requests
// not yet carried out and the replies nobody will read, so the next host
// starts clean.
//
// Without the watch (the slave cannot be opened, or the line is a device),
// the server holds nothing and notices a host's close by the master's
// hang-up.
class HostWatch {
 public:
  bool Start(const std::string& slavePath, int master);
  void Stop();
  bool active() const { return active_; }
  // The device node's open and close events (-1: none to wait for).
  int fd() const { return notify_; }
  bool present() const { return present_; }
  // How long the line's loop may sleep before the next look (-1: for ever).
  int NextLookMs() const;

  // Called after each wake-up, `bytesCame` when the host's bytes were just
  // read.  Returns +1 when a host has come, -1 when the last host has gone
  // (what was written for it is thrown away), 0 otherwise.
  int Update(bool bytesCame);

 private:
  // True when a host holds the slave open.
  bool Look();
  // Reads the events that have come; true when one was a close.
  bool TakeEvents();
  void LiftExclusive();

  std::string path_;
  int master_ = -1;
  int slave_ = -1;
  int notify_ = -1;
  bool active_ = false;
  bool present_ = false;
  std::chrono::steady_clock::time_point lastLook_{};
};

// With --verbose: one line on standard error for each request the board
// has taken since the firmware's log held `first` of them (the log is then
// cleared), the same for every kind of line.  The caller holds the board.
void LogRequests(sim::SerialPacketBoard& board, std::size_t first);

// Serves the line until the idle time-out passes (0) or polling the line
// fails (1).  The board is shared with the core's thread: every use of it
// holds `lock`, the line's side of it.
class LineServer {
 public:
  LineServer(int fd, HostWatch& watch, sim::SerialPacketBoard& board, BoardLock& lock,
             const Options& options)
      : fd_(fd), watch_(watch), board_(board), lock_(lock), options_(options) {}
  int Run();

 private:
  // How long the next poll may wait (-1: for ever); false once the idle
  // time-out has passed.
  bool NextTimeout(int* timeoutMs);
  // With no host on a line without a watch: waits for one to open it.
  void WaitForHost(int timeoutMs);
  // Brings the host watch up to date; false when no host is on the line.
  bool Watch(bool took, bool gone);
  // Takes the host's bytes to the board (*took: some came).  False when the
  // line is gone.
  bool TakeRequests(bool* took);
  void SendReplies();
  void DropPending();

  int fd_;
  HostWatch& watch_;
  sim::SerialPacketBoard& board_;
  BoardLock& lock_;
  const Options& options_;
  std::chrono::steady_clock::time_point lastByte_ = std::chrono::steady_clock::now();
  bool hungUp_ = false;
  bool pause_ = false;  // the master reports a hang-up while the watch is on
  std::uint8_t buffer_[4096];
  LinePace pace_{options_.paceBaud};  // both directions share the one line's time
};

}  // namespace talvec::simboard
