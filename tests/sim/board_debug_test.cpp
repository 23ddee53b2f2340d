// A debugger's commands on a simulated board running a shared program
// loaded through the library: a breakpoint at main set before the start,
// the halt it makes, steps, registers set, runs to an address.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/board_debug.h"
#include "sim/board/program_symbols.h"
#include "sim/core/c6000_stop_report.h"
#include "sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

class BoardDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "lab1.out").string();
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    h.Select(LPT_EPP);
    ASSERT_EQ(debugger.Command("symbols " + path),
              "ok " + std::to_string(symbols.entries.size()) + " symbols");
    for (const auto& e : symbols.entries) {
      if (e.name == "_main") main = e.address;
      if (e.name == "__STACK_END") stackEnd = e.address;
    }
    ASSERT_NE(main, 0u);
    ASSERT_NE(stackEnd, 0u);
  }
  std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
  }
  test::SimHarness h;
  std::string path;
  sim::SymbolMap symbols = sim::ReadProgramSymbols(
      (std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "lab1.out").string().c_str());
  sim::BoardDebugger debugger{h.board()};
  std::uint32_t main = 0, stackEnd = 0;
};

TEST_F(BoardDebug, BreakAtMainHaltsThereWithTheStartUpsStack) {
  ASSERT_EQ(debugger.Command("break " + Hex(main)), "ok");
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), false));
  EXPECT_TRUE(h.board().halted());
  EXPECT_EQ(h.core().pc(), main);
  // The host's accesses and waits do not move a halted DSP.
  const std::uint64_t cycles = h.core().cyclesRun();
  std::uint32_t word = 0;
  ASSERT_TRUE(TALVEC_Read(main, 1, &word));
  h.board().RunDsp(10);
  EXPECT_EQ(h.core().cyclesRun(), cycles);
  EXPECT_EQ(h.core().pc(), main);
  // The start-up put the stack pointer at the top of .stack, 8-byte
  // aligned, and main is called with it there.
  EXPECT_EQ(h.core().reg(1, 15), (stackEnd - 4) & ~7u);
  const std::string report = debugger.Command("regs");
  EXPECT_NE(report.find("(_main)"), std::string::npos) << report;
  EXPECT_NE(report.find("ADD    .L2    -8,B15,B15"), std::string::npos) << report;
}

TEST_F(BoardDebug, StepRunsOnePacketAndUntilStopsAtAnAddress) {
  ASSERT_EQ(debugger.Command("break " + Hex(main)), "ok");
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), false));
  ASSERT_EQ(h.core().pc(), main);
  const std::uint32_t b15 = h.core().reg(1, 15);
  // main's first packet takes 8 bytes of stack; the second is the next word.
  EXPECT_NE(
      debugger.Command("step 1").find("pc=" + std::string(Hex(main + 4)).replace(0, 2, "0x0000")),
      std::string::npos);
  EXPECT_EQ(h.core().pc(), main + 4);
  EXPECT_EQ(h.core().reg(1, 15), b15 - 8);
  EXPECT_TRUE(h.board().halted());
  // Until the return's packet; then a register set from outside.
  EXPECT_NE(debugger.Command("until " + Hex(main + 0x34) + " 10").find("(halted)"),
            std::string::npos);
  EXPECT_EQ(h.core().pc(), main + 0x34);
  EXPECT_EQ(debugger.Command("set-reg A4=0x1234"), "ok");
  EXPECT_EQ(h.core().reg(0, 4), 0x1234u);
  EXPECT_EQ(debugger.Command("set-reg B16=1").rfind("error: ", 0), 0u);
  EXPECT_EQ(debugger.Command("step x").rfind("error: ", 0), 0u);
  EXPECT_EQ(debugger.Command("bogus").rfind("error: ", 0), 0u);
  // Let go, it runs on: the breakpoint at main is behind it.
  debugger.Command("continue 10");
  EXPECT_FALSE(h.board().halted());
  EXPECT_NE(h.core().pc(), main + 0x34);
}

