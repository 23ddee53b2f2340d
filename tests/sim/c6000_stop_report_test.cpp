// What a stop shows: a program that jumps into a data table, as the run-
// time's faults do, and one stopped at a breakpoint.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/core/c6000_stop_report.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

//   0x00  MVK 0x1000, B15     the stack top
//   0x04  MVK 7, A3
//   0x08  MVK 0x200, B4
//   0x0C  B B4                into the table
//   0x10  NOP 5
//   0x200 _table: a word no row decodes
constexpr std::uint32_t kTable = 0x200, kStack = 0x1000;

struct Stopped : ::testing::Test {
  DspMemory memory;
  C6000Core core{memory};
  SymbolMap symbols;
  void SetUp() override {
    const std::uint32_t words[] = {Mvk(B(15), kStack), Mvk(A(3), 7), Mvk(B(4), kTable),
                                   0x362 | 4u << 18, Nop(5)};
    for (std::uint32_t i = 0; i < 5; ++i) memory.Write(4 * i, words[i]);
    memory.Write(kTable, 0x3f800000);
    for (std::uint32_t i = 1; i <= kStackWordsShown + 1; ++i)
      memory.Write(kStack + 4 * i, 0xA0 + i);
    symbols.Add(0, "_c_int00");
    symbols.Add(kTable, "_table");
    symbols.Sort();
    core.Start();
    core.Run(1000);
  }
};

TEST_F(Stopped, TextSaysWhereWhatRunsThereTheRegistersAndTheStack) {
  ASSERT_EQ(core.state(), CoreState::UnknownInstruction);
  const std::string text = StopReportText(core, memory, &symbols);
  EXPECT_NE(text.find("pc     0x00000200 (_table)  stopped at 0x00000200: unknown instruction"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("_table:\n00000200 3f800000"), std::string::npos) << text;
  EXPECT_NE(text.find(".word  0x3f800000"), std::string::npos) << text;
  EXPECT_NE(text.find("A3   00000007"), std::string::npos) << text;
  EXPECT_NE(text.find("B4   00000200"), std::string::npos) << text;
  EXPECT_NE(text.find("B15  00001000"), std::string::npos) << text;
  EXPECT_NE(text.find("CSR "), std::string::npos) << text;
  EXPECT_NE(text.find("IER 00000001"), std::string::npos) << text;
  // The words above the stack pointer, the last one shown and no more.
  EXPECT_NE(text.find("B15 = 0x00001000: 000000a1 000000a2"), std::string::npos) << text;
  EXPECT_NE(text.find("000000a8\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("000000a9"), std::string::npos) << text;
  // The branch that led there, from its own packet (the code ran as a
  // block, which keeps only its entry) with no debugger asking.
  EXPECT_NE(text.find("branches, the last first:\n"
                      "  0x0000000c (_c_int00+0xc) -> 0x00000200 (_table)\n"),
            std::string::npos)
      << text;
}

TEST_F(Stopped, JsonCarriesTheSameFacts) {
  const std::string json = StopReportJson(core, memory, &symbols);
  for (const char* part : {"\"pc\":512,", "\"symbol\":\"_table\"", "\"word\":1065353216",
                           "\"text\":\".word 0x3f800000\"", "\"A3\":7", "\"B15\":4096", "\"IER\":1",
                           "\"stack\":[161,162,163,164,165,166,167,168],",
                           "\"branches\":[{\"from\":12,\"to\":512,\"fromSymbol\":\"_c_int00+0xc\","
                           "\"toSymbol\":\"_table\"}]}"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
}

// A C64x has A16-A31 and B16-B31 beside the C62x files: all of them show.
TEST(StopReport, AC64xShowsItsSixtyFourRegisters) {
  DspMemory memory;
  C6000Core c64x{memory, kC64xCpu};
  c64x.SetReg(0, 31, 0x31);
  c64x.SetReg(1, 20, 0x20);
  c64x.SetReg(1, 15, 0x2000);
  const std::string text = StopReportText(c64x, memory, nullptr);
  EXPECT_NE(text.find("A31  00000031"), std::string::npos) << text;
  EXPECT_NE(text.find("B20  00000020"), std::string::npos) << text;
  EXPECT_NE(text.find("B15 = 0x00002000:"), std::string::npos) << text;
  const std::string json = StopReportJson(c64x, memory, nullptr);
  for (const char* part : {"\"A31\":49", "\"B20\":32", "\"B15\":8192"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
  // The C67x core has no such registers to show.
  C6000Core c67x{memory};
  EXPECT_EQ(StopReportText(c67x, memory, nullptr).find("A16"), std::string::npos);
}

TEST_F(Stopped, ABreakpointShowsItsWholePacketWithSymbolOffsets) {
  // 0x20: a packet of two at _c_int00+0x20.
  memory.Write(0x20, Mvk(A(1), 5) | kP);
  memory.Write(0x24, Mvk(A(2), 6));
  memory.Write(0x28, kStop);
  core.Reset();
  core.SetStopBreakpoint(0x20);
  core.Start();
  core.SetPc(0x20);
  core.Run(100);
  ASSERT_TRUE(core.atBreakpoint());
  const std::string text = StopReportText(core, memory, &symbols);
  EXPECT_NE(text.find("pc     0x00000020 (_c_int00+0x20)"), std::string::npos) << text;
  EXPECT_NE(text.find("MVK    .S1    5,A1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("||       MVK    .S1    6,A2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("00000028"), std::string::npos) << "past the packet: " << text;
}

}  // namespace
}  // namespace talvec::sim
