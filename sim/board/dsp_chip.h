// The DSP chip as a board carries it: the CPU with the chip's own devices
// beside it, as the chip profile places them: the interrupt selector, whose
// output is the CPU's interrupt inputs, and the timers, whose events go to
// the selector, and the EDMA, which the chip's events start too.  Devices
// the board adds (the serial ports behind its codec) raise their events on
// selectorInput(), which reaches both.
#pragma once

#include <memory>
#include <vector>

#include "sim/chip/chip_profile.h"
#include "sim/chip/chip_timer.h"
#include "sim/chip/dsp_memory.h"
#include "sim/chip/edma.h"
#include "sim/chip/event_line.h"
#include "sim/chip/interrupt_selector.h"
#include "sim/core/c6000_core.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {

class DspChip {
 public:
  explicit DspChip(DspMemory& memory, const ChipProfile& chip = kC6713,
                   const CpuProfile& cpu = kC67xCpu);
  DspChip(const DspChip&) = delete;
  DspChip& operator=(const DspChip&) = delete;

  const ChipProfile& profile() const { return profile_; }
  EventLine selectorInput() {
    return {this, [](void* self, int event) { static_cast<DspChip*>(self)->Raise(event); }};
  }

  C6000Core core;
  InterruptSelector selector;
  std::vector<std::unique_ptr<ChipTimer>> timers;
  std::unique_ptr<Edma> edma;  // null on a chip without one

 private:
  // A chip event: the EDMA channels it starts first (a transfer due on it
  // is done when its interrupt is seen), then the selector.
  void Raise(int event) {
    if (edma) edma->Event(event);
    selector.Input().Raise(event);
  }

  const ChipProfile& profile_;
};

}  // namespace talvec::sim
