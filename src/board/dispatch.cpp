// The variant dispatch: every call of the board operations that differ by
// link is routed afresh from dspVersion (a host may change the variant
// between calls) through one row of a table, a row per link family.  The
// parallel HPI link serves 0 and 1, the packet link 2 to 5; any other value
// is refused by InitializeDSK and otherwise goes to the packet forms, whose
// carrier check refuses it.
#include <iterator>

#include "board/dsk_board.h"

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

// A transfer of wordCount words at address: refused before any link sees
// it when there is no buffer for its words, when its byte count does not
// fit 32 bits (counts of 0x40000000 and above), or when it would run past
// the top of the DSP's address space and wrap to address 0 (the reset
// vector).  A transfer of no words is always fine.
namespace {

Failure CheckTransfer(std::uint32_t address, std::uint32_t wordCount, const void* buffer) {
  if (wordCount == 0) return Succeeded();
  if (buffer == nullptr) return Fail(FailureCode::NoBuffer);
  if (wordCount > kMaxTransferWords) {
    Failure f =
        Fail(FailureCode::TransferTooLong, nullptr,
             "%u words are more than the %u a transfer can move", wordCount, kMaxTransferWords);
    f.value = wordCount;
    return f;
  }
  const std::uint64_t end = std::uint64_t{address} + 4u * std::uint64_t{wordCount};
  if (end > 0x100000000u) {
    Failure f = Fail(FailureCode::TransferWraps, nullptr,
                     "%u words at 0x%08X would run past 0xFFFFFFFF", wordCount, address);
    f.value = address;
    return f;
  }
  return Succeeded();
}

}  // namespace

Failure DskBoard::WriteWords(std::uint32_t address, std::uint32_t wordCount,
                             const std::uint32_t* source) {
  if (auto f = CheckTransfer(address, wordCount, source); f.Failed()) return f;
  return WriteMemory(address, 4u * wordCount, source);
}

Failure DskBoard::ReadWords(std::uint32_t address, std::uint32_t wordCount,
                            std::uint32_t* destination) {
  if (auto f = CheckTransfer(address, wordCount, destination); f.Failed()) return f;
  return ReadMemory(address, 4u * wordCount, destination);
}

}  // namespace talvec
