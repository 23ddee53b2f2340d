// The built talvec tool run on files made for the case, on the simulated
// board.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "coff_writer.h"
#include "run_tool.h"

namespace talvec::test {
namespace {

// A shared sample program is there (a user's clone has none).
bool Present(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

TEST(ToolRunTest, SymbolsTheLibraryCannotKeepAreWarnedOnceWithTheCounts) {
  CoffWriter program = TypicalProgram();
  const std::size_t typical = TypicalProgramSymbols().size();
  for (int i = 0; i < 5000; ++i) {
    std::string name = "_s";  // (not "_s" + ...: GCC 12 -O3's false -Wrestrict)
    name += std::to_string(i);
    program.AddSymbol(Symbol(name).Value(0x8000 + 4u * i).Type(kTypeInt));
  }
  const std::string longName = "_" + std::string(70, 'n');
  program.AddSymbol(Symbol(longName + "1").Value(0x100).Type(kTypeInt));
  const TempCoffFile many(program.Build());
  const ToolResult r = RunTool("run --json " + std::string(many.c_str()));
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string recorded = std::to_string(typical + 5001);
  EXPECT_EQ(Count(r.out, "has " + recorded +
                             " symbols to record; the library's table keeps the first 4999, so " +
                             std::to_string(typical + 5001 - 4999) + " cannot be found by name"),
            1u)
      << r.out;
  // The long name lies past the table's end: it collides with nothing the
  // table keeps.
  EXPECT_EQ(Count(r.out, "the same as an earlier one's"), 0u);

  // Names that are the same once cut, inside the table.
  CoffWriter cut = TypicalProgram();
  for (int i = 0; i < 3; ++i) {
    cut.AddSymbol(Symbol(longName + std::to_string(i)).Value(0x100 + 4u * i).Type(kTypeInt));
  }
  const TempCoffFile collide(cut.Build());
  const ToolResult c = RunTool("run --json " + std::string(collide.c_str()));
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(Count(c.out,
                  "2 symbol names are the same as an earlier one's in their first 64 "
                  "characters"),
            1u)
      << c.out;
  EXPECT_EQ(Count(c.out, "symbols to record"), 0u);
  // A program the table keeps whole: no warning about its symbols (only the
  // one about its vectors at 0, which the reset vector replaces).
  const TempCoffFile plain(TypicalProgram().Build());
  const ToolResult p = RunTool("run --json " + std::string(plain.c_str()));
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.out.find("\"warnings\": [\"section vectors: its words at 0x00000000-0x0000001F "
                       "are replaced by the reset vector, a branch to the entry point "
                       "0x00000400\"]"),
            std::string::npos)
      << p.out;
}

// The listing of one function of a shared program: its label, its code
// in order up to the next symbol, and the tool's refusals.
TEST(ToolRunTest, DisassemblesAFunctionOfASharedProgram) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (!Present(lab1)) GTEST_SKIP() << "no " << lab1;
  const ToolResult main = RunTool("coff --disassemble " + lab1 + " _main");
  ASSERT_EQ(main.status, 0) << main.out;
  EXPECT_EQ(Count(main.out, "_main:\n"), 1u) << main.out;
  // Its frame: the stack pointer down 8 bytes first, back up before the
  // return through B3, whose delay slots end the function.
  const auto down = main.out.find("ADD    .L2    -8,B15,B15");
  const auto up = main.out.find("ADD    .L2    8,B15,B15");
  const auto back = main.out.find("B      .S2    B3");
  ASSERT_NE(down, std::string::npos) << main.out;
  EXPECT_LT(down, main.out.find("STW    .D2T1  A3,*+B15[1]"));
  EXPECT_LT(down, up);
  EXPECT_LT(up, back);
  EXPECT_EQ(Count(main.out, "\n0000"), 16u) << main.out;

  const ToolResult all = RunTool("coff --disassemble " + lab1);
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find(main.out.substr(main.out.find("_main:"))), std::string::npos);
  EXPECT_EQ(Count(all.out, ".word"), 0u);

  EXPECT_EQ(RunTool("coff --disassemble " + lab1 + " _no_such").status, 1);
  EXPECT_EQ(RunTool("coff " + lab1 + " _main").status, 2);
  EXPECT_EQ(RunTool("coff --c64x " + lab1).status, 2);
  // Its fixed-point code reads the same on the C64x.
  EXPECT_EQ(RunTool("coff --disassemble --c64x " + lab1 + " _main").out, main.out);
}

