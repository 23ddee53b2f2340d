// The core's debug surface: breakpoints (any number, stopping or calling),
// pc, the control registers, one execute packet at a time, a run to a
// cycle, an interrupt raised from outside.  Each is checked against the
// same program run plainly, with the blocks on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

// A1 counts three rounds down, A2 counts them up:
//   0x00  MVK 3, A1 || MVK 0, A2
//   0x08  NOP 3
//   0x0C  ADD 1, A2, A2          (the loop)
//   0x10  SUB A1, 1, A1
//   0x14  [A1] B 0x0C
//   0x18  NOP 5
//   0x1C  a word the core does not know: the end
constexpr std::uint32_t kLoop = 0x0C, kEnd = 0x1C;
constexpr int kRounds = 3;

void PlaceLoop(DspMemory& memory) {
  const std::uint32_t words[] = {Mvk(A(1), kRounds) | kP,
                                 Mvk(A(2), 0),
                                 Nop(3),
                                 L(0x02, A(2), 1, A(2)),
                                 D(0x13, A(1), 1, A(1)),
                                 If(A(1)) | BDisp(kLoop / 4),
                                 Nop(5),
                                 kStop};
  std::uint32_t address = 0;
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

struct Outcome {
  std::uint64_t cycles, instructions;
  std::uint32_t pc, a1, a2;
  CoreState state;
  bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(const C6000Core& core) {
  return {core.cyclesRun(), core.instructionsRun(), core.pc(),
          core.reg(0, 1),   core.reg(0, 2),         core.state()};
}

// The loop run through in one go: what every other way must end with.
Outcome PlainRun(bool blocks) {
  DspMemory memory;
  PlaceLoop(memory);
  C6000Core core(memory);
  core.SetBlocks(blocks);
  core.Start();
  core.Run(10000);
  return OutcomeOf(core);
}

TEST(CoreDebug, StopBreakpointsStopBeforeTheirPacketEveryTimeAndChangeNothing) {
  // Where the stops are, and the pc of each stop in turn.
  struct Case {
    std::vector<std::uint32_t> stops;
    std::vector<std::uint32_t> seen;
  };
  const Case cases[] = {
      {{kLoop}, {kLoop, kLoop, kLoop}},                      // a block's entry that loops to itself
      {{0x10}, {0x10, 0x10, 0x10}},                          // inside the block
      {{0x08, kEnd}, {0x08, kEnd}},                          // a NOP, the unknown word
      {{0x10, 0x18}, {0x10, 0x18, 0x10, 0x18, 0x10, 0x18}},  // two in one loop
  };
  for (bool blocks : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "blocks " << blocks << ", first stop 0x" << std::hex << c.stops[0]);
      DspMemory memory;
      PlaceLoop(memory);
      C6000Core core(memory);
      core.SetBlocks(blocks);
      for (std::uint32_t address : c.stops) core.SetStopBreakpoint(address);
      core.Start();
      std::vector<std::uint32_t> seen;
      while (core.Run(10000) == CoreState::Running && core.atBreakpoint()) {
        seen.push_back(core.pc());
        ASSERT_LE(seen.size(), 20u);
      }
      EXPECT_EQ(seen, c.seen);
      EXPECT_FALSE(core.atBreakpoint());
      EXPECT_EQ(OutcomeOf(core), PlainRun(blocks));
    }
  }
}

