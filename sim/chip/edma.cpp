/*
 * Simulates the EDMA as transfers that finish inside the call that starts them. Events, ESR writes
 * and chained completions latch channels in er_; Service takes the due ones in turn, and
 * Synchronise has Move copy the data through DspMemory, then follows the link and reports the
 * completion, which may latch another channel. A QDMA submission uses the same Move but neither
 * links nor chains. The channel masks are 64 bits wide, and the registers show them in halves of
 * 32.
 */
#include "sim/chip/edma.h"

#include <bit>

namespace talvec::sim {

namespace {

// Channels 8-11 answer no chip event: completion codes start them.
constexpr std::uint64_t kNoEvent = 0x0F00;
// The registers of channels 32-63 lie this far below those of 0-31.
constexpr std::uint32_t kHighBelow = c6000::kEdmaCipr - c6000::kEdmaCiprh;
// Read and Write turn a high register's address into that of its low twin by adding this one
// distance, so it must hold for each pair.
static_assert(c6000::kEdmaEprl - c6000::kEdmaEprh == kHighBelow &&
              c6000::kEdmaCier - c6000::kEdmaCierh == kHighBelow &&
              c6000::kEdmaCcer - c6000::kEdmaCcerh == kHighBelow &&
              c6000::kEdmaEr - c6000::kEdmaErh == kHighBelow &&
              c6000::kEdmaEer - c6000::kEdmaEerh == kHighBelow &&
              c6000::kEdmaEcr - c6000::kEdmaEcrh == kHighBelow &&
              c6000::kEdmaEsr - c6000::kEdmaEsrh == kHighBelow);
// Each selector register maps four channels, one 6-bit code a byte; at
// reset channel n answers to event n.
constexpr std::uint32_t kEselReset[4] = {0x03020100, 0x07060504, 0, 0x0F0E0D0C};
constexpr std::uint32_t kQueuesEmpty = 0x7;
constexpr int kOpt = 0, kSrc = 1, kCnt = 2, kDst = 3, kIdx = 4, kRld = 5;
constexpr std::uint32_t kEntryWords = c6000::kEdmaEntryBytes / 4;

std::uint32_t ElementBytes(std::uint32_t opt) {
  switch ((opt >> Edma::kEsizeShift) & 3) {
    case 0:
      return 4;
    case 1:
      return 2;
    default:
      return 1;
  }
}

// One side of a transfer (source or destination): its address and how it
// moves between elements and between frames or arrays.
struct Side {
  std::uint32_t address;
  std::uint32_t mode;
  bool twoD;
  std::uint32_t arrayStart;

