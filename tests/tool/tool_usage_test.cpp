// The built talvec tool's command line as a user meets it: numbers in C
// notation, options that apply to the actions after them, standard output
// as a dump's file, reads past 64 Ki words, and which mistakes are usage
// errors (status 2).  Run on lab1.out, which leaves 300 (0x12C) in _z.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace talvec::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
  bool madeDashFile = false;  // a file named "-" appeared in the working folder
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ToolUsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab1_ = fs::path(TALVEC_COFF_SAMPLES_DIR) / "lab1.out";
    if (!fs::exists(lab1_)) GTEST_SKIP() << "no COFF samples at " << TALVEC_COFF_SAMPLES_DIR;
    char dir[] = "/tmp/talvec-usage-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // `talvec ARGS` in the test's own folder; "LAB1" in ARGS is lab1.out.
  Outcome Run(std::string arguments) const {
    for (auto at = arguments.find("LAB1"); at != std::string::npos; at = arguments.find("LAB1"))
      arguments.replace(at, 4, lab1_.string());
    const std::string command = "cd " + dir_.string() + " && " + TALVEC_TOOL_PATH + " " +
                                arguments + " > out.bin 2> err.txt < /dev/null";
    Outcome o;
    const int status = std::system(command.c_str());
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadAll(dir_ / "out.bin");
    o.err = ReadAll(dir_ / "err.txt");
    o.madeDashFile = fs::exists(dir_ / "-");
    return o;
  }

  fs::path lab1_, dir_;
};

struct UsageCase {
  const char* arguments;
  int status;
  const char* out;  // part of standard output, or null
  const char* err;  // part of standard error, or null
};

TEST_F(ToolUsageTest, CommandLinesAndTheirStatus) {
  const UsageCase cases[] = {
      // C notation: a leading 0 is octal.
      {"run -q LAB1 --read 010", 0, "0x00000008 ", nullptr},
      {"run -q LAB1 --read 08", 2, nullptr, "not a number"},
      {"run -q --variant 05 LAB1 --read _z", 0, "0000012C", nullptr},
      // --float applies to the writes after it, not to those before.
      {"run -q LAB1 --write _z=1 --float --read _z/hex", 0, "0x000010F0  00000001", nullptr},
      {"run -q LAB1 --float --write _z=1 --read _z/hex", 0, "0x000010F0  3F800000", nullptr},
      // JSON is quiet already: -q is taken with it.
      {"run -q --json LAB1 --read _z", 0, "\"words\": [300]", nullptr},
      // A symbol the program lacks is a usage error, in JSON too.
      {"run --json LAB1 --read nosuch", 2, "\"usageError\": true", "no symbol 'nosuch'"},
      // What --device cannot mean, seen on the command line.
      {"run --variant 0 --device rfc2217://localhost:1 LAB1", 2, nullptr,
       "a network port carries only variants 3 and 5"},
      {"run --variant 5 --device socket://localhost:1 LAB1", 2, nullptr,
       "a network port is rfc2217://HOST:PORT"},
      {"run --variant 5 --device rfc2217://localhost LAB1", 2, nullptr, "not rfc2217://HOST:PORT"},
      // A PCI card's base; what no driver can reach stays refused.
      {"run -q --port 0x3010 LAB1 --read _z", 0, "0000012C", nullptr},
      {"run -q --port 0x3011 LAB1", 2, nullptr, "not a port base"},
      {"run -q --port 0xFC00 LAB1", 2, nullptr, "not a port base"},
      {"run -q --port 0 LAB1", 2, nullptr, "not a port base"},
      // A dump to standard output needs standard output to itself.
      {"run --json LAB1 --dump _z:1 -", 2, nullptr, "--json together"},
      // A file that is not COFF: the reason, no listing of nothing.
      {"coff /bin/sh", 1, nullptr, "not a TI COFF file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Run(c.arguments);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.out != nullptr) {
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    }
    if (c.err != nullptr) {
      EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
  }
  EXPECT_EQ(Run("coff /bin/sh").out, "");
}

TEST_F(ToolUsageTest, ADumpToDashGoesToStandardOutput) {
  const Outcome o = Run("run LAB1 --dump _z:2 -");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(o.madeDashFile);
  // Nothing but the words: the tool's own lines went to standard error.
  ASSERT_EQ(o.out.size(), 8u);
  EXPECT_EQ(o.out.substr(0, 4), std::string("\x2C\x01\x00\x00", 4));
  EXPECT_NE(o.err.find("dump       0x000010F0: 2 words to standard output"), std::string::npos)
      << o.err;
}

TEST_F(ToolUsageTest, ReadsAndDumpsGoPast64KiWords) {
  constexpr unsigned kWords = 0x10000 + 3;
  const Outcome dump = Run("run -q LAB1 --dump 0x80000000:" + std::to_string(kWords) + " big.bin");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(fs::file_size(dir_ / "big.bin"), 4u * kWords);
  const Outcome read =
      Run("run -q LAB1 --write 0x80040008=0xCAFE --read 0x80000000:" + std::to_string(kWords));
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), (kWords + 3) / 4);
  EXPECT_NE(read.out.find("0x80040000  00000000 00000000 0000CAFE\n"), std::string::npos);
}

