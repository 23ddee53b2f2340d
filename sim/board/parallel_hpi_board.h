// The board side of the parallel HPI link (board variants 0 and 1): the
// small link interface on the board's parallel-port side and, behind it, the
// DSP's Host Port Interface (HPIC, HPIA, HPID) over the simulated DSP memory.
//
// What the board answers to:
//  - Initialisation packets.  The preamble 0xAA 0x55 0x00 0xFF 0x87 0x78
//    written in a row to the data lines (status reads in between are fine,
//    any control write breaks it), then the command byte.  While the
//    command byte is on the lines the board shows its answer on status bit 7
//    (1 = taken); a strobe pulse (control 0x05 then 0x04) takes it.  The
//    packets 0x30, 0x00, then 0x20 (EPP style) or 0xE0 (SPP style) in that
//    order bring the interface up; 0x30 always starts the sequence afresh
//    and takes the interface down; any other command breaks the sequence.
//  - Ready: status bit 7.  Not driven (0) until the interface is up, except
//    for the packet answer above.  While ready is low the board takes no
//    address or data cycle of any style.
//  - SPP style: address bytes by a pulse on nSelectIn (the byte on the data
//    lines, control 0x04, 0x0C, 0x04), data writes by a pulse on nStrobe
//    (0x04, 0x05, 0x04), data reads started by nInit low (0xA0) and
//    acknowledged with nStrobe (0xA1).  Link register 0x0F bit 0 picks the
//    read width: 0 = two nibbles on status bits 3-6 (low nibble, then after
//    0xA1/0xA0 the high nibble), 1 = the whole byte on the data lines (the
//    host's port must be in PS/2 byte mode with the lines turned to input).
//    Only the four control lines that reach the cable (bits 0-3) count.
//  - EPP style: EPP address cycles, EPP data cycles of 8 bits, and 16-bit
//    cycles which the board takes as two byte cycles, low byte first.
//    Cycles of the style that is not chosen are ignored.
//  - Address bytes: 0x70+n write link register n, 0x30+n read link register
//    n, 0x60 HPI data window write, 0x20 HPI data window read.  Anything
//    else (bit 7 set included) selects nothing: the data cycles that follow
//    are ignored and read 0xFF.
//  - Link register 0x00 is the HPI access select (bit 0 read, bit 1 second
//    half-word, bits 3-2 HCNTL: 00 HPIC, 01 HPIA, 10 HPID with
//    auto-increment, 11 HPID without).  A window access whose direction
//    differs from bit 0 is ignored.  Link register 0x02 is board control;
//    bit 3 holds the DSP in reset (the HPI registers are cleared and the DSP
//    reset callback runs on every write with bit 3 set).  Each window
//    half-word is sent low byte first; an address byte restarts the pairing.
//  - The HPI: HPIC bit 0 HWOB (1: the first half-word is the low 16 bits),
//    bit 1 DSPINT.  HPIC holds one 16-bit value, the same in both halves.
//    The second half-word of an HPIC write with DSPINT set interrupts the
//    DSP (the onDspInt callback), once per 32-bit write.  HPID writes store
//    the word when the second half-word arrives; HPID reads fetch the word
//    at the first half-word; auto-increment adds 4 to HPIA after the second.
//
// Any access sequence is safe: what the board does not recognise it ignores.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/board/lpt_port.h"
#include "sim/chip/dsp_memory.h"
#include "src/board/board_map.h"

namespace talvec::sim {

// Faults and settings of a simulated parallel-link board.
struct HpiLinkKnobs {
  // The ready line is never raised (initialisation packets are still
  // answered, so the host gets as far as its first transfer).
  bool readyNever = false;
  // The ready line drops for good once the board has seen this many port
  // accesses (every access that reaches the cable: data, status, control
  // and EPP registers; the ECR does not reach the board).
  std::optional<std::uint64_t> readyStopsAfter;
  // 1, 2 or 3: that initialisation packet of the sequence is never
  // answered (nor taken).  0: all are answered.
  int noAnswerPacket = 0;
  // Link register 0x0C reads back the complement of what was written.
  bool badLinkRegReadback = false;
  // The SPP-style interface does not come up (packets are answered, ready
  // stays low) until the interface has once been brought up in EPP style and
  // link register 0x02 written over it; after that SPP style works.
  bool eppRetryOnly = false;
  // Board revision 0-7: presets the words at 0x9007FFFC and 0x90080000 (the
  // latter with the revision in its top three bits).  Unset: no preset.
  std::optional<int> revision;
};

class ParallelHpiBoard : public LptCable {
 public:
  enum class Style { None, Spp, Epp };

