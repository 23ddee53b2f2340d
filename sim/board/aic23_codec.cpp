#include "sim/board/aic23_codec.h"

namespace talvec::sim {

namespace {

constexpr int kPowerDown = 6, kSampleRate = 8, kActivation = 9;
constexpr std::uint16_t kPowerOff = 1u << 7;
// DSP cycles per 12 MHz clock: the DSP's clock in kHz over 12000.
constexpr std::uint64_t kCyclesDen = 12000;

// USB mode (12 MHz): clocks per sample of the DAC by SR (bits 5-2) and BOSR
// (bit 1); 0 where the combination is not in the codec's table.
constexpr std::uint32_t kUsbClocks[16][2] = {
    {250, 272},                                // 0000: 48 kHz, 44.1 kHz
    {1500, 1496},                              // 0001: ADC 48/44.1, DAC 8 / 8.021 kHz
    {250, 272},                                // 0010: ADC 8/8.021, DAC 48 / 44.1 kHz
    {1500, 1496},                              // 0011: 8 kHz, 8.021 kHz
    {0, 0},       {0, 0}, {375, 0},            // 0110: 32 kHz
    {125, 0},                                  // 0111: 96 kHz
    {0, 272},                                  // 1000: 44.1 kHz
    {0, 1496},                                 // 1001: ADC 44.1, DAC 8.021 kHz
    {0, 272},                                  // 1010: ADC 8.021, DAC 44.1 kHz
    {0, 1496},                                 // 1011: 8.021 kHz
    {0, 0},       {0, 0}, {0, 0},   {0, 136},  // 1111: 88.2 kHz
};
// Normal mode, 256 or 384 clocks a base-rate sample; the board's clock is
// 12 MHz all the same.
constexpr std::uint32_t kNormalClocks[16][2] = {
    {256, 384}, {1536, 2304}, {256, 384}, {1536, 2304}, {0, 0}, {0, 0}, {384, 576}, {128, 192},
    {256, 384}, {1536, 2304}, {256, 384}, {1536, 2304}, {0, 0}, {0, 0}, {0, 0},     {128, 192},
};

}  // namespace

std::uint32_t Aic23ClocksPerSample(std::uint16_t r) {
  const int sr = (r >> 2) & 15, bosr = (r >> 1) & 1;
  std::uint32_t clocks = (r & 1) ? kUsbClocks[sr][bosr] : kNormalClocks[sr][bosr];
  if (clocks == 0) clocks = (r & 1) ? kUsbClocks[0][bosr] : kNormalClocks[0][bosr];
  if (r & (1u << 6)) clocks *= 2;  // CLKIN: the codec runs from MCLK / 2
  return clocks;
}

void Aic23Codec::Reset() {
  for (int i = 0; i < kRegisters; ++i) regs_[i] = kDefaults[i];
  active_ = false;
  clocks_ = Aic23ClocksPerSample(regs_[kSampleRate]);
  frames_ = sinceAnchor_ = 0;
  next_ = UINT64_MAX;
}

std::uint32_t Aic23Codec::rate() const { return (12000000 + clocks_ / 2) / clocks_; }

void Aic23Codec::Control(std::uint32_t word, std::uint64_t cycle) {
  const int address = static_cast<int>((word >> 9) & 0x7F);
  const auto data = static_cast<std::uint16_t>(word & 0x1FF);
  if (address == kResetRegister) {
    Reset();
    return;
  }
  if (address >= kRegisters) return;
  regs_[address] = data;
  Clock(cycle);
}

// The frame clock runs while the interface is active and the device
// powered; a new rate takes effect from the write.
void Aic23Codec::Clock(std::uint64_t cycle) {
  const bool active = (regs_[kActivation] & 1) && !(regs_[kPowerDown] & kPowerOff);
  const std::uint32_t clocks = Aic23ClocksPerSample(regs_[kSampleRate]);
  if (active == active_ && clocks == clocks_) return;
  active_ = active;
  clocks_ = clocks;
  anchor_ = cycle;
  sinceAnchor_ = 0;
  next_ = active_ ? FrameCycle(1) : UINT64_MAX;
}

std::uint64_t Aic23Codec::FrameCycle(std::uint64_t k) const {
  return anchor_ + k * clocks_ * cpuKhz_ / kCyclesDen;
}

void Aic23Codec::FrameDone() {
  ++frames_;
  ++sinceAnchor_;
  next_ = FrameCycle(sinceAnchor_ + 1);
}

}  // namespace talvec::sim
