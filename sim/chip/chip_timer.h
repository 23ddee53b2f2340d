// A C6000 timer: CTL (GO restarts the count, HLD 0 holds it), PRD (the
// period) and CNT, counting at the chip's timer clock (a quarter of the CPU
// clock on the C6713) from 0 up to the period, where it raises its selector event (TINTn) and
// starts again. Only the count is modelled where it is read; the other registers read back as
// written.  The next period's end is the device's next event, so a core waiting for it skips there.
#pragma once

#include <cstdint>

#include "sim/chip/chip_profile.h"
#include "sim/chip/event_line.h"
#include "sim/chip/sim_device.h"

namespace talvec::sim {

class ChipTimer {
 public:
  // `events` carries the timer's event to the interrupt selector.
  ChipTimer(const TimerPlace& place, EventLine events) : place_(place), events_(events) {}
  ChipTimer(const ChipTimer&) = delete;
  ChipTimer& operator=(const ChipTimer&) = delete;

  // Its registers, as a device to put beside the core (reset with it).
  SimDevice Device();
  // Stopped, period 0, as at a DSP reset.
  void Reset();
  std::uint32_t Count(std::uint64_t cycle) const;
  bool counting() const { return running_ && prd_ != 0; }

 private:
  void Write(std::uint32_t offset, std::uint32_t word, std::uint64_t cycle);
  void Advance(std::uint64_t cycle);
  void Schedule(std::uint64_t cycle);
  std::uint64_t TickCycles() const { return place_.cyclesPerTick; }

  TimerPlace place_;
  EventLine events_;
  std::uint32_t ctl_ = 0, prd_ = 0;
  bool running_ = false;
  std::uint64_t start_ = 0;               // the cycle the count was last 0
  std::uint64_t nextEvent_ = UINT64_MAX;  // the end of the running period
};

}  // namespace talvec::sim
