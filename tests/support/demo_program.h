// The demo program: a C6000 executable that counts the milliseconds of its
// own time.  Timer 0 interrupts once a millisecond of the variant's board
// (its clock at revision 0, its timer's rate, its CPLD's LED register);
// the service routine adds one to the count, stores it in word 0 of the
// HPI block (found through "_HPI_Block"), shows bits 8-11 of it on the
// board's four LEDs and puts the DIP switches pressed (bit n: switch n) in
// word 1.  Between interrupts the program waits in a branch to itself.
#pragma once

#include <cstdint>

#include "support/coff_writer.h"

namespace talvec::test {

inline constexpr std::uint32_t kDemoEntry = 0x00000400;
inline constexpr std::uint32_t kDemoHpiBlock = 0x00020000;

CoffWriter CountingProgram(int variant = 0);

// The audio demo: a C6000 executable that opens the board's codec through
// McBSP0 (8 kHz, interface active) and sends a 1 kHz tone through McBSP1,
// polling XRDY for each sample: kDemoTone on the left, the right silent.
CoffWriter ToneProgram();
inline constexpr std::int16_t kDemoTone[8] = {0, 5657, 8000, 5657, 0, -5657, -8000, -5657};

}  // namespace talvec::test
