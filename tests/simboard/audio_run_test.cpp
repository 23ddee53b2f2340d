// `talvec run` with the codec's WAV files, as a user runs the codec
// programs: on the in-process board (variant 0, through the port-driver
// stand-in) and on the serial board (variant 3, talvec-simboard on a
// pseudo-terminal, paced to the board's clock).  The output must be the
// same program's output either way.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_programs.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string output, errors;
};

std::string FileText(const fs::path& path) {
  std::string text;
  std::FILE* f = std::fopen(path.string().c_str(), "r");
  if (f != nullptr) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) text += line;
    std::fclose(f);
  }
  return text;
}

class AudioRun : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (test::CodecSamples().empty())
      GTEST_SKIP() << "no codec samples at " << TALVEC_COFF_SAMPLES_DIR << "/codec";
    std::error_code ec;
    if (!fs::exists(TALVEC_TOOL_PATH, ec)) GTEST_SKIP() << "talvec not built at " TALVEC_TOOL_PATH;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("talvec-audio-run-") + info->name() + "-" + std::to_string(getpid());
    for (char& c : name) c = c == '/' ? '-' : c;
    dir_ = fs::temp_directory_path() / name;
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // talvec run -q PROGRAM --variant V ARGS --wait MS [ACTIONS].
  ToolRun Run(const char* program, const std::string& args, int ms,
              const std::string& actions = "") {
    const fs::path output = dir_ / "stdout.txt", errors = dir_ / "stderr.txt";
    const std::string command = std::string("'") + TALVEC_TOOL_PATH + "' run -q '" +
                                (test::CodecSamples() / program).string() + "' --variant " +
                                std::to_string(GetParam()) + " " + args + " --wait " +
                                std::to_string(ms) + " " + actions + " >'" + output.string() +
                                "' 2>'" + errors.string() + "'";
    ToolRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = FileText(output);
    run.errors = FileText(errors);
    return run;
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  sim::WavAudio Output() const {
    std::string error;
    auto out = sim::ReadWavFile(Path("out.wav"), &error);
    EXPECT_TRUE(out.has_value()) << error;
    return out.value_or(sim::WavAudio{});
  }

  fs::path dir_;
};

