// Where `talvec run` takes its board settings from: the command line, then
// TALVEC_VARIANT, TALVEC_DEVICE and TALVEC_BAUD, then a board named in the
// configuration file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "coff_writer.h"
#include "run_tool.h"

namespace talvec::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool with board settings given in three places at once and checks which one it
// takes, or how it refuses a bad one. The fixture gives each test a configuration folder holding
// two boards and starts it with the tool's variables cleared. The tests then set variables in this
// process's own environment, start the tool through RunTool, and search its output for a fragment
// of the expected JSON or message. Most of the checking is driven by tables of cases, where a null
// variable means unset.
class ToolDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the name, so each relies on TearDown having removed the folder.
    dir_ = fs::temp_directory_path() / ("talvec_defaults_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "talvec");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool reads it.
    std::ofstream(dir_ / "talvec" / "talvec.conf") << "# the benches\n"
                                                      "[board lab3]\n"
                                                      "variant = 3\n"
                                                      "baud = 460800\n"
                                                      "[board par]\n"
                                                      "variant = 2\n"
                                                      "mode = byte\n";
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // Values from the developer's own shell would come before the file's and change the results.
    for (const char* v : kVariables) ::unsetenv(v);
  }
  void TearDown() override {
    // The case loops leave their last case's values set, so they are cleared here as well as in
    // SetUp.
    for (const char* v : kVariables) ::unsetenv(v);
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  static constexpr const char* kVariables[] = {"TALVEC_VARIANT", "TALVEC_BAUD", "TALVEC_DEVICE"};
  fs::path dir_;
};

TEST_F(ToolDefaultsTest, TheCommandLineWinsThenTheEnvironmentThenTheFile) {
  const TempCoffFile program(TypicalProgram().Build());
  struct Case {
    const char* variant;  // TALVEC_VARIANT, or null
    const char* baud;     // TALVEC_BAUD, or null
    const char* options;
    // Matched as a substring, so it may stop short, as the 921600 case does.
    const char* board;  // what the JSON's board says
  };
  // Each setting is settled on its own. In the second case the baud 115200 comes from the
  // environment while variant 3 still comes from lab3; in the last, variant 4 replaces par's 2 and
  // --mode spp replaces its byte.
  const Case cases[] = {
      {nullptr, nullptr, "--board lab3", "\"variant\": 3, \"port\": \"COM1: at 460800 baud\""},
      {nullptr, "115200", "--board lab3", "\"variant\": 3, \"port\": \"COM1: at 115200 baud\""},
      {nullptr, "115200", "--board lab3 --baud 921600",
       "\"variant\": 3, \"port\": \"COM1: at 921600"},
      {"5", nullptr, "--board lab3", "\"variant\": 5, \"port\": \"COM1: at 460800 baud\""},
      // A parallel variant leaves the serial settings out.
      {nullptr, nullptr, "--board lab3 --variant 2",
       "\"variant\": 2, \"port\": \"parallel port 0x378 mode spp\""},
      {"2", "115200", "", "\"variant\": 2, \"port\": \"parallel port 0x378 mode spp\""},
      {nullptr, nullptr, "--board par",
       "\"variant\": 2, \"port\": \"parallel port 0x378 mode byte\""},
      {"4", nullptr, "--board par --mode spp",
       "\"variant\": 4, \"port\": \"parallel port 0x378 mode spp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) +
                 (c.variant ? " TALVEC_VARIANT=" + std::string(c.variant) : "") +
                 (c.baud ? " TALVEC_BAUD=" + std::string(c.baud) : ""));
    // Unsetting on null matters as much as setting: otherwise a value would carry over from the
    // case before.
    c.variant ? ::setenv("TALVEC_VARIANT", c.variant, 1) : ::unsetenv("TALVEC_VARIANT");
    c.baud ? ::setenv("TALVEC_BAUD", c.baud, 1) : ::unsetenv("TALVEC_BAUD");
    const ToolResult r = RunTool("run --json " + std::string(c.options) + " " + program.c_str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.board), std::string::npos) << r.out;
  }
}

