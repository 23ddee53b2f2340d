// The simulated C6416 board of variants 4 and 5: what each variant's board
// carries, the clock by revision, and the C6416's devices where the chip
// puts them, as a program on the simulated variant 4 finds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/board/board_wiring.h"
#include "sim/board/sim_board.h"
#include "sim/chip/c6416_profile.h"
#include "sim/chip/mcbsp.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

TEST(BoardWiring, EachVariantHasItsBoardsChipCpldAndCodecPorts) {
  struct Case {
    int variant;
    const char* chip;
    const char* cpu;
    std::uint32_t cpld;
    int control, data;
  };
  const Case cases[] = {
      {0, "C6713", "C67x", 0x90080000, 0, 1}, {3, "C6713", "C67x", 0x90080000, 0, 1},
      {4, "C6416", "C64x", 0x60000000, 1, 2}, {5, "C6416", "C64x", 0x60000000, 1, 2},
      {9, "C6713", "C67x", 0x90080000, 0, 1},  // unknown: the C6713 board
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const BoardWiring& w = WiringOf(c.variant);
    EXPECT_STREQ(w.chip->name, c.chip);
    EXPECT_STREQ(w.cpu->name, c.cpu);
    EXPECT_EQ(w.cpldUserRegister, c.cpld);
    EXPECT_EQ(w.codecControlPort, c.control);
    EXPECT_EQ(w.codecDataPort, c.data);
  }
}

TEST(BoardWiring, TheC6416BoardsClockFollowsItsRevision) {
  struct Case {
    int variant;
    std::uint32_t revisionWord;
    std::uint64_t hz;
  };
  const Case cases[] = {
      {4, 0, 600000000},    {4, 3, 600000000},  {5, 4, 720000000},
      {4, 5, 1000000000},   {5, 7, 1000000000}, {4, 0x45, 1000000000},  // CPLD version above
      {5, 0x0C, 720000000}, {0, 5, 225000000},  {3, 0, 225000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.variant << " revision 0x" << std::hex << c.revisionWord);
    EXPECT_EQ(CpuClockOf(c.variant, c.revisionWord), c.hz);
    SimBoardConfig config;
    config.variant = c.variant;
    config.packetLink.revision = c.revisionWord;
    SimBoard board(config);
    EXPECT_EQ(board.cyclesPerMillisecond(), c.hz / 1000);
  }
}

class Dsk6416Board : public ::testing::Test {
 protected:
  Dsk6416Board() : board(Config()) {}
  static SimBoardConfig Config() {
    SimBoardConfig config;
    config.variant = 4;
    config.packetLink.revision = 5;  // 1 GHz
    return config;
  }
  // A program's word access, through the core's device hook.
  std::uint32_t Load(std::uint32_t a) { return board.memory().Load32(a); }
  void Store(std::uint32_t a, std::uint32_t v) { board.memory().Store32(a, v); }
  SimBoard board;
};

// Each McBSP answers at its base: a transmitter taken out of reset is
// ready at once, which plain memory would not show.  The codec's control
// words go out on McBSP1 and its audio on McBSP2.
TEST_F(Dsk6416Board, ThreeMcbspsAtTheC6416sAddresses) {
  board.core().Start();
  for (std::uint32_t base : {0x018C0000u, 0x01900000u, 0x01A40000u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << base);
    Store(base + McBsp::kSpcr, McBsp::kXrst);
    EXPECT_NE(Load(base + McBsp::kSpcr) & McBsp::kXrdy, 0u);
  }
  EXPECT_NE(board.audio().port(0).spcr() & McBsp::kXrst, 0u);
  EXPECT_NE(board.audio().port(1).spcr() & McBsp::kXrst, 0u);
  // Codec register 4 (analog path) through the control port, self-framed
  // as the board's driver sets it up.
  Store(0x01900000 + McBsp::kPcr, McBsp::kFsxm);
  Store(0x01900000 + McBsp::kSpcr, McBsp::kXrst | McBsp::kGrst);
  Store(0x01900000 + McBsp::kDxr, 4u << 9 | 0x15);
  board.core().Run(100000);
  EXPECT_EQ(board.audio().codec().reg(4), 0x15);
}

// The codec counts its frames in the board's clock: an 8 kHz frame is
// 125000 cycles at 1 GHz (28125 at the C6713 board's 225 MHz).
TEST_F(Dsk6416Board, TheCodecsFramesCountInTheBoardsClock) {
  Aic23Codec& codec = board.audio().codec();
  codec.Control(8u << 9 | 0x0D, 1000);  // 8 kHz, USB mode
  codec.Control(9u << 9 | 1, 1000);     // interface active
  ASSERT_TRUE(codec.active());
  EXPECT_EQ(codec.rate(), 8000u);
  EXPECT_EQ(codec.nextFrame(), 1000u + 125000u);
}

// Three timers counting at an eighth of the CPU clock, Timer 2's event
// 0x13, and the selector's reset mapping (INT14 takes TINT0, INT15 TINT1,
// INT10 the SDRAM timer's event 3).
TEST_F(Dsk6416Board, ThreeTimersAndTheSelectorsResetMapping) {
  ASSERT_EQ(kC6416.timerCount, 3u);
  EXPECT_EQ(kC6416.timers[2].base, 0x01AC0000u);
  EXPECT_EQ(kC6416.timers[2].event, 0x13);
  board.core().Start();
  EXPECT_EQ(Load(0x019C0000), 0x08202D43u);  // MUXH
  EXPECT_EQ(Load(0x019C0004), 0x250718A4u);  // MUXL
  for (std::uint32_t base : {0x01940000u, 0x01980000u, 0x01AC0000u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << base);
    Store(base + c6000::kTimerPrd, 1000);
    Store(base + c6000::kTimerCtl, c6000::kTimerGo | c6000::kTimerHld);
    const std::uint64_t start = board.core().cyclesRun();
    board.core().Run(800);
    EXPECT_EQ(Load(base + c6000::kTimerCnt), (board.core().cyclesRun() - start) / 8);
  }
}

// The CPLD's user register at 0x60000000 shows the switches and keeps the
// LEDs; the C6713 board's address is plain memory here.  The cache's
// operation registers read 0 once written, as on the other boards.
TEST_F(Dsk6416Board, TheCpldAndTheCacheRegisters) {
  board.SetDipSwitches(0x9);
  EXPECT_EQ(Load(0x60000000) & 0xF0, 0x60u);
  Store(0x60000000, 0x5);
  EXPECT_EQ(board.memory().leds(), 0x5u);
  Store(0x90080000, 0xA);
  EXPECT_EQ(board.memory().leds(), 0x5u);
  EXPECT_EQ(Load(0x90080000), 0xAu);
  Store(c6000::kCacheL2wbinv, 1);
  EXPECT_EQ(Load(c6000::kCacheL2wbinv), 0u);
}

}  // namespace
}  // namespace talvec::sim
