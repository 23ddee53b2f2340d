// The enhanced DMA controller of the C621x/C671x (16 channels) and of the
// C64x (64): each channel started by one chip event (through the event
// selector registers, or fixed: channel n answers event n), by the CPU
// (ESR) or by another channel's completion (chaining: channels 8-11, or
// any channel on the C64x), and the QDMA, a transfer submitted by one
// register write.  The C64x's channels 32-63 have their own half of each
// channel register (CIPRH, ERH, ...) below the other.
//
// A channel's transfer is its entry in the parameter RAM (OPT, SRC, CNT,
// DST, IDX, RLD).  Each event moves one element (1-D, element
// synchronised), one frame (1-D, frame synchronised), one array (2-D,
// element synchronised) or the whole block (2-D, frame synchronised), of
// 8-, 16- or 32-bit elements, each address fixed, counting up or down, or
// by the index field; the updated SRC, DST and CNT are written back into
// the entry, where programs read them.  When the last frame is done: TCINT
// sets the completion pending bit TCC (CIPR; on the C64x TCCM gives TCC
// two more bits), and EDMA_INT reaches the interrupt selector when an
// enabled (CIER) bit becomes pending; LINK reloads the entry from the one
// its LINK field names; a TCC whose channel may chain and has its CCER bit
// set starts that channel.  On the C64x, ATCINT does the same with ATCC
// after every event of the entry but its last.  Its priority queues and
// peripheral transfer bits (PRI, PDTS, PDTD) change no result here: a
// move takes no time and reaches the same memory.
//
// The controller is a bus master: its element moves are loads and stores
// of the chip's memory as the core makes them, so they reach the serial
// ports' data ports and make code they overwrite stale.  A move takes no
// time: a transfer is done when the event that started it has been raised.
// An event for a channel whose EER bit is 0 stays latched in ER until it is
// enabled or cleared.
#pragma once

#include <cstdint>

#include "sim/chip/chip_profile.h"
#include "sim/chip/dsp_memory.h"
#include "sim/chip/event_line.h"
#include "sim/chip/sim_device.h"
#include "src/board/c6000_registers.h"

namespace talvec::sim {

class Edma {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr std::uint32_t kParamWords = c6000::kEdmaParamSize / 4;
  // OPT fields.
  static constexpr std::uint32_t kFs = 1u << 0, kLink = 1u << 1, kTcint = 1u << 20,
                                 kTwoDd = 1u << 23, kTwoDs = 1u << 26;
  static constexpr int kTccShift = 16, kDumShift = 21, kSumShift = 24, kEsizeShift = 27;
  // OPT fields of the C64x only.
  static constexpr std::uint32_t kAtcint = 1u << 12;
  static constexpr int kAtccShift = 5, kTccmShift = 13;
  enum Update : std::uint32_t { kFixed = 0, kIncrement = 1, kDecrement = 2, kIndex = 3 };

  Edma(const EdmaPlace& place, DspMemory& bus, EventLine interrupts);
  Edma(const Edma&) = delete;
  Edma& operator=(const Edma&) = delete;

  // The parameter RAM and the channel registers; the QDMA registers.
  SimDevice Device();
  SimDevice QdmaDevice();
  // Chip events by their selector codes (TINT0 1, XEVT1 14, REVT1 15, ...).
  EventLine Input() {
    return {this, [](void* self, int code) { static_cast<Edma*>(self)->Event(code); }};
  }
  void Event(int code);
  // Registers as at a DSP reset (the parameter RAM keeps its words).
  void Reset();

  // What a register or parameter word reads; a write as the CPU makes it.
  std::uint32_t Read(std::uint32_t address) const;
  void Write(std::uint32_t address, std::uint32_t word);
  void WriteQdma(std::uint32_t address, std::uint32_t word);

 private:
  // The event code channel `c` answers to; -1 for the chaining channels.
  int EventOf(int channel) const;
  // More than 16 channels: 6-bit completion codes, ATCINT, registers of
  // channels 32-63.
  bool Wide() const { return place_.channels > 16; }
  std::uint32_t CompletionCode(std::uint32_t opt) const;
  // A channel register's word; `shift` 32 for the high half.
  std::uint32_t ReadMask(std::uint32_t address, int shift) const;
  void WriteMask(std::uint32_t address, std::uint32_t word, int shift);
  // Runs every latched, enabled (or CPU-started) channel until none is left.
  void Service();
  // One event's worth of channel `c`'s entry.
  void Synchronise(int channel);
  // Moves what one event of the entry moves and writes back its SRC, DST,
  // CNT; true when that was its last frame.
  bool Move(std::uint32_t* entry);
  void MoveElement(std::uint32_t opt, std::uint32_t src, std::uint32_t dst);
  // A completion with `code`: pending bit, chained channel (not for QDMA).
  void Complete(std::uint32_t code, bool chain);
  void SetPending(std::uint64_t bits);

  EdmaPlace place_;
  DspMemory& bus_;
  EventLine interrupts_;
  std::uint32_t param_[kParamWords] = {};
  std::uint32_t esel_[4] = {};
  std::uint64_t channelMask_;  // one bit per channel the chip has
  std::uint64_t er_ = 0, eer_ = 0, cipr_ = 0, cier_ = 0, ccer_ = 0, epr_ = 0;
  std::uint64_t started_ = 0;  // ER bits set through ESR: served whatever EER holds
  std::uint32_t qdma_[5] = {};
  bool serving_ = false;
};

}  // namespace talvec::sim
