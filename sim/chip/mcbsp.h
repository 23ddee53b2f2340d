// A multichannel buffered serial port of the C6713 or C6416, where the
// chip profile places it, as the board's codec uses them: one port sends
// the codec's 16-bit control words, another carries one 32-bit audio frame
// each way per sample period (McBSP0 and 1 on the C6713 board, McBSP1 and 2
// on the C6416 one).
//
// The registers: DRR (receive data), DXR (transmit data), SPCR (serial port
// control: RRST, RRDY, RFULL, RINTM, XRST, XRDY, XEMPTY, XINTM, GRST, FRST),
// RCR, XCR (receive and transmit word lengths, words per frame), SRGR
// (sample-rate generator: CLKGDV), MCR, RCER, XCER, PCR (FSXM, CLKXM and the
// rest); the last seven read back as written; all read 0 after a reset.
// DRR and DXR also answer at the port's data-port address, where the chip
// support library reaches them.
//
// Both sides are double buffered.  A write to DXR takes XRDY down; two bit
// clocks later the transmitter copies DXR into its shift register, if that
// is empty, and XRDY rises again (the board's codec driver waits for both
// edges); a word in the shift register goes out at the next frame: a frame
// from the port's partner when the frame sync is external (PCR FSXM 0,
// the data port behind the codec), or at once when the port makes its own frame
// sync (FSXM 1, with the sample-rate generator out of reset), taking its
// bits at the generator's clock (CPU clock / divider / (CLKGDV + 1)).  The
// receiver puts each frame's word into DRR and raises RRDY; a read of DRR takes it down; a
// frame that finds RRDY still up is lost and sets RFULL.
//
// XINT and RINT follow XINTM/RINTM: 0 on each rise of XRDY/RRDY, 2 on each
// frame; they reach the CPU through the interrupt selector at the events
// the chip profile gives the port.  Reset (RRST/XRST 0) takes the ready bits
// down and empties the buffers.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip/chip_profile.h"
#include "sim/chip/event_line.h"
#include "sim/chip/sim_device.h"
#include "src/board/c6000_registers.h"

namespace talvec::sim {

class McBsp {
 public:
  static constexpr const std::uint32_t (&kBase)[2] = c6000::kMcbspBase;
  // The data port: DRR on a read, DXR on a write.  The hardware repeats it
  // over 64 MiB; its first 64 KiB page is modelled.
  static constexpr const std::uint32_t (&kDataPort)[2] = c6000::kMcbspDataPort;
  static constexpr std::uint32_t kDataPortSize = c6000::kMcbspDataPortSize;
  static constexpr std::uint32_t kDrr = c6000::kMcbspDrr, kDxr = c6000::kMcbspDxr,
                                 kSpcr = c6000::kMcbspSpcr, kRcr = c6000::kMcbspRcr,
                                 kXcr = c6000::kMcbspXcr, kSrgr = c6000::kMcbspSrgr,
                                 kMcr = c6000::kMcbspMcr, kRcer = c6000::kMcbspRcer,
                                 kXcer = c6000::kMcbspXcer, kPcr = c6000::kMcbspPcr;
  static constexpr std::uint32_t kSize = c6000::kMcbspSize;
  // SPCR bits.
  static constexpr std::uint32_t kRrst = 1u << 0, kRrdy = 1u << 1, kRfull = 1u << 2;
  static constexpr std::uint32_t kXrst = 1u << 16, kXrdy = 1u << 17, kXempty = 1u << 18;
  static constexpr std::uint32_t kGrst = 1u << 22, kFrst = 1u << 23;
  // PCR: the port makes its own transmit frame sync.
  static constexpr std::uint32_t kFsxm = 1u << 11;

  // The port the chip profile places (its addresses and its events);
  // `events` carries XINT and RINT to the interrupt selector.
  McBsp(const McBspPlace& place, EventLine events);
  McBsp(const McBsp&) = delete;
  McBsp& operator=(const McBsp&) = delete;

  // The port's registers and its data port, as devices to put beside the
  // core.
  std::array<SimDevice, 2> Devices();
  // As after a DSP reset: every register 0, nothing in the buffers.
  void Reset();
  // The CPU clock the port's cycles count (225 MHz unless told): a bit of
  // the codec's 12 MHz clock takes that many cycles, rounded up.
  void SetCpuClock(std::uint64_t hz);

  // Where each word the transmitter shifts out goes (the codec).
  void (*onSent)(void* owner, std::uint32_t word) = nullptr;
  void* owner = nullptr;

  // A frame from the partner (external frame sync): `received` arrives in
  // the receiver, the word in the transmit shift register leaves.
  void ExternalFrame(std::uint32_t received, std::uint64_t cycle);

  // The registers as the core sees them (offset from the port's base).
  std::uint32_t Read(std::uint32_t offset);
  void Write(std::uint32_t offset, std::uint32_t word, std::uint64_t cycle);
  std::uint32_t spcr() const;
  std::uint64_t nextEvent() const { return shiftDone_ < copyAt_ ? shiftDone_ : copyAt_; }
  void Advance(std::uint64_t cycle);
  bool StableRead(std::uint32_t offset) const { return offset != kDrr || !rrdy_; }

 private:
  bool xrdy() const { return (spcr_ & kXrst) != 0 && !dxrFull_; }
  int intMode(int shift) const { return static_cast<int>((spcr_ >> shift) & 3); }
  // A word the port frames itself goes out as soon as it is in the shift
  // register, when the sample-rate generator runs.
  bool SelfFramed() const { return (pcr_ & kFsxm) != 0 && (spcr_ & kGrst) != 0; }
  std::uint64_t WordCycles() const;
  // Cycles of one bit on the transmitter's clock: the sample-rate
  // generator's (PCR CLKXM 1), else the codec's 12 MHz bit clock.
  std::uint64_t BitCycles() const;
  void ScheduleCopy(std::uint64_t cycle);
  void WriteSpcr(std::uint32_t word, std::uint64_t cycle);
  void WriteDxr(std::uint32_t word, std::uint64_t cycle);
  // Moves DXR into the empty shift register; starts its shifting when the
  // port frames it.
  void LoadShiftRegister(std::uint64_t cycle);
  void SendShiftRegister();
  void Transmitted(bool wasReady);

  EventLine events_;
  std::uint32_t base_, dataPort_;
  int xintEvent_, rintEvent_;
  std::uint64_t generatorDivider_;
  std::uint64_t externalBitCycles_ = 19;  // 225 MHz / 12 MHz, rounded up
  std::uint32_t spcr_ = 0;                // control bits; the status bits are kept apart
  // RCR, XCR, SRGR, MCR, RCER, XCER, PCR as written, by offset / 4 - 3.
  std::uint32_t kept_[7] = {};
  std::uint32_t& pcr_ = kept_[kPcr / 4 - 3];
  std::uint32_t& xcr_ = kept_[kXcr / 4 - 3];
  std::uint32_t& srgr_ = kept_[kSrgr / 4 - 3];
  std::uint32_t drr_ = 0, dxr_ = 0, xsr_ = 0;
  bool rrdy_ = false, rfull_ = false, dxrFull_ = false, xsrFull_ = false;
  std::uint64_t shiftDone_ = UINT64_MAX;  // self-framed word's last bit
  std::uint64_t copyAt_ = UINT64_MAX;     // DXR to the shift register
};

}  // namespace talvec::sim
