// The demo program on a variant 0 board through the library: it counts the
// milliseconds of DSP time in its HPI block and shows bits 8-11 on the LEDs.
#include "support/demo_program.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

TEST(DemoProgram, CountsMillisecondsInItsHpiBlock) {
  test::SimHarness h(0);
  h.Select(LPT_EPP);
  h.board().SetCyclesPerAccess(0);  // the DSP runs only when told to
  test::TempCoffFile file(test::CountingProgram().Build());
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(file.c_str(), true));
  ASSERT_EQ(TALVEC_getHPI_BaseAddress(), test::kDemoHpiBlock);

  std::uint32_t first = 0, second = 0;
  ASSERT_TRUE(TALVEC_Read(test::kDemoHpiBlock, 1, &first));
  ASSERT_TRUE(h.board().RunDsp(600));
  ASSERT_TRUE(TALVEC_Read(test::kDemoHpiBlock, 1, &second));
  EXPECT_EQ(second - first, 600u);
  EXPECT_EQ(h.memory().leds(), (second >> 8) & 0xF);
  EXPECT_EQ(h.memory().leds(), 2u);
  EXPECT_TRUE(h.core().idle());
}

TEST(DemoProgram, ShowsTheSwitchesPressedInItsHpiBlock) {
  test::SimHarness h(0);
  h.Select(LPT_EPP);
  h.board().SetCyclesPerAccess(0);
  test::TempCoffFile file(test::CountingProgram().Build());
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(file.c_str(), true));
  for (std::uint32_t pressed : {0x0u, 0x5u, 0xFu, 0x8u}) {
    h.board().SetDipSwitches(pressed);
    ASSERT_TRUE(h.board().RunDsp(2));
    std::uint32_t word = 0xDEAD;
    ASSERT_TRUE(TALVEC_Read(test::kDemoHpiBlock + 4, 1, &word));
    EXPECT_EQ(word, pressed);
  }
}

}  // namespace
}  // namespace talvec
