// The board object: construction, destruction, the error box and the
// millisecond time-out timer.
#include "board/dsk_board.h"

namespace talvec {

// Constant-initialised: the storage is filled before any code of the
// process runs, and nothing here touches a port or opens anything.
constinit DskBoard theDskBoard;

DskBoard::~DskBoard() {
  // The board is left running whatever program it runs: no command is sent.
  if (portDriver != nullptr) {
    os::FreeLibrary(portDriver);
    portDriver = nullptr;
  }
  if (linkHandle != 0) {
    os::CloseDevice(linkHandle);
    linkHandle = 0;
  }
}

void DskBoard::ShowError(const char* text) {
  os::MessageBox(text, "TALVEC_DLL", kMbSystemModalIconError);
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
