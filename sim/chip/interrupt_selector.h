// The interrupt selector: which of the chip's events (TINT0 1, TINT1 2,
// XINT0 12, RINT0 13, XINT1 14, RINT1 15, ...) each CPU interrupt 4-15
// takes.  MUXL holds the five-bit fields of 4-9, MUXH those of 10-15, three
// in each half-word; EXTPOL (the external pins' polarity) is kept.  An
// event raised on its input sets, through the CPU's interrupt line, the
// flag of every interrupt mapped to it.
#pragma once

#include <cstdint>

#include "sim/chip/chip_profile.h"
#include "sim/chip/event_line.h"
#include "sim/chip/sim_device.h"

namespace talvec::sim {

class InterruptSelector {
 public:
  // `cpu` carries CPU interrupt numbers to the core.
  InterruptSelector(const SelectorPlace& place, EventLine cpu);
  InterruptSelector(const InterruptSelector&) = delete;
  InterruptSelector& operator=(const InterruptSelector&) = delete;

  // The line the chip's devices raise their events on.
  EventLine Input() {
    return {this,
            [](void* self, int event) { static_cast<InterruptSelector*>(self)->Raise(event); }};
  }
  void Raise(int event) const;
  // Its registers, as a device to put beside the core (reset with it).
  SimDevice Device();
  // The mapping at reset.
  void Reset();

 private:
  SelectorPlace place_;
  EventLine cpu_;
  std::uint32_t muxHigh_ = 0, muxLow_ = 0, extPolarity_ = 0;
};

}  // namespace talvec::sim
