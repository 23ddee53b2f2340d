#include "sim/chip/dsp_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace talvec::sim {
namespace {

TEST(DspMemoryTest, CoreAccessesAreLittleEndianAndShareTheHostsWords) {
  DspMemory memory;
  memory.Write(0x80000000, 0x11223344);
  EXPECT_EQ(memory.Load8(0x80000000), 0x44u);
  EXPECT_EQ(memory.Load8(0x80000003), 0x11u);
  EXPECT_EQ(memory.Load16(0x80000002), 0x1122u);
  memory.Store8(0x80000001, 0xAB);
  memory.Store16(0x80000006, 0xBEEF);
  EXPECT_EQ(memory.Read(0x80000000), 0x1122AB44u);
  EXPECT_EQ(memory.Read(0x80000004), 0xBEEF0000u);
  EXPECT_TRUE(memory.Holds(0x80000004));
  EXPECT_FALSE(memory.Holds(0x80000008));
  EXPECT_EQ(memory.wordsHeld(), 2u);
  // Unwritten memory reads 0, through either side, and costs nothing.
  EXPECT_EQ(memory.Load32(0x00400000), 0u);
  EXPECT_EQ(memory.Read(0xFFFFFFFC), 0u);
  EXPECT_FALSE(memory.PageHeld(0x00400000));
  EXPECT_LT(memory.bytesAllocated(), 70000u) << "one page for the two words";
}

TEST(DspMemoryTest, OnlyTheHostsRegisterWritesAreRecorded) {
  DspMemory memory;
  memory.Write(0x01800000, 0x3300);
  memory.Store32(0x01800004, 0x1234);
  ASSERT_EQ(memory.registerWrites().size(), 1u);
  EXPECT_EQ(memory.registerWrites()[0], (RegisterWrite{0x01800000, 0x3300}));
  EXPECT_EQ(memory.Read(0x01800004), 0x1234u);  // kept and read back
}

// A host that brings the board up many times over (each bring-up writes
// its set-up tables) leaves a record of bounded size that still ends with
// its latest writes, in order.
TEST(DspMemoryTest, TheRegisterWriteRecordKeepsTheLatestWithinItsBound) {
  DspMemory memory;
  constexpr std::uint32_t kWrites = 100000;
  for (std::uint32_t i = 0; i < kWrites; ++i) memory.Write(0x01800000 + 4 * (i % 64), i);
  const auto& record = memory.registerWrites();
  ASSERT_LE(record.size(), DspMemory::kRegisterWriteRecord);
  ASSERT_GE(record.size(), DspMemory::kRegisterWriteRecord / 2);
  for (std::size_t k = 0; k < record.size(); ++k) {
    const std::uint32_t i = kWrites - static_cast<std::uint32_t>(record.size() - k);
    ASSERT_EQ(record[k], (RegisterWrite{0x01800000 + 4 * (i % 64), i})) << k;
  }
}

// The user register: LEDs in bits 0-3 driven by the program and the host,
// switches in bits 4-7 read by both (0 = pressed), the revision bits kept.
TEST(DspMemoryTest, UserRegisterHoldsLedsAndReadsTheSwitches) {
  struct Case {
    std::uint32_t pressed;
    std::uint32_t programReads;  // bits 4-7
  };
  for (Case c : {Case{0x0, 0xF0}, Case{0x1, 0xE0}, Case{0x9, 0x60}, Case{0xF, 0x00}}) {
    DspMemory memory;
    std::vector<std::uint32_t> changes;
    memory.onLedsChanged = [&changes](std::uint32_t leds) { changes.push_back(leds); };
    memory.Preset(DspMemory::kUserRegister, 0x60000000);
    memory.SetDipSwitches(c.pressed);
    EXPECT_EQ(memory.Load32(DspMemory::kUserRegister), 0x60000000u | c.programReads);
    EXPECT_EQ(memory.Load8(DspMemory::kUserRegister), c.programReads);
    memory.Store32(DspMemory::kUserRegister, 0xFFFFFFF5);
    memory.Store8(DspMemory::kUserRegister, 0x05);  // no change
    memory.Store8(DspMemory::kUserRegister, 0x0A);
    EXPECT_EQ(memory.leds(), 0xAu);
    EXPECT_EQ(memory.Read(DspMemory::kUserRegister), 0x6000000Au | c.programReads);
    // The host's write reaches only the LEDs; the program sees them.
    memory.Write(DspMemory::kUserRegister, 0x00000F03);
    EXPECT_EQ(memory.Read(DspMemory::kUserRegister), 0x60000003u | c.programReads);
    EXPECT_EQ(memory.Load32(DspMemory::kUserRegister), 0x60000003u | c.programReads);
    EXPECT_EQ(changes, (std::vector<std::uint32_t>{0x5, 0xA, 0x3}));
  }
}

// A cache operation is done once asked for: its count (or command bit)
// reads 0 from either side, and a block's base address beside it is kept.
TEST(DspMemoryTest, CacheOperationsReadBackDone) {
  const std::uint32_t blocks[] = {0x01844004, 0x01844014, 0x0184401C, 0x01844024,
                                  0x01844034, 0x01844044, 0x0184404C};
  const std::uint32_t globals[] = {0x01845000, 0x01845004, 0x01845008, 0x01845028,
                                   0x01845040, 0x01845044, 0x01845048};
  DspMemory memory;
  for (std::uint32_t count : blocks) {
    SCOPED_TRACE(count);
    memory.Store32(count - 4, 0x80001000);
    memory.Store32(count, 0x400);
    EXPECT_EQ(memory.Load32(count), 0u);
    EXPECT_EQ(memory.Load32(count - 4), 0x80001000u);
    memory.Write(count, 0x20);
    EXPECT_EQ(memory.Read(count), 0u);
  }
  for (std::uint32_t command : globals) {
    SCOPED_TRACE(command);
    memory.Store32(command, 1);
    EXPECT_EQ(memory.Load32(command), 0u);
  }
  // Other registers keep what was written (here MAR0).
  memory.Store32(0x01848200, 1);
  EXPECT_EQ(memory.Load32(0x01848200), 1u);
}

TEST(DspMemoryTest, WritingACodeWordMarksItsDecodedCopyStale) {
  DspMemory memory;
  std::uint8_t* flags = memory.CodeFlags(0x1000);
  // One flag a fetch packet of eight words.
  flags[0x1000 / 32] = 1;
  flags[0x1020 / 32] = 1;
  flags[0x1040 / 32] = 1;
  memory.Store16(0x101E, 7);
  memory.Write(0x0FFC, 1);
  memory.Write(0x1040, 1);
  EXPECT_EQ(flags[0x1000 / 32], 0);
  EXPECT_EQ(flags[0x1020 / 32], 1);
  EXPECT_EQ(flags[0x1040 / 32], 0);
  const std::uint64_t before = memory.generation();
  memory.Clear();
  EXPECT_NE(memory.generation(), before);
  EXPECT_EQ(memory.wordsHeld(), 0u);
}

}  // namespace
}  // namespace talvec::sim
