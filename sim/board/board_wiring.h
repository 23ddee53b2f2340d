// What each variant's board wires around its DSP: the chip and CPU it
// carries, where its CPLD's user register (LEDs and DIP switches) sits,
// which of the chip's McBSPs reach the codec's control and data ports, and
// the DSP clock, which on the C6416 board depends on the board revision.
//
//   variants 0-3  the C6713 board: C67x CPU at 225 MHz, CPLD at 0x90080000,
//                 codec control on McBSP0, data on McBSP1
//   variants 4-5  the C6416 board: C64x CPU, 1 MiB internal memory, SDRAM at
//                 0x80000000 (EMIFA), CPLD at 0x60000000 and Flash at
//                 0x64000000 (EMIFB), codec control on McBSP1, data on
//                 McBSP2; 600 MHz up to revision 3, 720 MHz at revision 4,
//                 1 GHz from revision 5
#pragma once

#include <cstdint>

#include "sim/board/board_audio.h"
#include "sim/chip/chip_profile.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {

struct BoardWiring {
  const char* name = "";
  const ChipProfile* chip = nullptr;
  const CpuProfile* cpu = nullptr;
  std::uint32_t cpldUserRegister = 0;
  int codecControlPort = 0, codecDataPort = 1;  // McBSP numbers
  // The DSP clock in Hz for a revision word (its low three bits).
  std::uint64_t (*cpuHz)(std::uint32_t revisionWord) = nullptr;
};

// The board of a variant (an unknown variant gets the C6713 board).
const BoardWiring& WiringOf(int variant);

// How the codec is wired on a variant's board, at the DSP clock of the
// revision word.
CodecWiring CodecWiringOf(int variant, std::uint32_t revisionWord);

// The DSP clock of the board a variant's board presents with this revision
// word, in Hz and in cycles a millisecond.
std::uint64_t CpuClockOf(int variant, std::uint32_t revisionWord);
inline std::uint64_t CyclesPerMillisecondOf(int variant, std::uint32_t revisionWord) {
  return CpuClockOf(variant, revisionWord) / 1000;
}

}  // namespace talvec::sim
