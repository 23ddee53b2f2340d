#include "sim/board/dsp_chip.h"

namespace talvec::sim {

namespace {

EventLine InterruptsOf(C6000Core& core) {
  return {&core, [](void* target, int n) { static_cast<C6000Core*>(target)->RaiseInterrupt(n); }};
}

}  // namespace

DspChip::DspChip(DspMemory& memory, const ChipProfile& chip, const CpuProfile& cpu)
    : core(memory, cpu), selector(chip.selector, InterruptsOf(core)), profile_(chip) {
  // The timers first: at a cycle where several events fall, theirs are
  // carried out before those of the devices the board adds.
  for (std::size_t t = 0; t < chip.timerCount; ++t) {
    timers.push_back(std::make_unique<ChipTimer>(chip.timers[t], selectorInput()));
    core.AttachDevice(timers.back()->Device());
  }
  core.AttachDevice(selector.Device());
  if (chip.edma.channels > 0) {
    edma = std::make_unique<Edma>(chip.edma, memory, selector.Input());
    core.AttachDevice(edma->Device());
    core.AttachDevice(edma->QdmaDevice());
  }
}

}  // namespace talvec::sim