// A breakpoint at main set before the start, the registers there, one
// execute packet stepped, and the registers after it, as JSON.
TEST(ToolRunTest, BreakAtMainShowsTheStartUpsStackAndStepsOnePacket) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (!Present(lab1)) GTEST_SKIP() << "no " << lab1;
  const ToolResult r = RunTool("run --json " + lab1 + " --break _main --regs --step 1 --regs");
  ASSERT_EQ(r.status, 0) << r.out;
  // _main is at 0x1040; the start-up's stack top is 0xa18 (2584), and
  // main's first packet takes 8 bytes of it.
  const auto first = r.out.find("\"stop\": {\"pc\":4160,\"symbol\":\"_main\"");
  const auto second = r.out.find("\"stop\": {\"pc\":4164,\"symbol\":\"_main+0x4\"");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_NE(r.out.find("\"B15\":2584", first), std::string::npos);
  EXPECT_LT(r.out.find("\"B15\":2584", first), second);
  EXPECT_NE(r.out.find("\"B15\":2576", second), std::string::npos);
  EXPECT_EQ(Count(r.out, "\"halted\": true"), 1u) << r.out;

  // The debugger's actions on a board they cannot reach are a usage error.
  EXPECT_EQ(RunTool("run --hardware " + lab1 + " --regs").status, 2);
  EXPECT_EQ(RunTool("run " + lab1 + " --step 0").status, 2);
  EXPECT_EQ(RunTool("run " + lab1 + " --set-reg A1").status, 2);
}

// The same on the serial boards, whose simulator runs in a process of its
// own and answers the debugger on a channel of its own.
TEST(ToolRunTest, BreakAtMainOnTheSerialBoards) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (!Present(lab1)) GTEST_SKIP() << "no " << lab1;
  for (const char* variant : {"3", "5"}) {
    SCOPED_TRACE(variant);
    const ToolResult r = RunTool(std::string("run --json --variant ") + variant + " " + lab1 +
                                 " --break _main --regs --step 1 --regs --until 0x1074:100 --regs");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto first = r.out.find("\"stop\": {\"pc\":4160,\"symbol\":\"_main\"");
    const auto second = r.out.find("\"stop\": {\"pc\":4164,\"symbol\":\"_main+0x4\"");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_NE(r.out.find("\"B15\":2584", first), std::string::npos);
    EXPECT_NE(r.out.find("\"B15\":2576", second), std::string::npos);
    // Let go, the board's own core thread runs it on to the address asked
    // for, where it is held again.
    EXPECT_NE(r.out.find("\"stop\": {\"pc\":4212,\"symbol\":\"_main+0x34\"", second),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Count(r.out, "\"halted\": true"), 2u) << r.out;
  }
}

// --attach reaches the board without touching the DSP: on the HPI link no
// board-control write holds it in reset and nothing is written through
// the HPI (no load, no HPIC, so no start); on the packet link, over the
// parallel port and on the serial line, every packet is a read.  The reads
// still name the file's symbols.  A check of a load that never happens is
// refused.
TEST(ToolRunTest, AttachReadsWithoutResetOrLoad) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (!Present(lab1)) GTEST_SKIP() << "no " << lab1;
  for (const char* variant : {"0", "1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(variant);
    const ToolResult r = RunTool(
        std::string("run -vv --attach --variant ") + variant + " " + lab1 + " --read _main", true);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("<_main>"), std::string::npos) << r.out;
    std::size_t exchanges = 0;
    for (std::size_t at = r.out.find("host>board "); at != std::string::npos;
         at = r.out.find("host>board ", at + 1)) {
      ++exchanges;
      const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
      if (variant[0] >= '2') {
        EXPECT_EQ(line.rfind("host>board READ ", 0), 0u) << line;
        continue;
      }
      EXPECT_EQ(line.find("HPID"), std::string::npos) << line;
      EXPECT_EQ(line.find("HPIC"), std::string::npos) << line;
      if (line.rfind("host>board LINK 0x02 = ", 0) == 0) {
        const unsigned value = static_cast<unsigned>(std::stoul(line.substr(23), nullptr, 16));
        EXPECT_EQ(value & 0x08u, 0u) << line;
      }
    }
    EXPECT_GT(exchanges, 1u) << r.out;
  }
  EXPECT_EQ(RunTool("run --attach --verify " + lab1).status, 2);
}

