// What a program's own words at 0x0-0x1F do: the fetch packet a C6000
// runs when it leaves reset.  Linkers fill it in more than one way (the
// board support's vector table saves the register it branches through on
// the stack and restores it in the branch's delay slots; a hand-written one
// may branch by displacement), so the tool asks where the words go rather
// than whether they are the loader's own words, and asks the simulated
// core, which knows the instruction set, rather than decoding them itself.
#pragma once

#include <cstdint>

namespace talvec::tool {

inline constexpr unsigned kResetSlotWords = 8;

struct ResetSlot {
  std::uint32_t words[kResetSlotWords] = {};
  // The bits of each word the program gives; a slot with a word it leaves
  // partly or wholly unset is not run.
  std::uint32_t known[kResetSlotWords] = {};
};

// True when the slot, run from reset on a scratch simulated core with
// nothing else in memory, does what the loader's vector to `target` does:
// it runs only its own words (no word the core does not know, no loop that
// keeps it there), leaves them for `target` while the core still runs, and
// has nothing left in flight then (a register still to be loaded, a second
// branch) that the loader's vector would not have.  It may save registers
// on the stack, below where the stack pointer stood at reset; a store
// anywhere else is not recognised.  The core starts with its registers at
// 0, so a slot is judged as it runs from that state.
bool ResetSlotBranchesTo(const ResetSlot& slot, std::uint32_t target);

}  // namespace talvec::tool