TEST_P(AudioRun, TheToneGoesToTheOutputFileAndItsBuffer) {
  const ToolRun run =
      Run("sine8_buf.out", "--audio-out '" + Path("out.wav") + "'", 200, "--read _out_buffer:8");
  ASSERT_EQ(run.status, 0) << run.errors;
  // The program's own copy, read by the host over the board's link: the
  // table's eight samples times the gain, as ints.
  EXPECT_NE(run.output.find("0x000025C0  00000000 00001B9E 00002710 00001B9E"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("0x000025D0  00000000 FFFFE462 FFFFD8F0 FFFFE462"), std::string::npos)
      << run.output;
  // 200 ms at 8 kHz; the serial board keeps the wall clock, so a busy
  // machine may give it somewhat less DSP time.
  EXPECT_TRUE(test::IsTheTone(Output(), 400));
}

TEST_P(AudioRun, ASignalThatEndsTheRunLeavesACompleteFile) {
  // A run far longer than the test: SIGINT (in-process) or SIGTERM (the
  // serial board) ends it part way.
  const std::string tool = TALVEC_TOOL_PATH;
  const std::string program = (test::CodecSamples() / "sine8_buf.out").string();
  const std::string out = Path("out.wav");
  const std::string variant = std::to_string(GetParam());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execl(tool.c_str(), tool.c_str(), "run", "-q", program.c_str(), "--variant", variant.c_str(),
          "--audio-out", out.c_str(), "--wait", "600000", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the output has its first frames (bounded), then the signal.
  for (int i = 0; i < 500 && (!fs::exists(out) || fs::file_size(out) < 44 + 4 * 4096); ++i)
    usleep(10000);
  kill(pid, GetParam() == 0 ? SIGINT : SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  const sim::WavAudio audio = Output();
  // Every frame on disk is in the header's count.
  EXPECT_EQ(fs::file_size(out), 44 + 4 * audio.frames());
  EXPECT_TRUE(test::IsTheTone(audio, 4096));
}

// A signal before any audio has come takes away the file the tool made.
// (On the serial board: it keeps the wall clock, so the run is still in its
// wait when the signal comes; in-process, a program that does nothing lets
// the DSP's time pass at once.)
TEST(AudioRunSignal, ASignalBeforeAnyAudioLeavesNoFileTheToolMade) {
  std::error_code ec;
  if (!fs::exists(TALVEC_TOOL_PATH, ec)) GTEST_SKIP() << "talvec not built at " TALVEC_TOOL_PATH;
  const fs::path lab1 = fs::path(TALVEC_COFF_SAMPLES_DIR) / "lab1.out";
  if (!fs::exists(lab1, ec)) GTEST_SKIP() << "no COFF samples at " << TALVEC_COFF_SAMPLES_DIR;
  const fs::path dir =
      fs::temp_directory_path() / ("talvec-audio-signal-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string tool = TALVEC_TOOL_PATH;
  const std::string out = (dir / "out.wav").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execl(tool.c_str(), tool.c_str(), "run", "-q", lab1.c_str(), "--variant", "3", "--audio-out",
          out.c_str(), "--wait", "600000", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the board has opened the file (its header written), bounded.
  for (int i = 0; i < 500 && (!fs::exists(out) || fs::file_size(out) < 44); ++i) usleep(10000);
  EXPECT_EQ(fs::file_size(out, ec), 44u);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir, ec);
}

TEST_P(AudioRun, TheLoopThroughGivesTheInputBackWithOneWarningForItsRate) {
  const std::vector<std::int16_t> input = test::Ramp(600);
  test::WriteMonoWav(Path("in.wav"), 44100, input);
  const ToolRun run =
      Run("loop_intr.out",
          "--audio-in '" + Path("in.wav") + "' --audio-out '" + Path("out.wav") + "'", 200);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors,
            Path("in.wav") + ": 44100 Hz, taken sample by sample at the codec's 8000 Hz\n");
  EXPECT_TRUE(test::IsTheLoopThrough(Output(), input));
}

TEST_P(AudioRun, TheFilterAveragesTheInput) {
  const std::vector<std::int16_t> input = test::Spread(600);
  test::WriteMonoWav(Path("in.wav"), 8000, input);
  const ToolRun run = Run(
      "fir.out", "--audio-in '" + Path("in.wav") + "' --audio-out '" + Path("out.wav") + "'", 200);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(test::IsTheMovingAverage(Output(), input));
}

TEST_P(AudioRun, FilesThatCannotBeUsedAreRefusedBeforeTheBoardStarts) {
  std::vector<std::int16_t> input(10, 0);
  test::WriteMonoWav(Path("in.wav"), 8000, input);
  // Format tag 3: floating point.
  std::FILE* f = std::fopen(Path("in.wav").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 20, SEEK_SET);
  std::fputc(3, f);
  std::fclose(f);
  const ToolRun run = Run(
      "fir.out", "--audio-in '" + Path("in.wav") + "' --audio-out '" + Path("out.wav") + "'", 10);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find(Path("in.wav") + ": not PCM (format tag 3)"), std::string::npos)
      << run.errors;
  EXPECT_FALSE(fs::exists(Path("out.wav")));
  // An output that cannot be made, the same.
  const ToolRun bad = Run("fir.out", "--audio-out '" + Path("no/such/dir/out.wav") + "'", 10);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.errors.find(Path("no/such/dir/out.wav") + ": cannot be written"), std::string::npos)
      << bad.errors;
}

// The file --audio-out makes is taken away again when the run fails before
// any audio reached it; one that has audio, one from a run that succeeded,
// and one that was there before the run all stay.
TEST_P(AudioRun, AFailedRunTakesAwayTheFileItMadeWithoutAudio) {
  const std::string out = "--audio-out '" + Path("out.wav") + "'";
  const std::string failingLoad = "--load '" + Path("none.bin") + "'@0x80000000";
  struct Case {
    const char* what;
    const char* program;  // in the codec folder
    std::string args;
    std::string actions;
    int status;
    bool existedBefore;
    bool kept;
  };
  const Case cases[] = {
      {"a usage error after the option", "sine8_buf.out", out + " --no-such-option", "", 2, false,
       false},
      {"not a COFF file", "fir.c", out, "", 1, false, false},
      {"an action that fails, no audio", "../lab1.out", out, failingLoad, 1, false, false},
      {"a run that succeeds, no audio", "../lab1.out", out, "", 0, false, true},
      {"there before, a usage error", "sine8_buf.out", out + " --no-such-option", "", 2, true,
       true},
      {"there before, an action that fails", "../lab1.out", out, failingLoad, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(Path("out.wav"), ec);
    if (c.existedBefore) {
      std::FILE* f = std::fopen(Path("out.wav").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    const ToolRun run = Run(c.program, c.args, 100, c.actions);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(fs::exists(Path("out.wav")), c.kept);
  }
  // A run that fails after the tone keeps it.
  fs::remove(Path("out.wav"));
  ASSERT_EQ(Run("sine8_buf.out", out, 200, failingLoad).status, 1);
  EXPECT_TRUE(test::IsTheTone(Output(), 400));
}

INSTANTIATE_TEST_SUITE_P(Boards, AudioRun, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? "InProcess" : "SerialBoard";
                         });

}  // namespace
}  // namespace talvec
