// The variant dispatch: every call of the eight board operations that differ
// by link is routed afresh from dspVersion.  0 and 1 reach the parallel HPI
// link; 2 to 5 the packet link; anything else (compared unsigned, so every
// negative value too) is refused by InitializeDSK and otherwise goes to the
// packet forms, whose transport refuses it.
#include "board/dsk_board.h"

namespace talvec {

namespace {

enum class Family { Parallel, Packet23, Packet45, OutOfRange };

Family FamilyOf(std::int32_t dspVersion) {
  const auto v = static_cast<std::uint32_t>(dspVersion);
  if (v > 5) return Family::OutOfRange;
  if (v <= 1) return Family::Parallel;
  return v <= 3 ? Family::Packet23 : Family::Packet45;
}

}  // namespace

bool DskBoard::InitializeDSK(bool showErrors) {
  switch (FamilyOf(dspVersion)) {
    case Family::Parallel:
      return ParallelInitializeDSK(showErrors);
    case Family::Packet23:
    case Family::Packet45:
      return LdxInitializeDSK(showErrors);
    case Family::OutOfRange:
      break;
  }
  // Shown whatever showErrors says.
  ShowError("Error: InitializeDSK called with invalid DSP descriptor.");
  return false;
}

bool DskBoard::SetupEMIF(std::uint16_t revision) {
  switch (FamilyOf(dspVersion)) {
    case Family::Parallel:
      return ParallelSetupEMIF(revision);
    case Family::Packet45:
      return LdxSetupEMIF45(revision);
    case Family::Packet23:
    case Family::OutOfRange:
      break;
  }
  return LdxSetupEMIF23(revision);
}

bool DskBoard::HpiOpen() {
  return FamilyOf(dspVersion) == Family::Parallel ? ParallelHpiOpen() : LdxHpiOpen();
}

bool DskBoard::Run() { return FamilyOf(dspVersion) == Family::Parallel ? ParallelRun() : LdxRun(); }

bool DskBoard::PostInitialize() {
  return FamilyOf(dspVersion) == Family::Parallel ? ParallelPostInitialize() : LdxPostInitialize();
}

bool DskBoard::ResetDSP(bool reset) {
  return FamilyOf(dspVersion) == Family::Parallel ? ParallelResetDSP(reset) : LdxResetDSP(reset);
}

bool DskBoard::WriteMemory(std::uint32_t address, std::uint32_t byteCount,
                           const std::uint32_t* source) {
  return FamilyOf(dspVersion) == Family::Parallel ? ParallelWriteMemory(address, byteCount, source)
                                                  : LdxWriteMemory(address, byteCount, source);
}

bool DskBoard::ReadMemory(std::uint32_t address, std::uint32_t byteCount,
                          std::uint32_t* destination) {
  return FamilyOf(dspVersion) == Family::Parallel
             ? ParallelReadMemory(address, byteCount, destination)
             : LdxReadMemory(address, byteCount, destination);
}

// The byte count is 4 x wordCount formed in 32 bits: counts of 0x40000000
// and above wrap, as callers of the exported interface have always seen.
// A missing buffer with words to move is refused before any link sees it.
bool DskBoard::WriteWords(std::uint32_t address, std::uint32_t wordCount,
                          const std::uint32_t* source) {
  if (source == nullptr && wordCount != 0) return false;
  return WriteMemory(address, static_cast<std::uint32_t>(4u * wordCount), source);
}

bool DskBoard::ReadWords(std::uint32_t address, std::uint32_t wordCount,
                         std::uint32_t* destination) {
  if (destination == nullptr && wordCount != 0) return false;
  return ReadMemory(address, static_cast<std::uint32_t>(4u * wordCount), destination);
}

}  // namespace talvec
