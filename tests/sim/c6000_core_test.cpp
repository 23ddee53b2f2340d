#include "sim/core/c6000_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace talvec::sim {
namespace {

// Instruction encoders, written from the C6000 32-bit formats, so the
// programs below read like assembly.
constexpr int kA = 0;            // register file / unit side 1
constexpr int kB = 1;            // register file / unit side 2
constexpr std::uint32_t kP = 1;  // p bit: the next word runs in parallel

enum Creg : std::uint32_t {
  kAlways = 0,
  kCondB0 = 1,
  kCondB1 = 2,
  kCondB2 = 3,
  kCondA1 = 4,
  kCondA2 = 5
};

constexpr std::uint32_t If(std::uint32_t creg, bool zero = false) {
  return creg << 29 | (zero ? 1u : 0u) << 28;
}
constexpr std::uint32_t Mvk(int side, int dst, std::uint32_t cst16) {
  return std::uint32_t(dst) << 23 | (cst16 & 0xFFFF) << 7 | 0x28 | std::uint32_t(side) << 1;
}
constexpr std::uint32_t Mvkh(int side, int dst, std::uint32_t cst16) {
  return std::uint32_t(dst) << 23 | (cst16 & 0xFFFF) << 7 | 0x68 | std::uint32_t(side) << 1;
}
// B to the fetch packet address plus words * 4.
constexpr std::uint32_t BDisp(std::int32_t words, int side = kA) {
  return (std::uint32_t(words) & 0x1FFFFF) << 7 | 0x10 | std::uint32_t(side) << 1;
}
// B .S2 src2 (B file), or .S2X from the A file.
constexpr std::uint32_t BReg(int src2, bool cross = false) {
  return std::uint32_t(src2) << 18 | (cross ? 1u : 0u) << 12 | 0x362;
}
constexpr std::uint32_t Nop(int n) { return std::uint32_t(n - 1) << 13; }

// A word with the reserved condition 111: no table row can take it.
constexpr std::uint32_t kStop = 0xFFFFFFFF;
// A .M word with the unassigned opcode 00000.
constexpr std::uint32_t kUnknown = 0x00800000;

// The reset vector as the COFF loader writes it at DSP address 0.
void WriteResetVector(DspMemory& memory, std::uint32_t entry) {
  const std::uint32_t lo = entry & 0xFFFF;
  const std::uint32_t hi = entry >> 16;
  const std::uint32_t words[8] = {
      0x0000002Au | lo << 7, 0x0000006Au | hi << 7, 0x00000362, 0, 0, 0, 0, 0};
  for (std::uint32_t i = 0; i < 8; ++i) memory.Write(4 * i, words[i]);
}

class C6000CoreTest : public ::testing::Test {
 protected:
  void Place(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
      memory.Write(address, word);
      address += 4;
    }
  }
  std::uint32_t A(int i) const { return core.reg(kA, i); }
  std::uint32_t B(int i) const { return core.reg(kB, i); }

  DspMemory memory;
  C6000Core core{memory};
};

struct EntryCase {
  std::uint32_t entry;
  std::uint32_t afterMvk;  // B0 once the MVK has sign-extended the low half
};

class ResetVectorTest : public C6000CoreTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ResetVectorTest, LandsOnTheEntryPointAfterTheFiveDelaySlots) {
  const EntryCase c = GetParam();
  WriteResetVector(memory, c.entry);
  memory.Write(c.entry, kStop);
  core.Start();

  EXPECT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(B(0), c.afterMvk);
  EXPECT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(B(0), c.entry);
  // The branch and four of its delay slots: not landed yet.
  EXPECT_EQ(core.Run(5), CoreState::Running);
  EXPECT_EQ(core.pc(), 0x1Cu);
  // The fifth NOP; the target is next.
  EXPECT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(core.pc(), c.entry);

  // Entries outside the internal RAM and the external memory stop the core
  // there with nothing to fetch.
  const bool mapped = c.entry < 0x40000 || (c.entry >= 0x80000000 && c.entry < 0xC0000000);
  EXPECT_EQ(core.Run(100), mapped ? CoreState::UnknownInstruction : CoreState::NoMemoryAtFetch);
  EXPECT_EQ(core.pc(), c.entry);
  if (mapped) {
    EXPECT_EQ(core.stopWord(), kStop);
  }
  EXPECT_EQ(core.cyclesRun(), 8u);
  EXPECT_EQ(B(0), c.entry);
}

