#include "sim/board/lpt_port.h"

namespace talvec::sim {

namespace {
// Status bits 0-2 are not connected on the port; they read 0.
constexpr std::uint8_t kStatusMask = 0xF8;
// With nothing on the cable the status lines float high, and BUSY high reads
// as bit 7 = 0 (the port inverts it).
constexpr std::uint8_t kStatusNoCable = 0x78;
// Control bit 5 turns the data lines to input (PS/2 byte mode only).
constexpr std::uint8_t kControlInput = 0x20;
}  // namespace

LptReg SimLptPort::Decode(std::uint32_t port) const {
  switch (port - base_) {
    case kLptData:
      return LptReg::Data;
    case kLptStatus:
      return LptReg::Status;
    case kLptControl:
      return LptReg::Control;
    case kLptEppAddress:
      return LptReg::EppAddress;
    case kLptEppData:
      return LptReg::EppData;
    case kLptEcr:
      return LptReg::Ecr;
    default:
      return LptReg::Other;
  }
}

void SimLptPort::Record(LptReg reg, std::uint8_t width, bool write, std::uint16_t value,
                        std::uint32_t port) {
  ++accesses_;
  if (logging_) log_.push_back({reg, width, write, value, port});
}

void SimLptPort::Write8(std::uint32_t port, std::uint8_t value) {
  const LptReg reg = Decode(port);
  Record(reg, 8, true, value, port);
  switch (reg) {
    case LptReg::Data:
      data_ = value;
      // The latch always takes the value; the lines show it only while the
      // host drives them.
      if (cable_ && !(byteMode() && (control_ & kControlInput))) cable_->HostData(value);
      break;
    case LptReg::Control: {
      const bool wasInput = byteMode() && (control_ & kControlInput);
      control_ = value;
      // Turning the lines back to output drives the latch onto them, also a
      // value written while they were input; the board sees it before the
      // strobe that comes with the same write.
      if (cable_ && wasInput && !(control_ & kControlInput)) cable_->HostData(data_);
      if (cable_) cable_->HostControl(value);
      break;
    }
    case LptReg::EppAddress:
      if (cable_ && eppMode()) cable_->EppAddressWrite(value);
      break;
    case LptReg::EppData:
      if (cable_ && eppMode()) cable_->EppDataWrite8(value);
      break;
    case LptReg::Ecr:
      ecr_ = value;
      break;
    case LptReg::Status:  // read only
    case LptReg::Other:
      break;
  }
}

void SimLptPort::Write16(std::uint32_t port, std::uint16_t value) {
  const LptReg reg = Decode(port);
  Record(reg, 16, true, value, port);
  // Only the EPP data register takes 16-bit cycles; a 16-bit write anywhere
  // else does nothing.
  if (reg == LptReg::EppData && cable_ && eppMode()) cable_->EppDataWrite16(value);
}

std::uint8_t SimLptPort::Read8(std::uint32_t port) {
  const LptReg reg = Decode(port);
  std::uint8_t value = 0xFF;
  switch (reg) {
    case LptReg::Data:
      value = (cable_ && byteMode() && (control_ & kControlInput)) ? cable_->BoardData() : data_;
      break;
    case LptReg::Status:
      value = cable_ ? (cable_->Status() & kStatusMask) : kStatusNoCable;
      break;
    case LptReg::Control:
      value = control_;
      break;
    case LptReg::EppData:
      if (cable_ && eppMode()) value = cable_->EppDataRead8();
      break;
    case LptReg::Ecr:
      value = ecr_;
      break;
    case LptReg::EppAddress:  // EPP address reads are not used by any board
    case LptReg::Other:
      break;
  }
  Record(reg, 8, false, value, port);
  return value;
}

std::uint16_t SimLptPort::Read16(std::uint32_t port) {
  const LptReg reg = Decode(port);
  std::uint16_t value = 0xFFFF;
  if (reg == LptReg::EppData && cable_ && eppMode()) value = cable_->EppDataRead16();
  Record(reg, 16, false, value, port);
  return value;
}

}  // namespace talvec::sim
