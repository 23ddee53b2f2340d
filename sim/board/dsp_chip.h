// The DSP chip as a board carries it: the CPU with the chip's own devices
// beside it, as the chip profile places them: the interrupt selector, whose
// output is the CPU's interrupt inputs, and the timers, whose events go to
// the selector.  Devices the board adds (the serial ports behind its codec)
// raise their events on selectorInput().
#pragma once

#include <memory>
#include <vector>

#include "sim/chip/chip_profile.h"
#include "sim/chip/chip_timer.h"
#include "sim/chip/dsp_memory.h"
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
  EventLine selectorInput() { return selector.Input(); }

  C6000Core core;
  InterruptSelector selector;
  std::vector<std::unique_ptr<ChipTimer>> timers;

 private:
  const ChipProfile& profile_;
};

}  // namespace talvec::sim
