// The program's console output as the in-process board passes it on:
// complete whenever the core stops running, and in order across standard
// output and standard error.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/board/sim_board.h"
#include "support/console_programs.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output and standard error both appended to one file while it
// lives (so their order shows), restored by Text().
class OutputToFile {
 public:
  explicit OutputToFile(const fs::path& path) : path_(path) {
    std::fflush(stdout);
    out_ = ::dup(STDOUT_FILENO);
    err_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~OutputToFile() { Restore(); }
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;
  std::string Text() {
    Restore();
    return ReadAll(path_);
  }

 private:
  void Restore() {
    if (out_ < 0) return;
    std::fflush(stdout);
    ::dup2(out_, STDOUT_FILENO);
    ::dup2(err_, STDERR_FILENO);
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
  }
  fs::path path_;
  int out_ = -1, err_ = -1;
};

class ConsoleOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("talvec-console-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(ConsoleOutputTest, WritesKeepTheirOrderAcrossTheStreams) {
  OutputToFile capture(dir_ / "both.txt");
  std::string copy;
  {
    sim::ConsoleOutput output((dir_ / "copy.txt").string());
    output.Write(1, "one\n", 4);
    output.Write(1, "two ", 4);
    output.Write(2, "error\n", 6);
    output.Write(1, "three\n", 6);
    copy = ReadAll(dir_ / "copy.txt");
  }
  EXPECT_EQ(capture.Text(), "one\ntwo error\nthree\n");
  EXPECT_EQ(copy, "one\ntwo error\nthree\n");
}

// dotp4.out printing in a loop on the in-process board, its console copied
// to a file: after each run of the DSP both hold every line it printed.
TEST_F(ConsoleOutputTest, EveryLineIsOutWhenTheDspStops) {
  const fs::path program = fs::path(TALVEC_COFF_SAMPLES_DIR) / "dotp4.out";
  if (!fs::exists(program)) GTEST_SKIP() << "no sample program at " << program;
  OutputToFile capture(dir_ / "stdout.txt");
  sim::SimBoardConfig config;
  config.programFile = program.string();
  config.consoleFile = (dir_ / "console.txt").string();
  config.startCycles = 0;
  config.cyclesPerAccess = 0;
  test::SimHarness h(config);
  h.Select(LPT_EPP);
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(program.string().c_str(), false));
  ASSERT_TRUE(test::LoopDotp4Printf(h.memory()));
  // Counted where printf has returned: its line was written before.
  std::uint64_t rounds = 0;
  h.core().SetBreakpoint(0x5C28, [&rounds] { ++rounds; });
  std::string text;
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(h.board().RunDsp(1));
    text = ReadAll(config.consoleFile);
    std::string lines;
    while (lines.size() < text.size()) lines += test::kDotp4Line;
    ASSERT_EQ(text, lines) << "after run " << run;
    // The run may have ended inside printf, its line written.
    const std::uint64_t printed = text.size() / (sizeof test::kDotp4Line - 1);
    EXPECT_TRUE(printed == rounds || printed == rounds + 1)
        << printed << " lines, " << rounds << " rounds, after run " << run;
  }
  EXPECT_GT(rounds, 20u);
  EXPECT_EQ(capture.Text(), text);
}

}  // namespace
}  // namespace talvec
