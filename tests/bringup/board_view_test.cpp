// What the host sees of the board through each link (variants 0-5): the
// CPLD's user register as the program sees it, and a board whose DSP has
// stopped still answering memory reads and writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "board/variant.h"
#include "support/board_fixture.h"
#include "support/c6000_encode.h"
#include "support/packet_rig.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

// One board of `variant` brought up through the exports: the parallel HPI
// board in EPP mode, or the packet board (parallel in byte mode, serial at
// 921600 baud).
class LinkedBoard {
 public:
  explicit LinkedBoard(int variant) {
    if (TraitsOf(variant).link == LinkFamily::ParallelHpi) {
      hpi_ = std::make_unique<test::SimHarness>(variant);
      TALVEC_setDSP(static_cast<DSP_VERSION>(variant));
      started_ = TALVEC_StartUp() != 0;
      TALVEC_setLptPort(LPT_PORT_1, LPT_EPP);
    } else {
      packet_ = std::make_unique<test::PacketRig>(variant);
      started_ = packet_->HostSetUp(packet_->serial() ? 0 : LPT_BYTE);
    }
    up_ = started_ && TALVEC_ResetAndOpenHPI();
  }
  bool up() const { return up_; }
  sim::DspMemory& memory() { return hpi_ ? hpi_->memory() : packet_->memory(); }
  sim::C6000Core& core() { return hpi_ ? hpi_->core() : packet_->core(); }

 private:
  std::unique_ptr<test::SimHarness> hpi_;
  std::unique_ptr<test::PacketRig> packet_;
  bool started_ = false;
  bool up_ = false;
};

std::string Name(int variant) { return "variant " + std::to_string(variant); }

TEST(BoardView, HostReadsTheSwitchesAndWritesOnlyTheLeds) {
  for (int variant = 0; variant <= 5; ++variant) {
    SCOPED_TRACE(Name(variant));
    LinkedBoard board(variant);
    ASSERT_TRUE(board.up());
    // The C6713 boards' CPLD sits in the CE1 space, the C6416 board's on
    // EMIFB.
    const std::uint32_t kUserRegister = variant >= 4 ? 0x60000000 : 0x90080000;
    EXPECT_EQ(board.memory().userRegister(), kUserRegister);
    board.memory().Preset(kUserRegister, 0x40000000);  // a revision in the top bits
    board.memory().SetDipSwitches(0x5);                // switches 0 and 2 pressed
    std::uint32_t word = 0;
    ASSERT_TRUE(TALVEC_Read(kUserRegister, 1, &word));
    EXPECT_EQ(word, 0x400000A0u);
    std::uint32_t all = 0xFFFFFF0Cu;
    ASSERT_TRUE(TALVEC_Write(kUserRegister, 1, &all));
    EXPECT_EQ(board.memory().leds(), 0xCu);
    ASSERT_TRUE(TALVEC_Read(kUserRegister, 1, &word));
    EXPECT_EQ(word, 0x400000ACu);
    // The program reads the same word.
    EXPECT_EQ(board.memory().Load32(kUserRegister), 0x400000ACu);
  }
}

TEST(BoardView, MemoryStaysReachableAfterTheDspStops) {
  for (int variant = 0; variant <= 5; ++variant) {
    SCOPED_TRACE(Name(variant));
    LinkedBoard board(variant);
    ASSERT_TRUE(board.up());
    std::uint32_t stop = test::c6000::kStop;
    ASSERT_TRUE(TALVEC_Write(0, 1, &stop));
    ASSERT_TRUE(TALVEC_Run());
    ASSERT_EQ(board.core().state(), sim::CoreState::UnknownInstruction);
    std::uint32_t words[3] = {0x11111111, 0x22222222, 0x33333333};
    ASSERT_TRUE(TALVEC_Write(0x00001000, 3, words));
    std::uint32_t back[3] = {};
    ASSERT_TRUE(TALVEC_Read(0x00001000, 3, back));
    EXPECT_EQ(back[2], 0x33333333u);
    std::uint32_t first = 0;
    ASSERT_TRUE(TALVEC_Read(0, 1, &first));
    EXPECT_EQ(first, test::c6000::kStop);
    EXPECT_EQ(board.core().pc(), 0u);
  }
}

}  // namespace
}  // namespace talvec
