// Placeholder forms of the parallel HPI link until it lands.
#include "board/dsk_board.h"

namespace talvec {

bool DskBoard::ParallelInitializeDSK(bool) { return false; }
bool DskBoard::ParallelSetupEMIF(std::uint16_t) { return false; }
bool DskBoard::ParallelHpiOpen() { return false; }
bool DskBoard::ParallelRun() { return false; }
bool DskBoard::ParallelPostInitialize() { return false; }
bool DskBoard::ParallelResetDSP(bool) { return false; }
bool DskBoard::ParallelWriteMemory(std::uint32_t, std::uint32_t, const std::uint32_t*) {
  return false;
}
bool DskBoard::ParallelReadMemory(std::uint32_t, std::uint32_t, std::uint32_t*) { return false; }

}  // namespace talvec
