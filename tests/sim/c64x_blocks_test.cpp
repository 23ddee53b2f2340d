// The C64x's own branch forms inside blocks: random loops of packets with
// BNOP (to a label and to a register), BDEC, BPOS and ADDKPC among plain,
// multiplying and memory instructions, run on two C64x cores, one with
// blocks and one packet by packet, in uneven slices: after each the two
// must stand at the same cycle, instruction count, address and 64
// registers, and at the end hold the same memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/c6000_core.h"
#include "sim/core/cpu_profile.h"
#include "support/c64x_encode.h"
#include "support/core_state.h"

namespace talvec::sim {
namespace {

using namespace test::c64x;

constexpr std::uint32_t kLoop = 0x100;
constexpr std::uint32_t kData = 0x2000;
constexpr int kLoopRegister = A(10);  // holds kLoop for BNOP to a register
constexpr int kDataRegister = B(15);

void Place(DspMemory& memory, std::uint32_t address, const std::vector<std::uint32_t>& words) {
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

std::string State(const C6000Core& core) { return test::CoreStateText(core); }

// Words back to kLoop from the fetch packet of the word at `at`.
std::int32_t BackTo(std::uint32_t at) {
  return -static_cast<std::int32_t>(((at & ~31u) - kLoop) / 4);
}

std::vector<std::uint32_t> RandomLoop(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Any of the 64 but the loop's address and the data pointer.
  auto reg = [&]() {
    for (;;) {
      const int r = pick(64);
      if (r != kLoopRegister && r != kDataRegister) return r;
    }
  };
  static constexpr int kConditions[] = {A(0), A(1), A(2), B(0), B(1), B(2)};
  std::vector<std::uint32_t> words;
  const int packets = 6 + pick(20);
  for (int p = 0; p < packets; ++p) {
    if (pick(7) == 0) {
      words.push_back(Nop(1 + pick(5)));
      continue;
    }
    const int width = 1 + pick(3);
    for (int i = 0; i < width; ++i) {
      const std::uint32_t at = kLoop + 4 * static_cast<std::uint32_t>(words.size());
      std::uint32_t word = 0;
      bool ownCondition = false;  // BNOP and ADDKPC: the predicate is theirs
      switch (pick(12)) {
        case 0:
          word = L(0x03, reg(), R(reg()), reg());  // ADD
          break;
        case 1:
          word = L(0x02, reg(), C(pick(32)), reg());  // ADD of a constant
          break;
        case 2:
          word = S(0x32, reg(), C(pick(32)), reg());  // SHL
          break;
        case 3:
          word = Fields(reg(), R(reg()), reg()) | 0x19u << 7;  // MPY: a delay slot
          break;
        case 4:
          word = LdSt(6, false, reg(), kDataRegister, static_cast<std::uint32_t>(pick(4)));
          break;
        case 5:
          word = LdSt(7, false, reg(), kDataRegister, static_cast<std::uint32_t>(pick(4)));
          break;
        case 6:
          word = BNop(BackTo(at), pick(8));
          ownCondition = true;
          break;
        case 7:
          word = BNopReg(kLoopRegister, pick(8));
          ownCondition = true;
          break;
        case 8: {
          const int dst = B(pick(15));  // ADDKPC writes the B side
          word = AddKpc(dst == kLoopRegister ? B(16) : dst, pick(64), pick(8));
          ownCondition = true;
          break;
        }
        case 9:
          word = BDec(pick(2) ? B(1) : B(2), BackTo(at));
          break;
        case 10:
          word = BPos(kConditions[pick(6)], BackTo(at));
          break;
        default:
          word = Mvk(reg(), rng() & 0xFFFF);
      }
      if (pick(3) == 0 || (ownCondition && pick(2) == 0))
        word |= If(kConditions[pick(6)], pick(2) != 0);
      if (i + 1 < width) word |= kP;
      words.push_back(word);
    }
  }
  // Round again, whatever the branches did.
  const std::uint32_t at = kLoop + 4 * static_cast<std::uint32_t>(words.size());
  words.push_back(BNop(BackTo(at), 5));
  return words;
}

TEST(C64xBlocks, RandomLoopsWithC64xBranchesRunAlikeWithAndWithoutBlocks) {
  static constexpr std::uint64_t kSlices[] = {1, 7, 10007, 3, 65536, 999, 5, 250001};
  std::mt19937 rng(64);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("program " + std::to_string(round));
    std::vector<std::uint32_t> init = {Mvk(kDataRegister, kData), Mvk(kLoopRegister, kLoop)};
    for (int r = 0; r < 64; ++r) {
      if (r != kLoopRegister && r != kDataRegister) init.push_back(Mvk(r, rng() & 0xFFFF));
    }
    init.push_back(BNopReg(kLoopRegister, 5));
    const std::vector<std::uint32_t> loop = RandomLoop(rng);
    DspMemory memories[2];
    C6000Core blocks{memories[0], kC64xCpu}, packets{memories[1], kC64xCpu};
    for (DspMemory& memory : memories) {
      Place(memory, 0, init);
      Place(memory, kLoop, loop);
      std::mt19937 data(static_cast<unsigned>(round));
      for (std::uint32_t a = kData; a < kData + 0x40; a += 4) memory.Write(a, data());
    }
    packets.SetBlocks(false);
    blocks.Start();
    packets.Start();
    for (std::size_t i = 0; blocks.cyclesRun() < 20000; ++i) {
      const std::uint64_t slice =
          std::min(kSlices[i % std::size(kSlices)], 20000 - blocks.cyclesRun());
      const CoreState a = blocks.Run(slice);
      const CoreState b = packets.Run(slice);
      ASSERT_EQ(State(blocks), State(packets)) << "after slice " << i;
      ASSERT_EQ(a, CoreState::Running) << blocks.Describe();
      ASSERT_EQ(b, CoreState::Running);
    }
    for (std::uint32_t a = kData; a < kData + 0x40; a += 4)
      ASSERT_EQ(memories[0].Read(a), memories[1].Read(a)) << "at " << a;
  }
}

}  // namespace
}  // namespace talvec::sim
