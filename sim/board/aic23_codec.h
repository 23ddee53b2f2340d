// The board's stereo audio codec behind the two serial ports.
//
// Control: 16-bit words from McBSP0, the register address in bits 15-9 and
// the data in bits 8-0.  Registers 0-9 (line input volumes, headphone
// volumes, analog and digital paths, power down, interface format, sample
// rate, interface activation) start at their power-on values; a write to
// register 15 resets them all.
//
// Audio: while the digital interface is active (register 9 bit 0) and the
// device is powered (register 6 bit 7 clear), the codec, master of the
// board's audio clocks, frames McBSP1 once per sample period: one 32-bit
// word each way, the left channel in the upper half.  The sample period is
// taken from the sample-rate register against the board's 12 MHz clock
// (USB mode: 250 or 272 clocks a sample at the base rates, ...), counted in
// DSP cycles at the board's DSP clock (225 MHz unless told); the frames
// keep exact time (a 48 kHz period is 4687.5 cycles at 225 MHz).
#pragma once

#include <cstdint>

namespace talvec::sim {

class Aic23Codec {
 public:
  static constexpr int kRegisters = 10;
  static constexpr int kResetRegister = 15;
  static constexpr std::uint16_t kDefaults[kRegisters] = {0x097, 0x097, 0x0F9, 0x0F9, 0x01A,
                                                          0x004, 0x007, 0x001, 0x020, 0x000};

  Aic23Codec() { Reset(); }

  // Power-on values, interface inactive.
  void Reset();
  // The DSP clock the frames are counted in, in Hz (a whole number of kHz);
  // the board sets it before the codec starts.
  void SetCpuClock(std::uint64_t hz) { cpuKhz_ = hz / 1000; }
  // A control word from McBSP0, at `cycle`.
  void Control(std::uint32_t word, std::uint64_t cycle);

  std::uint16_t reg(int n) const { return regs_[n]; }
  bool active() const { return active_; }
  // The converters' rate, in Hz rounded, and in 12 MHz clocks per sample.
  std::uint32_t rate() const;
  std::uint32_t clocksPerSample() const { return clocks_; }

  // The cycle of the next frame (UINT64_MAX while inactive) and the
  // frames since the interface became active.
  std::uint64_t nextFrame() const { return next_; }
  std::uint64_t framesDone() const { return frames_; }
  // Counts the frame at nextFrame() and schedules the one after it.
  void FrameDone();

 private:
  void Clock(std::uint64_t cycle);
  std::uint64_t FrameCycle(std::uint64_t k) const;

  std::uint16_t regs_[kRegisters] = {};
  bool active_ = false;
  std::uint32_t clocks_ = 250;
  std::uint64_t anchor_ = 0;       // cycle the frame clock last (re)started
  std::uint64_t sinceAnchor_ = 0;  // frames since then
  std::uint64_t frames_ = 0;
  std::uint64_t next_ = UINT64_MAX;
  std::uint64_t cpuKhz_ = 225000;
};

// 12 MHz clocks per sample the sample-rate register (register 8) gives, for
// the digital-to-analog side (the one the board's programs time by).
std::uint32_t Aic23ClocksPerSample(std::uint16_t sampleRateRegister);

}  // namespace talvec::sim
