// The lowest layer of the parallel HPI link: one address byte, one data byte
// (or one 16-bit word in LPT_EPP16) and the initialisation packet, in the
// parallel-port mode recorded in lptMode at the moment of the call.
//
// The board's link interface raises status bit 7 (the inverted BUSY line)
// when the next byte can move.  The ready wait counts status reads instead
// of time: the pace of the link is the pace of the port accesses.
#include "board/dsk_board.h"

namespace talvec {

namespace {

constexpr int kReadyWaitReads = 25000;
constexpr std::uint8_t kReadyBit = 0x80;
// Left on the data lines after every data transfer.
constexpr std::uint8_t kDataIdle = 0x70;

// Control-register values.
constexpr std::uint8_t kCtlIdle = 0x04;         // nInit high, no strobes, host drives data
constexpr std::uint8_t kCtlStrobe = 0x05;       // nStrobe asserted
constexpr std::uint8_t kCtlSelectIn = 0x0C;     // nSelectIn asserted (address strobe)
constexpr std::uint8_t kCtlInput = 0xA0;        // data lines turned to input
constexpr std::uint8_t kCtlInputStrobe = 0xA1;  // as kCtlInput with nStrobe asserted

bool IsEppMode(std::int32_t mode) {
  return mode == kLptEpp || mode == kLptEppNoPoll || mode == kLptEpp16;
}

// Up to kReadyWaitReads reads of the status register, nothing in between.
// The hot path of the link: one read and one test per iteration.
inline bool WaitReady(DskBoard& board, std::uint32_t status) {
  for (int reads = kReadyWaitReads; reads != 0; --reads) {
    if (board.ReadPortByte(status) & kReadyBit) return true;
  }
  return false;
}

}  // namespace

bool DskBoard::LptAddrWrite(std::uint8_t address) {
  const auto base = static_cast<std::uint32_t>(lptBase);
  const auto a = static_cast<std::uint8_t>(address & 0x7F);
  if (IsEppMode(lptMode)) {
    if (!WaitReady(*this, base + kLptStatus)) return false;
    WritePortByte(base + kLptEppAddress, a);
    return true;
  }
  // SPP-style: the byte on the data lines, latched by a pulse on nSelectIn.
  WritePortByte(base + kLptData, a);
  WritePortByte(base + kLptControl, kCtlIdle);
  WritePortByte(base + kLptControl, kCtlSelectIn);
  WritePortByte(base + kLptControl, kCtlIdle);
  return true;
}

bool DskBoard::LptDataWrite(std::uint8_t value) {
  const auto base = static_cast<std::uint32_t>(lptBase);
  switch (lptMode) {
    case kLptEpp:
      if (!WaitReady(*this, base + kLptStatus)) return false;
      [[fallthrough]];
    case kLptEppNoPoll:
    case kLptEpp16:
      WritePortByte(base + kLptEppData, value);
      break;
    default:
      // LPT_SPP, LPT_BYTE and any other value: the byte on the data lines,
      // latched by a pulse on nStrobe.
      if (!WaitReady(*this, base + kLptStatus)) return false;
      WritePortByte(base + kLptData, value);
      WritePortByte(base + kLptControl, kCtlStrobe);
      WritePortByte(base + kLptControl, kCtlIdle);
      break;
  }
  WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool DskBoard::LptDataWrite(std::uint16_t value) {
  if (lptMode != kLptEpp16) {
    ShowError("Software error: Call to LptDataWrite(short) while not in EPP16 mode.");
    return false;
  }
  const auto base = static_cast<std::uint32_t>(lptBase);
  WritePortHalf(base + kLptEppData, value);
  WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool DskBoard::LptDataRead(std::uint8_t* value) {
  const auto base = static_cast<std::uint32_t>(lptBase);
  switch (lptMode) {
    case kLptByte: {
      // PS/2 byte mode: the data lines turned to input, the byte read whole,
      // then acknowledged with a pulse on nStrobe.
      WritePortByte(base + kLptControl, kCtlInput);
      if (!WaitReady(*this, base + kLptStatus)) return false;
      const std::uint8_t byte = ReadPortByte(base + kLptData);
      WritePortByte(base + kLptControl, kCtlInputStrobe);
      WritePortByte(base + kLptControl, kCtlIdle);
      *value = byte;
      break;
    }
    case kLptEpp:
      if (!WaitReady(*this, base + kLptStatus)) return false;
      [[fallthrough]];
    case kLptEppNoPoll:
    case kLptEpp16:
      *value = ReadPortByte(base + kLptEppData);
      break;
    default: {
      // LPT_SPP and any other value: two nibbles over status bits 3 to 6,
      // low nibble first.  Only the first waits for the ready bit.
      WritePortByte(base + kLptControl, kCtlInput);
      if (!WaitReady(*this, base + kLptStatus)) return false;
      const std::uint8_t s1 = ReadPortByte(base + kLptStatus);
      WritePortByte(base + kLptControl, kCtlInputStrobe);
      WritePortByte(base + kLptControl, kCtlInput);
      const std::uint8_t s2 = ReadPortByte(base + kLptStatus);
      WritePortByte(base + kLptControl, kCtlInputStrobe);
      WritePortByte(base + kLptControl, kCtlIdle);
      *value = static_cast<std::uint8_t>(((s1 >> 3) & 0x0F) | (((s2 >> 3) & 0x0F) << 4));
      break;
    }
  }
  WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool DskBoard::LptDataRead(std::uint16_t* value) {
  if (lptMode != kLptEpp16) {
    ShowError("Software error: Call to LptDataRead(short) while not in EPP16 mode.");
    return false;
  }
  const auto base = static_cast<std::uint32_t>(lptBase);
  *value = ReadPortHalf(base + kLptEppData);
  WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool DskBoard::SendInitPacket(std::uint8_t command) {
  // The same accesses in every mode.  The link interface watches the data
  // lines for the fixed preamble; the command byte that follows is strobed
  // in, and the interface answers on the ready bit while the command byte is
  // still on the lines.  The other status reads only pace the sequence.
  static constexpr std::uint8_t kPreamble[] = {0xAA, 0x55, 0x00, 0xFF, 0x87, 0x78};
  const auto base = static_cast<std::uint32_t>(lptBase);
  const std::uint32_t data = base + kLptData;
  const std::uint32_t status = base + kLptStatus;
  const std::uint32_t control = base + kLptControl;

  WritePortByte(data, 0x00);
  WritePortByte(control, kCtlIdle);
  ReadPortByte(status);
  WritePortByte(control, kCtlIdle);
  ReadPortByte(status);
  for (std::uint8_t byte : kPreamble) {
    WritePortByte(data, byte);
    ReadPortByte(status);
  }
  WritePortByte(data, command);
  const std::uint8_t answer = ReadPortByte(status);
  WritePortByte(control, kCtlStrobe);
  ReadPortByte(status);
  WritePortByte(control, kCtlIdle);
  ReadPortByte(status);
  WritePortByte(data, 0xFF);
  return (answer & kReadyBit) != 0;
}

}  // namespace talvec
