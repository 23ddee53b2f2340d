/*
 * Turns what the host does on the port into link register and DSP memory accesses. Control writes
 * step a state machine that compares old and new line levels, while an EPP call is a complete
 * cycle in itself; both end in TakeAddress, TakeDataByte or NextReadByte. Those route a byte by
 * the last address byte and pair window bytes into half-words, and the HPI functions pair
 * half-words into 32-bit words. Nothing passes until the initialisation packets have chosen a
 * style, and the select register must be written before the window is used.
 */
#include "sim/board/parallel_hpi_board.h"

#include "src/hpi_parallel/link_registers.h"
#include "src/port/lpt_registers.h"

namespace talvec::sim {

namespace {

constexpr int kPreambleLength = sizeof kInitPreamble;

// The four control lines that reach the cable, as the host writes them in
// the control register (bit 0 nStrobe, bit 1 nAutoFd, bit 2 nInit, bit 3
// nSelectIn; 1 = asserted except for nInit, which is low when 0).
constexpr std::uint8_t kLinesMask = 0x0F;
// Only bits 0-3 are compared, so 0xA0 from the host becomes 0x00 and 0xA1 becomes 0x01.
constexpr std::uint8_t kIdle = kLptControlIdle & kLinesMask;
constexpr std::uint8_t kStrobe = kLptControlStrobe & kLinesMask;
constexpr std::uint8_t kSelect = kLptControlSelectIn & kLinesMask;
constexpr std::uint8_t kReadRequest = kLptControlInput & kLinesMask;  // nInit low
constexpr std::uint8_t kReadAck =
    kLptControlInputStrobe & kLinesMask;  // nInit low, nStrobe asserted

constexpr std::uint8_t kReady = kLptStatusNotBusy;

}  // namespace

ParallelHpiBoard::ParallelHpiBoard(DspMemory& memory, const HpiLinkKnobs& knobs)
    : memory_(memory), knobs_(knobs) {
  // The presets go in before any host access. Revision 5 gives 0xAA5A5A5A in the revision word.
  if (knobs_.revision) {
    const auto r = static_cast<std::uint32_t>(*knobs_.revision) & kRevisionMask;
    memory_.Preset(kRevisionLowAddress, kRevisionLowWord);
    memory_.Preset(kRevisionAddress, (r << kRevisionShift) | kRevisionWordLowBits);
  }
}

// Each cable call counts itself before asking, so with readyStopsAfter at 10 the tenth access
// still finds the board ready and the eleventh does not.
bool ParallelHpiBoard::ready() const {
  if (style_ == Style::None || knobs_.readyNever) return false;
  return !knobs_.readyStopsAfter || accesses_ <= *knobs_.readyStopsAfter;
}

// ---- initialisation packets ----

bool ParallelHpiBoard::Answers(std::uint8_t cmd) const {
  // Changes no state, because Status shows this result before the strobe and HostControl asks
  // again when the strobe ends; both must agree.
  int number;
  bool expected;
  if (cmd == kInitMap) {
    number = 1;
    expected = true;
  } else if (cmd == kInitSecond) {
    number = 2;
    expected = nextPacket_ == 1;
  } else if (cmd == kInitEpp || cmd == kInitSpp) {
    number = 3;
    expected = nextPacket_ == 2;
  } else {
    return false;
  }
  return expected && number != knobs_.noAnswerPacket;
}

// Call only for a command that Answers accepts. Dropping the cycle, address and byte pairing keeps
// leftovers of an earlier session out of the new one; the link registers and eppUnlocked_ survive.
void ParallelHpiBoard::TakeInitPacket(std::uint8_t cmd) {
  initPackets_.push_back(cmd);
  cycle_ = Cycle::Idle;
  address_ = 0xFF;
  windowHigh_ = false;
  switch (cmd) {
    case kInitMap:
      style_ = Style::None;
      nextPacket_ = 1;
      break;
    case kInitSecond:
      nextPacket_ = 2;
      break;
    default:
      nextPacket_ = 0;
      if (cmd == kInitEpp) {
        style_ = Style::Epp;
      } else if (!knobs_.eppRetryOnly || eppUnlocked_) {
        style_ = Style::Spp;
      }
      break;
  }
}

// ---- the cable ----

void ParallelHpiBoard::HostData(std::uint8_t value) {
  Touch();
  lines_ = value;
  // New data on the lines withdraws a command that was waiting for its
  // strobe; the byte may begin a new preamble.
  commandOnLines_ = false;
  commandStrobed_ = false;
  // Tested before the comparison below, which would otherwise index past the end of the preamble.
  // The byte after a full preamble is the command whatever its value.
  if (preamble_ == kPreambleLength) {
    preamble_ = 0;
    command_ = value;
    commandOnLines_ = true;
  } else if (value == kInitPreamble[preamble_]) {
    ++preamble_;
  } else {
    // The mismatching byte may itself start a preamble: 0xAA 0xAA 0x55 counts 1, 1, 2.
    preamble_ = value == kInitPreamble[0] ? 1 : 0;
  }
}

void ParallelHpiBoard::HostControl(std::uint8_t value) {
  Touch();
  // Cycles start on a change away from idle, so the previous levels are needed. control_ starts at
  // 0, not idle, so the host must write idle once before its first cycle.
  const std::uint8_t prev = control_;
  const std::uint8_t lines = value & kLinesMask;
  control_ = lines;
  preamble_ = 0;

  if (commandOnLines_) {
    // The lines must already be idle when the command byte arrives: even a write of idle before
    // the strobe abandons the command. Returning here keeps the pulse out of the cycle machine,
    // which would latch the command as data.
    if (!commandStrobed_ && prev == kIdle && lines == kStrobe) {
      commandStrobed_ = true;
      return;
    }
    commandOnLines_ = false;
    if (commandStrobed_ && lines == kIdle) {
      commandStrobed_ = false;
      if (Answers(command_)) {
        TakeInitPacket(command_);
      } else {
        // A refused command costs only the sequence; an interface that is already up keeps its
        // style.
        nextPacket_ = 0;
      }
      cycle_ = Cycle::Idle;
      return;
    }
    commandStrobed_ = false;
    // Anything else abandons the packet; the lines go on as usual below.
  }

  const bool take = style_ == Style::Spp && ready();
  // A wrong step ends the cycle. Unless the lines are back at idle, the board waits in Ignored, so
  // it cannot pick up a new cycle halfway.
  const Cycle abort = lines == kIdle ? Cycle::Idle : Cycle::Ignored;
  switch (cycle_) {
    case Cycle::Idle:
      if (prev != kIdle) {
        cycle_ = abort;
      } else if (lines == kStrobe) {
        cycle_ = Cycle::Strobe;
        // The byte is captured at the leading edge; data lines changed during the pulse do not
        // affect what is stored.
        latched_ = lines_;
      } else if (lines == kSelect) {
        cycle_ = Cycle::Select;
        latched_ = lines_;
      } else if (lines == kReadRequest) {
        if (take) {
          // The byte is fetched once, at the request, and both nibbles come from this copy. Window
          // pairing and HPIA may move here, so a read abandoned later has still consumed its byte.
          readByte_ = NextReadByte();
          cycle_ = (regs_[kRegReadWidth] & kReadWidthByte) ? Cycle::ReadByte : Cycle::ReadLow;
        } else {
          cycle_ = Cycle::Ignored;
        }
      } else {
        cycle_ = abort;
      }
      break;
    case Cycle::Strobe:
      // The byte takes effect on release, and ready is judged at that moment, not at the leading
      // edge.
      if (lines == kIdle && take) TakeDataByte(latched_);
      cycle_ = abort;
      break;
    case Cycle::Select:
      if (lines == kIdle && take) TakeAddress(latched_);
      cycle_ = abort;
      break;
    case Cycle::ReadLow:
      cycle_ = lines == kReadAck ? Cycle::ReadLowAck : abort;
      break;
    case Cycle::ReadLowAck:
      cycle_ = lines == kReadRequest ? Cycle::ReadHigh : abort;
      break;
    case Cycle::ReadHigh:
      cycle_ = lines == kReadAck ? Cycle::ReadHighAck : abort;
      break;
    case Cycle::ReadByte:
      cycle_ = lines == kReadAck ? Cycle::ReadByteAck : abort;
      break;
    case Cycle::ReadHighAck:
    case Cycle::ReadByteAck:
    case Cycle::Ignored:
      cycle_ = abort;
      break;
  }
}

std::uint8_t ParallelHpiBoard::Status() {
  Touch();
  // Until its strobe, the command's answer replaces the ready level, which is low while the
  // interface is down.
  if (commandOnLines_ && !commandStrobed_) return Answers(command_) ? kReady : 0x00;
  std::uint8_t status = ready() ? kReady : 0x00;
  switch (cycle_) {
    case Cycle::ReadLow:
    case Cycle::ReadLowAck:
      // For byte 0xA7 with ready high, the low nibble shows as 0xB8 and the high nibble as 0xD0.
      status |= (readByte_ & 0x0F) << 3;
      break;
    case Cycle::ReadHigh:
    case Cycle::ReadHighAck:
      status |= (readByte_ >> 4) << 3;
      break;
    default:
      break;
  }
  return status;
}

std::uint8_t ParallelHpiBoard::BoardData() {
  Touch();
  if (cycle_ == Cycle::ReadByte || cycle_ == Cycle::ReadByteAck) return readByte_;
  return 0xFF;  // nobody drives the lines
}

void ParallelHpiBoard::EppAddressWrite(std::uint8_t value) {
  Touch();
  preamble_ = 0;
  commandOnLines_ = false;
  if (style_ == Style::Epp && ready()) TakeAddress(value);
}

void ParallelHpiBoard::EppDataWrite8(std::uint8_t value) {
  Touch();
  preamble_ = 0;
  commandOnLines_ = false;
  if (style_ == Style::Epp && ready()) TakeDataByte(value);
}

void ParallelHpiBoard::EppDataWrite16(std::uint16_t value) {
  Touch();
  preamble_ = 0;
  commandOnLines_ = false;
  // Ready is tested once for both bytes, and the pair counts as one access.
  if (style_ == Style::Epp && ready()) {
    TakeDataByte(static_cast<std::uint8_t>(value));
    TakeDataByte(static_cast<std::uint8_t>(value >> 8));
  }
}

std::uint8_t ParallelHpiBoard::EppDataRead8() {
  Touch();
  preamble_ = 0;
  commandOnLines_ = false;
  return style_ == Style::Epp && ready() ? NextReadByte() : 0xFF;
}

std::uint16_t ParallelHpiBoard::EppDataRead16() {
  Touch();
  preamble_ = 0;
  commandOnLines_ = false;
  if (style_ != Style::Epp || !ready()) return 0xFFFF;
  // Separate statements fix the order; inside one expression the two calls could run in either
  // order and swap the bytes.
  const std::uint8_t low = NextReadByte();
  const std::uint8_t high = NextReadByte();
  return static_cast<std::uint16_t>(low | (high << 8));
}

// ---- address and data bytes ----

void ParallelHpiBoard::TakeAddress(std::uint8_t address) {
  address_ = address;
  windowHigh_ = false;
}

void ParallelHpiBoard::TakeDataByte(std::uint8_t value) {
  // The address does not advance, so further data bytes write the same register again.
  if ((address_ & kAddrKindMask) == kAddrLinkWrite) {
    WriteLinkReg(address_ & kAddrRegisterMask, value);
  } else if (address_ == kAddrWindowWrite) {
    if (!windowHigh_) {
      windowLow_ = value;
      windowHigh_ = true;
    } else {
      windowHigh_ = false;
      HpiWriteHalf(static_cast<std::uint16_t>(windowLow_ | (value << 8)));
    }
  }
}

std::uint8_t ParallelHpiBoard::NextReadByte() {
  if ((address_ & kAddrKindMask) == kAddrLinkRead) {
    const int n = address_ & kAddrRegisterMask;
    const std::uint8_t value = regs_[n];
    // Only the value read back is inverted; regs_ and linkReg() keep what was written.
    return n == kRegCheck && knobs_.badLinkRegReadback ? static_cast<std::uint8_t>(~value) : value;
  }
  if (address_ == kAddrWindowRead) {
    if (!windowHigh_) {
      // The whole half-word is taken with the first byte, so both bytes belong to the same HPI
      // access and its side effects happen once.
      windowRead_ = HpiReadHalf();
      windowHigh_ = true;
      return static_cast<std::uint8_t>(windowRead_);
    }
    windowHigh_ = false;
    return static_cast<std::uint8_t>(windowRead_ >> 8);
  }
  return 0xFF;
}

void ParallelHpiBoard::WriteLinkReg(int n, std::uint8_t value) {
  regs_[n] = value;
  if (n != kRegBoardControl) return;
  boardControl_.push_back(value);
  // Any value written here in EPP style unlocks SPP, and the unlock lasts through later
  // initialisation sequences.
  if (style_ == Style::Epp) eppUnlocked_ = true;
  if (value & kBoardControlReset) {
    // The HPI is cleared before the callback runs, so the callback sees the registers already at
    // zero.
    ResetHpi();
    if (onDspReset) onDspReset();
  }
}

// ---- the HPI ----

void ParallelHpiBoard::ResetHpi() {
  // Clearing HWOB puts the first half-word back in the high 16 bits.
  hpic_ = 0;
  hpia_ = 0;
  hpidFirst_ = 0;
  hpidRead_ = 0;
  hpidReadValid_ = false;
}

void ParallelHpiBoard::HpiWriteHalf(std::uint16_t half) {
  const std::uint8_t sel = regs_[kRegHpiSelect];
  if (sel & kSelRead) return;  // the select says read: the write goes nowhere
  // With HWOB 0 the second half-word is the low one; with HWOB 1 the first is.
  const bool second = sel & kSelSecond;
  // Which 16 bits of the 32-bit register this half-word is.
  const bool low = second != hwob();
  switch (sel & kSelRegisterMask) {
    case kSelHpic:  // HPIC: one 16-bit register, the same in both halves
      // DSPINT is not stored, so it acts as a trigger and reads back as 0.
      hpic_ = half & kHpicHwob;
      if (second && (half & kHpicDspInt)) {
        ++dspInts_;
        if (onDspInt) onDspInt();
      }
      break;
    case kSelHpia:  // HPIA
      hpia_ =
          low ? (hpia_ & 0xFFFF0000u) | half : (hpia_ & 0x0000FFFFu) | (std::uint32_t{half} << 16);
      // A word fetched from the old address must not complete a read at the new one.
      hpidReadValid_ = false;
      break;
    default: {  // HPID, with (10) or without (11) auto-increment
      if (!second) {
        hpidFirst_ = half;
        break;
      }
      // Half-words 0x1234 then 0x5678 store 0x12345678 with HWOB 0 and 0x56781234 with HWOB 1.
      const std::uint32_t word = hwob() ? hpidFirst_ | (std::uint32_t{half} << 16)
                                        : (std::uint32_t{hpidFirst_} << 16) | half;
      memory_.Write(hpia_, word);
      if ((sel & kSelRegisterMask) == kSelHpid) hpia_ += 4;
      hpidReadValid_ = false;
      break;
    }
  }
}

std::uint16_t ParallelHpiBoard::HpiReadHalf() {
  const std::uint8_t sel = regs_[kRegHpiSelect];
  if (!(sel & kSelRead)) return 0xFFFF;  // the select says write
  const bool second = sel & kSelSecond;
  const bool low = second != hwob();
  switch (sel & kSelRegisterMask) {
    case kSelHpic:
      return hpic_ | kHpicHrdy;
    case kSelHpia:
      return static_cast<std::uint16_t>(low ? hpia_ : hpia_ >> 16);
    default: {
      // The second half-word reuses the word fetched with the first, so a memory change in between
      // cannot mix two values. A second half-word without a first fetches for itself.
      if (!second || !hpidReadValid_) {
        hpidRead_ = memory_.Read(hpia_);
        hpidReadValid_ = true;
      }
      const auto result = static_cast<std::uint16_t>(low ? hpidRead_ : hpidRead_ >> 16);
      if (second) {
        hpidReadValid_ = false;
        if ((sel & kSelRegisterMask) == kSelHpid) hpia_ += 4;
      }
      return result;
    }
  }
}

}  // namespace talvec::sim
