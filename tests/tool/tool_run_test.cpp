// The built talvec tool run on files made for the case, on the simulated
// board.
#include <gtest/gtest.h>

#include <string>

#include "coff_writer.h"
#include "run_tool.h"

namespace talvec::test {
namespace {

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

}  // namespace
}  // namespace talvec::test
