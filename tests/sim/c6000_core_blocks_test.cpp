// Programs run twice on the simulated core, once with straight runs of
// packets executed as blocks and once packet by packet (SetBlocks(false)):
// after every slice of uneven length the two must stand at the same cycle,
// instruction count, address and registers, and at the end hold the same
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "sim/board/dsp_chip.h"
#include "sim/core/c6000_core.h"
#include "sim_harness.h"
#include "support/c6000_encode.h"
#include "support/core_state.h"
#include "support/demo_program.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using namespace test::c6000;

void Place(sim::DspMemory& memory, std::uint32_t address, const std::vector<std::uint32_t>& words) {
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

std::string State(const sim::C6000Core& core) { return test::CoreStateText(core); }

// Runs both cores in the same uneven slices, comparing after each.
void RunBoth(sim::C6000Core& blocks, sim::C6000Core& packets, std::uint64_t cycles) {
  static constexpr std::uint64_t kSlices[] = {1, 7, 10007, 3, 65536, 999, 5, 250001};
  for (std::size_t i = 0; blocks.cyclesRun() < cycles; ++i) {
    const std::uint64_t slice =
        std::min(kSlices[i % std::size(kSlices)], cycles - blocks.cyclesRun());
    const sim::CoreState a = blocks.Run(slice);
    const sim::CoreState b = packets.Run(slice);
    ASSERT_EQ(State(blocks), State(packets)) << "after slice " << i;
    if (a != sim::CoreState::Running || b != sim::CoreState::Running) break;
  }
}

void ExpectSameMemory(const sim::DspMemory& a, const sim::DspMemory& b, std::uint32_t from,
                      std::uint32_t to) {
  for (std::uint32_t address = from; address < to; address += 4) {
    ASSERT_EQ(a.Read(address), b.Read(address)) << "at " << address;
  }
}

// Random straight-line packets looping at 0x100: register and constant
// arithmetic, multiplies (one delay slot), loads and stores on a data
// area at B15 (four), in every other program loads from a timer register
// at B14 (a device: the block must leave the work there to the general
// path), conditions on A1,
// A2, B0-B2, multi-cycle NOPs and conditional branches back to the start,
// some in the delay slots of others.
std::vector<std::uint32_t> RandomLoop(std::mt19937& rng, bool deviceLoads) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto reg = [&]() { return pick(2) ? A(pick(16)) : B(pick(13)); };  // never B13-B15
  static constexpr int kConditions[] = {A(1), A(2), B(0), B(1), B(2)};
  std::vector<std::uint32_t> words;
  const int packets = 8 + pick(24);
  for (int p = 0; p < packets; ++p) {
    if (pick(6) == 0) {
      words.push_back(Nop(1 + pick(5)));
      continue;
    }
    const int width = 1 + pick(3);
    for (int i = 0; i < width; ++i) {
      std::uint32_t word = 0;
      switch (pick(10)) {
        case 0:
          word = L(0x03, reg(), static_cast<std::uint32_t>(reg() & 15), reg());
          break;
        case 1:
          word = L(0x02, reg(), static_cast<std::uint32_t>(pick(32)), reg());
          break;
        case 2:
          word = S(0x32, reg(), static_cast<std::uint32_t>(pick(32)), reg());
          break;
        case 3:
          word = S(0x26, reg(), static_cast<std::uint32_t>(pick(32)), reg());
          break;
        case 4:
          word = L(0x6F, reg(), static_cast<std::uint32_t>(reg() & 15), reg());
          break;
        case 5:
          word = M(0x19, reg(), static_cast<std::uint32_t>(reg() & 15), reg());
          break;
        case 6:
          word = LdSt(6, reg(), B(15), static_cast<std::uint32_t>(pick(4)), 0x1);
          break;
        case 7:
          word = LdSt(7, reg(), B(15), static_cast<std::uint32_t>(pick(4)), 0x1);
          break;
        case 8:
          word = deviceLoads && pick(4) == 0 ? LdSt(6, reg(), B(14), 0, 0x1)
                                             : D(0x13, reg(), 1, reg());
          break;
        default: {
          // Back to 0x100 from the fetch packet the branch will sit in.
          const std::uint32_t at = 0x100 + 4 * static_cast<std::uint32_t>(words.size());
          word = BDisp(-static_cast<std::int32_t>(((at & ~31u) - 0x100) / 4));
        }
      }
      if (pick(3) == 0) word |= If(kConditions[pick(5)], pick(2) != 0);
      if (i + 1 < width) word |= kP;
      words.push_back(word);
    }
  }
  // Round again, whatever the branches did.
  const std::uint32_t at = 0x100 + 4 * static_cast<std::uint32_t>(words.size());
  words.push_back(BDisp(-static_cast<std::int32_t>(((at & ~31u) - 0x100) / 4)));
  words.push_back(Nop(5));
  return words;
}

