// The DSK6416 recorder (c64x/record.out) on the serial C6416 board, variant
// 5: `talvec run` loads it into talvec-simboard, which paces the DSP at the
// clock of the revision it reports.  The serial board's switches are set
// when it starts, so switches 3 and 2 are pressed from the start: the
// program records one sample, lights LEDs 3 and 2 and plays its buffer
// back, that sample and then silence, at 8 kHz.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/codec_programs.h"
#include "support/record_program.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

TEST(Dsk6416RecordRun, TheSerialBoardRecordsAndPlaysOnItsSwitchesAndLeds) {
  std::error_code ec;
  if (!fs::exists(TALVEC_TOOL_PATH, ec)) GTEST_SKIP() << "talvec not built at " TALVEC_TOOL_PATH;
  if (test::RecordProgram().empty()) GTEST_SKIP() << "no c64x/record.out";
  // The serial board keeps the wall clock, and the program's start-up
  // alone is some 700 million cycles.
  if (test::kSlowBuild) GTEST_SKIP() << "the DSP runs too slowly for the wall clock in this build";
  const fs::path dir =
      fs::temp_directory_path() / ("talvec-dsk6416-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::vector<std::int16_t> input = test::DistinctSamples(20000);
  test::WriteMonoWav((dir / "in.wav").string(), test::kRecordRate, input);
  const fs::path output = dir / "stdout.txt";
  // The wait is the wall clock's on the serial board: long enough for the
  // start-up (about a second of the DSP's time) on a slow or busy machine.
  const std::string command =
      std::string("'") + TALVEC_TOOL_PATH + "' run -q '" + test::RecordProgram().string() +
      "' --variant 5 --dip 12 --audio-in '" + (dir / "in.wav").string() + "' --audio-out '" +
      (dir / "out.wav").string() + "' --wait 20000 --read 0x60000000 >'" + output.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  std::string text;
  if (std::FILE* f = std::fopen(output.string().c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) text += line;
    std::fclose(f);
  }
  // Switches 3 and 2 read 0 (pressed), LEDs 3 and 2 lit, in the CPLD's
  // user register at 0x60000000.
  EXPECT_NE(text.find("0x60000000  0000003C"), std::string::npos) << text;
  std::string error;
  const auto played = sim::ReadWavFile((dir / "out.wav").string(), &error);
  ASSERT_TRUE(played.has_value()) << error;
  EXPECT_EQ(played->rate, test::kRecordRate);
  ASSERT_EQ(played->channels, 2u);
  ASSERT_GE(played->frames(), 800u) << "a tenth of a second of the playback at least";
  // The one recorded sample on the left (an input sample), silence after it
  // and on the right, for the whole first playback.  With both switches
  // still pressed the program records and plays again after its spectrum
  // pass: a board that keeps the wall clock reaches that within the wait
  // on a quick host.
  const int left = played->samples[0] != 0 ? 0 : 1;
  EXPECT_NE(std::find(input.begin(), input.end(), played->samples[left]), input.end());
  const std::size_t firstPlayback =
      std::min<std::size_t>(played->samples.size(), 2 * test::kRecordPlayed);
  for (std::size_t i = 1; i < firstPlayback; ++i) {
    if (i == static_cast<std::size_t>(left)) continue;
    ASSERT_EQ(played->samples[i], 0) << "sample " << i;
  }
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace talvec
