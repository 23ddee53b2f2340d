// Blocks call the handlers of their most frequent instructions directly,
// from steps listed beside the handlers (DirectSteps).  Each listed pair
// must be a decoder row's handler and steps that do exactly what that
// handler does: for words of each of its rows, with random registers, the
// steps (each condition form) and the handler through its pointer leave
// two machines alike, with results landing at once and through the queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "sim/core/c6000_decode.h"
#include "sim/core/c6000_machine.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {
namespace {

void Stop(Machine&, const BlockStep&) {}

std::string Seen(const Machine& m) {
  std::ostringstream s;
  for (std::uint32_t r : m.r) s << r << ' ';
  s << "| effects " << m.effects << " pending " << m.pendingMask;
  for (const Machine::Slot& slot : m.queue) {
    for (int i = 0; i < slot.count; ++i) s << ' ' << int{slot.reg[i]} << '=' << slot.value[i];
  }
  s << " | branch " << m.branchIssued << ' ' << m.branchTarget;
  s << " nop " << m.nopCycles << " states " << m.stateWrites;
  return s.str();
}

// The rows of `cpu` whose handler is `fn`, each tried with random words.
int CheckAgainstRows(const DirectSteps& direct, const CpuProfile& cpu, const DecodeRow* rows,
                     std::size_t count, std::mt19937& rng) {
  int checked = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].fn != direct.fn) continue;
    for (int trial = 0; trial < 40; ++trial) {
      const std::uint32_t word = rows[i].match | (rng() & ~rows[i].mask);
      Op op;
      if (DecodeWord(word, 0x1000, cpu, &op) == nullptr || op.fn != direct.fn) continue;
      const int form = op.cond == 0 ? 0 : op.condZero ? 2 : 1;
      DspMemory memories[2];
      Machine a(memories[0]), b(memories[1]);
      for (Machine* m : {&a, &b}) {
        std::mt19937 values(static_cast<unsigned>(trial));
        for (std::uint32_t& r : m->r) r = values() & (trial % 2 ? 0xFFFFFFFFu : 0xFFFFu);
        m->directUpTo = trial % 3 == 0 ? -1 : trial % 3 == 1 ? 0 : Machine::kQueueSlots;
        m->cycle = 5;
      }
      // What Call does: the condition, then the handler through its pointer.
      if (form == 0 || (a.r[op.cond - 1] != 0) == (form == 1)) op.fn(a, op);
      const BlockStep steps[] = {{direct.steps[form], op}, {&Stop, Op{}}};
      steps[0].run(b, steps[0]);
      EXPECT_EQ(Seen(a), Seen(b)) << "word 0x" << std::hex << word << " of " << rows[i].name;
      ++checked;
    }
  }
  return checked;
}

TEST(BlockDirectSteps, EveryListedPairIsARowsHandlerAndDoesWhatItDoes) {
  std::mt19937 rng(27);
  const struct {
    const DirectSteps* steps;
    std::size_t count;
  } tables[] = {{kFixedDirectSteps, kFixedDirectStepCount},
                {kC64xDirectSteps, kC64xDirectStepCount}};
  for (const auto& table : tables) {
    for (std::size_t i = 0; i < table.count; ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      const DirectSteps& direct = table.steps[i];
      const int checked = CheckAgainstRows(direct, kC64xCpu, kC64xRows, kC64xRowCount, rng) +
                          CheckAgainstRows(direct, kC64xCpu, kFixedRows, kFixedRowCount, rng) +
                          CheckAgainstRows(direct, kC67xCpu, kFixedRows, kFixedRowCount, rng);
      EXPECT_GT(checked, 0) << "no row decodes to this handler";
    }
  }
}

}  // namespace
}  // namespace talvec::sim
