// Peripherals attached to the core through SimDevice: their registers
// answer the program's loads and stores at the cycle they happen, their
// events are carried out on time, and they reach the CPU's interrupts
// through the interrupt selector.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/dsp_chip.h"
#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

// A status word whose bit 0 rises at `readyAt` (raising event 14 then) and
// a data word that records what the program writes.
struct ReadyDevice {
  static constexpr std::uint32_t kBase = 0x01B00000;  // clear of the chip's own devices
  EventLine events;                                   // to the interrupt selector
  std::uint64_t readyAt = 0;
  bool ready = false;
  std::uint64_t reads = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> writes;  // word, cycle

  SimDevice Device() {
    SimDevice d;
    d.base = kBase;
    d.size = 8;
    d.self = this;
    d.read = [](void* self, std::uint32_t address, std::uint64_t, std::uint32_t* word) {
      auto* me = static_cast<ReadyDevice*>(self);
      if (address != kBase) return false;
      ++me->reads;
      *word = me->ready ? 1 : 0;
      return true;
    };
    d.write = [](void* self, std::uint32_t address, std::uint32_t word, std::uint64_t cycle) {
      if (address == kBase + 4) static_cast<ReadyDevice*>(self)->writes.push_back({word, cycle});
    };
    d.nextEvent = [](void* self) {
      auto* me = static_cast<ReadyDevice*>(self);
      return me->ready ? UINT64_MAX : me->readyAt;
    };
    d.advance = [](void* self, std::uint64_t cycle) {
      auto* me = static_cast<ReadyDevice*>(self);
      if (!me->ready && cycle >= me->readyAt) {
        me->ready = true;
        me->events.Raise(14);
      }
    };
    d.stableRead = [](void*, std::uint32_t address) { return address == kBase; };
    return d;
  }
};

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    device.events = chip.selectorInput();
    core.AttachDevice(device.Device());
  }
  void Place(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
      memory.Write(address, word);
      address += 4;
    }
  }
  std::uint32_t R(int r) const { return core.reg(r / 16, r % 16); }
  // A3 = the device's base; at 0x20 a loop polls the status word until bit
  // 0 is set, then writes 0x5A to the data word and stops.
  void PlacePollingProgram() {
    Place(0,
          {Mvk(A(3), ReadyDevice::kBase), Mvkh(A(3), ReadyDevice::kBase), BDisp(0x20 / 4), Nop(5)});
    Place(0x20,
          {LdSt(6, A(0), A(3), 0, 0x1), Nop(4), L(0x7A, A(1), 1, A(0)), If(A(1), true) | BDisp(0),
           Nop(5), Mvk(A(4), 0x5A), Nop(1), LdSt(7, A(4), A(3), 1, 0x1)});
    Place(0x40, {Nop(1), kStop});
  }

  DspMemory memory;
  DspChip chip{memory};
  C6000Core& core = chip.core;
  ReadyDevice device;
};

TEST_F(DeviceTest, PollingLoopLeavesOnTheEventItWaitsFor) {
  device.readyAt = 5000000;
  PlacePollingProgram();
  core.Start();
  EXPECT_EQ(core.Run(10000000), CoreState::UnknownInstruction) << core.Describe();
  EXPECT_EQ(core.pc(), 0x44u);
  // The load that sees the bit issues within a round (12 cycles) of it.
  EXPECT_GT(core.cyclesRun(), device.readyAt);
  EXPECT_LT(core.cyclesRun(), device.readyAt + 40);
  ASSERT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(device.writes[0].first, 0x5Au);
  EXPECT_EQ(device.writes[0].second, core.cyclesRun() - 2);
  EXPECT_EQ(memory.Read(ReadyDevice::kBase + 4), 0x5Au) << "the host reads the word back";
}

// Polling idle turned off while the core waits in such a loop: the loop
// runs again at once, round by round, not only from the next event on.
TEST_F(DeviceTest, PollingIdleTurnedOffMidWaitRunsTheLoop) {
  device.readyAt = 5000000;
  PlacePollingProgram();
  core.Start();
  core.Run(1000000);
  ASSERT_TRUE(core.idle());
  const std::uint64_t before = core.instructionsRun();
  core.SetPollingIdle(false);
  EXPECT_FALSE(core.idle());
  core.Run(1000000);
  EXPECT_GT(core.instructionsRun() - before, 100000u) << "the loop stayed skipped";
  EXPECT_EQ(core.Run(4000000), CoreState::UnknownInstruction) << core.Describe();
  EXPECT_LT(core.cyclesRun(), device.readyAt + 40);
}

