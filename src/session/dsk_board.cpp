// The board object: construction, destruction, the links' devices and the
// millisecond time-out timer.
#include "session/dsk_board.h"

#include <initializer_list>

namespace talvec {

// Constant-initialised: the storage is filled before any code of the
// process runs, and nothing here touches a port or opens anything.
constinit DskBoard theDskBoard;

DskBoard::~DskBoard() {
  // The board is left running whatever program it runs: no command is sent.
  ReleasePortDriver(port);
  CloseLinkDevices();
}

void DskBoard::CloseLinkDevices() {
  for (os::Handle* device : {&parallel.device, &packet.device}) {
    if (*device != 0) {
      os::CloseDevice(*device);
      *device = 0;
    }
  }
}

void DskBoard::StartTimer(std::uint32_t milliseconds) {
  timerStart = os::TickCount();
  timerLength = milliseconds;
}

bool DskBoard::TimerExpired() {
  // Unsigned difference: a tick count that wraps past 2^32 in between does
  // not disturb it.
  return static_cast<std::uint32_t>(os::TickCount() - timerStart) >= timerLength;
}

}  // namespace talvec