// A board shared over the network: one `talvec run` loads and starts the
// program, writes some words and lets go; a `talvec shell --attach` after
// it reads and writes that memory by address and by the file's symbols,
// and dumps it, over the line of the serial variants, and the board hears
// no reset, no load and no start from it.
TEST(ToolRunTest, AShellAttachesToTheProgramAnEarlierRunStartedOnTheNetwork) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (!Present(lab1)) GTEST_SKIP() << "no " << lab1;
  const std::string base = ::testing::TempDir() + "talvec_attach_" + std::to_string(::getpid());
  const std::string script = base + ".txt", dump = base + ".bin", log = base + ".log";
  std::FILE* f = std::fopen(script.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(("read _z\nread 0x80000000:3\nwrite 0x80000010=7,8\nread 0x80000010:2\n"
              "dump 0x80000000:3 " +
              dump + "\nquit\n")
                 .c_str(),
             f);
  std::fclose(f);
  for (const char* variant : {"3", "5"}) {
    SCOPED_TRACE(variant);
    ChildProcess board;
    std::string url;
    ASSERT_TRUE(board.Start({TALVEC_SIMBOARD_PATH, "--variant", variant, "--verbose", "--listen",
                             "127.0.0.1:0", "--exit-after-idle", "60"},
                            &url, 5000, log));
    const std::string on = std::string(" --variant ") + variant + " --device " + url + " ";
    const ToolResult run = RunTool("run --quiet" + on + lab1 + " --write 0x80000000=1,2,3", true);
    ASSERT_EQ(run.status, 0) << run.out;
    const ToolResult shell = RunTool("shell --quiet --attach" + on + lab1 + " < " + script, true);
    ASSERT_EQ(shell.status, 0) << shell.out;
    // The program's own result, the run's words, the shell's, and the
    // dump of the run's.
    EXPECT_NE(shell.out.find("0x000010F0  0000012C  <_z>"), std::string::npos) << shell.out;
    EXPECT_NE(shell.out.find("0x80000000  00000001 00000002 00000003"), std::string::npos)
        << shell.out;
    EXPECT_NE(shell.out.find("0x80000010  00000007 00000008"), std::string::npos) << shell.out;
    std::string bytes;
    if (std::FILE* d = std::fopen(dump.c_str(), "rb")) {
      char buffer[64];
      bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, d));
      std::fclose(d);
    }
    EXPECT_EQ(bytes, std::string("\1\0\0\0\2\0\0\0\3\0\0\0", 12));
    board.Stop();
    // The board's log: the run's connection reset, loaded and started it;
    // the shell's, the second, only read and wrote.
    std::string requests;
    if (std::FILE* l = std::fopen(log.c_str(), "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, l)) > 0;)
        requests.append(buffer, n);
      std::fclose(l);
    }
    const auto second = requests.find("line: host opened", requests.find("line: host opened") + 1);
    ASSERT_NE(second, std::string::npos) << requests;
    EXPECT_LT(requests.find("request RESET"), second) << requests;
    EXPECT_LT(requests.find("request RUN"), second) << requests;
    const std::string shellSide = requests.substr(second);
    EXPECT_GT(Count(shellSide, "request READ"), 0u) << shellSide;
    EXPECT_EQ(Count(shellSide, "request WRITE"), 1u) << shellSide;
    EXPECT_EQ(Count(shellSide, "request "),
              Count(shellSide, "request READ") + Count(shellSide, "request WRITE"))
        << shellSide;
  }
  for (const std::string& file : {script, dump, log}) std::remove(file.c_str());
}

// A profile of the codec program for 100 ms: the table on standard output,
// the whole as CSV in the file, one interrupt a sample at 8 kHz.
TEST(ToolRunTest, ProfileWritesItsTableAndTheWholeAsCsv) {
  const std::string fir = std::string(TALVEC_COFF_SAMPLES_DIR) + "/codec/fir.out";
  if (!Present(fir)) GTEST_SKIP() << "no " << fir;
  const std::string csv =
      ::testing::TempDir() + "talvec_profile_" + std::to_string(::getpid()) + ".csv";
  const ToolResult r = RunTool("run --quiet " + fir + " --profile 100:" + csv);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("22500000 cycles"), std::string::npos) << r.out;
  std::FILE* f = std::fopen(csv.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  std::remove(csv.c_str());
  EXPECT_EQ(text.rfind("function,address,calls,own_cycles,total_cycles,own_packets\n", 0), 0u);
  EXPECT_NE(text.find("\n_c_int11,0x"), std::string::npos) << text;
  const auto isr = text.find("\n_c_int11,");
  ASSERT_NE(isr, std::string::npos);
  EXPECT_EQ(text.substr(text.find(',', isr + 11) + 1, 4), "800,") << text;

  EXPECT_EQ(RunTool("run " + fir + " --profile 0").status, 2);
}