// The loop only reads a word that stays as it is until the device's event:
// the core is idle in it, the wait costs a few rounds of instructions, and
// it leaves the loop at the cycle it would have running every round.  A
// word that may change by itself keeps the loop running.
TEST(DevicePolling, LoopOnAStableWordIsIdleUntilTheEvent) {
  struct Result {
    std::uint64_t cycles, instructions, writtenAt, reads;
  };
  auto run = [](bool pollingIdle, bool stable) {
    DspMemory memory;
    DspChip chip(memory);
    C6000Core& core = chip.core;
    core.SetPollingIdle(pollingIdle);
    ReadyDevice device;
    device.events = chip.selectorInput();
    device.readyAt = 5000000;
    SimDevice d = device.Device();
    if (!stable) d.stableRead = nullptr;
    core.AttachDevice(d);
    const std::uint32_t program[] = {Mvk(A(3), ReadyDevice::kBase),
                                     Mvkh(A(3), ReadyDevice::kBase),
                                     BDisp(0x20 / 4),
                                     Nop(5),
                                     0,
                                     0,
                                     0,
                                     0,
                                     LdSt(6, A(0), A(3), 0, 0x1),
                                     Nop(4),
                                     L(0x7A, A(1), 1, A(0)),
                                     If(A(1), true) | BDisp(0),
                                     Nop(5),
                                     Mvk(A(4), 0x5A),
                                     Nop(1),
                                     LdSt(7, A(4), A(3), 1, 0x1),
                                     Nop(1),
                                     kStop};
    for (std::uint32_t i = 0; i < std::size(program); ++i) memory.Write(4 * i, program[i]);
    core.Start();
    // In slices, as a board's pacer runs it.
    for (int i = 0; i < 100 && core.state() == CoreState::Running; ++i) core.Run(100000);
    EXPECT_EQ(core.state(), CoreState::UnknownInstruction) << core.Describe();
    EXPECT_EQ(device.writes.size(), 1u);
    return Result{core.cyclesRun(), core.instructionsRun(),
                  device.writes.empty() ? 0 : device.writes[0].second, device.reads};
  };
  const Result busy = run(false, true);
  const Result idle = run(true, true);
  EXPECT_EQ(idle.cycles, busy.cycles);
  EXPECT_EQ(idle.writtenAt, busy.writtenAt);
  EXPECT_GT(busy.instructions, 2000000u);
  EXPECT_LT(idle.instructions, 2000u) << "the wait took host time";
  EXPECT_LT(idle.reads, 200u);

  const Result changing = run(true, false);
  EXPECT_EQ(changing.cycles, busy.cycles);
  EXPECT_EQ(changing.instructions, busy.instructions);
}

