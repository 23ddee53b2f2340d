#include "reset_slot.h"

#include <optional>

namespace talvec::tool {

namespace {

constexpr unsigned kBranchDelaySlots = 5;
constexpr unsigned kLoadDelaySlots = 4;

// The few instruction forms a reset slot is made of; everything else is
// `Other`.
enum class Kind { Other, Nop, Mvk, Mvkh, BranchDisplacement, BranchRegister, Push, Pop };

struct Instruction {
  Kind kind = Kind::Other;
  unsigned reg = 0;         // register: side * 32 + number
  std::uint32_t value = 0;  // the constant, the byte displacement, the NOP's cycles
};

constexpr unsigned RegisterIndex(bool bSide, std::uint32_t number) {
  return (bSide ? 32u : 0u) + (number & 0x1Fu);
}
constexpr unsigned kStackPointer = RegisterIndex(true, 15);

// LDW and STW with a base register and a 5-bit constant offset: the mode
// (bits 9-12) says whether the base is changed before or after the access,
// and which way.
Instruction DecodeLoadStore(std::uint32_t w) {
  constexpr std::uint32_t kLdw = 6u << 4 | 0x04u;
  constexpr std::uint32_t kStw = 7u << 4 | 0x04u;
  Instruction in;
  const std::uint32_t form = w & 0x17Cu;
  const bool baseIsSp = RegisterIndex((w >> 7) & 1u, w >> 18) == kStackPointer;
  const std::uint32_t mode = (w >> 9) & 0xFu;
  const bool decrements = mode == 0x8u || mode == 0xAu;  // *--R[k], *R--[k]
  const bool increments = mode == 0x9u || mode == 0xBu;  // *++R[k], *R++[k]
  in.reg = RegisterIndex((w >> 1) & 1u, w >> 23);
  if (form == kStw && baseIsSp && decrements) in.kind = Kind::Push;
  if (form == kLdw && baseIsSp && increments && in.reg != kStackPointer) in.kind = Kind::Pop;
  return in;
}

Instruction Decode(std::uint32_t w) {
  Instruction in;
  if (w >> 28 != 0) return in;  // a condition (or the reserved one): not taken
  const bool bSide = (w >> 1) & 1u;
  if ((w & 0xFFFF1FFEu) == 0 || (w & 0xFFFFFFFEu) == 0x00010000u) {  // NOP 1-9
    in.kind = Kind::Nop;
    in.value = ((w >> 13) & 0xFu) + 1;
  } else if ((w & 0x3Cu) == 0x28u) {  // MVK, MVKH: a 16-bit constant in bits 7-22
    in.kind = (w & 0x40u) != 0 ? Kind::Mvkh : Kind::Mvk;
    in.reg = RegisterIndex(bSide, w >> 23);
    in.value = (w >> 7) & 0xFFFFu;
  } else if ((w & 0x7Cu) == 0x10u) {  // B by a 21-bit word displacement
    in.kind = Kind::BranchDisplacement;
    in.value = static_cast<std::uint32_t>(static_cast<std::int32_t>(w << 4) >> 11) << 2;
  } else if ((w & 0x0F800FFEu) == 0x00000362u) {  // B .S2 to src2 (bit 12: from the A side)
    in.kind = Kind::BranchRegister;
    in.reg = RegisterIndex(((w >> 12) & 1u) == 0, w >> 18);
  } else {
    in = DecodeLoadStore(w);
  }
  return in;
}

struct Run {
  std::optional<std::uint32_t> regs[64];  // what the slot has put in them
  std::optional<std::uint32_t> destination;
  unsigned sinceBranch = 0;  // cycles the packet starts after the branch's
};

// One execute packet, its operands read before any of its results are
// written, as the DSP does.  False when it holds anything not recognised.
bool Execute(const std::uint32_t* words, unsigned count, Run* run, unsigned* cycles) {
  std::optional<std::uint32_t> written[64];
  bool writes[64] = {};
  const bool branched = run->destination.has_value();
  *cycles = 1;
  for (unsigned k = 0; k < count; ++k) {
    const Instruction in = Decode(words[k]);
    const std::uint32_t before = run->regs[in.reg].value_or(0);
    switch (in.kind) {
      case Kind::Nop:
        if (in.value > *cycles) *cycles = in.value;
        break;
      case Kind::Mvk:
      case Kind::Mvkh:
        if (branched) return false;
        writes[in.reg] = true;
        if (in.kind == Kind::Mvk) {
          written[in.reg] = static_cast<std::uint32_t>(static_cast<std::int16_t>(in.value));
        } else if (run->regs[in.reg]) {
          written[in.reg] = in.value << 16 | (before & 0xFFFFu);
        }
        break;
      case Kind::BranchDisplacement:  // counted from the fetch packet at 0
      case Kind::BranchRegister:
        if (branched) return false;
        if (in.kind == Kind::BranchRegister && !run->regs[in.reg]) return false;
        run->destination = in.kind == Kind::BranchRegister ? before : in.value;
        break;
      case Kind::Push:
        if (branched) return false;
        writes[kStackPointer] = true;  // moved by an amount not followed here
        break;
      case Kind::Pop:
        // The loaded word must be in its register before the target runs.
        if (!branched || run->sinceBranch + kLoadDelaySlots > kBranchDelaySlots) return false;
        writes[kStackPointer] = writes[in.reg] = true;
        break;
      case Kind::Other:
        return false;
    }
  }
  for (unsigned r = 0; r < 64; ++r) {
    if (writes[r]) run->regs[r] = written[r];
  }
  return true;
}

}  // namespace

bool ResetSlotBranchesTo(const ResetSlot& slot, std::uint32_t target) {
  Run run;
  unsigned start = 0;
  while (start < kResetSlotWords) {
    // An execute packet: the words chained by their p bits (bit 0); it
    // cannot run on past the fetch packet.
    unsigned end = start;
    for (;; ++end) {
      if (end == kResetSlotWords || slot.known[end] != 0xFFFFFFFFu) return false;
      if ((slot.words[end] & 1u) == 0) break;
    }
    const bool branchedBefore = run.destination.has_value();
    unsigned cycles = 0;
    if (!Execute(slot.words + start, end - start + 1, &run, &cycles)) return false;
    if (run.destination) {
      // The branch's own packet is cycle 0; it lands after its delay slots.
      const unsigned last = (branchedBefore ? run.sinceBranch : 0) + cycles - 1;
      if (last >= kBranchDelaySlots) return *run.destination == target;
      run.sinceBranch = last + 1;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace talvec::tool