INSTANTIATE_TEST_SUITE_P(Entries, ResetVectorTest,
                         ::testing::Values(EntryCase{0x12345678, 0x00005678},
                                           EntryCase{0x80000000, 0x00000000},
                                           EntryCase{0xFFFF8000, 0xFFFF8000},
                                           EntryCase{0x00008000, 0xFFFF8000},
                                           EntryCase{0x7FFFFFFC, 0xFFFFFFFC}));

TEST_F(C6000CoreTest, ResetVectorToEntryZeroLoopsOnItself) {
  WriteResetVector(memory, 0);
  core.Start();
  EXPECT_EQ(core.Run(8), CoreState::Running);
  EXPECT_EQ(core.pc(), 0u);
  EXPECT_EQ(B(0), 0u);
  EXPECT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(core.pc(), 4u);  // the vector's MVK again
  EXPECT_EQ(core.Run(7), CoreState::Running);
  EXPECT_EQ(core.pc(), 0u);
  EXPECT_EQ(core.cyclesRun(), 16u);
}

TEST_F(C6000CoreTest, DelaySlotsRunBeforeTheBranchLands) {
  Place(0x00, {
                  BDisp(0x40 / 4),  // B 0x40
                  Mvk(kA, 3, 1),    // slot 1
                  Nop(3),           // slots 2 to 4
                  Mvk(kA, 4, 2),    // slot 5
                  Mvk(kA, 5, 3),    // never reached
              });
  memory.Write(0x40, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0x40u);
  EXPECT_EQ(A(3), 1u);
  EXPECT_EQ(A(4), 2u);
  EXPECT_EQ(A(5), 0u);
  EXPECT_EQ(core.cyclesRun(), 6u);
}

struct NopCase {
  int first;   // NOP count right after the branch
  int second;  // NOP count of the packet after that, 0 for none
  std::uint32_t stopAt;
  std::uint64_t cycles;
};

class NopAfterBranchTest : public C6000CoreTest, public ::testing::WithParamInterface<NopCase> {};

// NOPs after a branch: too few cycles leave a slot for the next packet, NOP
// 5 covers the slots exactly, and a NOP still running when the branch lands
// (even in its first cycle) is cut short.
TEST_P(NopAfterBranchTest, CoversTheDelaySlots) {
  const NopCase c = GetParam();
  if (c.second == 0) {
    Place(0x00, {BDisp(0x40 / 4), Nop(c.first), kStop});
  } else {
    Place(0x00, {BDisp(0x40 / 4), Nop(c.first), Nop(c.second), kStop});
  }
  memory.Write(0x40, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), c.stopAt);
  EXPECT_EQ(core.cyclesRun(), c.cycles);
}

INSTANTIATE_TEST_SUITE_P(Counts, NopAfterBranchTest,
                         ::testing::Values(NopCase{4, 0, 0x08, 5}, NopCase{5, 0, 0x40, 6},
                                           NopCase{9, 0, 0x40, 6}, NopCase{4, 3, 0x40, 6},
                                           NopCase{2, 9, 0x40, 6}, NopCase{2, 2, 0x0C, 5}));

TEST_F(C6000CoreTest, NopNTakesNCyclesAcrossRunCalls) {
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    memory.Clear();
    Place(0x00, {Nop(n), kStop});
    core.Start();
    EXPECT_EQ(core.Run(1), CoreState::Running);
    EXPECT_EQ(core.cyclesRun(), 1u);
    EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
    EXPECT_EQ(core.pc(), 4u);
    EXPECT_EQ(core.cyclesRun(), std::uint64_t(n));
  }
}

TEST_F(C6000CoreTest, BranchInTheDelaySlotsOfAnotherLandsOneCycleLater) {
  Place(0x00, {BDisp(0x40 / 4), BDisp(0x80 / 4), Nop(5)});
  Place(0x40, {Mvk(kA, 1, 1), Mvk(kA, 2, 2)});
  memory.Write(0x80, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0x80u);
  EXPECT_EQ(A(1), 1u);  // the one packet run at the first target
  EXPECT_EQ(A(2), 0u);
  EXPECT_EQ(core.cyclesRun(), 7u);
}

struct DisplacementCase {
  std::uint32_t from;  // address of the branch
  std::int32_t words;
  std::uint32_t target;
};

class BranchDisplacementTest : public C6000CoreTest,
                               public ::testing::WithParamInterface<DisplacementCase> {};