// The branches that led to main, the last first, with their symbols: the
// start-up's call of __args_main (from the packet at 0xfc8) and its call of
// main (from 0x1014); in the JSON the same with the addresses as numbers.
TEST_F(BoardDebug, TheReportAtMainShowsTheBranchesThatLedThere) {
  ASSERT_EQ(debugger.Command("break " + Hex(main)), "ok");
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), false));
  ASSERT_EQ(h.core().pc(), main);
  const std::string report = debugger.Command("regs");
  EXPECT_NE(report.find("branches, the last first:\n"
                        "  0x00001014 (__args_main+0x14) -> 0x00001040 (_main)\n"
                        "  0x00000fc8 (_c_int00+0x48) -> 0x00001000 (__args_main)\n"),
            std::string::npos)
      << report;
  const std::string json = debugger.Command("regs-json");
  EXPECT_NE(json.find("\"branches\":[{\"from\":4116,\"to\":4160,\"fromSymbol\":"
                      "\"__args_main+0x14\",\"toSymbol\":\"_main\"},{\"from\":4040,"),
            std::string::npos)
      << json;
  ASSERT_NE(h.core().branches(), nullptr);
  EXPECT_EQ(h.core().branches()->count(), sim::BranchRing::kSize);
}

// Keeping the branches for a debugger runs every packet on the general
// path: the same cycles, registers and place as the blocks.  The blocks
// keep the branches too, each from its block's entry: the stop report
// shows each from its own packet all the same, as the general path has it.
TEST(BranchRing, KeepingTheBranchesChangesNothingOfTheRun) {
  const std::string fir =
      (std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "codec" / "fir.out").string();
  if (!std::filesystem::exists(fir)) GTEST_SKIP() << "no " << fir;
  std::uint64_t cycles[2] = {};
  std::uint32_t pc[2] = {}, regs[2][32] = {};
  std::string branches[2];
  for (int keep = 0; keep < 2; ++keep) {
    test::SimHarness h;
    h.Select(LPT_EPP);
    h.core().KeepBranches(keep == 1);
    ASSERT_TRUE(TALVEC_ResetAndRunCOFF(fir.c_str(), false));
    h.board().RunDsp(20);
    cycles[keep] = h.core().cyclesRun();
    pc[keep] = h.core().pc();
    for (int n = 0; n < 32; ++n) regs[keep][n] = h.core().reg(n / 16, n % 16);
    // Sixteen kept, the oldest first; each a whole word's address.
    const sim::BranchRing& ring = *h.core().branches();
    ASSERT_EQ(ring.count(), sim::BranchRing::kSize);
    for (std::size_t i = 0; i < ring.count(); ++i) EXPECT_EQ(ring[i].from % 4, 0u);
    const std::string report = sim::StopReportText(h.core(), h.memory(), nullptr);
    branches[keep] = report.substr(report.find("branches, the last first:\n"));
  }
  EXPECT_EQ(cycles[0], cycles[1]);
  EXPECT_EQ(pc[0], pc[1]);
  EXPECT_TRUE(std::equal(std::begin(regs[0]), std::end(regs[0]), regs[1]));
  EXPECT_EQ(branches[0], branches[1]);
}

// The ring's order once it has gone round: the oldest kept first.
TEST(BranchRing, KeepsTheLastSixteenOldestFirst) {
  sim::BranchRing ring;
  for (std::uint32_t i = 0; i < 20; ++i) ring.Add(4 * i, 4 * i + 0x100);
  ASSERT_EQ(ring.count(), 16u);
  for (std::size_t i = 0; i < ring.count(); ++i) {
    EXPECT_EQ(ring[i].from, 4 * (i + 4));
    EXPECT_EQ(ring[i].to, 4 * (i + 4) + 0x100);
  }
  sim::BranchRing few;
  few.Add(8, 12);
  ASSERT_EQ(few.count(), 1u);
  EXPECT_EQ(few[0].from, 8u);
}

