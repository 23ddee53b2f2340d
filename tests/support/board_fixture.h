// Test plumbing for the one board object: each test starts from the state of
// a freshly loaded library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board_calls.h"
#include "os/fake/fake_os.h"
#include "session/dsk_board.h"

namespace talvec::test {

// Destroys theDskBoard and builds it again in the same static storage, and
// resets the recording platform layer (no boxes, no devices, tick 0, NT
// family, no driver library).  Operations called directly then show only the
// boxes shown whatever is asked (board_calls.h for the others).
void FreshBoard();

// The texts of the boxes shown so far, oldest first.
std::vector<std::string> BoxTexts();

// The four exports of a port driver library, for os::fake::InstallLibrary.
std::map<std::string, void*> PortDriverExports(PortWriteUcharFn write8, PortWriteUshortFn write16,
                                               PortReadUcharFn read8, PortReadUshortFn read16);

// Words from a fixed pseudo-random sequence.
std::vector<std::uint32_t> RandomWords(std::size_t count, std::uint32_t seed);

}  // namespace talvec::test
