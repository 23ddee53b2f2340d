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

bool LptAddrWrite(const Link& link, std::uint8_t address) {
  const auto base = link.port.base();
  const auto a = static_cast<std::uint8_t>(address & 0x7F);
  if (IsEppMode(link.port.lptMode)) {
    if (!WaitReady(link.port, base + kLptStatus)) return false;
    link.port.WritePortByte(base + kLptEppAddress, a);
    return true;
  }
  // SPP-style: the byte on the data lines, latched by a pulse on nSelectIn.
  link.port.WritePortByte(base + kLptData, a);
  link.port.WritePortByte(base + kLptControl, kLptControlIdle);
  link.port.WritePortByte(base + kLptControl, kControlAddressStrobe);
  link.port.WritePortByte(base + kLptControl, kLptControlIdle);
  return true;
}

bool LptDataWrite(const Link& link, std::uint8_t value) {
  const auto base = link.port.base();
  switch (link.port.lptMode) {
    case kLptEpp:
      if (!WaitReady(link.port, base + kLptStatus)) return false;
      [[fallthrough]];
    case kLptEppNoPoll:
    case kLptEpp16:
      link.port.WritePortByte(base + kLptEppData, value);
      break;
    default:
      // LPT_SPP, LPT_BYTE and any other value: the byte on the data lines,
      // latched by a pulse on nStrobe.
      if (!WaitReady(link.port, base + kLptStatus)) return false;
      link.port.WritePortByte(base + kLptData, value);
      link.port.WritePortByte(base + kLptControl, kLptControlStrobe);
      link.port.WritePortByte(base + kLptControl, kLptControlIdle);
      break;
  }
  link.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool LptDataWrite(const Link& link, std::uint16_t value) {
  if (link.port.lptMode != kLptEpp16) {
    link.Reported(Fail(FailureCode::WrongPortMode, "LptDataWrite", nullptr));
    return false;
  }
  const auto base = link.port.base();
  link.port.WritePortHalf(base + kLptEppData, value);
  link.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool LptDataRead(const Link& link, std::uint8_t* value) {
  const auto base = link.port.base();
  switch (link.port.lptMode) {
    case kLptByte: {
      // PS/2 byte mode: the data lines turned to input, the byte read whole,
      // then acknowledged with a pulse on nStrobe.
      link.port.WritePortByte(base + kLptControl, kLptControlInput);
      if (!WaitReady(link.port, base + kLptStatus)) return false;
      const std::uint8_t byte = link.port.ReadPortByte(base + kLptData);
      link.port.WritePortByte(base + kLptControl, kLptControlInputStrobe);
      link.port.WritePortByte(base + kLptControl, kLptControlIdle);
      *value = byte;
      break;
    }
    case kLptEpp:
      if (!WaitReady(link.port, base + kLptStatus)) return false;
      [[fallthrough]];
    case kLptEppNoPoll:
    case kLptEpp16:
      *value = link.port.ReadPortByte(base + kLptEppData);
      break;
    default: {
      // LPT_SPP and any other value: two nibbles over status bits 3 to 6,
      // low nibble first.  Only the first waits for the ready bit.
      link.port.WritePortByte(base + kLptControl, kLptControlInput);
      if (!WaitReady(link.port, base + kLptStatus)) return false;
      const std::uint8_t s1 = link.port.ReadPortByte(base + kLptStatus);
      link.port.WritePortByte(base + kLptControl, kLptControlInputStrobe);
      link.port.WritePortByte(base + kLptControl, kLptControlInput);
      const std::uint8_t s2 = link.port.ReadPortByte(base + kLptStatus);
      link.port.WritePortByte(base + kLptControl, kLptControlInputStrobe);
      link.port.WritePortByte(base + kLptControl, kLptControlIdle);
      *value = static_cast<std::uint8_t>(NibbleOf(s1) | NibbleOf(s2) << 4);
      break;
    }
  }
  link.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool LptDataRead(const Link& link, std::uint16_t* value) {
  if (link.port.lptMode != kLptEpp16) {
    link.Reported(Fail(FailureCode::WrongPortMode, "LptDataRead", nullptr));
    return false;
  }
  const auto base = link.port.base();
  *value = link.port.ReadPortHalf(base + kLptEppData);
  link.port.WritePortByte(base + kLptData, kDataIdle);
  return true;
}

bool SendInitPacket(const Link& link, std::uint8_t command) {
  // The same accesses in every mode.  The link interface watches the data
  // lines for the fixed preamble; the command byte that follows is strobed
  // in, and the interface answers on the ready bit while the command byte is
  // still on the lines.  The other status reads only pace the sequence.
  const auto base = link.port.base();
  const std::uint32_t data = base + kLptData;
  const std::uint32_t status = base + kLptStatus;
  const std::uint32_t control = base + kLptControl;

  link.port.WritePortByte(data, 0x00);
  link.port.WritePortByte(control, kLptControlIdle);
  link.port.ReadPortByte(status);
  link.port.WritePortByte(control, kLptControlIdle);
  link.port.ReadPortByte(status);
  for (std::uint8_t byte : kInitPreamble) {
    link.port.WritePortByte(data, byte);
    link.port.ReadPortByte(status);
  }
  link.port.WritePortByte(data, command);
  const std::uint8_t answer = link.port.ReadPortByte(status);
  link.port.WritePortByte(control, kLptControlStrobe);
  link.port.ReadPortByte(status);
  link.port.WritePortByte(control, kLptControlIdle);
  link.port.ReadPortByte(status);
  link.port.WritePortByte(data, 0xFF);
  return (answer & kReadyBit) != 0;
}

}  // namespace talvec::hpi_parallel