// The displacement counts from the fetch packet that holds the branch, not
// from the branch itself, and wraps around the address space.
TEST_P(BranchDisplacementTest, CountsFromTheFetchPacket) {
  const DisplacementCase c = GetParam();
  if (c.from != 0) Place(0x00, {BDisp(std::int32_t(c.from / 4)), Nop(5)});
  Place(c.from, {BDisp(c.words), Nop(5)});
  memory.Write(c.target, kStop);
  // Where a branch counting from its own address would land.
  const std::uint32_t fromOwnAddress = c.from + std::uint32_t(c.words) * 4;
  if (fromOwnAddress != c.target) memory.Write(fromOwnAddress, kUnknown);
  core.Start();
  // The wrapped target lies above the memory map: the core stops there.
  const bool mapped = c.target < 0xC0000000;
  EXPECT_EQ(core.Run(100), mapped ? CoreState::UnknownInstruction : CoreState::NoMemoryAtFetch);
  EXPECT_EQ(core.pc(), c.target);
  if (mapped) {
    EXPECT_EQ(core.stopWord(), kStop);
  }
}

INSTANTIATE_TEST_SUITE_P(Displacements, BranchDisplacementTest,
                         ::testing::Values(DisplacementCase{0x104, -0x10, 0xC0},
                                           DisplacementCase{0x1C0C, 0x100, 0x2000},
                                           DisplacementCase{0, -1, 0xFFFFFFFC}));

TEST_F(C6000CoreTest, BranchRegisterTakesTheCrossPathAndIgnoresLowBits) {
  Place(0x00, {Mvk(kA, 7, 0x0123), BReg(7, /*cross=*/true), Nop(5)});
  Place(0x120, {Mvk(kB, 3, 0x0202), BReg(3), Nop(5)});
  memory.Write(0x200, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0x200u);
  EXPECT_EQ(core.cyclesRun(), 14u);
}

// The CPU ignores bits 13-17 of a register branch; an older run-time
// library returns with B .S2 B3 holding 3 there.  B IRP likewise.
TEST_F(C6000CoreTest, RegisterBranchesIgnoreBits13To17) {
  constexpr std::uint32_t kJunk = 3u << 13;
  Place(0x00, {Mvk(kB, 3, 0x0100), BReg(3) | kJunk, Nop(5)});
  Place(0x100, {Mvk(kB, 4, 0x0200), 0x031003A2u /* MVC B4, IRP */, 0x001800E2u | kJunk, Nop(5)});
  memory.Write(0x200, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction) << core.Describe();
  EXPECT_EQ(core.pc(), 0x200u);
  EXPECT_STREQ(C6000Core::InstructionName(BReg(3) | kJunk), "B");
  EXPECT_STREQ(C6000Core::InstructionName(0x001C00E2u | kJunk), "B NRP");
}

// Code that runs off the end of the internal RAM, or a branch into the
// peripheral registers or a gap of the memory map, stops the core at that
// address instead of running on through NOPs; external memory runs.
TEST_F(C6000CoreTest, FetchWithNoMemoryBehindItStops) {
  struct Case {
    std::uint32_t target;
    bool c64x;
    CoreState state;
  };
  const Case cases[] = {
      {0x0003FFE0, false, CoreState::NoMemoryAtFetch},  // runs on to 0x40000
      {0x01800000, false, CoreState::NoMemoryAtFetch},
      {0x30000000, false, CoreState::NoMemoryAtFetch},
      {0xC0000000, false, CoreState::NoMemoryAtFetch},
      {0x0003FFE0, true, CoreState::UnknownInstruction},  // 1 MiB inside a C6416
      {0x80000000, false, CoreState::UnknownInstruction},
      {0xB0000000, false, CoreState::UnknownInstruction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    memory.Clear();
    core.SetCpu(c.c64x ? kC64xCpu : kC67xCpu);
    Place(0x00, {Mvk(kB, 3, c.target & 0xFFFF), Mvkh(kB, 3, c.target >> 16), BReg(3), Nop(5)});
    if (c.target == 0x0003FFE0) {
      memory.Write(0x0003FFFC, Nop(1));
      memory.Write(0x00040000, kStop);  // held, but not on the C6713's chip
    } else {
      memory.Write(c.target, kStop);
    }
    core.Start();
    EXPECT_EQ(core.Run(1000), c.state) << core.Describe();
    if (c.state == CoreState::NoMemoryAtFetch) {
      const std::uint32_t at = c.target == 0x0003FFE0 ? 0x00040000 : c.target;
      EXPECT_EQ(core.pc(), at);
      char text[64];
      std::snprintf(text, sizeof text, "stopped at 0x%08x: no memory to fetch from", at);
      EXPECT_EQ(core.Describe(), text);
      EXPECT_EQ(core.Run(1000), CoreState::NoMemoryAtFetch) << "it stays stopped";
    }
  }
}

struct ConditionCase {
  const char* label;
  std::uint32_t creg;
  bool zero;
  int setFile;  // register given a nonzero value first, or -1 for none
  int setIndex;
  bool taken;
};

class ConditionalBranchTest : public C6000CoreTest,
                              public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionalBranchTest, FollowsItsConditionRegister) {
  const ConditionCase c = GetParam();
  const std::uint32_t setup = c.setFile < 0 ? Nop(1) : Mvk(c.setFile, c.setIndex, 7);
  Place(0x00, {setup, If(c.creg, c.zero) | BDisp(0x40 / 4), Nop(5), kStop});
  memory.Write(0x40, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), c.taken ? 0x40u : 0x0Cu);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionalBranchTest,
    ::testing::Values(ConditionCase{"B0_zero", kCondB0, false, -1, 0, false},
                      ConditionCase{"B0_set", kCondB0, false, kB, 0, true},
                      ConditionCase{"notB0_zero", kCondB0, true, -1, 0, true},
                      ConditionCase{"notB0_set", kCondB0, true, kB, 0, false},
                      ConditionCase{"B1_set", kCondB1, false, kB, 1, true},
                      ConditionCase{"B2_set", kCondB2, false, kB, 2, true},
                      ConditionCase{"B2_other_set", kCondB2, false, kB, 1, false},
                      ConditionCase{"A1_set", kCondA1, false, kA, 1, true},
                      ConditionCase{"A1_other_set", kCondA1, false, kA, 2, false},
                      ConditionCase{"A1_B1_set", kCondA1, false, kB, 1, false},
                      ConditionCase{"A2_set", kCondA2, false, kA, 2, true},
                      ConditionCase{"notA2_set", kCondA2, true, kA, 2, false}),
    [](const ::testing::TestParamInfo<ConditionCase>& info) { return info.param.label; });

