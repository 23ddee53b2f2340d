// `talvec run` on a program that reads its standard input through the
// run-time's console I/O: the tool's standard input reaches it, a line a
// read, on the in-process board (variant 0) and through talvec-simboard
// (variant 3), which inherits the tool's standard input.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "coff_writer.h"
#include "console_programs.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::string text;
  std::FILE* f = std::fopen(path.string().c_str(), "r");
  if (f != nullptr) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

class ConsoleRun : public ::testing::TestWithParam<int> {};

TEST_P(ConsoleRun, TheProgramReadsTheToolsStandardInput) {
  std::error_code ec;
  if (!fs::exists(TALVEC_TOOL_PATH, ec)) GTEST_SKIP() << "talvec not built at " TALVEC_TOOL_PATH;
  const test::TempCoffFile program(test::BuildSumProgram().Writer().Build());
  const fs::path dir =
      fs::temp_directory_path() /
      ("talvec-console-run-" + std::to_string(GetParam()) + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* input;  // the tool's standard input
    const char* printed;
  };
  // Two numbers on two lines: the sum shows each read took one line.
  const Case cases[] = {{"12\n30\n", "42\n"}, {"", "0\n"}, {"250\n", "250\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const fs::path input = dir / "in.txt", output = dir / "out.txt";
    std::FILE* f = std::fopen(input.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.input, f);
    std::fclose(f);
    const std::string command = std::string("'") + TALVEC_TOOL_PATH + "' run -q --variant " +
                                std::to_string(GetParam()) + " '" + program.path() +
                                "' --wait 20 <'" + input.string() + "' >'" + output.string() +
                                "' 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FileText(output), c.printed);
  }
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Boards, ConsoleRun, ::testing::Values(0, 3),
                         [](const auto& info) { return "variant" + std::to_string(info.param); });

}  // namespace
}  // namespace talvec