TEST(CoreDebug, CallingAndStoppingBreakpointsShareOneSet) {
  DspMemory memory;
  PlaceLoop(memory);
  C6000Core core(memory);
  int calls = 0;
  std::vector<std::uint32_t> a2AtCalls;
  core.SetBreakpoint(0x14, [&] {
    ++calls;
    a2AtCalls.push_back(core.reg(0, 2));
  });
  core.SetStopBreakpoint(0x10);
  core.SetStopBreakpoint(0x18);
  core.ClearBreakpoint(0x18);
  EXPECT_EQ(core.Breakpoints(), (std::vector<std::uint32_t>{0x10, 0x14}));
  core.Start();
  // The stop at 0x10 comes first; the call at 0x14 follows in the same run
  // that leaves the stop, once a round.
  int stops = 0;
  while (core.Run(10000) == CoreState::Running) {
    ASSERT_TRUE(core.atBreakpoint());
    EXPECT_EQ(core.pc(), 0x10u);
    EXPECT_EQ(calls, stops);
    ++stops;
  }
  EXPECT_EQ(stops, kRounds);
  EXPECT_EQ(calls, kRounds);
  EXPECT_EQ(a2AtCalls, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(OutcomeOf(core), PlainRun(true));
  // An empty function removes a breakpoint, as clearing does.
  core.SetBreakpoint(0x14, {});
  EXPECT_EQ(core.Breakpoints(), (std::vector<std::uint32_t>{0x10}));
  core.ClearBreakpoints();
  EXPECT_TRUE(core.Breakpoints().empty());
}

TEST(CoreDebug, StepRunsOneExecutePacketAtATime) {
  // Packets in the order they run: two words at 0, the NOP 3, three rounds
  // of four packets (the branch lands as the NOP 5 after it ends), the end.
  std::vector<std::uint32_t> expected = {0x00, 0x08};
  for (int round = 0; round < kRounds; ++round) {
    for (std::uint32_t pc : {kLoop, 0x10u, 0x14u, 0x18u}) expected.push_back(pc);
  }
  expected.push_back(kEnd);
  for (bool blocks : {true, false}) {
    SCOPED_TRACE(blocks);
    DspMemory memory;
    PlaceLoop(memory);
    C6000Core core(memory);
    core.SetBlocks(blocks);
    core.SetStopBreakpoint(kLoop);  // a step passes a stop where it starts
    core.Start();
    std::vector<std::uint32_t> seen;
    while (core.state() == CoreState::Running && seen.size() < 40) {
      seen.push_back(core.pc());
      core.Step();
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(OutcomeOf(core), PlainRun(blocks));
  }
}

TEST(CoreDebug, RunUntilEndsAtTheCycleAskedFor) {
  DspMemory memory;
  PlaceLoop(memory);
  C6000Core core(memory);
  core.Start();
  for (std::uint64_t cycle : {1u, 5u, 12u, 13u, 20u}) {
    EXPECT_EQ(core.RunUntil(cycle), CoreState::Running);
    EXPECT_EQ(core.cyclesRun(), cycle);
  }
  core.RunUntil(3);  // behind: nothing runs
  EXPECT_EQ(core.cyclesRun(), 20u);
  core.RunUntil(100000);
  EXPECT_EQ(OutcomeOf(core), PlainRun(true));
}

TEST(CoreDebug, ControlRegistersReadAndWriteAsADebuggerSeesThem) {
  struct Case {
    ControlRegister reg;
    std::uint32_t written, read;
    bool writable;
  };
  const std::uint32_t id = kC67xCpu.csrAtReset & 0xFFFF0000u;
  const Case cases[] = {
      {kAmr, 0x00050004, 0x00050004, true},
      {kCsr, 0xFFFFFFFE, id | 0xFFFE, true},  // the CPU id and revision stay
      {kIer, 0x0000C010, 0x0000C011, true},   // the reset interrupt stays on
      {kIfr, 0x00004010, 0x00004010, true},   // the whole register
      {kIstp, 0x00000400, 0x00000400, true},
      {kIrp, 0x00001234, 0x00001234, true},
      {kNrp, 0x00005678, 0x00005678, true},
      {kFadcr, 0x0000AAAA, 0x0000AAAA, true},
      {kFaucr, 0x00005555, 0x00005555, true},
      {kFmcr, 0x00003333, 0x00003333, true},
      {kPce1, 0x12345678, 0x00000020, false},  // the fetch packet of pc 0x24
      {kIcr, 0x00000010, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reg));
    DspMemory memory;
    C6000Core core(memory);
    core.Start();
    core.SetPc(0x24);
    EXPECT_EQ(core.SetControl(c.reg, c.written), c.writable);
    EXPECT_EQ(core.control(c.reg), c.read);
  }
}

// An idle loop (a branch to itself) with the interrupt's service routine at
// its vector: MVK 0x77, A5, then the end.
struct InterruptRig {
  static constexpr std::uint32_t kTable = 0x400, kInt = 5;
  static constexpr std::uint32_t kVector = kTable + 32 * kInt;
  DspMemory memory;
  C6000Core core{memory};
  InterruptRig() {
    memory.Write(0x00, BDisp(0));
    memory.Write(0x04, Nop(5));
    memory.Write(kVector, Mvk(A(5), 0x77));
    memory.Write(kVector + 4, kStop);
    core.Start();
    core.SetControl(kIstp, kTable);
    core.SetControl(kIer, 1u << kInt | 2u);  // and NMIE
    core.SetControl(kCsr, 1);                // GIE
  }
};

TEST(CoreDebug, AnInterruptRaisedFromOutsideIsTakenFromAnIdleLoop) {
  for (bool throughIfr : {false, true}) {
    SCOPED_TRACE(throughIfr);
    InterruptRig rig;
    C6000Core& core = rig.core;
    EXPECT_EQ(core.Run(1000), CoreState::Running);
    EXPECT_TRUE(core.idle());
    if (throughIfr)
      core.SetControl(kIfr, 1u << InterruptRig::kInt);
    else
      core.RaiseInterrupt(InterruptRig::kInt);
    EXPECT_EQ(core.Run(1000), CoreState::UnknownInstruction);
    EXPECT_EQ(core.pc(), InterruptRig::kVector + 4);
    EXPECT_EQ(core.reg(0, 5), 0x77u);
    EXPECT_EQ(core.control(kIfr), 0u);
    EXPECT_LT(core.control(kIrp), 0x08u);  // it came from the loop
  }
}

TEST(CoreDebug, SetPcLeavesALoopTheCoreWaitsIn) {
  InterruptRig rig;
  C6000Core& core = rig.core;
  rig.memory.Write(0x40, Mvk(A(3), 5));
  rig.memory.Write(0x44, kStop);
  core.Run(1000);
  ASSERT_TRUE(core.idle());
  core.SetPc(0x40);
  EXPECT_FALSE(core.idle());
  EXPECT_EQ(core.Run(1000), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0x44u);
  EXPECT_EQ(core.reg(0, 3), 5u);
}

TEST(CoreDebug, ARegisterWrittenWhileTheCoreWaitsIsSeen) {
  // The loop waits on A1 (a polling round reads nothing: it is a branch to
  // itself while A1 is set); A1 cleared from outside lets it fall through.
  DspMemory memory;
  memory.Write(0x00, If(A(1)) | BDisp(0));
  memory.Write(0x04, Nop(5));
  memory.Write(0x08, Mvk(A(3), 9));
  memory.Write(0x0C, kStop);
  C6000Core core(memory);
  core.Start();
  core.SetReg(0, 1, 1);
  core.Run(1000);
  ASSERT_TRUE(core.idle());
  core.SetReg(0, 1, 0);
  EXPECT_EQ(core.Run(1000), CoreState::UnknownInstruction);
  EXPECT_EQ(core.reg(0, 3), 9u);
}

}  // namespace
}  // namespace talvec::sim
