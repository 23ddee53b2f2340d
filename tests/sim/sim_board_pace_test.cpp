// A paced port: each access takes at least the host time a real port's in
// or out instruction does.
#include <gtest/gtest.h>

#include <chrono>

#include "sim/board/sim_board.h"

namespace talvec::sim {
namespace {

TEST(SimBoardPace, EachPortAccessTakesAtLeastItsTime) {
  SimBoardConfig config;
  config.accessNanoseconds = 20000;
  config.cyclesPerAccess = 0;
  SimBoard board(config);
  constexpr int kAccesses = 100;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kAccesses; ++i) board.Read8(config.base + 1);
  // The first goes at once; each after it waits for its slot.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::nanoseconds(config.accessNanoseconds) * (kAccesses - 1));
}

}  // namespace
}  // namespace talvec::sim
