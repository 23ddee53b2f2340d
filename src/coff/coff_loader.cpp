// Placeholder until the COFF loader lands.
#include "board/dsk_board.h"

namespace talvec {

bool DskBoard::LoadCOFF(const char*, bool) { return false; }

}  // namespace talvec
