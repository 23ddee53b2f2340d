// How the core enters an interrupt's service routine: every result already
// in execution (a load, a multiply) lands before the routine's first packet
// runs, and IER's NMIE, once set, is not cleared by a write of 0.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

constexpr std::uint32_t kTable = 0x400, kInt = 5, kVector = kTable + 32 * kInt;
constexpr std::uint32_t kData = 0x1000, kSaved = 0x1100;
constexpr std::uint32_t kNmie = 2;

// 0x00  <delayed write to B0> || MVC B1, ISR   (raises interrupt 5)
// 0x08  a word the core does not know (never reached: the interrupt is taken)
// The vector saves B0 first, as a routine that frees a register does, then
// overwrites it and waits out every delay slot:
//   STW B0, *B15 ; MVK 0x77, B0 ; NOP 9 ; the end.
struct EntryRig {
  DspMemory memory;
  C6000Core core{memory};
  explicit EntryRig(std::uint32_t delayedWord, bool blocks) {
    memory.Write(0x00, delayedWord | kP);
    memory.Write(0x04, MvcTo(kIfr, B(1)));
    memory.Write(0x08, kStop);
    memory.Write(kVector, LdSt(7, B(0), B(15), 0, 0x1));
    memory.Write(kVector + 4, Mvk(B(0), 0x77));
    memory.Write(kVector + 8, Nop(9));
    memory.Write(kVector + 12, kStop);
    memory.Write(kData, 0xCAFE1234u);
    core.SetBlocks(blocks);
    core.Start();
    core.SetControl(kIstp, kTable);
    core.SetControl(kIer, 1u << kInt | kNmie);
    core.SetControl(kCsr, 1);   // GIE
    core.SetReg(1, 0, 0x5555);  // B0 before
    core.SetReg(1, 1, 1u << kInt);
    core.SetReg(1, 2, 7);
    core.SetReg(1, 3, 6);
    core.SetReg(1, 4, std::bit_cast<std::uint32_t>(1.5f));
    core.SetReg(1, 5, std::bit_cast<std::uint32_t>(2.0f));
    core.SetReg(0, 4, kData);
    core.SetReg(1, 15, kSaved);
  }
};

TEST(InterruptEntry, ResultsInFlightLandBeforeTheServiceRoutineRuns) {
  struct Case {
    const char* name;
    std::uint32_t word;  // writes B0 with delay slots still to run at entry (src1 on B)
    std::uint32_t value;
  };
  const Case cases[] = {
      {"LDW (4 delay slots)", LdSt(6, B(0), A(4), 0, 0x1), 0xCAFE1234u},
      {"MPY (1)", M(0x19, B(0), 2, B(3)), 42},
      {"MPYSP (3)", M(0x1C, B(0), 4, B(5)), std::bit_cast<std::uint32_t>(3.0f)},
      {"MPYI (8)", M(0x04, B(0), 2, B(3)), 42},
  };
  for (const Case& c : cases) {
    for (bool blocks : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (blocks ? ", blocks" : ", packets"));
      EntryRig rig(c.word, blocks);
      EXPECT_EQ(rig.core.Run(1000), CoreState::UnknownInstruction);
      EXPECT_EQ(rig.core.pc(), kVector + 12);
      EXPECT_EQ(rig.core.control(kIrp), 0x08u);
      // The routine's first packet saw the result, and it did not land
      // later over the routine's own write.
      EXPECT_EQ(rig.memory.Read(kSaved), c.value);
      EXPECT_EQ(rig.core.reg(1, 0), 0x77u);
    }
  }
}

// MVC writes to IER: NMIE is set by a 1 and kept through a 0; the reset
// interrupt's bit always reads 1; the other bits are as written.
TEST(InterruptEntry, AWriteOfZeroToNmieHasNoEffect) {
  struct Case {
    std::uint32_t first, second, expected;
  };
  const Case cases[] = {
      {0, 0, 1},                                        // NMIE never set
      {kNmie, 0, 1 | kNmie},                            // kept through a 0
      {kNmie | 1u << 4, 1u << 7, 1 | kNmie | 1u << 7},  // others follow the write
      {1u << 9, kNmie, 1 | kNmie},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    DspMemory memory;
    memory.Write(0x00, Mvk(B(1), c.first));
    memory.Write(0x04, MvcTo(kIer, B(1)));
    memory.Write(0x08, Mvk(B(1), c.second));
    memory.Write(0x0C, MvcTo(kIer, B(1)));
    memory.Write(0x10, MvcFrom(B(2), kIer));
    memory.Write(0x14, kStop);
    C6000Core core(memory);
    core.Start();
    EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
    EXPECT_EQ(core.reg(1, 2), c.expected);
    EXPECT_EQ(core.ier(), c.expected);
  }
}

// With NMIE kept, an interrupt enabled after a write of 0 to IER's NMIE is
// still taken.
TEST(InterruptEntry, InterruptsStayEnabledAfterAZeroWrittenToNmie) {
  DspMemory memory;
  memory.Write(0x00, Mvk(B(1), 1u << kInt));
  memory.Write(0x04, MvcTo(kIer, B(1)));  // NMIE 0 written: no effect
  memory.Write(0x08, MvcTo(kIfr, B(1)));  // raise interrupt 5
  memory.Write(0x0C, Nop(1));
  memory.Write(0x10, kStop);
  memory.Write(kVector, Mvk(A(5), 0x77));
  memory.Write(kVector + 4, kStop);
  C6000Core core(memory);
  core.Start();
  core.SetControl(kIstp, kTable);
  core.SetControl(kIer, kNmie);
  core.SetControl(kCsr, 1);
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), kVector + 4);
  EXPECT_EQ(core.reg(0, 5), 0x77u);
}

}  // namespace
}  // namespace talvec::sim
