// The DSK6416 recorder (record.out, built by TI's tools for that board) on
// the simulated variant 4, loaded through the library over the parallel
// packet link: the codec opened at 8 kHz through McBSP1, its samples on
// McBSP2, the switches and LEDs in the CPLD at 0x60000000.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/codec_programs.h"
#include "support/record_program.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

class Dsk6416Record : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::RecordProgram().empty()) GTEST_SKIP() << "no c64x/record.out";
    if (test::kSlowBuild) GTEST_SKIP() << "the program runs for minutes in this build";
    dir_ = fs::temp_directory_path() / ("talvec-dsk6416-record-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the board in steps of 10 ms of DSP time until `done` (at most
  // `limitMs`); false if it never came.
  template <typename Done>
  bool RunUntil(test::SimHarness& h, Done done, int limitMs) {
    for (int ms = 0; ms < limitMs && !done(); ms += 10) {
      if (!h.board().RunDsp(10)) return false;
    }
    return done();
  }
  fs::path dir_;
};

TEST_F(Dsk6416Record, RecordsWhileSwitch3IsPressedAndPlaysItBackOnSwitch2) {
  const std::vector<std::int16_t> input = test::DistinctSamples(40000);
  sim::SimBoardConfig config;
  config.variant = 4;
  config.cyclesPerAccess = 0;
  config.audio.in = (dir_ / "in.wav").string();
  config.audio.out = (dir_ / "out.wav").string();
  test::WriteMonoWav(config.audio.in, test::kRecordRate, input);
  config.dipPressed = 1u << 3;  // recording from the start
  std::uint32_t recorded = 0;
  {
    test::SimHarness h(config);
    ASSERT_EQ(h.board().audioError(), "");
    // The C6416 board of revision 0: a 600 MHz DSP.
    EXPECT_EQ(h.board().cyclesPerMillisecond(), 600000u);
    TALVEC_setDSP(static_cast<DSP_VERSION>(4));
    ASSERT_TRUE(TALVEC_StartUp());
    TALVEC_setLptPort(static_cast<PrinterPortNumbers>(0x378),
                      static_cast<PrinterPortModes>(LPT_BYTE));
    ASSERT_TRUE(TALVEC_ResetAndRunCOFF(test::RecordProgram().string().c_str(), false));
    sim::DspMemory& memory = h.memory();
    const auto led = [&](int n) { return (memory.leds() >> n & 1) != 0; };
    ASSERT_TRUE(RunUntil(
        h, [&] { return led(3); }, 5000))
        << h.core().Describe();
    EXPECT_EQ(h.board().audio().codec().rate(), 8000u);
    EXPECT_TRUE(h.board().audio().codec().active());
    ASSERT_TRUE(h.board().RunDsp(250));
    EXPECT_TRUE(led(3));
    h.board().SetDipSwitches(0);
    ASSERT_TRUE(RunUntil(
        h, [&] { return !led(3); }, 100));
    std::uint32_t count = 0;
    ASSERT_TRUE(TALVEC_GetSymbolValue("_count", &count));
    recorded = memory.Read(count);
    // A quarter of a second at 8 kHz, give or take the steps' ends.
    EXPECT_GE(recorded, 2000u);
    EXPECT_LE(recorded, 2090u);
    EXPECT_FALSE(led(2));
    h.board().SetDipSwitches(1u << 2);
    ASSERT_TRUE(RunUntil(
        h, [&] { return led(2); }, 100));
    h.board().SetDipSwitches(0);
    // The whole buffer plays (6.4 s), then its spectrum is taken.
    ASSERT_TRUE(RunUntil(
        h, [&] { return !led(2); }, 20000))
        << h.core().Describe();
    EXPECT_FALSE(led(3));
  }
  std::string error;
  const auto played = sim::ReadWavFile(config.audio.out, &error);
  ASSERT_TRUE(played.has_value()) << error;
  EXPECT_EQ(test::CheckPlayback(*played, input, recorded), "");
}

}  // namespace
}  // namespace talvec