TEST_F(ToolUsageTest, AScriptMayStartWithAByteOrderMark) {
  std::ofstream(dir_ / "bom.txt") << "\xEF\xBB\xBFread _z\n";
  const Outcome o = Run("run -q LAB1 --script bom.txt");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "0x000010F0  0000012C  <_z>\n");
}

TEST_F(ToolUsageTest, ASerialLineIsNoParallelPort) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const Outcome o = Run("run --variant 0 --device " + slave + " LAB1");
  ::close(master);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_NE(o.err.find("a serial line, not a parallel port"), std::string::npos) << o.err;
}

TEST_F(ToolUsageTest, VerboseNamesOnlyTheStepsThatRun) {
  const Outcome plain = Run("run -v LAB1");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("talvec: step: load\n"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("step: verify"), std::string::npos) << plain.err;
  const Outcome verify = Run("run -v --verify LAB1");
  ASSERT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.err.find("talvec: step: verify\n"), std::string::npos) << verify.err;
}

// -vv on the parallel HPI link: the exchanges of the bring-up, the load
// and the actions, decoded from the port's accesses, in every port mode.
TEST_F(ToolUsageTest, TwiceVerboseShowsTheHpiLinksExchanges) {
  for (const char* board :
       {"--variant 0 --mode spp", "--variant 0 --mode byte", "--variant 1 --mode epp",
        "--variant 0 --mode epp-nopoll", "--variant 1 --mode epp16"}) {
    SCOPED_TRACE(board);
    const Outcome o = Run(std::string("run -vv ") + board + " LAB1 --read _z --write _z=5");
    ASSERT_EQ(o.status, 0) << o.err;
    // The third initialisation packet picks the transfer style.
    const char* style = std::strstr(board, "epp") != nullptr ? "0x20" : "0xE0";
    const std::vector<std::string> lines = {
        "host>board INIT 0x30 answered\n", std::string("host>board INIT ") + style + " answered\n",
        "host>board LINK 0x0C = 0x4B\n", "board>host LINK 0x0C = 0x4B\n",
        // The load of .text at 0xA20, the start's HPIC with DSPINT.
        "host>board HPIA = 0x00000A20\nhost>board HPID = 0x", "host>board HPIC = 0x000B000B\n",
        // The read of _z and the write.
        "host>board HPIA = 0x000010F0\nboard>host HPID = 0x0000012C\n",
        "host>board HPIA = 0x000010F0\nhost>board HPID = 0x00000005\n"};
    for (const std::string& line : lines) {
      EXPECT_NE(o.err.find(line), std::string::npos) << line << o.err.substr(0, 2000);
    }
  }
}

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

TEST(ToolHelpTest, NoHelpLineIsWiderThan80Columns) {
  for (const std::string& command :
       {std::string(TALVEC_TOOL_PATH) + " --help", std::string(TALVEC_TOOL_PATH) + " run --help",
        std::string(TALVEC_TOOL_PATH) + " coff --help",
        std::string(TALVEC_TOOL_PATH) + " shell --help",
        std::string(TALVEC_TOOL_PATH) + " list --help",
        std::string(TALVEC_TOOL_PATH) + " plot --help",
        std::string(TALVEC_SIMBOARD_PATH) + " --help"}) {
    SCOPED_TRACE(command);
    const std::string help = Output(command);
    EXPECT_NE(help.find("--help"), std::string::npos) << help;
    std::size_t start = 0;
    for (std::size_t nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1) {
      EXPECT_LE(nl - start, 80u) << help.substr(start, nl - start);
    }
  }
}

// talvec shell's help is its own: its usage, its commands and the options
// it shares with run, wherever --help stands; run's stays run's.
TEST(ToolHelpTest, ShellHelpIsTheShells) {
  const std::string tool = TALVEC_TOOL_PATH;
  for (const std::string& command :
       {tool + " shell --help", tool + " shell -h", tool + " shell lab1.out --help"}) {
    SCOPED_TRACE(command);
    const std::string help = Output(command);
    EXPECT_EQ(help.rfind("usage: talvec shell [options] FILE.out\n", 0), 0u) << help;
    EXPECT_NE(help.find("load FILE.out"), std::string::npos) << help;
    EXPECT_NE(help.find("--attach"), std::string::npos) << help;
    EXPECT_EQ(help.find("usage: talvec run"), std::string::npos) << help;
  }
  EXPECT_EQ(Output(tool + " run --help").rfind("usage: talvec run", 0), 0u);
}

