// The core's decoded code (c6000_core.cpp, c6000_blocks.cpp): the decoded
// words of a memory page, and the blocks decoded from them.
//
// A block is a straight run of execute packets whose timing is known when
// it is decoded: from its entry to the end of the cycle a branch issued in
// it lands on (its five delay slots included), or to the packet before an
// IDLE, a control register write, a second branch, an unknown word or the
// page's end.  Where a branch its condition may not take lands, the block
// goes on with the packets after it and has an exit there, taken when the
// branch was.  Each packet's issue cycle is counted from the entry, so a
// block that ends below the core's horizon (the next event, landing or the
// end of the budget), with nothing in flight when it starts, runs without
// a look at anything else between its packets.  Its results are written as
// they are made where nothing in the block could see one early; the rest
// wait in the write queue and land at steps placed where the timing says.
// Loads and stores are checked before their packet: one to a device page,
// to memory not held, or into the block's own code leaves the block there
// for the general path, which carries on from that packet as if it had run
// all along.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/c6000_core.h"

namespace talvec::sim {

inline constexpr std::uint32_t kWordsPerPage = DspMemory::kPageSize / 4;

// The registers an instruction may read and write, as bit masks (both of a
// pair for one taking longs or doubles): a superset, so a packet found free
// of overlaps is.
using RegisterMask = std::uint64_t;  // bit n: register n (Machine::r)
inline RegisterMask Pair(int reg) { return RegisterMask{3} << (reg & ~1); }
inline RegisterMask Reg(const Op& op, int reg) {
  return op.wide ? Pair(reg) : RegisterMask{1} << reg;
}
inline RegisterMask Reads(const Op& op) {
  RegisterMask mask = Reg(op, op.src2) | Reg(op, op.dst);  // dst: MVKH, ADDK, stores
  if (!op.constSrc1) mask |= Reg(op, op.src1);
  if (op.cond != 0) mask |= RegisterMask{1} << (op.cond - 1);
  return mask;
}
inline RegisterMask Writes(const Op& op) {
  if (op.kind == OpKind::kBranch || op.kind == OpKind::kOwnBranch) return 0;  // no register
  return Reg(op, op.dst) | (op.baseUpdate ? Reg(op, op.src2) : RegisterMask{0});
}

struct C6000Core::CodePage {
  Op ops[kWordsPerPage];
  // By a packet's first word, in a byte: whether its undelayed results may
  // land at once (kDirect, bit 0: Machine::directUpTo 0, else -1), whether it
  // holds a NOP, IDLE or branch (kControl), whether it is one unconditional
  // NOP (kLoneNop), whether it goes on into the next fetch packet (kSpans:
  // that one's copy must be current too) and its length in words in bits
  // 4-7 (0: not known yet).
  static constexpr std::uint8_t kDirect = 0x01, kControl = 0x02, kLoneNop = 0x04, kSpans = 0x08;
  static constexpr int kLengthShift = 4;
  std::uint8_t packets[kWordsPerPage];
  std::uint8_t* current = nullptr;  // the memory's flags: fetch packet's copy is current
  // Blocks by their entry word (nullptr: not tried yet); allocated with the
  // page's first block.
  std::unique_ptr<Block*[]> blocks;
  // By fetch packet: a block holds its words, so decoding it again (it was
  // written) drops the blocks.
  std::uint8_t inBlock[DspMemory::kFetchPacketsPerPage] = {};
  // A bit for each word where a breakpoint lies.
  std::uint64_t breakWords[kWordsPerPage / 64] = {};
  bool BreakAt(std::uint32_t word) const { return (breakWords[word >> 6] >> (word & 63)) & 1; }
};

// Whether a breakpoint lies at `address` (its page decoded or not).
inline bool C6000Core::BreakWordAt(std::uint32_t address) const {
  const CodePage* page = code_[address >> DspMemory::kPageBits];
  if (page == nullptr) return BreakpointAt(address) != nullptr;
  return page->BreakAt((address & (DspMemory::kPageSize - 1)) >> 2);
}

// What the general path needs to go on from a packet of the block.
struct BlockPacket {
  std::uint16_t firstStep = 0;     // its first step (results landing before it first)
  std::uint16_t offset = 0;        // its issue cycle, from the block's entry
  std::uint16_t words = 0;         // the block's words before it
  std::uint16_t instructions = 0;  // the block's instructions before it
  std::uint16_t branchOffset = 0;  // issue cycle of the last branch packet up to it
};

struct C6000Core::Block {
  // Where a conditional branch of the block lands with packets of the
  // block after it: the block ends there when it is taken.
  struct Exit {
    std::uint32_t cycle = 0;         // from the block's entry
    std::uint32_t instructions = 0;  // the block's instructions before it
    std::uint32_t nopLeft = 0;       // of a NOP it cuts, were it the block's end
    Block* taken = nullptr;          // the block it led to last time
  };
  std::vector<BlockStep> steps;
  std::vector<BlockPacket> packets;
  std::vector<Exit> exits;                // by cycle
  const std::uint8_t* current = nullptr;  // the memory's flags of its fetch packets
  std::uint32_t fetchPackets = 0;
  std::uint32_t entry = 0, end = 0;            // its first packet, the word after its last
  std::uint32_t codeBegin = 0, codeBytes = 0;  // its fetch packets
  std::uint32_t cycles = 0, instructions = 0;
  // A NOP at its end that a branch landing cuts: the cycles it still takes
  // when the branch is not taken.
  std::uint32_t nopLeft = 0;
  std::uint32_t branchOffset = 0;  // issue cycle of its (last) branch packet
  // While it is built: Machine::directUpTo as its steps so far leave it.
  int lowered = Machine::kQueueSlots;
  bool branch = false;             // it holds one
  bool landsAtEnd = false;         // ... the last of which lands as it ends
  bool disabled = false;           // it left early too often to pay
  bool breakAtEntry = false;       // a breakpoint at its entry
  bool breakInside = false;        // ... or past it
  std::uint64_t runs = 0;
  std::uint32_t leaves = 0;
  // The blocks its exits led to last time: the branch's target, the word
  // after its end.
  Block* taken = nullptr;
  Block* next = nullptr;
};

// A branch lands on `target` (the packet path's landings and a block's own
// at its end): the polling-loop bookkeeping.  Inlined where it is reached.
// kAgain: a block that leads to itself lands on its entry once more, the
// only branch in flight as it was the last time, with no device read and
// no breakpoint since.
template <bool kAgain>
[[gnu::always_inline]] inline void C6000Core::LandAt(std::uint32_t target) {
  // The target's execute packet is next; a multi-cycle NOP still running is
  // cut short.
  m_.pc = target;
  nopCyclesLeft_ = 0;
  // Two landings on the same target, each the only branch in flight, with
  // nothing changed between them: the code from the target branches back to
  // it and changes nothing, for ever.
  const bool alone = kAgain || m_.branchesInFlight == 0;
  const bool again = kAgain || (alone && lastLandingAlone_ && target == lastLanding_);
  if (again && m_.effects == effectsAtLanding_) {
    idle_ = true;
  } else if (m_.loads == loadsAtLanding_ || m_.stateWrites != stateWritesAtLanding_) {
    landingRegistersKept_ = false;  // no polling round
  } else if (SamePollingRound(again)) {
    // It reads only words that stay as they are until an event or the host
    // changes something, and ends where it began: it does so until then.
    // Host changes count from the first round found waiting.
    if (!pollIdle_) hostChangesAtIdle_ = memory_.hostChanges();
    idle_ = pollIdle_ = true;
    pollRound_ = m_.cycle - cycleAtLanding_;
  }
  // Rounds from one landing to the next are the checks above alone.
  // A store since the last landing: no round through the landings kept can
  // wait, so they are let go at no cost.
  if (!again && !idle_ && pollingIdleOn_ && longRoundsOn_) {
    if (m_.stateWrites == stateWritesAtLanding_)
      LongPollingRound(target);
    else
      marks_ = 0;
    // Rounds that store: tried from a landing after a device read (a
    // polling loop reads one every round), measured while they are tried.
    if (!idle_ && (storeAnchor_.kept || deviceReads_ != storeAnchor_.deviceReads))
      StoringRound(target);
  }
  cycleAtLanding_ = m_.cycle;
  effectsAtLanding_ = m_.effects;
  stateWritesAtLanding_ = m_.stateWrites;
  loadsAtLanding_ = m_.loads;
  if (kAgain) return;  // the rest is as it was
  lastLanding_ = target;
  lastLandingAlone_ = alone;
  unstableAtLanding_ = unstableReads_;
  breakpointHitsAtLanding_ = breakpointHits_;
}

}  // namespace talvec::sim
