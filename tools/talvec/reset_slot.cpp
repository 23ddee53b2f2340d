#include "reset_slot.h"

#include <algorithm>
#include <array>
#include <optional>

#include "coff/reset_vector.h"
#include "sim/board/dsp_chip.h"
#include "sim/chip/dsp_memory.h"
#include "sim/core/c6000_core.h"

namespace talvec::tool {

namespace {

constexpr std::uint32_t kSlotEnd = coff::kResetVectorAddress + 4 * kResetSlotWords;
// Far more than eight execute packets of the longest NOP take: a slot still
// in its own words by then goes round a loop.
constexpr unsigned kMaxSlotCycles = 128;
// Longer than any result's delay slots (a branch's five, a double-precision
// multiply's nine): whatever the slot left in flight lands within them.
constexpr unsigned kSettleCycles = 16;
// Eight saves with the largest offset a decrementing store takes stay
// within this below the stack pointer.
constexpr std::uint32_t kMaxStackBytes = 1024;

bool InSlot(std::uint32_t pc) { return pc - coff::kResetVectorAddress < 4 * kResetSlotWords; }

using Registers = std::array<std::uint32_t, 32>;

Registers RegistersOf(const sim::C6000Core& core) {
  Registers r{};
  for (int file = 0; file < 2; ++file) {
    for (int index = 0; index < 16; ++index) r[file * 16 + index] = core.reg(file, index);
  }
  return r;
}

// The stack pointer (B15) as reset left it, and how far below that the
// slot has taken it: the words in between are where its saves go.
struct Stack {
  std::uint32_t top = 0;
  std::uint32_t deepest = 0;  // bytes below top
  bool beyond = false;        // taken further than any save needs

  void Follow(std::uint32_t sp) {
    const std::uint32_t depth = top - sp;
    if (static_cast<std::int32_t>(depth) <= 0) return;  // at or above the top
    if (depth > kMaxStackBytes) {
      beyond = true;
    } else {
      deepest = std::max(deepest, depth);
    }
  }
  // [top - deepest, top], counted down from top so that it may wrap past 0.
  bool Covers(std::uint32_t address) const { return top - address <= deepest; }
};

// Whether every word the slot stored lies on the stack: each word held now
// that was not placed is in the stack's range, and a word of the slot
// itself has changed only when it lies there too (the simulated core's
// registers are 0 at reset, so the stack may end at word 0).
bool StoredOnlyOnStack(const sim::DspMemory& memory, const std::uint32_t (&words)[kResetSlotWords],
                       const Stack& stack) {
  if (stack.beyond) return false;
  std::size_t stacked = 0;
  for (std::uint32_t depth = 0; depth <= stack.deepest; depth += 4) {
    const std::uint32_t address = (stack.top - depth) & ~3u;
    if (!InSlot(address) && memory.Holds(address)) ++stacked;
  }
  if (memory.wordsHeld() != kResetSlotWords + stacked) return false;
  for (unsigned k = 0; k < kResetSlotWords; ++k) {
    const std::uint32_t address = coff::kResetVectorAddress + 4 * k;
    if (memory.Read(address) != words[k] && !stack.Covers(address)) return false;
  }
  return true;
}

// Runs the slot cycle by cycle, so that the moment it leaves is the one
// seen, and returns the address it leaves for (`kSlotEnd` when it runs on
// into the word after it), or none when the core stopped or stayed.
std::optional<std::uint32_t> RunToLeave(sim::C6000Core& core, Stack* stack, std::uint32_t target) {
  std::uint32_t previous = core.pc();
  for (unsigned c = 0; c < kMaxSlotCycles; ++c) {
    if (core.Run(1) != sim::CoreState::Running) return std::nullopt;
    stack->Follow(core.reg(1, 15));
    const std::uint32_t pc = core.pc();
    // pc is the next packet to run: a NOP that ends the slot spends its
    // cycles with pc already past it, and a branch may land meanwhile.
    // Once pc moves on by one word from there the core has run that word
    // (a branch landing on just that word is taken for it too).
    const bool spending = pc == kSlotEnd && target != kSlotEnd;
    if (!InSlot(pc) && !spending) return previous == kSlotEnd && pc == kSlotEnd + 4 ? kSlotEnd : pc;
    previous = pc;
  }
  return std::nullopt;
}

// What the words showed when a scratch core ran them from reset.
struct Outcome {
  std::optional<std::uint32_t> landing;  // where pc went when it left the slot
  // Still running kSettleCycles later, with no register changed since.
  bool settled = false;
  std::uint32_t pcSettled = 0;
  bool storedOnlyOnStack = false;
};

Outcome RunSlot(const std::uint32_t (&words)[kResetSlotWords], std::uint32_t target) {
  sim::DspMemory memory;
  sim::DspChip chip(memory);
  sim::C6000Core& core = chip.core;
  for (unsigned k = 0; k < kResetSlotWords; ++k) {
    memory.Write(coff::kResetVectorAddress + 4 * k, words[k]);
  }
  core.Start();
  Stack stack{core.reg(1, 15)};
  Outcome out;
  out.landing = RunToLeave(core, &stack, target);
  if (!out.landing) return out;
  const Registers atLanding = RegistersOf(core);
  out.settled =
      core.Run(kSettleCycles) == sim::CoreState::Running && RegistersOf(core) == atLanding;
  out.pcSettled = core.pc();
  out.storedOnlyOnStack = StoredOnlyOnStack(memory, words, stack);
  return out;
}

}  // namespace

bool ResetSlotBranchesTo(const ResetSlot& slot, std::uint32_t target) {
  for (std::uint32_t known : slot.known) {
    if (known != 0xFFFFFFFFu) return false;
  }
  const Outcome own = RunSlot(slot.words, target);
  if (own.landing != target || !own.settled || !own.storedOnlyOnStack) return false;
  // From the target on, the blank scratch memory runs the same after the
  // loader's vector as after the slot, unless the slot left a branch in
  // flight that lands there meanwhile.
  std::uint32_t loader[coff::kResetVectorWords];
  coff::BuildResetVector(target, loader);
  const Outcome reference = RunSlot(loader, target);
  return reference.settled && own.pcSettled == reference.pcSettled;
}

}  // namespace talvec::tool
