/*
 * Turns a chip event into CPU interrupts by looking its number up in the two mux words, and gives
 * the core a device through which programs read and rewrite those words. The lookup is made afresh
 * for each event, so a register write counts from the next event on. Nothing is latched here: an
 * event that no field names is dropped.
 */
#include "sim/chip/interrupt_selector.h"

#include <algorithm>

namespace talvec::sim {

InterruptSelector::InterruptSelector(const SelectorPlace& place, EventLine cpu)
    : place_(place), cpu_(cpu) {
  Reset();
}

void InterruptSelector::Reset() {
  muxHigh_ = place_.muxHighReset;
  muxLow_ = place_.muxLowReset;
  extPolarity_ = 0;
}

void InterruptSelector::Raise(int event) const {
  for (int n = 4; n < 16; ++n) {
    // Fields start at bits 0, 5 and 10, then 16, 21 and 26. Interrupt 8 has k = 4, so bit 21 of
    // MUXL; interrupt 10 starts again at bit 0 of MUXH.
    const int k = (n - 4) % 6;
    const std::uint32_t word = n < 10 ? muxLow_ : muxHigh_;
    const int shift = k < 3 ? 5 * k : 16 + 5 * (k - 3);
    if (static_cast<int>((word >> shift) & 31) == event) cpu_.Raise(n);
  }
}

SimDevice InterruptSelector::Device() {
  SimDevice device;
  device.base = std::min({place_.muxHigh, place_.muxLow, place_.extPolarity});
  device.size = std::max({place_.muxHigh, place_.muxLow, place_.extPolarity}) + 4 - device.base;
  device.self = this;
  device.read = [](void* self, std::uint32_t address, std::uint64_t, std::uint32_t* word) {
    const InterruptSelector& s = *static_cast<InterruptSelector*>(self);
    if (address == s.place_.muxHigh)
      *word = s.muxHigh_;
    else if (address == s.place_.muxLow)
      *word = s.muxLow_;
    else if (address == s.place_.extPolarity)
      *word = s.extPolarity_;
    else
      return false;
    return true;
  };
  device.write = [](void* self, std::uint32_t address, std::uint32_t word, std::uint64_t) {
    InterruptSelector& s = *static_cast<InterruptSelector*>(self);
    if (address == s.place_.muxHigh) s.muxHigh_ = word;
    if (address == s.place_.muxLow) s.muxLow_ = word;
    if (address == s.place_.extPolarity) s.extPolarity_ = word;
  };
  device.stableRead = [](void*, std::uint32_t) { return true; };
  device.reset = [](void* self) { static_cast<InterruptSelector*>(self)->Reset(); };
  return device;
}

}  // namespace talvec::sim
