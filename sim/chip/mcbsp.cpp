/*
 * Moves words through a double-buffered transmitter and receiver, on cycle counts the caller
 * passes in. A word written to DXR is copied to the shift register at copyAt_, then handed to
 * onSent, either by Advance at shiftDone_ or by ExternalFrame when the partner frames it.
 * UINT64_MAX in either time means nothing is due. Methods that can make XRDY rise sample it first
 * and end in Transmitted, which raises XINT only on the change from down to up.
 */
#include "sim/chip/mcbsp.h"

namespace talvec::sim {

namespace {

constexpr int kRintmShift = 4, kXintmShift = 20;
constexpr int kOnReady = 0, kOnFrame = 2;
// SPCR bits the program writes; the ready and buffer bits are the port's.
constexpr std::uint32_t kStatusBits = McBsp::kRrdy | McBsp::kRfull | McBsp::kXrdy | McBsp::kXempty;
// Word lengths by XWDLEN1 (XCR bits 7-5).
constexpr std::uint32_t kWordBits[8] = {8, 12, 16, 20, 24, 32, 32, 32};

}  // namespace

McBsp::McBsp(const McBspPlace& place, EventLine events)
    : events_(events),
      base_(place.base),
      dataPort_(place.dataPort),
      xintEvent_(place.transmitEvent),
      rintEvent_(place.receiveEvent),
      generatorDivider_(place.generatorDivider) {}

void McBsp::SetCpuClock(std::uint64_t hz) {
  constexpr std::uint64_t kCodecBitClock = 12000000;
  externalBitCycles_ = (hz + kCodecBitClock - 1) / kCodecBitClock;
}

std::array<SimDevice, 2> McBsp::Devices() {
  SimDevice device;
  device.base = base_;
  device.size = kSize;
  device.self = this;
  device.read = [](void* self, std::uint32_t address, std::uint64_t, std::uint32_t* word) {
    McBsp& port = *static_cast<McBsp*>(self);
    const std::uint32_t offset = address - port.base_;
    *word = port.Read(offset);
    return true;
  };
  device.write = [](void* self, std::uint32_t address, std::uint32_t word, std::uint64_t cycle) {
    McBsp& port = *static_cast<McBsp*>(self);
    port.Write(address - port.base_, word, cycle);
  };
  device.nextEvent = [](void* self) { return static_cast<McBsp*>(self)->nextEvent(); };
  device.advance = [](void* self, std::uint64_t cycle) {
    static_cast<McBsp*>(self)->Advance(cycle);
  };
  // A read of DRR while RRDY is up changes the port, since it takes RRDY and RFULL down; other
  // reads leave it as it was.
  device.stableRead = [](void* self, std::uint32_t address) {
    McBsp& port = *static_cast<McBsp*>(self);
    return port.StableRead(address - port.base_);
  };
  SimDevice data;
  data.base = dataPort_;
  data.size = kDataPortSize;
  data.self = this;
  data.read = [](void* self, std::uint32_t, std::uint64_t, std::uint32_t* word) {
    *word = static_cast<McBsp*>(self)->Read(kDrr);
    return true;
  };
  data.write = [](void* self, std::uint32_t, std::uint32_t word, std::uint64_t cycle) {
    static_cast<McBsp*>(self)->Write(kDxr, word, cycle);
  };
  data.stableRead = [](void* self, std::uint32_t) {
    return static_cast<McBsp*>(self)->StableRead(kDrr);
  };
  return {device, data};
}

void McBsp::Reset() {
  spcr_ = 0;
  // pcr_, xcr_ and srgr_ are references into this array, so they are cleared here too.
  for (std::uint32_t& word : kept_) word = 0;
  drr_ = dxr_ = xsr_ = 0;
  rrdy_ = rfull_ = dxrFull_ = xsrFull_ = false;
  shiftDone_ = copyAt_ = UINT64_MAX;
}

std::uint32_t McBsp::spcr() const {
  std::uint32_t word = spcr_;
  if (rrdy_) word |= kRrdy;
  if (rfull_) word |= kRfull;
  if (xrdy()) word |= kXrdy;
  if (xsrFull_) word |= kXempty;  // XEMPTY is low while the shift register is empty
  return word;
}

std::uint32_t McBsp::Read(std::uint32_t offset) {
  if (offset == kSpcr) return spcr();
  if (offset == kDrr) {
    rrdy_ = false;
    rfull_ = false;
    return drr_;
  }
  if (offset == kDxr) return dxr_;
  // The index drops the three registers held elsewhere: offset 12 is kept_[0].
  if (offset >= kRcr && offset <= kPcr) return kept_[offset / 4 - 3];
  return 0;
}

void McBsp::Write(std::uint32_t offset, std::uint32_t word, std::uint64_t cycle) {
  switch (offset) {
    case kSpcr:
      WriteSpcr(word, cycle);
      break;
    case kDxr:
      WriteDxr(word, cycle);
      break;
    default:
      if (offset >= kRcr && offset <= kPcr) kept_[offset / 4 - 3] = word;
      break;
  }
}

std::uint64_t McBsp::BitCycles() const {
  constexpr std::uint32_t kClkxm = 1u << 9;
  // The generator runs from the peripheral clock (half the CPU's on the
  // C6713, a quarter on the C6416).
  if (pcr_ & kClkxm) return generatorDivider_ * (std::uint64_t{srgr_ & 0xFF} + 1);
  return externalBitCycles_;
}

std::uint64_t McBsp::WordCycles() const {
  // The frame length field holds one less than the count. A field of 0 with length code 5 is one
  // 32-bit word, 640 cycles at 20 cycles a bit.
  const std::uint32_t words = ((xcr_ >> 8) & 0x7F) + 1;
  return std::uint64_t{kWordBits[(xcr_ >> 5) & 7]} * words * BitCycles();
}

void McBsp::ScheduleCopy(std::uint64_t cycle) {
  // A copy already due keeps its time: a second write to DXR before then replaces the word without
  // delaying it.
  if (!xsrFull_ && dxrFull_ && copyAt_ == UINT64_MAX) copyAt_ = cycle + 2 * BitCycles();
}

void McBsp::WriteSpcr(std::uint32_t word, std::uint64_t cycle) {
  // Sampled before spcr_ changes, because XRDY depends on XRST. Taking the transmitter out of
  // reset with DXR empty therefore counts as a rise and raises XINT when XINTM is 0.
  const bool wasReady = xrdy();
  const std::uint32_t before = spcr_;
  spcr_ = word & ~kStatusBits;
  if ((before & kRrst) && !(spcr_ & kRrst)) rrdy_ = rfull_ = false;
  if ((before & kXrst) && !(spcr_ & kXrst)) {
    // A transmitter in reset forgets its shift register; DXR may still be
    // loaded for the start.
    xsrFull_ = false;
    shiftDone_ = copyAt_ = UINT64_MAX;
  }
  // Covers a word put in DXR while the transmitter was in reset, for which WriteDxr scheduled no
  // copy.
  if (spcr_ & kXrst) ScheduleCopy(cycle);
  // A word that waited for the sample-rate generator goes out once it runs.
  if (xsrFull_ && shiftDone_ == UINT64_MAX && SelfFramed()) shiftDone_ = cycle + WordCycles();
  Transmitted(wasReady);
}

void McBsp::WriteDxr(std::uint32_t word, std::uint64_t cycle) {
  const bool wasReady = xrdy();
  dxr_ = word;
  dxrFull_ = true;
  if (spcr_ & kXrst) ScheduleCopy(cycle);
  Transmitted(wasReady);
}

void McBsp::LoadShiftRegister(std::uint64_t cycle) {
  if (xsrFull_ || !dxrFull_) return;
  // A frame can load the register before the scheduled copy is due. The old time must go, or
  // ScheduleCopy would refuse to set a new one.
  copyAt_ = UINT64_MAX;
  xsr_ = dxr_;
  xsrFull_ = true;
  dxrFull_ = false;
  if (SelfFramed()) shiftDone_ = cycle + WordCycles();
}

// XINT with XINTM 0: each rise of XRDY.
void McBsp::Transmitted(bool wasReady) {
  if (!wasReady && xrdy() && intMode(kXintmShift) == kOnReady) events_.Raise(xintEvent_);
}

void McBsp::SendShiftRegister() {
  if (!xsrFull_) return;
  // Cleared before the callback, so code that reaches back into the port from onSent finds the
  // shift register empty.
  xsrFull_ = false;
  if (onSent != nullptr) onSent(owner, xsr_);
}

void McBsp::Advance(std::uint64_t cycle) {
  const bool wasReady = xrdy();
  // Works from the time the copy was due, not from the call, so a late call does not stretch the
  // word. A copy due at 1000 with a 640-cycle word ends at 1640, and a call at 1700 sends it in
  // the same pass.
  if (cycle >= copyAt_) LoadShiftRegister(copyAt_);
  if (cycle >= shiftDone_) {
    const std::uint64_t done = shiftDone_;
    // Must precede the load below, which sets a new end time when another word follows.
    shiftDone_ = UINT64_MAX;
    SendShiftRegister();
    LoadShiftRegister(done);  // a word waiting in DXR follows at once
  }
  Transmitted(wasReady);
}

void McBsp::ExternalFrame(std::uint32_t received, std::uint64_t cycle) {
  if (spcr_ & kRrst) {
    if (rrdy_) {
      rfull_ = true;  // DRR not read since the last frame: this one is lost
    } else {
      drr_ = received;
      rrdy_ = true;
      if (intMode(kRintmShift) == kOnReady) events_.Raise(rintEvent_);
    }
    // Raised for a lost frame as well, unlike the ready interrupt above.
    if (intMode(kRintmShift) == kOnFrame) events_.Raise(rintEvent_);
  }
  if ((spcr_ & kXrst) && !(pcr_ & kFsxm)) {
    const bool wasReady = xrdy();
    // Sending comes before loading, so a word still in DXR when the frame arrives misses it and
    // leaves with the next one.
    SendShiftRegister();
    LoadShiftRegister(cycle);
    Transmitted(wasReady);
    if (intMode(kXintmShift) == kOnFrame) events_.Raise(xintEvent_);
  }
}

}  // namespace talvec::sim
