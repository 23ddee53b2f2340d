// `talvec run --rtdx-out / --rtdx-in` on a program with RTDX channels: the
// board serves them as the host's end, in-process (variant 0) and through
// talvec-simboard (variant 3), which the tool hands the options.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "coff_writer.h"
#include "rtdx_programs.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;
using P = test::RtdxEchoProgram;

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  return test::ReadFileBytes(path.string());
}

// Each test gets its own fixture object, so its own program file and scratch directory; the
// parameter is the board variant handed to the tool, which runs as a separate process.
class RtdxRun : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::error_code ec;
    if (!fs::exists(TALVEC_TOOL_PATH, ec)) GTEST_SKIP() << "talvec not built at " TALVEC_TOOL_PATH;
    // The variant and the process id in the name keep test processes that run at the same time out
    // of each other's files.
    dir_ = fs::temp_directory_path() /
           ("talvec-rtdx-run-" + std::to_string(GetParam()) + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // This also runs after a skip, when dir_ is still empty; with an error code, remove_all
    // reports a failure instead of throwing.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the tool on the program with these options; its exit status.
  int Tool(const std::string& options, const fs::path& out) {
    // The options go to the shell as they are, so callers put quotes around the paths in them.
    // Standard error joins standard output in `out`, where the tests look for JSON and error texts
    // alike.
    const std::string command = std::string("'") + TALVEC_TOOL_PATH + "' run -q --variant " +
                                std::to_string(GetParam()) + " '" + program_.path() + "' " +
                                options + " --wait 300 >'" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    // A command that did not exit normally gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  test::TempCoffFile program_{test::BuildRtdxEchoProgram().Writer().Build()};
};

TEST_P(RtdxRun, TheMessagesGoToTheOutputFileAndTheInputFileIsReadByteForByte) {
  std::vector<std::uint8_t> input;
  // 91 is odd, so these 250 values modulo 256 are all different (5, 96, 187, 22, ...), and a lost,
  // repeated or swapped byte shows.
  for (int i = 0; i < 250; ++i) input.push_back(static_cast<std::uint8_t>(i * 91 + 5));
  std::FILE* f = std::fopen(Path("in.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  ASSERT_EQ(Tool("--json --rtdx-out ochan='" + Path("out.bin") + "' --rtdx-in ichan='" +
                     Path("in.bin") + "'",
                 dir_ / "tool.json"),
            0);
  const auto json = FileBytes(dir_ / "tool.json");
  const std::string text(json.begin(), json.end());
  // The file: each record's byte count, little endian, then its bytes.
  std::vector<std::uint8_t> expected;
  auto record = [&expected](const std::uint8_t* data, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    expected.insert(expected.end(), data, data + n);
  };
  // The program's own messages come first: message i has i % 8 + 1 bytes, so the lengths run 1 to
  // 8 and start again at message 8.
  for (std::uint32_t i = 0; i < P::kMessages; ++i) {
    std::vector<std::uint8_t> m;
    for (std::uint32_t j = 0; j < i % 8 + 1; ++j) m.push_back(P::PatternByte(i + j));
    record(m.data(), static_cast<std::uint32_t>(m.size()));
  }
  // Then each read of the input comes back as one message; the last holds whatever is left.
  for (std::size_t at = 0; at < input.size(); at += P::kReadBytes)
    record(input.data() + at,
           static_cast<std::uint32_t>(std::min<std::size_t>(P::kReadBytes, input.size() - at)));
  EXPECT_EQ(FileBytes(Path("out.bin")), expected);
  // --json: each channel with its messages and their bytes.
  const std::size_t reads = (input.size() + P::kReadBytes - 1) / P::kReadBytes;
  // The input counts here because it is echoed. Only message bytes are summed, not the four count
  // bytes of each record in the file.
  std::size_t sent = input.size();
  for (std::uint32_t i = 0; i < P::kMessages; ++i) sent += i % 8 + 1;
  // The match is on exact text, so the order of channels and keys and the spacing matter too.
  const std::string channels =
      "\"rtdx\": [{\"name\": \"ochan\", \"direction\": \"out\", \"file\": \"" + Path("out.bin") +
      "\", \"messages\": " + std::to_string(P::kMessages + reads) +
      ", \"bytes\": " + std::to_string(sent) +
      "}, {\"name\": \"ichan\", \"direction\": \"in\", \"file\": \"" + Path("in.bin") +
      "\", \"messages\": " + std::to_string(reads) +
      ", \"bytes\": " + std::to_string(input.size()) + "}]";
  EXPECT_NE(text.find(channels), std::string::npos) << text;
}

TEST_P(RtdxRun, WithoutTheOptionsTheProgramWaitsForItsChannel) {
  ASSERT_EQ(Tool("--json", dir_ / "tool.json"), 0);
  const auto json = FileBytes(dir_ / "tool.json");
  const std::string text(json.begin(), json.end());
  // Still in its loop that waits for the host to enable the channel.
  const std::string dsp = "\"dsp\": {\"state\": \"idle\", \"pc\": ";
  const std::size_t at = text.find(dsp);
  ASSERT_NE(at, std::string::npos) << text;
  // The pc is printed in decimal; stoul stops at the first character after the digits.
  const auto pc = std::stoul(text.substr(at + dsp.size()));
  // Building the program again gives the loop's address, as the fixture keeps only the written
  // file. The DSP may be at any instruction of the loop, hence a range.
  const std::uint32_t loop = test::BuildRtdxEchoProgram().waitEnabled;
  EXPECT_TRUE(pc >= loop && pc < loop + 0x40) << pc;
}

// A full disk (here a file-size limit of 512 bytes, inherited by the board
// where it runs apart) fails the run with the file and the reason; the
// file keeps whole records.
TEST_P(RtdxRun, AnOutputFileThatFillsFailsTheRunAndKeepsWholeRecords) {
  // The ignored signal is inherited, so a write past the limit returns an error instead of killing
  // the process. The limit holds for tool.txt as well.
  const std::string command = std::string("trap '' XFSZ; ulimit -f 1 && '") + TALVEC_TOOL_PATH +
                              "' run -q --variant " + std::to_string(GetParam()) + " '" +
                              program_.path() + "' --rtdx-out ochan='" + Path("out.bin") +
                              "' --wait 300 >'" + Path("tool.txt") + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto told = FileBytes(dir_ / "tool.txt");
  const std::string text(told.begin(), told.end());
  EXPECT_NE(text.find(Path("out.bin") + ": cannot be written ("), std::string::npos) << text;
  EXPECT_NE(text.find("messages of RTDX channel ochan"), std::string::npos) << text;
  const auto file = FileBytes(Path("out.bin"));
  std::size_t at = 0, records = 0;
  while (at + 4 <= file.size()) {
    // A first record of one byte moves `at` from 0 to 5. A record cut short would carry `at` past
    // the end, and a cut count would leave it before the end. The cast keeps the top byte's shift
    // out of signed int.
    at += 4 + (file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
               static_cast<std::size_t>(file[at + 3]) << 24);
    ++records;
  }
  EXPECT_EQ(at, file.size());
  EXPECT_GT(records, 0u);
  // Eight messages take 68 bytes with their counts, so at most 61 whole records (511 bytes) fit.
  EXPECT_LE(file.size(), 512u);
}

TEST_P(RtdxRun, AChannelTheProgramDoesNotHaveIsRefused) {
  const int status = Tool("--rtdx-out nosuch='" + Path("out.bin") + "'", dir_ / "tool.txt");
  EXPECT_NE(status, 0);
  const auto text = FileBytes(dir_ / "tool.txt");
  EXPECT_NE(std::string(text.begin(), text.end()).find("nosuch"), std::string::npos);
}

TEST_P(RtdxRun, ABadChannelOptionIsAUsageError) {
  struct Case {
    std::string options, says;
  };
  // Status 2 marks a usage error, unlike the 1 of a run that fails while writing. The cases are no
  // '=', an empty name, an input that is missing or a directory, and real hardware.
  const Case cases[] = {
      {"--rtdx-out ochan", "NAME=FILE"},
      {"--rtdx-in =x", "NAME=FILE"},
      {"--rtdx-in ichan='" + Path("missing.bin") + "'", "missing.bin"},
      {"--rtdx-in ichan='" + dir_.string() + "'", "directory"},
      {"--hardware --rtdx-out ochan='" + Path("o.bin") + "'", "simulated board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Tool(c.options, dir_ / "tool.txt"), 2);
    const auto text = FileBytes(dir_ / "tool.txt");
    EXPECT_NE(std::string(text.begin(), text.end()).find(c.says), std::string::npos)
        << std::string(text.begin(), text.end());
  }
}

// The generator names the tests variant0 and variant3 instead of by their index.
INSTANTIATE_TEST_SUITE_P(Boards, RtdxRun, ::testing::Values(0, 3),
                         [](const auto& info) { return "variant" + std::to_string(info.param); });

}  // namespace
}  // namespace talvec
