#include "board_fixture.h"

#include <new>

#include "packet_link/ldx_state.h"

namespace talvec::test {

void FreshBoard() {
  theDskBoard.~DskBoard();
  os::fake::Reset();
  new (&theDskBoard) DskBoard();
  ResetLdxState();
}

}  // namespace talvec::test
