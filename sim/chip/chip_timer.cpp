/*
 * Derives a timer's count from the CPU cycle instead of stepping a counter. start_ is the cycle at
 * which the count was 0; a register write may move it, the period or the running state, and then
 * has Schedule work out the next period end. Advance, called at that cycle through the device,
 * raises the event and schedules the following one.
 */
#include "sim/chip/chip_timer.h"

namespace talvec::sim {

namespace {

using c6000::kTimerCnt;
using c6000::kTimerCtl;
using c6000::kTimerGo;
using c6000::kTimerPrd;
constexpr std::uint32_t kTimerRun = c6000::kTimerHld;  // 0 holds the count
constexpr std::uint32_t kRegisterBytes = kTimerCnt + 4;

}  // namespace

SimDevice ChipTimer::Device() {
  SimDevice device;
  device.base = place_.base;
  device.size = kRegisterBytes;
  device.self = this;
  device.read = [](void* self, std::uint32_t address, std::uint64_t cycle, std::uint32_t* word) {
    ChipTimer& timer = *static_cast<ChipTimer*>(self);
    if (address != timer.place_.base + kTimerCnt) return false;  // CTL, PRD: as written
    *word = timer.Count(cycle);
    return true;
  };
  device.write = [](void* self, std::uint32_t address, std::uint32_t word, std::uint64_t cycle) {
    ChipTimer& timer = *static_cast<ChipTimer*>(self);
    timer.Write(address - timer.place_.base, word, cycle);
  };
  device.nextEvent = [](void* self) { return static_cast<ChipTimer*>(self)->nextEvent_; };
  device.advance = [](void* self, std::uint64_t cycle) {
    static_cast<ChipTimer*>(self)->Advance(cycle);
  };
  // The count changes by itself while the timer counts.
  device.stableRead = [](void* self, std::uint32_t address) {
    const ChipTimer& timer = *static_cast<ChipTimer*>(self);
    return address != timer.place_.base + kTimerCnt || !timer.counting();
  };
  device.reset = [](void* self) { static_cast<ChipTimer*>(self)->Reset(); };
  return device;
}

void ChipTimer::Reset() {
  ctl_ = prd_ = 0;
  running_ = false;
  start_ = 0;
  nextEvent_ = UINT64_MAX;
}

std::uint32_t ChipTimer::Count(std::uint64_t cycle) const {
  if (!counting()) return 0;
  // With 4 cycles a tick and a period of 10, 50 cycles after start_ are 12 ticks and read as 2.
  return static_cast<std::uint32_t>(((cycle - start_) / TickCycles()) % prd_);
}

void ChipTimer::Write(std::uint32_t offset, std::uint32_t word, std::uint64_t cycle) {
  if (offset == kTimerCtl) {
    const bool wasRunning = running_;
    const std::uint32_t count = Count(cycle);
    ctl_ = word & ~kTimerGo;
    if ((word & kTimerGo) && (word & kTimerRun)) {
      running_ = true;  // GO: the count restarts from 0
      start_ = cycle;
    } else if (!(word & kTimerRun)) {
      running_ = false;
    } else if (!wasRunning) {
      running_ = true;
      start_ = cycle - count * TickCycles();
    }
  } else if (offset == kTimerPrd) {
    prd_ = word;
  } else if (offset == kTimerCnt) {
    // Puts the start back so that a counting timer reads the written value now, modulo the period.
    // A wrap below 0 does no harm, as the unsigned differences from start_ still come out right.
    start_ = cycle - std::uint64_t{word} * TickCycles();
  } else {
    return;
  }
  Schedule(cycle);
}

void ChipTimer::Advance(std::uint64_t cycle) {
  if (counting() && (cycle - start_) % (prd_ * TickCycles()) == 0) events_.Raise(place_.event);
  Schedule(cycle);
}

void ChipTimer::Schedule(std::uint64_t cycle) {
  nextEvent_ = UINT64_MAX;
  if (!counting()) return;
  const std::uint64_t period = prd_ * TickCycles();
  // The + 1 picks an end strictly after `cycle`: with start 100 and period 40, cycle 140 gives
  // 180, so the end just raised is not scheduled again.
  nextEvent_ = start_ + ((cycle - start_) / period + 1) * period;
}

}  // namespace talvec::sim