Bytes Words(std::initializer_list<std::uint32_t> words) {
  Bytes bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

// A program that branches into its data, as faulty ones do: the stop says
// where (with the symbol), what word is there, the registers and stack.
TEST(ToolRunTest, AStopShowsWhereTheRegistersAndTheStack) {
  // 0x400: MVK .S2 0x200,B4; B .S2 B4; NOP 5.  0x200: a float, 1.0.
  CoffWriter program;
  program.EntryPoint(0x400)
      .AddSection(
          Section(".text").At(0x400).Flags(0x20).Data(Words({0x0201002A, 0x00100362, 0x00008000})))
      .AddSection(Section(".const").At(0x200).Data(Words({0x3f800000})))
      .AddSymbol(Symbol("_c_int00").Value(0x400).InSection(1).Type(0x24))
      .AddSymbol(Symbol("_table").Value(0x200).InSection(2).Type(0x4));
  const TempCoffFile file(program.Build());
  const ToolResult text = RunTool("run " + file.path(), true);
  EXPECT_EQ(text.status, 1) << text.out;
  EXPECT_NE(text.out.find("stopped at 0x00000200: unknown instruction 0x3f800000"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("pc     0x00000200 (_table)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(".word  0x3f800000"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("B4   00000200"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("stack  B15 = "), std::string::npos) << text.out;
  // With no debugger asked for, the branch that went there all the same.
  EXPECT_NE(text.out.find("branches, the last first:\n"
                          "  0x00000404 (_c_int00+0x4) -> 0x00000200 (_table)\n"),
            std::string::npos)
      << text.out;
  const ToolResult json = RunTool("run --json " + file.path());
  EXPECT_NE(json.out.find("\"stop\": {\"pc\":512,\"symbol\":\"_table\""), std::string::npos)
      << json.out;
}

// A session over a pipe on the codec program: a breakpoint on its
// interrupt routine, a run to it, the registers and memory there, one
// packet further, and the end.
TEST(ToolRunTest, AShellSessionOverAPipeKeepsTheBoardBetweenLines) {
  const std::string fir = std::string(TALVEC_COFF_SAMPLES_DIR) + "/codec/fir.out";
  if (!Present(fir)) GTEST_SKIP() << "no " << fir;
  const std::string script =
      ::testing::TempDir() + "talvec_shell_" + std::to_string(::getpid()) + ".txt";
  std::FILE* f = std::fopen(script.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "break _c_int11\ncontinue\nregs\nread _c_int11:1\ndis _c_int11 2\nstep 1\n"
      "nonsense\nregs\nquit\nread _c_int11\n",
      f);
  std::fclose(f);
  const ToolResult r = RunTool("shell --quiet " + fir + " < " + script, true);
  std::remove(script.c_str());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto first = r.out.find("pc     0x00001260 (_c_int11)");
  ASSERT_NE(first, std::string::npos) << r.out;
  // The read and the listing show the same first word of the routine.
  const auto read = r.out.find("0x00001260  ", first);
  ASSERT_NE(read, std::string::npos) << r.out;
  const std::string word = r.out.substr(read + 12, 8);
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(r.out.find("_c_int11:\n00001260 " + lower), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unknown action 'nonsense'"), std::string::npos) << r.out;
  // One packet on, still in the routine; nothing after quit ran.
  EXPECT_NE(r.out.find("(_c_int11+0x", first), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "0x00001260  "), 1u) << r.out;
}

// `load FILE` in a session puts a new program on the board: reset, loaded
// and started, its symbols the ones the commands name from then on (lab1
// has no _c_int11; fir's interrupt routine is reached).  A file that is
// not there is refused and the board keeps the program it has.
TEST(ToolRunTest, AShellLoadsANewProgram) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  const std::string fir = std::string(TALVEC_COFF_SAMPLES_DIR) + "/codec/fir.out";
  for (const std::string& path : {lab1, fir}) {
    if (!Present(path)) GTEST_SKIP() << "no " << path;
  }
  const std::string script =
      ::testing::TempDir() + "talvec_shell_load_" + std::to_string(::getpid()) + ".txt";
  std::FILE* f = std::fopen(script.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(("read _c_int11\nload " + fir +
              "\nbreak _c_int11\ncontinue\nregs\nload /no/such.out\nregs\nread _c_int11\nquit\n")
                 .c_str(),
             f);
  std::fclose(f);
  const ToolResult r = RunTool("shell --quiet " + lab1 + " < " + script, true);
  std::remove(script.c_str());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto unknown = r.out.find("_c_int11");
  ASSERT_NE(unknown, std::string::npos) << r.out;
  const auto halted = r.out.find("pc     0x00001260 (_c_int11)");
  ASSERT_NE(halted, std::string::npos) << r.out;
  EXPECT_LT(unknown, halted);
  EXPECT_NE(r.out.find("load: /no/such.out"), std::string::npos) << r.out;
  // The refused load left the board and the symbols as they were: still
  // halted there, the routine's word read by its name.
  EXPECT_EQ(Count(r.out, "pc     0x00001260 (_c_int11)"), 2u) << r.out;
  EXPECT_NE(r.out.find("0x00001260  ", halted), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<_c_int11>", halted), std::string::npos) << r.out;
}

}  // namespace
}  // namespace talvec::test
