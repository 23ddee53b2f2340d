// Placeholder forms of the packet link until it lands.
#include "board/dsk_board.h"

namespace talvec {

bool DskBoard::LdxInitializeDSK(bool) { return false; }
bool DskBoard::LdxSetupEMIF23(std::uint16_t) { return false; }
bool DskBoard::LdxSetupEMIF45(std::uint16_t) { return false; }
bool DskBoard::LdxHpiOpen() { return false; }
bool DskBoard::LdxRun() { return false; }
bool DskBoard::LdxPostInitialize() { return false; }
bool DskBoard::LdxResetDSP(bool) { return false; }
bool DskBoard::LdxWriteMemory(std::uint32_t, std::uint32_t, const std::uint32_t*) { return false; }
bool DskBoard::LdxReadMemory(std::uint32_t, std::uint32_t, std::uint32_t*) { return false; }

}  // namespace talvec
