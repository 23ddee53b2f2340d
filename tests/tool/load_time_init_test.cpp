// `talvec run` on a program linked for load-time initialisation: its
// .cinit is a copy section, which the library's loader refuses, so the tool
// loads the sections, applies the records and starts the program itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "c6000_encode.h"
#include "coff_writer.h"
#include "console_programs.h"
#include "run_tool.h"

namespace talvec::test {
namespace {

using namespace c6000;

constexpr std::uint32_t kEntry = 0x400, kA = 0x1000, kChars = 0x1004, kResult = 0x1010;

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AddRecord(Bytes& cinit, std::uint32_t address, const Bytes& data) {
  Put32(cinit, static_cast<std::uint32_t>(data.size()));
  Put32(cinit, address);
  cinit.insert(cinit.end(), data.begin(), data.end());
  while (cinit.size() % 8 != 0) cinit.push_back(0);
}

// _result = _a + 2, then an idle loop; _a and the bytes at _chars come
// only from .cinit records: a 4-byte int, then 1, 2 and 8 bytes side by
// side from an odd address (each record's words are shared with the last).
Bytes RamModelProgram() {
  ProgramText t(kEntry);
  t.Put(Mvk(A(4), kA));
  t.Put(LdSt(6, A(5), A(4), 0, 0x1));  // LDW *A4, A5
  t.Put(Nop(4));
  t.Put(L(0x02, A(5), 2, A(5)));  // ADD 2, A5, A5
  t.Put(Mvk(A(6), kResult));
  t.Put(LdSt(7, A(5), A(6), 0, 0x1));  // STW A5, *A6
  t.Align();
  const int idle = t.NewLabel();
  t.Place(idle);
  t.Branch(idle);
  Bytes text;
  for (std::uint32_t w : t.Words()) Put32(text, w);
  Bytes cinit;
  AddRecord(cinit, kA, {40, 0, 0, 0});
  AddRecord(cinit, kChars + 1, {'x'});
  AddRecord(cinit, kChars + 2, {'y', 'z'});
  AddRecord(cinit, kChars + 4, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18});
  Put32(cinit, 0);
  CoffWriter w;
  w.EntryPoint(kEntry);
  w.AddSection(Section(".text").At(kEntry).Data(text).Flags(kStypText));
  w.AddSection(Section(".cinit").At(0x2000).Data(cinit).Flags(kStypCopy));
  w.AddSection(Section(".bss").At(kA).Size(0x20).Flags(kStypBss));
  w.AddSymbol(Symbol("_c_int00").Value(kEntry).Type(kTypeFunction));
  w.AddSymbol(Symbol("_a").Value(kA).InSection(3).Type(kTypeInt));
  w.AddSymbol(Symbol("_chars").Value(kChars).InSection(3).Type(kTypeInt));
  w.AddSymbol(Symbol("_result").Value(kResult).InSection(3).Type(kTypeInt));
  return w.Build();
}

TEST(LoadTimeInit, TheProgramRunsWithItsInitialisedVariables) {
  const TempCoffFile program(RamModelProgram());
  for (const char* variant : {"0", "3"}) {
    SCOPED_TRACE(variant);
    const ToolResult r = RunTool(std::string("run --verify --variant ") + variant + " " +
                                     program.path() + " --wait 5 --read _result --read _chars:3",
                                 true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("for load-time initialisation: 4 .cinit records (15 bytes) applied, "
                         "entry point 0x00000400"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4 .cinit records read back, all as in the file"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("0x00001010  0000002A"), std::string::npos) << r.out;  // 40 + 2
    EXPECT_NE(r.out.find("0x00001004  7A797800 14131211 18171615"), std::string::npos) << r.out;
    const ToolResult sym = RunTool(
        std::string("run -q --variant ") + variant + " " + program.path() + " --sym _result", true);
    EXPECT_EQ(sym.status, 0) << sym.out;
    EXPECT_NE(sym.out.find("0x00001010"), std::string::npos) << sym.out;
  }
}

TEST(LoadTimeInit, TheJsonObjectSaysWhatWasLoadedAndInitialised) {
  const TempCoffFile program(RamModelProgram());
  const ToolResult r = RunTool("run --json " + program.path() + " --read _result", true);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* part : {"\"loadTimeInitialisation\": {\"records\": 4, \"bytes\": 15}",
                           "\"sectionsWritten\": [{\"name\": \".text\", \"address\": 1024",
                           "\"symbolsRecorded\": 4", "\"ok\": true"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST(LoadTimeInit, VerifyFindsARecordTheBoardDidNotKeep) {
  const TempCoffFile program(RamModelProgram());
  // The word holding the last record's first four bytes keeps its lowest
  // bit inverted.
  const ToolResult r = RunTool("run --verify --sim-corrupt 0x1008 " + program.path(), true);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(".cinit record at 0x00001008: byte at 0x00001008 is 0x10, the record "
                       "has 0x11"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace talvec::test