TEST_F(ToolDefaultsTest, BadSettingsAreUsageErrorsThatSayWhere) {
  const TempCoffFile program(TypicalProgram().Build());
  const std::string conf = (dir_ / "talvec" / "talvec.conf").string();
  std::ofstream(dir_ / "bad.conf")
      << "[board b]\nvariant = 3\nmode = epp\n[board c]\nbaud = fast\n";
  const std::string bad = (dir_ / "bad.conf").string();
  struct Case {
    const char* variant;
    std::string options;
    // The start of the message: the check anchors it to the opening quote of the JSON's error but
    // leaves its end open.
    std::string error;
  };
  const Case cases[] = {
      {nullptr, "--board lab4",
       "--board: " + conf + " names no board 'lab4'; did you mean 'lab3'?"},
      {"9", "", "TALVEC_VARIANT: '9' is not 0 to 5"},
      {nullptr, "--config " + std::string("/nonexistent.conf"), "/nonexistent.conf: No such file"},
      {nullptr, "--config " + bad + " --board b",
       bad + ":3: mode: applies to the parallel variants"},
      {nullptr, "--config " + bad + " --board c --variant 3", bad + ":5: baud: 'fast' is not"},
      // A bad value is wrong whether or not the variant takes the setting.
      {nullptr, "--config " + bad + " --board c", bad + ":5: baud: 'fast' is not"},
      {nullptr, "--config " + bad + " --board c --variant 2", bad + ":5: baud: 'fast' is not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    c.variant ? ::setenv("TALVEC_VARIANT", c.variant, 1) : ::unsetenv("TALVEC_VARIANT");
    const ToolResult r = RunTool("run --json " + c.options + " " + program.c_str());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("\"error\": \"" + c.error), std::string::npos) << r.out;
  }
  // The environment's values likewise, on a parallel run that takes no baud.
  ::unsetenv("TALVEC_VARIANT");
  ::setenv("TALVEC_BAUD", "fast", 1);
  const ToolResult r = RunTool("run --json " + std::string(program.c_str()));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("\"error\": \"TALVEC_BAUD: 'fast' is not"), std::string::npos) << r.out;
}

// talvec list flags each named board whose settings a run would refuse,
// with the run's own message, whatever the environment would choose over
// them; a board a run takes is listed plainly.
TEST_F(ToolDefaultsTest, ListFlagsTheSettingsARunWouldRefuse) {
  const TempCoffFile program(TypicalProgram().Build());
  const std::string conf = (dir_ / "boards.conf").string();
  // One board that a run takes, then four that are each refused for a different reason.
  std::ofstream(conf) << "[board fine]\nvariant = 3\nbaud = 460800\n"
                         "[board nine]\nvariant = 9\n"
                         "[board slow]\nvariant = 5\nbaud = 92160\n"
                         "[board mixed]\nvariant = 1\nbaud = 115200\n"
                         "[board far]\nvariant = 2\ndevice = rfc2217://bench4:4000\n";
  ::setenv("TALVEC_VARIANT", "3", 1);  // not the file's: the list checks the file
  // Both listings are made while TALVEC_VARIANT is set. It is cleared before the runs below, where
  // it would come before the file's variant.
  const ToolResult text = RunTool("list --config " + conf);
  const ToolResult json = RunTool("list --json --config " + conf);
  ::unsetenv("TALVEC_VARIANT");
  ASSERT_EQ(text.status, 0) << text.out;
  ASSERT_EQ(json.status, 0) << json.out;
  // Matching on into the next board's name shows that nothing, such as a refusal, stands between
  // the two lines.
  EXPECT_NE(text.out.find("  fine   variant 3, baud 460800\n  nine "), std::string::npos)
      << text.out;
  EXPECT_NE(json.out.find("\"name\": \"fine\", \"settings\": {\"variant\": \"3\", \"baud\": "
                          "\"460800\"}, \"refused\": null}"),
            std::string::npos)
      << json.out;
  for (const char* board : {"nine", "slow", "mixed", "far"}) {
    SCOPED_TRACE(board);
    const ToolResult run =
        RunTool("run --config " + conf + " --board " + board + " " + program.c_str(), true);
    EXPECT_EQ(run.status, 2) << run.out;
    const std::string prefix = "talvec: ";
    ASSERT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
    // The message without its prefix and line end: for "talvec: abc\n" the newline is at 11, and
    // 11 - 8 leaves the 3 characters of "abc".
    const std::string why = run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
    EXPECT_EQ(Count(text.out, "refused by a run: " + why + "\n"), 1u) << text.out;
    EXPECT_EQ(Count(json.out, "\"refused\": \"" + why + "\""), 1u) << json.out;
  }
  // Four in all, one for each board in the loop, so "fine" has none.
  EXPECT_EQ(Count(text.out, "refused by a run: "), 4u) << text.out;
}

}  // namespace
}  // namespace talvec::test