  // After an element inside a frame or array.
  void Element(std::uint32_t bytes, std::int32_t elementIndex) {
    switch (mode) {
      case Edma::kIncrement:
        address += bytes;
        break;
      case Edma::kDecrement:
        address -= bytes;
        break;
      case Edma::kIndex:
        address += twoD ? bytes : static_cast<std::uint32_t>(elementIndex);
        break;
      default:
        break;
    }
  }
  // After the last element of a frame or array: a 2-D side starts the next
  // array FRMIDX bytes after the last one's start; a 1-D side in index
  // mode steps by FRMIDX, otherwise as between elements.
  void FrameEnd(std::uint32_t bytes, std::int32_t elementIndex, std::int32_t frameIndex) {
    // `address` is still that of the last element here. A 1-D side in index mode with three
    // elements from 0x1000, element index 8 and frame index 100 ends at 0x1010 and goes on at
    // 0x1074; a 2-D side begun at 0x1000 goes on at 0x1064.
    if (twoD && mode != Edma::kFixed) {
      address = arrayStart + static_cast<std::uint32_t>(frameIndex);
    } else if (mode == Edma::kIndex) {
      address += static_cast<std::uint32_t>(frameIndex);
    } else {
      Element(bytes, elementIndex);
    }
    arrayStart = address;
  }
};

}  // namespace

Edma::Edma(const EdmaPlace& place, DspMemory& bus, EventLine interrupts)
    : place_(place),
      bus_(bus),
      interrupts_(interrupts),
      channelMask_(place.channels >= kMaxChannels ? ~std::uint64_t{0}
                                                  : (std::uint64_t{1} << place.channels) - 1) {
  Reset();
}

void Edma::Reset() {
  for (int i = 0; i < 4; ++i) esel_[i] = kEselReset[i];
  // The parameter RAM and the QDMA registers are not touched and keep what they held.
  er_ = eer_ = cipr_ = cier_ = ccer_ = epr_ = started_ = 0;
}

int Edma::EventOf(int channel) const {
  if ((kNoEvent >> channel) & 1) return -1;
  if (!place_.eventSelector) return channel;
  // One byte a channel: channel 6 takes bits 16-21 of esel_[1], which hold 6 after reset.
  return static_cast<int>((esel_[channel / 4] >> (8 * (channel % 4))) & 0x3F);
}

void Edma::Event(int code) {
  for (int c = 0; c < place_.channels; ++c) {
    if (EventOf(c) == code) er_ |= std::uint64_t{1} << c;
  }
  Service();
}

void Edma::Service() {
  // A completion may start another channel while one is served: the loop
  // below takes it, in order.
  if (serving_) return;
  serving_ = true;
  for (;;) {
    // A latched channel runs if it is enabled or was started through ESR, which needs no enable
    // bit. The mask is worked out anew each round, and the lowest channel number goes first.
    const std::uint64_t due = er_ & (eer_ | started_) & channelMask_;
    if (due == 0) break;
    const int c = std::countr_zero(due);
    // Cleared before the transfer, so that an event latched for the same channel during it is kept
    // for another round.
    er_ &= ~(std::uint64_t{1} << c);
    started_ &= ~(std::uint64_t{1} << c);
    Synchronise(c);
  }
  serving_ = false;
}

void Edma::Synchronise(int channel) {
  std::uint32_t* entry = &param_[kEntryWords * static_cast<std::uint32_t>(channel)];
  if ((entry[kCnt] & 0xFFFF) == 0) return;  // an empty entry moves nothing
  // Copied before the link step overwrites the entry, since the completion belongs to the transfer
  // that just ended.
  const std::uint32_t opt = entry[kOpt];
  if (!Move(entry)) {
    if (Wide() && (opt & kAtcint)) Complete((opt >> kAtccShift) & 0x3F, true);
    return;
  }
  if (opt & kLink) {
    // The link is a byte offset into the parameter RAM, so 0x180 means word 96. One whose entry
    // would run past the end is not followed.
    const std::uint32_t link = (entry[kRld] & 0xFFFF) / 4;
    if (link + kEntryWords <= kParamWords) {
      for (std::uint32_t i = 0; i < kEntryWords; ++i) entry[i] = param_[link + i];
    }
  }
  if (opt & kTcint) Complete(CompletionCode(opt), true);
}

std::uint32_t Edma::CompletionCode(std::uint32_t opt) const {
  // On a chip with the wider code, TCC 5 with TCCM 2 gives 0x25, channel 37.
  std::uint32_t code = (opt >> kTccShift) & 0xF;
  if (Wide()) code |= ((opt >> kTccmShift) & 3) << 4;
  return code;
}

void Edma::MoveElement(std::uint32_t opt, std::uint32_t src, std::uint32_t dst) {
  switch (ElementBytes(opt)) {
    case 4:
      bus_.Store32(dst, bus_.Load32(src));
      break;
    case 2:
      bus_.Store16(dst, bus_.Load16(src));
      break;
    default:
      bus_.Store8(dst, bus_.Load8(src));
      break;
  }
}

// Carries out what one synchronising event asks for, writes the new addresses and count back to
// `e`, and returns true when the transfer is finished. The element count must not be 0, which both
// callers check first: the decrement below would wrap.
bool Edma::Move(std::uint32_t* e) {
  const std::uint32_t opt = e[kOpt];
  const std::uint32_t bytes = ElementBytes(opt);
  const bool twoD = (opt & (kTwoDs | kTwoDd)) != 0, frameSync = (opt & kFs) != 0;
  Side src{e[kSrc], (opt >> kSumShift) & 3, (opt & kTwoDs) != 0, e[kSrc]};
  Side dst{e[kDst], (opt >> kDumShift) & 3, (opt & kTwoDd) != 0, e[kDst]};
  const auto elementIndex = static_cast<std::int16_t>(e[kIdx] & 0xFFFF);
  const auto frameIndex = static_cast<std::int16_t>(e[kIdx] >> 16);
  // The upper half counts the frames or arrays after the current one: 0x00020004 is three frames
  // of four elements.
  std::uint32_t elements = e[kCnt] & 0xFFFF, frames = e[kCnt] >> 16;
  const std::uint32_t reload = e[kRld] >> 16;
  bool last = false;
  auto frameEnd = [&] {
    src.FrameEnd(bytes, elementIndex, frameIndex);
    dst.FrameEnd(bytes, elementIndex, frameIndex);
  };
  if (!twoD && !frameSync) {
    // One element; at a frame's end the count reloads for the next.
    MoveElement(opt, src.address, dst.address);
    // Count 0x00010002 with reload 2 takes four events: two elements, the reload, and two more,
    // the fourth setting `last`.
    if (--elements == 0) {
      last = frames == 0;
      if (!last) {
        --frames;
        elements = reload;
        frameEnd();
      }
    } else {
      src.Element(bytes, elementIndex);
      dst.Element(bytes, elementIndex);
    }
  } else {
    // A frame or array, or (2-D, frame synchronised) all of them.
    const std::uint32_t runs = twoD && frameSync ? frames + 1 : 1;
    for (std::uint32_t r = 0; r < runs; ++r) {
      for (std::uint32_t k = 0; k < elements; ++k) {
        MoveElement(opt, src.address, dst.address);
        if (k + 1 < elements) {
          src.Element(bytes, elementIndex);
          dst.Element(bytes, elementIndex);
        }
      }
      frameEnd();
    }
    last = runs > 1 || frames == 0;
    if (!last) --frames;
  }
  e[kSrc] = src.address;
  e[kDst] = dst.address;
  // A count of 0 marks the entry as used up, so without a link Synchronise ignores further events.
  e[kCnt] = last ? 0 : (frames << 16 | elements);
  return last;
}

void Edma::Complete(std::uint32_t code, bool chain) {
  const std::uint64_t bit = std::uint64_t{1} << code & channelMask_;
  SetPending(bit);
  if (chain && (place_.chainable & ccer_ & bit) != 0) {
    // Only er_ is set, so Service runs the chained channel if EER enables it. Inside a running
    // Service the call below returns at once and the outer loop takes the channel.
    er_ |= bit;
    Service();
  }
}

void Edma::SetPending(std::uint64_t bits) {
  // The interrupt is an edge: with bits 0 and 1 enabled and bit 0 pending, another completion of 0
  // raises nothing, while one of 1 does.
  const std::uint64_t before = cipr_ & cier_;
  cipr_ |= bits;
  if ((cipr_ & cier_ & ~before) != 0) interrupts_.Raise(place_.event);
}

std::uint32_t Edma::Read(std::uint32_t address) const {
  if (address - place_.paramBase < c6000::kEdmaParamSize)
    return param_[(address - place_.paramBase) / 4];
  address &= ~3u;
  if (Wide() && address >= c6000::kEdmaEprh && address <= c6000::kEdmaEsrh)
    return ReadMask(address + kHighBelow, 32);
  if (place_.eventSelector) {
    if (address == c6000::kEdmaEsel0) return esel_[0];
    if (address == c6000::kEdmaEsel1) return esel_[1];
    if (address == c6000::kEdmaEsel3) return esel_[3];
  }
  if (address == c6000::kEdmaPqsr) return kQueuesEmpty;
  return ReadMask(address, 0);
}

std::uint32_t Edma::ReadMask(std::uint32_t address, int shift) const {
  switch (address) {
    case c6000::kEdmaEprl:
      return Wide() ? static_cast<std::uint32_t>(epr_ >> shift) : 0;
    case c6000::kEdmaCipr:
      return static_cast<std::uint32_t>(cipr_ >> shift);
    case c6000::kEdmaCier:
      return static_cast<std::uint32_t>(cier_ >> shift);
    case c6000::kEdmaCcer:
      return static_cast<std::uint32_t>(ccer_ >> shift);
    case c6000::kEdmaEr:
      return static_cast<std::uint32_t>(er_ >> shift);
    case c6000::kEdmaEer:
      return static_cast<std::uint32_t>(eer_ >> shift);
    default:
      return 0;
  }
}

void Edma::Write(std::uint32_t address, std::uint32_t word) {
  if (address - place_.paramBase < c6000::kEdmaParamSize) {
    param_[(address - place_.paramBase) / 4] = word;
    return;
  }
  address &= ~3u;
  if (Wide() && address >= c6000::kEdmaEprh && address <= c6000::kEdmaEsrh) {
    WriteMask(address + kHighBelow, word, 32);
  } else if (place_.eventSelector && address == c6000::kEdmaEsel0) {
    esel_[0] = word & 0x3F3F3F3F;
  } else if (place_.eventSelector && address == c6000::kEdmaEsel1) {
    esel_[1] = word & 0x3F3F3F3F;
  } else if (place_.eventSelector && address == c6000::kEdmaEsel3) {
    esel_[3] = word & 0x3F3F3F3F;
  } else {
    WriteMask(address, word, 0);
  }
}

void Edma::WriteMask(std::uint32_t address, std::uint32_t word, int shift) {
  // Limits the write to the channels this register reaches: 0xFFFF with 16 channels, and with a
  // shift of 32 the upper half, where word 0x5 means channels 32 and 34.
  const std::uint64_t half = channelMask_ & (std::uint64_t{0xFFFFFFFF} << shift);
  const std::uint64_t bits = (std::uint64_t{word} << shift) & half;
  auto replace = [&](std::uint64_t& mask) { mask = (mask & ~half) | bits; };
  switch (address) {
    case c6000::kEdmaEprl:
      if (Wide()) replace(epr_);  // kept for reading back; events are edges here
      break;
    case c6000::kEdmaCipr:
      cipr_ &= ~bits;  // a 1 clears
      break;
    case c6000::kEdmaCier: {
      const std::uint64_t before = cipr_ & cier_;
      replace(cier_);
      if ((cipr_ & cier_ & ~before) != 0) interrupts_.Raise(place_.event);
      break;
    }
    case c6000::kEdmaCcer:
      replace(ccer_);
      break;
    case c6000::kEdmaEer:
      replace(eer_);
      Service();  // events latched while disabled
      break;
    case c6000::kEdmaEcr:
      er_ &= ~bits;
      started_ &= ~bits;
      break;
    case c6000::kEdmaEsr:
      er_ |= bits;
      started_ |= bits;
      Service();
      break;
    default:
      break;
  }
}

void Edma::WriteQdma(std::uint32_t address, std::uint32_t word) {
  std::uint32_t offset = address - place_.qdmaBase;
  const bool submit = offset >= c6000::kQdmaStart;
  // The registers appear twice: writes from kQdmaStart on store the same five words and also start
  // the transfer.
  if (submit) offset -= c6000::kQdmaStart;
  if (offset / 4 >= 5) return;
  qdma_[offset / 4] = word;
  if (!submit || (qdma_[kCnt] & 0xFFFF) == 0) return;
  // The whole transfer at once, a frame after another, without linking
  // or reload; the registers keep their values.
  std::uint32_t entry[kEntryWords] = {qdma_[0] | kFs, qdma_[1], qdma_[2], qdma_[3], qdma_[4], 0};
  // kFs makes each pass take a whole frame and use up one from the count, or take all arrays at
  // once when 2-D, so the loop ends. It works on a copy, so one more write can submit the same
  // transfer again.
  while (!Move(entry)) {
  }
  if (qdma_[kOpt] & kTcint) Complete(CompletionCode(qdma_[kOpt]), false);
}

SimDevice Edma::Device() {
  SimDevice d;
  d.base = place_.paramBase;
  d.size = place_.registerEnd - place_.paramBase;
  d.self = this;
  d.read = [](void* self, std::uint32_t address, std::uint64_t, std::uint32_t* word) {
    *word = static_cast<Edma*>(self)->Read(address);
    return true;
  };
  d.write = [](void* self, std::uint32_t address, std::uint32_t word, std::uint64_t) {
    static_cast<Edma*>(self)->Write(address, word);
  };
  // Nothing changes by itself: only events and writes move it.
  d.stableRead = [](void*, std::uint32_t) { return true; };
  d.reset = [](void* self) { static_cast<Edma*>(self)->Reset(); };
  return d;
}

// Sets no reset handler, since Reset runs through Device(). Both devices keep a plain pointer to
// this Edma, which must outlive them.
SimDevice Edma::QdmaDevice() {
  SimDevice d;
  d.base = place_.qdmaBase;
  d.size = c6000::kQdmaSize;
  d.self = this;
  d.write = [](void* self, std::uint32_t address, std::uint32_t word, std::uint64_t) {
    static_cast<Edma*>(self)->WriteQdma(address, word);
  };
  d.stableRead = [](void*, std::uint32_t) { return true; };
  return d;
}

}  // namespace talvec::sim
