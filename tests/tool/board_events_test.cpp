#include "board_events.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sim/board/dsp_status.h"

namespace talvec::tool {
namespace {

TEST(BoardEventsTest, LedLinesAreTakenWholeAndOnce) {
  BoardEvents events;
  std::string error;
  ASSERT_TRUE(events.Open(&error)) << error;
  EXPECT_TRUE(events.TakeLedChanges().empty());
  {
    std::ofstream out(events.ledsPath(), std::ios::app);
    out << sim::FormatLedChange(0x5, 225000) << "\n"
        << "noise\n"
        << sim::FormatLedChange(0xF, 450000).substr(0, 8);  // being written
  }
  auto changes = events.TakeLedChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].leds, 0x5u);
  EXPECT_EQ(changes[0].cycles, 225000u);
  EXPECT_DOUBLE_EQ(changes[0].Milliseconds(225000), 1.0);
  EXPECT_DOUBLE_EQ(changes[0].Milliseconds(600000), 0.375);  // a 600 MHz board
  {
    // The rest of the line comes later.
    std::ofstream out(events.ledsPath(), std::ios::app);
    out << sim::FormatLedChange(0xF, 450000).substr(8) << "\n";
  }
  changes = events.TakeLedChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].leds, 0xFu);
  EXPECT_EQ(changes[0].cycles, 450000u);
  EXPECT_TRUE(events.TakeLedChanges().empty());

  std::uint32_t leds = 0;
  std::uint64_t cycles = 0;
  EXPECT_FALSE(sim::ParseLedChange("leds=0x5 cycles=12 more", &leds, &cycles));
  EXPECT_FALSE(sim::ParseLedChange("leds=5", &leds, &cycles));

  std::ofstream(events.consolePath(), std::ios::app) << "hello\n";
  EXPECT_EQ(events.Console(), "hello\n");
}

TEST(BoardEventsTest, TheFilesGoWithTheRun) {
  std::string leds, error;
  {
    BoardEvents events;
    ASSERT_TRUE(events.Open(&error)) << error;
    leds = events.ledsPath();
    EXPECT_TRUE(std::ifstream(leds).good());
  }
  EXPECT_FALSE(std::ifstream(leds).good());
}

}  // namespace
}  // namespace talvec::tool
