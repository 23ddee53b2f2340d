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