TEST(ToolHelpTest, ManPagesHaveTheirSections) {
  const std::string talvec = Output(std::string(TALVEC_TOOL_PATH) + " --man-page");
  const std::string simboard = Output(std::string(TALVEC_SIMBOARD_PATH) + " --man-page");
  for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH SCRIPTS",
                              ".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES"}) {
    EXPECT_NE(talvec.find(section), std::string::npos) << section;
  }
  for (const char* section :
       {".SH NAME", ".SH OPTIONS", ".SH REPLY FAULTS", ".SH EXIT STATUS", ".SH EXAMPLES"}) {
    EXPECT_NE(simboard.find(section), std::string::npos) << section;
  }
  // Every option of the help is in the page (hyphens as roff writes them).
  for (const char* option : {"\\-\\-trace\\-packets", "\\-\\-exit\\-after\\-idle",
                             "\\-\\-fault\\-count", "\\-\\-version"}) {
    EXPECT_NE((talvec + simboard).find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Output(std::string(TALVEC_SIMBOARD_PATH) + " --version"),
            std::string("talvec-simboard ") +
                Output(std::string(TALVEC_TOOL_PATH) + " --version").substr(7, 5) + "\n");
}

// Every command the help's usage lines name has its line in the page's
// SYNOPSIS and its options in the page, so a command added to the tool
// without its part of the page fails here.
TEST(ToolHelpTest, TheManPageHasEveryCommandOfTheHelp) {
  const std::string page = Output(std::string(TALVEC_TOOL_PATH) + " --man-page");
  const auto synopsis = page.find(".SH SYNOPSIS");
  ASSERT_NE(synopsis, std::string::npos);
  const std::string section = page.substr(synopsis, page.find(".SH", synopsis + 1) - synopsis);
  const std::string help = Output(std::string(TALVEC_TOOL_PATH) + " --help");
  std::set<std::string> commands;
  std::size_t start = 0;
  for (std::size_t nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = help.substr(start, nl - start);
    if (line.empty()) break;  // the usage lines end at the first blank line
    const auto at = line.find("talvec ");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string word = line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    if (word[0] != '-') commands.insert(word);
  }
  EXPECT_EQ(commands, (std::set<std::string>{"coff", "list", "plot", "run", "shell"}));
  for (const auto& command : commands) {
    EXPECT_NE(section.find("\\fBtalvec " + command + "\\fR"), std::string::npos) << command;
  }
  // Options only the newer commands have, each in a paragraph of its own.
  for (const char* option : {".TP\n\\fB\\-\\-rate\\fR \\fIHZ\\fR",
                             ".TP\n\\fB\\-\\-file\\-format\\fR \\fIFMT\\fR\nraw, ihex",
                             ".TP\n\\fB\\-\\-config\\fR \\fIFILE\\fR\nthe configuration file\n"}) {
    EXPECT_NE(page.find(option), std::string::npos) << option;
  }
}

// Every TALVEC_ variable a program of the project reads is in the page's
// ENVIRONMENT: the names are gathered from the sources, so a new one
// without its paragraph fails here.
TEST(ToolHelpTest, TheManPageNamesEveryEnvironmentVariable) {
  const std::string page = Output(std::string(TALVEC_TOOL_PATH) + " --man-page");
  const auto environment = page.find(".SH ENVIRONMENT");
  ASSERT_NE(environment, std::string::npos);
  const std::string section =
      page.substr(environment, page.find(".SH", environment + 1) - environment);
  std::set<std::string> names;
  const fs::path root = TALVEC_SOURCE_DIR;
  for (const char* folder : {"src/os", "sim", "tools", "python/talvec"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string text = ReadAll(entry.path());
      for (auto at = text.find("\"TALVEC_"); at != std::string::npos;
           at = text.find("\"TALVEC_", at + 1)) {
        auto end = at + 1;
        while (end < text.size() &&
               (std::isupper(static_cast<unsigned char>(text[end])) ||
                std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
          ++end;
        // ("TALVEC_" alone is a prefix the sources build names from.)
        if (end > at + 8 && end < text.size() && text[end] == '"')
          names.insert(text.substr(at + 1, end - at - 1));
      }
    }
  }
  EXPECT_GE(names.size(), 20u);  // the gathering found the variables at all
  for (const auto& name : names) {
    EXPECT_NE(section.find("\\fB" + name + "\\fR"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace talvec::test