  // The revision word (the CPLD's user register) and the word before it.
  static constexpr std::uint32_t kRevisionAddress = kCpldUserRegister;
  static constexpr std::uint32_t kRevisionLowAddress = kRevisionPairAddress;
  // The bits of the revision word below the revision, and the word before
  // it: fixed patterns, so a host that does not shift or mask shows up.
  static constexpr std::uint32_t kRevisionWordLowBits = 0x0A5A5A5A;
  static constexpr std::uint32_t kRevisionLowWord = 0x5A5A5A5A;

  explicit ParallelHpiBoard(DspMemory& memory, const HpiLinkKnobs& knobs = {});

  // Called when the host sets DSPINT (the bundle starts the core here).
  std::function<void()> onDspInt;
  // Called on every write of link register 0x02 with the reset bit set.
  std::function<void()> onDspReset;

  // LptCable.
  void HostData(std::uint8_t value) override;
  void HostControl(std::uint8_t value) override;
  std::uint8_t Status() override;
  std::uint8_t BoardData() override;
  void EppAddressWrite(std::uint8_t value) override;
  void EppDataWrite8(std::uint8_t value) override;
  void EppDataWrite16(std::uint16_t value) override;
  std::uint8_t EppDataRead8() override;
  std::uint16_t EppDataRead16() override;

  // What a test or the command-line tool may look at.
  const HpiLinkKnobs& knobs() const { return knobs_; }
  bool linkUp() const { return style_ != Style::None; }
  Style style() const { return style_; }
  bool ready() const;
  std::uint8_t linkReg(int n) const { return regs_[n & 0x0F]; }
  // Every value written to link register 0x02, oldest first.
  const std::vector<std::uint8_t>& boardControlLog() const { return boardControl_; }
  // Every initialisation packet the board took (answered and strobed).
  const std::vector<std::uint8_t>& initPackets() const { return initPackets_; }
  std::uint32_t hpia() const { return hpia_; }
  bool hwob() const { return hpic_ & 1; }
  int dspIntCount() const { return dspInts_; }
  std::uint64_t accessCount() const { return accesses_; }

 private:
  enum class Cycle : std::uint8_t {
    Idle,
    Strobe,       // nStrobe asserted: a data byte (or an init command)
    Select,       // nSelectIn asserted: an address byte
    ReadLow,      // nibble read, low nibble shown
    ReadLowAck,   //   acknowledged
    ReadHigh,     // high nibble shown
    ReadHighAck,  //   acknowledged
    ReadByte,     // byte read, the byte on the data lines
    ReadByteAck,  //   acknowledged
    Ignored,      // a cycle the board did not take; waits for idle
  };

  void Touch() { ++accesses_; }
  bool Answers(std::uint8_t cmd) const;
  void TakeInitPacket(std::uint8_t cmd);
  void TakeAddress(std::uint8_t address);
  void TakeDataByte(std::uint8_t value);
  std::uint8_t NextReadByte();
  void WriteLinkReg(int n, std::uint8_t value);
  void HpiWriteHalf(std::uint16_t half);
  std::uint16_t HpiReadHalf();
  void ResetHpi();

  DspMemory& memory_;
  HpiLinkKnobs knobs_;
  std::uint64_t accesses_ = 0;

  // Initialisation packets.
  int preamble_ = 0;  // preamble bytes seen in a row (6 = complete)
  bool commandOnLines_ = false;
  std::uint8_t command_ = 0;
  bool commandStrobed_ = false;
  int nextPacket_ = 0;  // 0: expects 0x30, 1: 0x00, 2: the style packet
  bool eppUnlocked_ = false;
  std::vector<std::uint8_t> initPackets_;

  // The interface.
  Style style_ = Style::None;
  std::uint8_t lines_ = 0;    // the data lines as the host drives them
  std::uint8_t control_ = 0;  // the four control lines (bits 0-3)
  Cycle cycle_ = Cycle::Idle;
  std::uint8_t latched_ = 0;  // the byte latched at the start of a cycle
  std::uint8_t readByte_ = 0xFF;
  std::uint8_t address_ = 0xFF;  // the last address byte; 0xFF selects nothing
  bool windowHigh_ = false;      // the next window byte is the high byte
  std::uint8_t windowLow_ = 0;
  std::uint16_t windowRead_ = 0;
  std::array<std::uint8_t, 16> regs_{};
  std::vector<std::uint8_t> boardControl_;

  // The HPI.
  std::uint16_t hpic_ = 0;
  std::uint32_t hpia_ = 0;
  std::uint16_t hpidFirst_ = 0;
  std::uint32_t hpidRead_ = 0;
  bool hpidReadValid_ = false;
  int dspInts_ = 0;
};

}  // namespace talvec::sim
