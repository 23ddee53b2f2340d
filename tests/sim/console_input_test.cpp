// The run-time's reads of standard input through the console I/O
// breakpoint: a program that reads two numbers, a line each, and prints
// their sum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/board/console_io.h"
#include "sim/core/c6000_core.h"
#include "support/console_programs.h"

namespace talvec::sim {
namespace {

struct Console {
  std::string out;
  std::vector<std::string> lines;  // what each read of standard input gets
  std::size_t reads = 0;
};

std::string RunSum(Console& console, bool withSource) {
  const test::SumProgram program = test::BuildSumProgram();
  DspMemory memory;
  for (std::size_t i = 0; i < program.code.size(); ++i)
    memory.Write(test::SumProgram::kEntry + 4 * static_cast<std::uint32_t>(i), program.code[i]);
  ConsoleServer::Source source;
  if (withSource) {
    source = [&console](char* data, std::size_t max) -> std::size_t {
      if (console.reads >= console.lines.size()) return 0;
      const std::string& line = console.lines[console.reads++];
      const std::size_t n = std::min(max, line.size());
      std::memcpy(data, line.data(), n);
      return n;
    };
  }
  ConsoleServer server(
      memory, test::SumProgram::kBuffer,
      [&console](int stream, const char* data, std::size_t size) {
        if (stream == 1) console.out.append(data, size);
      },
      source);
  C6000Core core(memory);
  core.SetBreakpoint(program.ioLabel, [&server] { server.Serve(); });
  core.Start();
  core.SetPc(test::SumProgram::kEntry);
  core.Run(100000);
  EXPECT_EQ(core.state(), CoreState::Running) << core.Describe();
  EXPECT_TRUE(core.idle());
  EXPECT_EQ(core.pc() & ~31u, program.idleLoop);
  return console.out;
}

TEST(ConsoleInput, TheProgramReadsStandardInputALineAtATime) {
  struct Case {
    std::vector<std::string> lines;
    const char* printed;
  };
  const Case cases[] = {
      {{"12\n", "30\n"}, "42\n"},
      {{"9999\n", "1\n"}, "10000\n"},
      {{"0\n", "705\n"}, "705\n"},
      {{"31\n"}, "31\n"},  // the input ends: the second number reads as 0
      {{}, "0\n"},
      {{"8 apples\n", "x\n"}, "8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    Console console;
    console.lines = c.lines;
    EXPECT_EQ(RunSum(console, true), c.printed);
    EXPECT_EQ(console.reads, c.lines.size());
  }
}

TEST(ConsoleInput, WithoutASourceStandardInputIsAtItsEnd) {
  Console console;
  EXPECT_EQ(RunSum(console, false), "0\n");
}

}  // namespace
}  // namespace talvec::sim
