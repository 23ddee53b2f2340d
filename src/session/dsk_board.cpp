// The board object: construction, destruction and the links' devices.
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

}  // namespace talvec