TEST(CoreBlocks, RandomPacketsRunAlikeWithAndWithoutBlocks) {
  std::mt19937 rng(18);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("program " + std::to_string(round));
    std::vector<std::uint32_t> init = {Mvk(B(15), 0x2000), Mvk(B(14), 0x0008),
                                       Mvkh(B(14), 0x01940000)};
    for (int r = 0; r < 29; ++r) init.push_back(Mvk(r < 16 ? A(r) : B(r - 16), rng() & 0xFFFF));
    init.push_back(BDisp(static_cast<std::int32_t>((0x100 - 0x80) / 4)));
    init.push_back(Nop(5));
    const std::vector<std::uint32_t> loop = RandomLoop(rng, round % 2 != 0);
    sim::DspMemory memories[2];
    for (sim::DspMemory& memory : memories) {
      Place(memory, 0, init);
      Place(memory, 0x100, loop);
      std::mt19937 data(static_cast<unsigned>(round));
      for (std::uint32_t a = 0x2000; a < 0x2040; a += 4) memory.Write(a, data());
    }
    sim::DspChip blockChip(memories[0]), packetChip(memories[1]);
    sim::C6000Core &blocks = blockChip.core, &packets = packetChip.core;
    packets.SetBlocks(false);
    blocks.Start();
    packets.Start();
    RunBoth(blocks, packets, 20000);
    if (HasFatalFailure()) return;
    ExpectSameMemory(memories[0], memories[1], 0x2000, 0x2040);
  }
}

// A loop that rewrites a constant of its own body every round (the MVK at
// 0x10C takes the word in A7, and A7 and A8 change places): each round
// must run the word as it is now.
TEST(CoreBlocks, ALoopThatRewritesItsOwnCodeRunsTheNewWords) {
  const std::uint32_t one = Mvk(A(5), 1), two = Mvk(A(5), 2);
  sim::DspMemory memories[2];
  for (sim::DspMemory& memory : memories) {
    Place(memory, 0,
          {Mvk(A(7), one), Mvkh(A(7), one), Mvk(A(8), two), Mvkh(A(8), two), Mvk(B(13), 0x10C),
           Mvk(A(6), 0), BDisp(0x100 / 4), Nop(5)});
    Place(memory, 0x100,
          {LdSt(7, A(7), B(13), 0, 0x1), L(0x6F, A(7), A(7), A(8)), L(0x6F, A(8), A(7), A(8)),
           Mvk(A(5), 3), L(0x6F, A(7), A(7), A(8)), L(0x03, A(6), A(6), A(5)), BDisp(0), Nop(5)});
  }
  sim::DspChip blockChip(memories[0]), packetChip(memories[1]);
  sim::C6000Core &blocks = blockChip.core, &packets = packetChip.core;
  packets.SetBlocks(false);
  blocks.Start();
  packets.Start();
  RunBoth(blocks, packets, 100000);
  // Half the rounds add 1, half 2: never the 3 the word said when decoded.
  EXPECT_LT(blocks.reg(0, 6), 3u * (100000 / 12));
  EXPECT_GT(blocks.reg(0, 6), 100000 / 12);
}

