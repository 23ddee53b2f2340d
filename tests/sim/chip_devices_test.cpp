// The chip's own devices, each on its own and as the chip profile places
// them beside the core: a timer's count and its events, the interrupt
// selector's mapping, a chip with another timer.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/board/dsp_chip.h"
#include "sim/chip/chip_timer.h"
#include "sim/chip/interrupt_selector.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

// What reaches the other end of an event line, with nothing else behind it.
struct Recorder {
  std::vector<int> events;
  EventLine Line() {
    return {this,
            [](void* self, int event) { static_cast<Recorder*>(self)->events.push_back(event); }};
  }
};

constexpr std::uint32_t kCtl = c6000::kTimerCtl, kPrd = c6000::kTimerPrd, kCnt = c6000::kTimerCnt;
constexpr std::uint32_t kGoAndRun = c6000::kTimerGo | c6000::kTimerHld;

TEST(ChipTimer, CountsAQuarterOfTheClockAndRaisesItsEventAtEachPeriodsEnd) {
  Recorder recorder;
  const TimerPlace place{c6000::kTimerBase[1], c6000::kEventTimer[1]};
  ChipTimer timer(place, recorder.Line());
  SimDevice d = timer.Device();
  ASSERT_EQ(d.nextEvent(d.self), UINT64_MAX);  // stopped at reset
  d.write(d.self, place.base + kPrd, 10, 100);
  d.write(d.self, place.base + kCtl, kGoAndRun, 100);  // the count starts at cycle 100
  std::uint32_t count = 0;
  ASSERT_TRUE(d.read(d.self, place.base + kCnt, 100 + 4 * 7 + 3, &count));
  EXPECT_EQ(count, 7u);
  EXPECT_FALSE(d.stableRead(d.self, place.base + kCnt));  // it counts
  EXPECT_TRUE(d.stableRead(d.self, place.base + kPrd));
  std::uint32_t ignored = 0;
  EXPECT_FALSE(d.read(d.self, place.base + kPrd, 120, &ignored));  // reads back as written
  // Ten ticks a period: events at 140, 180, ...; an early advance raises
  // nothing.
  EXPECT_EQ(d.nextEvent(d.self), 140u);
  d.advance(d.self, 139);
  EXPECT_TRUE(recorder.events.empty());
  for (std::uint64_t at : {140u, 180u, 220u}) {
    ASSERT_EQ(d.nextEvent(d.self), at);
    d.advance(d.self, at);
  }
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 2, 2}));
  // CNT written: the count goes on from there.
  d.write(d.self, place.base + kCnt, 8, 230);
  EXPECT_EQ(d.nextEvent(d.self), 230u + 4 * 2);
  d.reset(d.self);
  EXPECT_EQ(d.nextEvent(d.self), UINT64_MAX);
  ASSERT_TRUE(d.read(d.self, place.base + kCnt, 300, &count));
  EXPECT_EQ(count, 0u);
}

TEST(InterruptSelector, EachCpuInterruptTakesTheEventItsFieldSelects) {
  Recorder cpu;
  InterruptSelector selector(kC6713.selector, cpu.Line());
  SimDevice d = selector.Device();
  // INT4 (MUXL bits 0-4) and INT9 (MUXL bits 26-30) take event 12, INT15
  // (MUXH bits 26-30) takes 13; every other field 31, which nothing raises.
  const std::uint32_t muxLow = 0x1F << 5 | 0x1F << 10 | 0x1F << 16 | 0x1F << 21 | 12u | 12u << 26;
  const std::uint32_t muxHigh = 0x1F | 0x1F << 5 | 0x1F << 10 | 0x1F << 16 | 0x1F << 21 | 13u << 26;
  d.write(d.self, kC6713.selector.muxLow, muxLow, 0);
  d.write(d.self, kC6713.selector.muxHigh, muxHigh, 0);
  struct Case {
    int event;
    std::vector<int> interrupts;
  };
  const Case cases[] = {{12, {4, 9}}, {13, {15}}, {14, {}}, {1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    cpu.events.clear();
    selector.Raise(c.event);
    EXPECT_EQ(cpu.events, c.interrupts);
  }
  std::uint32_t word = 0;
  ASSERT_TRUE(d.read(d.self, kC6713.selector.muxHigh, 0, &word));
  EXPECT_EQ(word, muxHigh);
  // Reset brings the chip's own mapping back: event 4 is INT4's.
  d.reset(d.self);
  ASSERT_TRUE(d.read(d.self, kC6713.selector.muxLow, 0, &word));
  EXPECT_EQ(word, kC6713.selector.muxLowReset);
  cpu.events.clear();
  selector.Raise(4);
  EXPECT_EQ(cpu.events, (std::vector<int>{4}));
}

// A chip with a third timer (at the address and with the event a larger
// part has it): the board's chip builds as many as its profile names, and
// the third one's interrupt reaches the core.
TEST(DspChip, BuildsTheTimersItsProfileNames) {
  constexpr TimerPlace kThird{0x01AC0000, 19};
  constexpr std::uint32_t kVectors = 0x400, kInt = 14, kVector = kVectors + 32 * kInt;
  ChipProfile threeTimers = kC6713;
  threeTimers.timers[2] = kThird;
  threeTimers.timerCount = 3;
  for (const ChipProfile* profile : {&kC6713, static_cast<const ChipProfile*>(&threeTimers)}) {
    SCOPED_TRACE(profile->timerCount);
    DspMemory memory;
    DspChip chip(memory, *profile);
    EXPECT_EQ(chip.timers.size(), profile->timerCount);
    C6000Core& core = chip.core;
    memory.Write(0x00, BDisp(0));  // a loop waiting for the interrupt
    memory.Write(0x04, Nop(5));
    memory.Write(kVector, Mvk(A(5), 0x77));
    memory.Write(kVector + 4, kStop);
    core.Start();
    core.SetControl(kIstp, kVectors);
    core.SetControl(kIer, 1u << kInt | 2u);
    core.SetControl(kCsr, 1);
    // INT14 (MUXH bits 21-25) takes the third timer's event; 25 ticks.
    memory.Store32(kC6713.selector.muxHigh, kThird.event << 21);
    memory.Store32(kThird.base + kPrd, 25);
    memory.Store32(kThird.base + kCtl, kGoAndRun);
    const CoreState state = core.Run(1000);
    if (profile->timerCount == 3) {
      EXPECT_EQ(state, CoreState::UnknownInstruction);
      EXPECT_EQ(core.reg(0, 5), 0x77u);
      EXPECT_GE(core.cyclesRun(), 100u);
      EXPECT_LT(core.cyclesRun(), 100u + 10);
      // The core's reset resets the chip's devices: the timer stops, and
      // the selector's mapping is the chip's own again.
      core.Start();
      core.SetControl(kIstp, kVectors);
      core.SetControl(kIer, 1u << kInt | 2u);
      core.SetControl(kCsr, 1);
      EXPECT_EQ(core.Run(1000), CoreState::Running);
      EXPECT_EQ(memory.Load32(kC6713.selector.muxHigh), kC6713.selector.muxHighReset);
    } else {
      EXPECT_EQ(state, CoreState::Running);  // nothing there counts
      EXPECT_TRUE(core.idle());
    }
  }
}

}  // namespace
}  // namespace talvec::sim