TEST_F(BoardDebug, TraceWritesALinePerPacketAndHaltsAfterTheLast) {
  ASSERT_EQ(debugger.Command("break " + Hex(main)), "ok");
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), false));
  const std::string file =
      ::testing::TempDir() + "talvec_trace_" + std::to_string(::getpid()) + ".txt";
  // main's whole body: 15 packets up to and with the return's NOP 5.
  ASSERT_EQ(debugger.Command("trace 15 " + file), "ok 15 packets");
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(file.c_str());
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_NE(lines[0].find(" 00001040 _main "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("ADD    .L2    -8,B15,B15"), std::string::npos) << lines[0];
  std::uint64_t last = 0;
  for (const std::string& line : lines) {
    const std::uint64_t cycle = std::stoull(line);
    EXPECT_GT(cycle, last) << line;
    last = cycle;
  }
  // The NOP 2 after the MVKH takes two cycles; then the branch's NOP 5
  // lands the return at B3, where the DSP is held.
  EXPECT_NE(lines[8].find("NOP           2"), std::string::npos) << lines[8];
  EXPECT_EQ(std::stoull(lines[9]) - std::stoull(lines[8]), 2u);
  EXPECT_NE(lines[14].find("NOP           5"), std::string::npos) << lines[14];
  EXPECT_TRUE(h.board().halted());
  EXPECT_EQ(h.core().pc(), h.core().reg(1, 3));
}

// The codec program's filter runs in its interrupt routine, one call a
// sample at 8 kHz; a second of DSP time profiled sees all of them, and
// every cycle of the second belongs to one function.
TEST(BoardProfile, FirsInterruptRoutineRunsOnceASample) {
  const std::string fir =
      (std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "codec" / "fir.out").string();
  if (!std::filesystem::exists(fir)) GTEST_SKIP() << "no " << fir;
  test::SimHarness h;
  h.Select(LPT_EPP);
  sim::BoardDebugger debugger{h.board()};
  debugger.Command("symbols " + fir);
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(fir.c_str(), false));
  const std::uint64_t before = h.core().cyclesRun();
  const std::string table = debugger.Command("profile 1000");
  ASSERT_EQ(table.rfind("error", 0), std::string::npos) << table;
  const sim::Profile& p = debugger.profile;
  EXPECT_EQ(p.cycles, 1000 * sim::kCyclesPerMillisecond);
  EXPECT_EQ(h.core().cyclesRun() - before, p.cycles);
  std::uint64_t own = 0, packets = 0;
  const sim::FunctionProfile* isr = nullptr;
  const sim::FunctionProfile* main = nullptr;
  for (const auto& f : p.functions) {
    own += f.ownCycles;
    packets += f.ownPackets;
    EXPECT_GE(f.totalCycles, f.ownCycles) << f.name;
    if (f.name == "_c_int11") isr = &f;
    if (f.name == "_main") main = &f;
  }
  EXPECT_EQ(own, p.cycles);
  EXPECT_EQ(packets, p.packets);
  ASSERT_NE(isr, nullptr) << table;
  ASSERT_NE(main, nullptr) << table;
  EXPECT_NEAR(static_cast<double>(isr->calls), 8000.0, 1.0) << table;
  // The routine calls the codec's read and write: its total holds theirs.
  EXPECT_GT(isr->totalCycles, isr->ownCycles) << table;
  EXPECT_NE(table.find("_c_int11"), std::string::npos);
  const std::string csv = debugger.Command("profile-csv");
  EXPECT_EQ(csv.rfind("function,address,calls,own_cycles,total_cycles,own_packets\n", 0), 0u);
  EXPECT_NE(csv.find("_c_int11,"), std::string::npos);
  EXPECT_NE(debugger.Command("profile-json").find("\"name\":\"_c_int11\""), std::string::npos);
}

}  // namespace
}  // namespace talvec
