// The session's operations as the exports call them, for tests that drive
// the board below the exported interface: success as a bool, and the boxes
// of an export that shows every box (showErrors true) or of one that shows
// only the boxes shown whatever is asked (false).
#pragma once

#include <cstdint>

#include "session/dsk_board.h"

namespace talvec::test {

inline bool Ok(const Failure& failure) { return !failure.Failed(); }

bool InitializeDSK(bool showErrors);
bool BringUpDsk(bool showErrors);
bool ResetAndOpenHPI(bool showErrors);
bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock, bool showErrors);
bool LoadCOFF(const char* fileName, bool showErrors);
bool StartUp(bool showErrors);
bool VerifyLink(std::uint8_t value, bool showErrors);

}  // namespace talvec::test
