// The variant dispatch: every call of the board operations that differ by
// link is routed afresh from dspVersion (a host may change the variant
// between calls) through one row of a table, a row per link family.  The
// parallel HPI link serves 0 and 1, the packet link 2 to 5; any other value
// is refused by InitializeDSK and otherwise goes to the packet forms, whose
// carrier check refuses it.
#include <iterator>

#include "session/dsk_board.h"

namespace talvec {

namespace {

struct LinkOperations {
  // Null in the row of an unknown variant: InitializeDSK refuses it.
  Failure (*initializeDsk)(DskBoard& board);
  Failure (*setupEmif)(DskBoard& board, std::uint16_t revision);
  Failure (*hpiOpen)(DskBoard& board);
  Failure (*run)(DskBoard& board);
  Failure (*postInitialize)(DskBoard& board);
  Failure (*resetDsp)(DskBoard& board, bool reset);
  Failure (*writeMemory)(DskBoard& board, std::uint32_t address, std::uint32_t byteCount,
                         const std::uint32_t* source);
  Failure (*readMemory)(DskBoard& board, std::uint32_t address, std::uint32_t byteCount,
                        std::uint32_t* destination);
  // Where the board keeps its revision.
  Failure (*readRevision)(DskBoard& board, std::uint32_t* revision);
};

namespace hpi = hpi_parallel;
namespace packet = packet_link;

// In the order of LinkFamily.
constexpr LinkOperations kRows[] = {
    // ParallelHpi
    {hpi::InitializeDsk, hpi::SetupEmif, hpi::HpiOpen, hpi::Run, hpi::PostInitialize, hpi::ResetDsp,
     hpi::WriteMemory, hpi::ReadMemory, hpi::ReadRevision},
    // Packet23
    {packet::InitializeDsk, packet::SetupEmif23, packet::HpiOpen, packet::Run,
     packet::PostInitialize, packet::ResetDsp, packet::WriteMemory, packet::ReadMemory,
     packet::ReadRevision23},
    // Packet45
    {packet::InitializeDsk, packet::SetupEmif45, packet::HpiOpen, packet::Run,
     packet::PostInitialize, packet::ResetDsp, packet::WriteMemory, packet::ReadMemory,
     packet::ReadRevision45},
    // Unknown
    {nullptr, packet::SetupEmif23, packet::HpiOpen, packet::Run, packet::PostInitialize,
     packet::ResetDsp, packet::WriteMemory, packet::ReadMemory, packet::ReadRevision23},
};
static_assert(std::size(kRows) == static_cast<std::size_t>(LinkFamily::Unknown) + 1);

const LinkOperations& Row(std::int32_t dspVersion) {
  return kRows[static_cast<std::size_t>(TraitsOf(dspVersion).link)];
}

}  // namespace

Failure DskBoard::InitializeDSK() {
  const auto initialize = Row(dspVersion).initializeDsk;
  if (initialize != nullptr) return initialize(*this);
  return Reported(Fail(FailureCode::UnknownVariant, nullptr,
                       "variant %d is not one the library drives", dspVersion));
}

Failure DskBoard::SetupEMIF(std::uint16_t revision) {
  return Row(dspVersion).setupEmif(*this, revision);
}

Failure DskBoard::HpiOpen() { return Row(dspVersion).hpiOpen(*this); }

Failure DskBoard::Run() { return Row(dspVersion).run(*this); }

Failure DskBoard::PostInitialize() { return Row(dspVersion).postInitialize(*this); }

Failure DskBoard::ResetDSP(bool reset) { return Row(dspVersion).resetDsp(*this, reset); }

Failure DskBoard::WriteMemory(std::uint32_t address, std::uint32_t byteCount,
                              const std::uint32_t* source) {
  return Row(dspVersion).writeMemory(*this, address, byteCount, source);
}

Failure DskBoard::ReadMemory(std::uint32_t address, std::uint32_t byteCount,
                             std::uint32_t* destination) {
  return Row(dspVersion).readMemory(*this, address, byteCount, destination);
}

Failure DskBoard::GetBoardRev(std::uint32_t* revision) {
  return Row(dspVersion).readRevision(*this, revision);
}

// The byte count is 4 x wordCount formed in 32 bits: counts of 0x40000000
// and above wrap, as callers of the exported interface rely on.
// A missing buffer with words to move is refused before any link sees it.
Failure DskBoard::WriteWords(std::uint32_t address, std::uint32_t wordCount,
                             const std::uint32_t* source) {
  if (source == nullptr && wordCount != 0) return Fail(FailureCode::NoBuffer);
  return WriteMemory(address, static_cast<std::uint32_t>(4u * wordCount), source);
}

Failure DskBoard::ReadWords(std::uint32_t address, std::uint32_t wordCount,
                            std::uint32_t* destination) {
  if (destination == nullptr && wordCount != 0) return Fail(FailureCode::NoBuffer);
  return ReadMemory(address, static_cast<std::uint32_t>(4u * wordCount), destination);
}

}  // namespace talvec
