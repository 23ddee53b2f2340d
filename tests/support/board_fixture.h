// Test plumbing for the one board object: each test starts from the state of
// a freshly loaded library.
#pragma once

#include "board/dsk_board.h"
#include "os/fake/fake_os.h"

namespace talvec::test {

// Destroys theDskBoard and builds it again in the same static storage, and
// resets the recording platform layer (no boxes, no devices, tick 0, NT
// family, no driver library).  Also empties the packet link's module state.
void FreshBoard();

}  // namespace talvec::test
