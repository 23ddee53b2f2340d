#include "hpi_trace.h"

#include "hpi_parallel/link_registers.h"
#include "port/lpt_registers.h"

namespace talvec::tool {

namespace {

const char* Direction(bool write) { return write ? "host>board" : "board>host"; }

const char* RegisterName(std::uint8_t select) {
  switch (select & kSelRegisterMask) {
    case kSelHpic:
      return "HPIC";
    case kSelHpia:
      return "HPIA";
    case kSelHpid:
      return "HPID";
    default:
      return "HPID (no increment)";
  }
}

}  // namespace

void HpiLinkTrace::Access(std::uint32_t reg, std::uint32_t value, bool write, bool wide) {
  const auto byte = static_cast<std::uint8_t>(value);
  if (reg == kLptEppAddress && write) {
    Address(byte);
  } else if (reg == kLptEppData) {
    if (wide) {
      Half(write, static_cast<std::uint16_t>(value));
    } else {
      Byte(write, byte);
    }
  } else if (reg == kLptData) {
    if (write) {
      DataWritten(byte);
    } else {
      dataRead_ = byte;
      dataWasRead_ = true;
    }
  } else if (reg == kLptStatus && !write) {
    status_ = byte;
    // The interface answers a command on the ready bit while the command
    // byte is on the lines: the first status read after it.
    if (command_ && !answerRead_) {
      answered_ = (byte & kLptStatusNotBusy) != 0;
      answerRead_ = true;
    }
  } else if (reg == kLptControl && write) {
    ControlWritten(byte);
  }
}

void HpiLinkTrace::DataWritten(std::uint8_t value) {
  data_ = value;
  if (preamble_ == static_cast<int>(sizeof kInitPreamble)) {
    command_ = true;
    commandByte_ = value;
    answerRead_ = false;
    preamble_ = 0;
    return;
  }
  if (value == kInitPreamble[preamble_]) {
    ++preamble_;
  } else {
    preamble_ = value == kInitPreamble[0] ? 1 : 0;
  }
}

void HpiLinkTrace::ControlWritten(std::uint8_t value) {
  switch (value) {
    case kLptControlStrobe:
      if (command_) {
        // The command byte strobed in: the packet is complete.
        std::fprintf(out_, "host>board INIT 0x%02X %s\n", commandByte_,
                     answered_ ? "answered" : "not answered");
        command_ = false;
      } else {
        Byte(true, data_);
      }
      break;
    case kLptControlSelectIn:
      Address(static_cast<std::uint8_t>(data_ & 0x7F));
      break;
    case kLptControlInput:
      if (!input_) {
        input_ = true;
        nibbles_ = 0;
        dataWasRead_ = false;
      }
      break;
    case kLptControlInputStrobe:
      // A byte read whole (byte mode), or one of two nibbles on the status
      // lines, low nibble first.
      if (dataWasRead_) {
        Byte(false, dataRead_);
        dataWasRead_ = false;
      } else if (++nibbles_ == 1) {
        lowNibble_ = NibbleOf(status_);
      } else {
        Byte(false, static_cast<std::uint8_t>(lowNibble_ | NibbleOf(status_) << 4));
        nibbles_ = 0;
      }
      break;
    case kLptControlIdle:
      input_ = false;
      break;
    default:
      break;
  }
}

void HpiLinkTrace::Address(std::uint8_t address) {
  address_ = address;
  bytes_ = 0;
}

void HpiLinkTrace::Byte(bool write, std::uint8_t value) {
  const std::uint8_t kind = address_ & kAddrKindMask;
  const std::uint8_t reg = address_ & kAddrRegisterMask;
  if (kind == kAddrLinkWrite || kind == kAddrLinkRead) {
    if (kind == kAddrLinkWrite && reg == kRegHpiSelect) {
      select_ = value;  // said with the HPI access it selects
      return;
    }
    std::fprintf(out_, "%s LINK 0x%02X = 0x%02X\n", Direction(write), reg, value);
    return;
  }
  // The window: a half-word, low byte first.
  if (bytes_++ == 0) {
    lowByte_ = value;
    return;
  }
  bytes_ = 0;
  Half(write, static_cast<std::uint16_t>(lowByte_ | value << 8));
}

void HpiLinkTrace::Half(bool write, std::uint16_t value) {
  if ((select_ & kSelSecond) == 0) {
    lowHalf_ = value;
    return;
  }
  Word(write, lowHalf_ | static_cast<std::uint32_t>(value) << 16);
}

void HpiLinkTrace::Word(bool write, std::uint32_t value) {
  std::fprintf(out_, "%s %s = 0x%08X\n", Direction(write), RegisterName(select_), value);
}

}  // namespace talvec::tool