// Two results for A4 due in the same cycle, a load's issued before a
// multiply's (the later one wins), and read once both have landed.
TEST(CoreBlocks, TwoResultsLandingTogetherLandInTheirOrder) {
  sim::DspMemory memories[2];
  for (sim::DspMemory& memory : memories) {
    Place(memory, 0, {Mvk(B(15), 0x2000), Mvk(A(5), 7), Mvk(A(6), 0), BDisp(0x100 / 4), Nop(5)});
    Place(memory, 0x100,
          {LdSt(6, A(4), B(15), 0, 0x1), Nop(2), M(0x19, A(4), A(5), A(5)), Nop(1),
           L(0x03, A(6), A(6), A(4)), L(0x02, A(5), 1, A(5)), BDisp(0), Nop(5)});
    memory.Write(0x2000, 1000);
  }
  sim::DspChip blockChip(memories[0]), packetChip(memories[1]);
  sim::C6000Core &blocks = blockChip.core, &packets = packetChip.core;
  packets.SetBlocks(false);
  blocks.Start();
  packets.Start();
  RunBoth(blocks, packets, 5000);
  // The blocks' share of the instructions, for the benchmarks.
  EXPECT_EQ(packets.instructionsInBlocks(), 0u);
  EXPECT_GT(blocks.instructionsInBlocks(), blocks.instructionsRun() / 2);
  EXPECT_LE(blocks.instructionsInBlocks(), blocks.instructionsRun());
}

// A run of one board in the slices of RunBoth: its state after each, then
// a digest of internal RAM.  Boards built by the harness are run one after
// the other (the library talks to one at a time).
std::vector<std::string> Record(test::SimHarness& h, std::uint64_t cycles) {
  static constexpr std::uint64_t kSlices[] = {1, 7, 10007, 3, 65536, 999, 5, 250001};
  std::vector<std::string> states;
  sim::C6000Core& core = h.core();
  for (std::size_t i = 0; core.cyclesRun() < cycles; ++i) {
    const std::uint64_t slice =
        std::min(kSlices[i % std::size(kSlices)], cycles - core.cyclesRun());
    const sim::CoreState state = core.Run(slice);
    states.push_back(State(core));
    if (state != sim::CoreState::Running) break;
  }
  std::uint64_t digest = 0xCBF29CE484222325ull;
  for (std::uint32_t a = 0; a < 0x40000; a += 4)
    digest = (digest ^ h.memory().Read(a)) * 0x100000001B3ull;
  states.push_back("memory " + std::to_string(digest));
  EXPECT_GT(core.instructionsRun(), 20u) << "the program did not run";
  return states;
}

// Loads a program file into a fresh board, with blocks on or off, and
// records its run.
std::vector<std::string> RecordProgram(const std::string& path, bool blocks, bool interrupts,
                                       bool pollingIdle) {
  test::SimHarness h(0);
  h.Select(LPT_EPP);
  h.board().SetCyclesPerAccess(0);
  h.core().SetPollingIdle(pollingIdle);
  h.core().SetBlocks(blocks);
  EXPECT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), interrupts));
  return Record(h, 3000000);
}

// The timer-driven demo: interrupts between blocks, events that bound them.
TEST(CoreBlocks, TheTimerDrivenDemoRunsAlikeWithAndWithoutBlocks) {
  test::TempCoffFile file(test::CountingProgram().Build());
  EXPECT_EQ(RecordProgram(file.c_str(), true, true, true),
            RecordProgram(file.c_str(), false, true, true));
}

// The real programs, with their codec, timers and interrupts, polling
// loops run instruction by instruction.
TEST(CoreBlocks, RealProgramsRunAlikeWithAndWithoutBlocks) {
  if (!std::filesystem::is_directory(TALVEC_COFF_SAMPLES_DIR)) {
    GTEST_SKIP() << "no COFF samples at " << TALVEC_COFF_SAMPLES_DIR;
  }
  for (const char* file : {"lab1.out", "dotp4.out", "emif.out", "practica1-release.out"}) {
    SCOPED_TRACE(file);
    const std::string path = (std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / file).string();
    EXPECT_EQ(RecordProgram(path, true, false, false), RecordProgram(path, false, false, false));
  }
}

}  // namespace
}  // namespace talvec