// The same wait as compilers emit it: the status word read in a function
// that the loop calls (a branch there, one back through B3, one to the
// loop's top: three landings a round).  Plain, the wait is idle until the
// event, and so is one that stores the same word every round (with long
// rounds: the memory journals it); a round that counts changes something
// and keeps running.
// Every way, the loop is left at the cycle it is left running every round.
TEST(DevicePolling, PollThroughACallIsIdleUntilTheEvent) {
  struct Result {
    std::uint64_t cycles, instructions, writtenAt;
    std::uint32_t a5;
  };
  auto run = [](std::uint32_t inFunction, bool pollingIdle, bool longRounds, bool blocks) {
    DspMemory memory;
    DspChip chip(memory);
    C6000Core& core = chip.core;
    core.SetPollingIdle(pollingIdle);
    core.SetLongPollingRounds(longRounds);
    core.SetBlocks(blocks);
    ReadyDevice device;
    device.events = chip.selectorInput();
    device.readyAt = 5000000;
    core.AttachDevice(device.Device());
    auto place = [&memory](std::uint32_t address, std::initializer_list<std::uint32_t> words) {
      for (std::uint32_t word : words) memory.Write(std::exchange(address, address + 4), word);
    };
    place(0x00, {Mvk(A(3), ReadyDevice::kBase), Mvkh(A(3), ReadyDevice::kBase), Mvk(A(6), 0x2000),
                 BDisp(0x20 / 4), Nop(5)});
    // The loop: call the function at 0x100 with the return address 0x40.
    place(0x20, {Mvk(B(3), 0x40), BDisp((0x100 - 0x20) / 4), Nop(5)});
    place(0x40, {L(0x7A, A(1), 1, A(0)), If(A(1), true) | BDisp((0x20 - 0x40) / 4), Nop(5),
                 Mvk(A(4), 0x5A), Nop(1), LdSt(7, A(4), A(3), 1, 0x1), Nop(1), kStop});
    // The function: load the status, return.
    place(0x100, {LdSt(6, A(0), A(3), 0, 0x1), inFunction, S(0x0D, B(0), 0, B(3)), Nop(5)});
    core.Start();
    for (int i = 0; i < 100 && core.state() == CoreState::Running; ++i) core.Run(100003);
    EXPECT_EQ(core.state(), CoreState::UnknownInstruction) << core.Describe();
    EXPECT_EQ(device.writes.size(), 1u);
    return Result{core.cyclesRun(), core.instructionsRun(),
                  device.writes.empty() ? 0 : device.writes[0].second, core.reg(0, 5)};
  };
  const struct {
    const char* what;
    std::uint32_t inFunction;
    bool waits;
  } cases[] = {
      {"plain", Nop(1), true},
      {"stores the same word", LdSt(7, A(5), A(6), 0, 0x1), true},
      {"counts its rounds", L(0x02, A(5), 1, A(5)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result busy = run(c.inFunction, false, false, false);
    EXPECT_GT(busy.instructions, 1000000u);
    for (const bool blocks : {false, true}) {
      for (const bool longRounds : {false, true}) {
        SCOPED_TRACE(std::string(blocks ? "blocks" : "packets") +
                     (longRounds ? ", long rounds" : ""));
        const Result r = run(c.inFunction, true, longRounds, blocks);
        EXPECT_EQ(r.cycles, busy.cycles);
        EXPECT_EQ(r.writtenAt, busy.writtenAt);
        EXPECT_EQ(r.a5, busy.a5);
        if (longRounds && c.waits) {
          EXPECT_LT(r.instructions, 2000u) << "the wait took host time";
        } else {
          EXPECT_EQ(r.instructions, busy.instructions);
        }
      }
    }
  }
}

// A loop waiting on a word of memory is idle until the host writes; one
// that passes the breakpoint (the console's label) serves the host every
// round and so never waits.
TEST(DevicePolling, HostWriteWakesALoopPollingMemory) {
  for (const bool breakpoint : {false, true}) {
    SCOPED_TRACE(breakpoint ? "through the breakpoint" : "plain");
    DspMemory memory;
    C6000Core core(memory);
    int hits = 0;
    if (breakpoint) core.SetBreakpoint(0x20, [&hits] { ++hits; });
    const std::uint32_t program[] = {Mvk(A(3), 0x1000),
                                     BDisp(0x20 / 4),
                                     Nop(5),
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     LdSt(6, A(1), A(3), 0, 0x1),
                                     Nop(4),
                                     If(A(1), true) | BDisp(0),
                                     Nop(5),
                                     kStop};
    for (std::uint32_t i = 0; i < std::size(program); ++i) memory.Write(4 * i, program[i]);
    core.Start();
    EXPECT_EQ(core.Run(1100000), CoreState::Running);
    EXPECT_EQ(core.idle(), !breakpoint);
    if (breakpoint) {
      EXPECT_EQ(hits, 100000);  // a round is 11 cycles
    } else {
      EXPECT_LT(core.instructionsRun(), 1000u);
    }
    memory.Write(0x1000, 1);
    EXPECT_EQ(core.Run(1000), CoreState::UnknownInstruction) << core.Describe();
    EXPECT_EQ(core.pc(), 0x30u);
  }
}

}  // namespace
}  // namespace talvec::sim