TEST_F(C6000CoreTest, ParallelPacketRunsInOneCycleAndReadsRegistersFromItsStart) {
  Place(0x00, {
                  Mvk(kA, 1, 7) | kP,
                  If(kCondA1) | Mvk(kA, 5, 1) | kP,  // A1 is still 0 in this packet
                  Mvk(kB, 4, 3),
                  If(kCondA1) | Mvk(kA, 6, 2),  // the next packet sees A1 = 7
                  kStop,
              });
  core.Start();
  EXPECT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(core.pc(), 0x0Cu);
  EXPECT_EQ(A(1), 7u);
  EXPECT_EQ(B(4), 3u);
  EXPECT_EQ(A(5), 0u);
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(A(6), 2u);
  EXPECT_EQ(core.pc(), 0x10u);
  EXPECT_EQ(core.cyclesRun(), 2u);
}

TEST_F(C6000CoreTest, ExecutePacketEndsAtTheFetchPacketBoundary) {
  // Six NOPs (empty memory) lead to 0x18; the p bit of the word at 0x1C
  // does not pull the next fetch packet's first word into its packet.
  Place(0x18, {Mvk(kA, 1, 1) | kP, Mvk(kA, 2, 2) | kP, Mvk(kA, 3, 3), kStop});
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0x24u);
  EXPECT_EQ(core.cyclesRun(), 8u);
  EXPECT_EQ(A(1) + A(2) + A(3), 6u);
}

// A packet that has run is run again the way its words read now: here its
// middle word loses its p bit and is first run as a packet of its own,
// entered by a branch, before the packet is entered at its start again.
TEST_F(C6000CoreTest, RewrittenWordSplitsAPacketThatHasRun) {
  Place(0x00, {BDisp(0x20 / 4), Nop(5)});
  Place(0x20, {Mvk(kA, 1, 1) | kP, Mvk(kA, 2, 2) | kP, Mvk(kA, 3, 3), kStop});
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.cyclesRun(), 7u);  // the branch and its five delay slots, one packet

  memory.Write(0x24, Mvk(kA, 2, 5));
  memory.Write(0x00, BDisp(0x24 / 4));
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(A(1), 0u);
  EXPECT_EQ(A(2), 5u);
  EXPECT_EQ(core.cyclesRun(), 8u);

  memory.Write(0x00, BDisp(0x20 / 4));
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(A(1) + A(2) + A(3), 9u);
  EXPECT_EQ(core.pc(), 0x2Cu);
  EXPECT_EQ(core.cyclesRun(), 8u);  // two packets now
}

TEST_F(C6000CoreTest, UnknownWordInAPacketStopsBeforeAnyOfItRuns) {
  Place(0x00, {Mvk(kA, 1, 1) | kP, BDisp(0x40 / 4) | kP, kUnknown});
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0x08u);
  EXPECT_EQ(core.stopWord(), kUnknown);
  EXPECT_EQ(A(1), 0u);
  EXPECT_EQ(core.cyclesRun(), 0u);
  EXPECT_EQ(core.Describe(), "stopped at 0x00000008: unknown instruction 0x00800000");
}

