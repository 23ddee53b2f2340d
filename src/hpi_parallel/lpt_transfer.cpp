// Bytes over the parallel port for variants 0 and 1: an address byte, a data
// byte each way (a 16-bit word at once in LPT_EPP16), and the
// initialisation packet.  Each call looks at the port mode as it is then: the EPP
// modes use the port's EPP cycles, the others drive the lines by hand.
//
// Readiness is status bit 7 (the inverted BUSY line), polled a fixed number
// of times rather than for a fixed time, so the link runs as fast as the
// port can be read.
#include "hpi_parallel/link_registers.h"
#include "hpi_parallel/parallel_link.h"
#include "port/wait_budget.h"
#include "session/dsk_board.h"

namespace talvec::hpi_parallel {

namespace {

constexpr int kReadyWaitReads = kHpiReadyWaitReads;
// The link interface raises the inverted BUSY line when it is ready.
constexpr std::uint8_t kReadyBit = kLptStatusNotBusy;
// Left on the data lines after every data transfer.
constexpr std::uint8_t kDataIdle = 0x70;

// nSelectIn latches an address byte into the link interface.
constexpr std::uint8_t kControlAddressStrobe = kLptControlSelectIn;

// Up to kReadyWaitReads reads of the status register, nothing in between.
// The hot path of the link: one read and one test per iteration.
inline bool WaitReady(PortAccess& port, std::uint32_t status) {
  for (int reads = kReadyWaitReads; reads != 0; --reads) {
    if (port.ReadPortByte(status) & kReadyBit) return true;
  }
  return false;
}

}  // namespace

bool LptAddrWrite(DskBoard& board, std::uint8_t address) {
  const auto base = board.port.base();
  const auto a = static_cast<std::uint8_t>(address & 0x7F);
  if (IsEppMode(board.port.lptMode)) {
    if (!WaitReady(board.port, base + kLptStatus)) return false;
    board.port.WritePortByte(base + kLptEppAddress, a);
    return true;
  }
  // SPP-style: the byte on the data lines, latched by a pulse on nSelectIn.
  board.port.WritePortByte(base + kLptData, a);
  board.port.WritePortByte(base + kLptControl, kLptControlIdle);
  board.port.WritePortByte(base + kLptControl, kControlAddressStrobe);
  board.port.WritePortByte(base + kLptControl, kLptControlIdle);
  return true;
}

bool LptDataWrite(DskBoard& board, std::uint8_t value) {
  const auto base = board.port.base();
  switch (board.port.lptMode) {
    case kLptEpp:
      if (!WaitReady(board.port, base + kLptStatus)) return false;
      [[fallthrough]];
    case kLptEppNoPoll:
    case kLptEpp16:
      board.port.WritePortByte(base + kLptEppData, value);
      break;
    default:
      // LPT_SPP, LPT_BYTE and any other value: the byte on the data lines,
      // latched by a pulse on nStrobe.
      if (!WaitReady(board.port, base + kLptStatus)) return false;
      board.port.WritePortByte(base + kLptData, value);
      board.port.WritePortByte(base + kLptControl, kLptControlStrobe);
      board.port.WritePortByte(base + kLptControl, kLptControlIdle);
      break;
  }
  board.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool LptDataWrite(DskBoard& board, std::uint16_t value) {
  if (board.port.lptMode != kLptEpp16) {
    board.Reported(Fail(FailureCode::WrongPortMode, "LptDataWrite", nullptr));
    return false;
  }
  const auto base = board.port.base();
  board.port.WritePortHalf(base + kLptEppData, value);
  board.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool LptDataRead(DskBoard& board, std::uint8_t* value) {
  const auto base = board.port.base();
  switch (board.port.lptMode) {
    case kLptByte: {
      // PS/2 byte mode: the data lines turned to input, the byte read whole,
      // then acknowledged with a pulse on nStrobe.
      board.port.WritePortByte(base + kLptControl, kLptControlInput);
      if (!WaitReady(board.port, base + kLptStatus)) return false;
      const std::uint8_t byte = board.port.ReadPortByte(base + kLptData);
      board.port.WritePortByte(base + kLptControl, kLptControlInputStrobe);
      board.port.WritePortByte(base + kLptControl, kLptControlIdle);
      *value = byte;
      break;
    }
    case kLptEpp:
      if (!WaitReady(board.port, base + kLptStatus)) return false;
      [[fallthrough]];
    case kLptEppNoPoll:
    case kLptEpp16:
      *value = board.port.ReadPortByte(base + kLptEppData);
      break;
    default: {
      // LPT_SPP and any other value: two nibbles over status bits 3 to 6,
      // low nibble first.  Only the first waits for the ready bit.
      board.port.WritePortByte(base + kLptControl, kLptControlInput);
      if (!WaitReady(board.port, base + kLptStatus)) return false;
      const std::uint8_t s1 = board.port.ReadPortByte(base + kLptStatus);
      board.port.WritePortByte(base + kLptControl, kLptControlInputStrobe);
      board.port.WritePortByte(base + kLptControl, kLptControlInput);
      const std::uint8_t s2 = board.port.ReadPortByte(base + kLptStatus);
      board.port.WritePortByte(base + kLptControl, kLptControlInputStrobe);
      board.port.WritePortByte(base + kLptControl, kLptControlIdle);
      *value = static_cast<std::uint8_t>(NibbleOf(s1) | NibbleOf(s2) << 4);
      break;
    }
  }
  board.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool LptDataRead(DskBoard& board, std::uint16_t* value) {
  if (board.port.lptMode != kLptEpp16) {
    board.Reported(Fail(FailureCode::WrongPortMode, "LptDataRead", nullptr));
    return false;
  }
  const auto base = board.port.base();
  *value = board.port.ReadPortHalf(base + kLptEppData);
  board.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool SendInitPacket(DskBoard& board, std::uint8_t command) {
  // The same accesses in every mode.  The link interface watches the data
  // lines for the fixed preamble; the command byte that follows is strobed
  // in, and the interface answers on the ready bit while the command byte is
  // still on the lines.  The other status reads only pace the sequence.
  const auto base = board.port.base();
  const std::uint32_t data = base + kLptData;
  const std::uint32_t status = base + kLptStatus;
  const std::uint32_t control = base + kLptControl;

  board.port.WritePortByte(data, 0x00);
  board.port.WritePortByte(control, kLptControlIdle);
  board.port.ReadPortByte(status);
  board.port.WritePortByte(control, kLptControlIdle);
  board.port.ReadPortByte(status);
  for (std::uint8_t byte : kInitPreamble) {
    board.port.WritePortByte(data, byte);
    board.port.ReadPortByte(status);
  }
  board.port.WritePortByte(data, command);
  const std::uint8_t answer = board.port.ReadPortByte(status);
  board.port.WritePortByte(control, kLptControlStrobe);
  board.port.ReadPortByte(status);
  board.port.WritePortByte(control, kLptControlIdle);
  board.port.ReadPortByte(status);
  board.port.WritePortByte(data, 0xFF);
  return (answer & kReadyBit) != 0;
}

}  // namespace talvec::hpi_parallel
