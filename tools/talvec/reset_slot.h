// What a program's own words at 0x0-0x1F do: the fetch packet a C6000
// runs when it leaves reset.  Linkers fill it in more than one way (the
// board support's vector table saves the register it branches through on
// the stack and restores it in the branch's delay slots; a hand-written one
// may branch by displacement), so the tool asks where the words go rather
// than whether they are the loader's own words.
#pragma once

#include <cstdint>

namespace talvec::tool {

inline constexpr unsigned kResetSlotWords = 8;

struct ResetSlot {
  std::uint32_t words[kResetSlotWords] = {};
  // The bits of each word the program gives; a word it leaves partly or
  // wholly unset is not read as an instruction.
  std::uint32_t known[kResetSlotWords] = {};
};

// True when the slot, run from reset, branches to `target` and has done
// everything it does by the time the DSP gets there.  Only these forms are
// taken: MVK (MVKL) and MVKH (MVKLH) into a register, a branch to a
// register so loaded or by displacement, NOPs, a register stored on the
// stack (B15 decremented) before the branch and loaded back (B15
// incremented) early enough in its delay slots to land before the target
// runs; all unconditional.  Anything else, or a branch whose delay slots
// run past the slot, is not recognised.
bool ResetSlotBranchesTo(const ResetSlot& slot, std::uint32_t target);

}  // namespace talvec::tool