TEST_F(C6000CoreTest, UnknownWordAtZeroStopsAtOnceAndStaysStopped) {
  memory.Write(0, kStop);
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 0u);
  EXPECT_EQ(core.stopWord(), kStop);
  EXPECT_EQ(core.cyclesRun(), 0u);
  EXPECT_EQ(core.Describe(), "stopped at 0x00000000: unknown instruction 0xffffffff");
  memory.Write(0, Nop(1));
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.cyclesRun(), 0u);
}

TEST_F(C6000CoreTest, IdleCoreDoesNotRun) {
  memory.Write(0, Mvk(kB, 0, 5));
  EXPECT_EQ(core.Run(100), CoreState::Idle);
  EXPECT_EQ(core.cyclesRun(), 0u);
  EXPECT_EQ(B(0), 0u);
  EXPECT_EQ(core.Describe(), "idle");

  core.Start();
  EXPECT_EQ(core.Run(3), CoreState::Running);
  EXPECT_EQ(core.Describe(), "running at 0x0000000c");
  core.Reset();
  EXPECT_EQ(core.Run(100), CoreState::Idle);
  EXPECT_EQ(core.pc(), 0u);
  EXPECT_EQ(B(0), 0u);
  EXPECT_EQ(core.cyclesRun(), 0u);
}

TEST_F(C6000CoreTest, StartForgetsABranchInFlight) {
  Place(0x00, {BDisp(0x400 / 4)});
  memory.Write(0x400, kStop);
  core.Start();
  EXPECT_EQ(core.Run(2), CoreState::Running);  // the branch and one of its slots
  memory.Write(0x00, Nop(1));
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::Running);
  EXPECT_EQ(core.pc(), 0x190u);
}

struct DecodeCase {
  std::uint32_t word;
  const char* name;  // nullptr: not decoded
};

TEST(C6000DecodeTable, NamesTheEncodingsItKnows) {
  const DecodeCase cases[] = {
      {0x00000000, "NOP"},
      {Nop(9), "NOP"},
      {Nop(8) | kP, "NOP"},
      {0x00012000, nullptr},  // NOP count field 9: reserved
      {0x0001E000, "IDLE"},
      {0x00000100, "SMPYH"},  // a NOP with a stray bit is a .M word
      {0x0000002A, "MVK"},
      {Mvk(kA, 15, 0xFFFF), "MVK"},
      {0x0000006A, "MVKH"},
      {Mvkh(kA, 9, 0x8000), "MVKH"},
      {0x00000362, "B"},
      {BReg(31, true), "B"},
      {0x00000360, nullptr},  // B register on .S1 does not exist
      {0x00800362, nullptr},  // nonzero dst field
      {BDisp(-1, kB), "B"},
      {If(kCondA2, true) | 0x2A, "MVK"},
      {If(0, true) | 0x2A, nullptr},  // creg 000 with z: reserved
      {If(6) | 0x2A, nullptr},
      {If(7) | 0x2A, nullptr},
      {kUnknown, nullptr},
      {0x0200a35a, "ABS"},
      {kStop, nullptr},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    const char* name = C6000Core::InstructionName(c.word);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
}

// Arbitrary words at arbitrary addresses: the core either keeps running or
// stops on a word the decoder really does not know, where that word is.
TEST_F(C6000CoreTest, ArbitraryCodeStopsOnlyOnUndecodedWords) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int round = 0; round < 2000; ++round) {
    memory.Clear();
    const std::uint32_t base = next() & ~0x1Fu;
    Place(0x00, {BDisp(std::int32_t(base / 4)), Nop(5)});
    for (std::uint32_t i = 0; i < 16; ++i) {
      std::uint32_t word = next();
      if (i % 3 == 0) word &= 0x1FFFFFFF;  // many with no condition, so more decode
      memory.Write(base + 4 * i, word);
    }
    core.Start();
    const CoreState state = core.Run(64);
    ASSERT_LE(core.cyclesRun(), 64u);
    if (state == CoreState::NoMemoryAtFetch) continue;  // the branch left the memory map
    if (state == CoreState::UnknownInstruction) {
      ASSERT_EQ(memory.Read(core.pc()), core.stopWord());
      ASSERT_EQ(C6000Core::InstructionName(core.stopWord()), nullptr)
          << std::hex << core.stopWord();
    } else {
      ASSERT_EQ(state, CoreState::Running);
      ASSERT_EQ(core.cyclesRun(), 64u);
    }
  }
}

}  // namespace
}  // namespace talvec::sim
