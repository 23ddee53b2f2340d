#include "sim/board/board_wiring.h"

#include "sim/chip/c6416_profile.h"
#include "src/board/board_map.h"
#include "src/board/variant.h"

namespace talvec::sim {

namespace {

std::uint64_t C6713Clock(std::uint32_t) { return 225000000; }

// The board revision picks the C6416's grade: the revision-3 boards carry a
// 600 MHz part, the revision-4 ones 720 MHz, later ones the 1 GHz C6416T.
std::uint64_t C6416Clock(std::uint32_t revisionWord) {
  const std::uint32_t revision = revisionWord & kRevisionMask;
  if (revision >= 5) return 1000000000;
  return revision == 4 ? 720000000 : 600000000;
}

constexpr BoardWiring kDsk6713 = {
    "DSK6713", &kC6713, &kC67xCpu, kCpldUserRegister, 0, 1, &C6713Clock,
};
constexpr BoardWiring kDsk6416 = {
    "DSK6416", &kC6416, &kC64xCpu, kCpldUserRegister45, 1, 2, &C6416Clock,
};

}  // namespace

const BoardWiring& WiringOf(int variant) {
  return HasFloatingPoint(variant) || TraitsOf(variant).link == LinkFamily::Unknown ? kDsk6713
                                                                                    : kDsk6416;
}

CodecWiring CodecWiringOf(int variant, std::uint32_t revisionWord) {
  const BoardWiring& board = WiringOf(variant);
  return {board.codecControlPort, board.codecDataPort, board.cpuHz(revisionWord)};
}

std::uint64_t CpuClockOf(int variant, std::uint32_t revisionWord) {
  return WiringOf(variant).cpuHz(revisionWord);
}

}  // namespace talvec::sim
