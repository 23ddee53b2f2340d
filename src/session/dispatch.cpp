// The variant dispatch: every call of the board operations that differ by
// link is routed afresh from dspVersion (a host may change the variant
// between calls) through the row of operations its link's folder exports,
// with that link's context.  The parallel HPI link serves 0 and 1, the
// packet link 2 to 5; any other value is refused by InitializeDSK and
// otherwise goes to the packet forms, whose carrier check refuses it.
#include "hpi_parallel/parallel_link.h"
#include "packet_link/packet_link.h"
#include "session/dsk_board.h"

namespace talvec {

namespace {

// Calls `call(row, link)` with the row of the variant's link family and
// that link's context.  Unknown variants take the packet link's first row,
// whose carrier check refuses them.
template <class Call>
Failure OnLink(DskBoard& board, Call call) {
  switch (TraitsOf(board.dspVersion).link) {
    case LinkFamily::ParallelHpi:
      return call(hpi_parallel::kOperations, board.Parallel());
    case LinkFamily::Packet45:
      return call(packet_link::kOperations45, board.Packet());
    case LinkFamily::Packet23:
    case LinkFamily::Unknown:
      break;
  }
  return call(packet_link::kOperations23, board.Packet());
}

}  // namespace

// The session decides what the links share: a variant no link drives is
// refused here, and a link that opens a device of its own (every carrier
// but the packet handshake, which uses the port as it is) finds the other
// link's device closed first.
Failure DskBoard::InitializeDSK() {
  const VariantTraits traits = TraitsOf(dspVersion);
  if (traits.link == LinkFamily::Unknown) {
    return Reported(Fail(FailureCode::UnknownVariant, nullptr,
                         "variant %d is not one the library drives", dspVersion));
  }
  if (traits.carrier != Carrier::LptHandshake) CloseLinkDevices();
  return OnLink(*this, [](const auto& row, const auto& link) { return row.initializeDsk(link); });
}

Failure DskBoard::SetupEMIF(std::uint16_t revision) {
  return OnLink(*this,
                [=](const auto& row, const auto& link) { return row.setupEmif(link, revision); });
}

Failure DskBoard::HpiOpen() {
  return OnLink(*this, [](const auto& row, const auto& link) { return row.hpiOpen(link); });
}

Failure DskBoard::Run() {
  return OnLink(*this, [](const auto& row, const auto& link) { return row.run(link); });
}

Failure DskBoard::PostInitialize() {
  return OnLink(*this, [](const auto& row, const auto& link) { return row.postInitialize(link); });
}

Failure DskBoard::ResetDSP(bool reset) {
  return OnLink(*this,
                [=](const auto& row, const auto& link) { return row.resetDsp(link, reset); });
}

Failure DskBoard::WriteMemory(std::uint32_t address, std::uint32_t byteCount,
                              const std::uint32_t* source) {
  return OnLink(*this, [=](const auto& row, const auto& link) {
    return row.writeMemory(link, address, byteCount, source);
  });
}

Failure DskBoard::ReadMemory(std::uint32_t address, std::uint32_t byteCount,
                             std::uint32_t* destination) {
  return OnLink(*this, [=](const auto& row, const auto& link) {
    return row.readMemory(link, address, byteCount, destination);
  });
}

Failure DskBoard::GetBoardRev(std::uint32_t* revision) {
  return OnLink(
      *this, [=](const auto& row, const auto& link) { return row.readRevision(link, revision); });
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
