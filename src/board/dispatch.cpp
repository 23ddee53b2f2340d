// The variant dispatch: every call of the eight board operations that differ
// by link is routed afresh from dspVersion through one row of a table, a row
// per link family.  The parallel HPI link serves 0 and 1, the packet link 2
// to 5; any other value is refused by InitializeDSK and otherwise goes to the
// packet forms, whose carrier check refuses it.
#include "board/dsk_board.h"

namespace talvec {

namespace {

struct LinkOperations {
  // Null in the row of an unknown variant: InitializeDSK refuses it.
  bool (DskBoard::*initializeDsk)(bool showErrors);
  bool (DskBoard::*setupEmif)(std::uint16_t revision);
  bool (DskBoard::*hpiOpen)();
  bool (DskBoard::*run)();
  bool (DskBoard::*postInitialize)();
  bool (DskBoard::*resetDsp)(bool reset);
  bool (DskBoard::*writeMemory)(std::uint32_t address, std::uint32_t byteCount,
                                const std::uint32_t* source);
  bool (DskBoard::*readMemory)(std::uint32_t address, std::uint32_t byteCount,
                               std::uint32_t* destination);
};

constexpr LinkOperations kParallelHpi = {
    &DskBoard::ParallelInitializeDSK,  &DskBoard::ParallelSetupEMIF,
    &DskBoard::ParallelHpiOpen,        &DskBoard::ParallelRun,
    &DskBoard::ParallelPostInitialize, &DskBoard::ParallelResetDSP,
    &DskBoard::ParallelWriteMemory,    &DskBoard::ParallelReadMemory,
};
constexpr LinkOperations kPacket23 = {
    &DskBoard::LdxInitializeDSK, &DskBoard::LdxSetupEMIF23,    &DskBoard::LdxHpiOpen,
    &DskBoard::LdxRun,           &DskBoard::LdxPostInitialize, &DskBoard::LdxResetDSP,
    &DskBoard::LdxWriteMemory,   &DskBoard::LdxReadMemory,
};
constexpr LinkOperations kPacket45 = {
    &DskBoard::LdxInitializeDSK, &DskBoard::LdxSetupEMIF45,    &DskBoard::LdxHpiOpen,
    &DskBoard::LdxRun,           &DskBoard::LdxPostInitialize, &DskBoard::LdxResetDSP,
    &DskBoard::LdxWriteMemory,   &DskBoard::LdxReadMemory,
};
constexpr LinkOperations kUnknown = {
    nullptr,
    &DskBoard::LdxSetupEMIF23,
    &DskBoard::LdxHpiOpen,
    &DskBoard::LdxRun,
    &DskBoard::LdxPostInitialize,
    &DskBoard::LdxResetDSP,
    &DskBoard::LdxWriteMemory,
    &DskBoard::LdxReadMemory,
};

const LinkOperations& OperationsOf(std::int32_t dspVersion) {
  switch (LinkOf(dspVersion)) {
    case LinkFamily::ParallelHpi:
      return kParallelHpi;
    case LinkFamily::Packet23:
      return kPacket23;
    case LinkFamily::Packet45:
      return kPacket45;
    case LinkFamily::Unknown:
      break;
  }
  return kUnknown;
}

}  // namespace

bool DskBoard::InitializeDSK(bool showErrors) {
  const auto initialize = OperationsOf(dspVersion).initializeDsk;
  if (initialize != nullptr) return (this->*initialize)(showErrors);
  // Shown whatever showErrors says.
  ShowError("Error: InitializeDSK called with invalid DSP descriptor.");
  return false;
}

bool DskBoard::SetupEMIF(std::uint16_t revision) {
  return (this->*OperationsOf(dspVersion).setupEmif)(revision);
}

bool DskBoard::HpiOpen() { return (this->*OperationsOf(dspVersion).hpiOpen)(); }

bool DskBoard::Run() { return (this->*OperationsOf(dspVersion).run)(); }

bool DskBoard::PostInitialize() { return (this->*OperationsOf(dspVersion).postInitialize)(); }

bool DskBoard::ResetDSP(bool reset) { return (this->*OperationsOf(dspVersion).resetDsp)(reset); }

bool DskBoard::WriteMemory(std::uint32_t address, std::uint32_t byteCount,
                           const std::uint32_t* source) {
  return (this->*OperationsOf(dspVersion).writeMemory)(address, byteCount, source);
}

bool DskBoard::ReadMemory(std::uint32_t address, std::uint32_t byteCount,
                          std::uint32_t* destination) {
  return (this->*OperationsOf(dspVersion).readMemory)(address, byteCount, destination);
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
