// Blocks of execute packets with their timing decoded once (c6000_code.h).
#include <algorithm>

#include "sim/c6000_code.h"

namespace talvec::sim {

namespace {

constexpr int kBranchDelay = 5;
// A block's length in packets; its cycles then fit a 16-bit offset.
constexpr std::size_t kMaxPackets = 64;

// The condition's test, chosen when the block is decoded, around the
// instruction's own handler.
void IfNonZero(Machine& m, const Op& op) {
  if (m.r[op.cond - 1] != 0) op.fn(m, op);
}
void IfZero(Machine& m, const Op& op) {
  if (m.r[op.cond - 1] == 0) op.fn(m, op);
}
Handler RunnerFor(const Op& op) {
  if (op.cond == 0) return op.fn;
  return op.condZero ? &IfZero : &IfNonZero;
}

// The steps around a block's instructions.  Results in flight are in the
// write queue, whose slots count from the cycle of the packet that issued
// them: SetCycle (imm: the packet's issue cycle from the block's entry)
// goes before a packet with delayed or queued results, DrainAt (imm: a
// landing cycle) lands them before the first packet that issues after.
void SetCycle(Machine& m, const Op& op) { m.cycle = m.blockBase + op.imm; }
void DrainAt(Machine& m, const Op& op) {
  const unsigned index = static_cast<unsigned>(m.blockBase + op.imm) & (Machine::kQueueSlots - 1);
  Machine::Slot& slot = m.queue[index];
  for (int i = 0, n = slot.count; i < n; ++i) m.r[slot.reg[i]] = slot.value[i];
  slot.count = 0;
  m.pendingMask &= ~(1u << index);
}
// A packet where an instruction reads what another writes: its undelayed
// results wait for its end (aux 0), then land at once again (aux 1).
void SetDirect(Machine& m, const Op& op) { m.direct = op.aux != 0; }
// Before a packet that loads or stores, a copy of each such instruction
// (dst: the packet's number in the block): the access must reach plain
// storage outside the block's own code, from the registers as the packet
// starts (it reads no result of the packet itself); else the block ends
// before the packet.
void Guard(Machine& m, const Op& op) {
  const std::uint32_t address = AccessAddress(m, op, MovedBase(m, op));
  if (m.mem.PlainPage(address) &&
      (op.kind != OpKind::kStore || address - m.blockCodeBegin >= m.blockCodeBytes))
    return;
  m.leaving = true;
  m.leavePacket = op.dst;
  m.stepsEnd = 0;
}

}  // namespace

// A sentinel for entries where no block can start (its first packet ends
// blocks): the general path runs them.
C6000Core::Block* C6000Core::NoBlock() {
  static Block none = [] {
    Block b;
    b.disabled = true;
    b.entry = 0xFFFFFFFF;
    return b;
  }();
  return &none;
}

void C6000Core::DropBlocks() {
  if (blocks_.empty()) return;
  for (std::uint32_t number : codePages_) {
    CodePage* page = code_[number];
    if (page->blocks) std::fill_n(page->blocks.get(), kWordsPerPage, nullptr);
    std::fill(std::begin(page->inBlock), std::end(page->inBlock), 0);
  }
  blocks_.clear();
  link_ = nullptr;
}

C6000Core::Block* C6000Core::FindBlock(CodePage* page) {
  if (!page->blocks) page->blocks.reset(new Block*[kWordsPerPage]());
  const std::uint32_t first = (m_.pc & (DspMemory::kPageSize - 1)) >> 2;
  Block*& slot = page->blocks[first];
  if (slot == nullptr) slot = BuildBlock(page, first);
  return slot;
}

[[gnu::always_inline]] inline bool C6000Core::BlockFits(Block& block) {
  if (block.disabled || m_.cycle + block.cycles > horizon_ ||
      (breakpoint_ > block.entry && breakpoint_ < block.end))
    return false;
  // A fetch packet written since: the block is stale, and so are others
  // that lead to it.
  const std::uint8_t* current =
      block.page->current + ((block.codeBegin & (DspMemory::kPageSize - 1)) >> 5);
  for (std::uint32_t i = 0; i < block.codeBytes >> 5; ++i) {
    if (!current[i]) {
      DropBlocks();
      return false;
    }
  }
  return true;
}

[[gnu::always_inline]] inline bool C6000Core::RunBlock(Block& block) {
  const std::uint64_t base = m_.cycle;
  m_.branchIssued = false;
  m_.direct = true;
  m_.blockBase = base;
  m_.blockCodeBegin = block.codeBegin;
  m_.blockCodeBytes = block.codeBytes;
  m_.leaving = false;
  const BlockStep* step = block.steps.data();
  m_.stepsEnd = reinterpret_cast<std::uintptr_t>(step + block.steps.size());
  for (; reinterpret_cast<std::uintptr_t>(step) < m_.stepsEnd; ++step) step->run(m_, step->op);
  if (m_.leaving) {
    // A load or store the block cannot make: the general path goes on from
    // its packet, as if it had run all along.
    const BlockPacket& packet = block.packets[m_.leavePacket];
    if (++block.leaves > 16 && block.leaves > block.runs) block.disabled = true;
    if (packet.words == 0) return false;  // nothing ran
    m_.cycle = base + packet.offset;
    m_.pc = block.entry + 4 * packet.words;
    instructions_ += packet.instructions;
    if (m_.branchIssued) IssueBranch(base + block.branchOffset + 1 + kBranchDelay);
    return true;
  }
  m_.cycle = base + block.cycles;
  instructions_ += block.instructions;
  m_.pc = block.end;
  nopCyclesLeft_ = block.nopLeft;
  ++block.runs;
  if (m_.branchIssued && block.landsAtEnd) {
    LandFromBlock(m_.branchTarget);
    link_ = &block.taken;
    return true;
  }
  if (m_.branchIssued) {
    IssueBranch(base + block.branchOffset + 1 + kBranchDelay);
  } else {
    link_ = &block.next;
  }
  if (m_.cycle >= horizon_) ReachHorizonOutOfLine();
  return true;
}

bool C6000Core::TryBlock(CodePage* page) {
  if (m_.branchesInFlight != 0 || m_.pendingMask != 0 || nopCyclesLeft_ != 0 ||
      (m_.ifr != 0 && InterruptDue()))
    return false;
  // The block the last one led to, when it starts here; else the page's.
  Block** link = link_;
  Block* block = link != nullptr ? *link : nullptr;
  if (block == nullptr || block->entry != m_.pc) {
    block = FindBlock(page);  // may drop every block, and link_ with them
    if (link_ != nullptr && !block->disabled) *link_ = block;
  }
  link_ = nullptr;
  if (!BlockFits(*block) || !RunBlock(*block)) return false;
  // Blocks that lead to each other run on here while nothing else is due
  // between them (what Run would look at before the next packet).
  while (link_ != nullptr && *link_ != nullptr && (*link_)->entry == m_.pc) {
    if (idle_ || m_.branchesInFlight != 0 || m_.pendingMask != 0 || nopCyclesLeft_ != 0 ||
        (m_.ifr != 0 && InterruptDue()) || m_.pc == breakpoint_)
      break;
    block = *link_;
    link_ = nullptr;
    if (!BlockFits(*block) || !RunBlock(*block)) break;
  }
  return true;
}

std::uint32_t C6000Core::ResultDelays(const Op& op) {
  // Stores write at most their base register, at once.
  if (op.kind == OpKind::kStore) return 0;
  if (!probe_) {
    probeMemory_ = std::make_unique<DspMemory>();
    probe_ = std::make_unique<Machine>(*probeMemory_);
  }
  Machine& probe = *probe_;
  probe.direct = false;
  probe.cycle = 0;
  op.fn(probe, op);
  const std::uint32_t delays = probe.pendingMask & ~1u;  // undelayed: as the packet says
  for (unsigned slot = 0; slot < Machine::kQueueSlots; ++slot) probe.queue[slot].count = 0;
  probe.pendingMask = 0;
  return delays;
}

void C6000Core::AddPacket(Block& b, const Op* ops, std::uint32_t count, std::uint32_t cycle,
                          bool direct, std::vector<std::uint32_t>& landings) {
  auto add = [&b](Handler run, const Op& op) { b.steps.push_back({run, op}); };
  // Results due before the packet issues land first, in their order.
  std::sort(landings.begin(), landings.end());
  landings.erase(std::unique(landings.begin(), landings.end()), landings.end());
  auto due = std::find_if(landings.begin(), landings.end(),
                          [cycle](std::uint32_t at) { return at >= cycle; });
  for (auto at = landings.begin(); at != due; ++at) {
    Op drain;
    drain.imm = *at;
    add(&DrainAt, drain);
  }
  landings.erase(landings.begin(), due);
  std::uint32_t delays = direct ? 0u : 1u;  // undelayed results queued
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!IsNop(ops[i])) delays |= ResultDelays(ops[i]);
  }
  Op marker;
  marker.imm = cycle;
  if (delays != 0) add(&SetCycle, marker);  // their queue slots count from it
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!IsAccess(ops[i])) continue;
    Op guard = ops[i];
    guard.dst = static_cast<std::uint8_t>(b.packets.size());
    add(&Guard, guard);
  }
  marker.aux = 0;
  if (!direct) add(&SetDirect, marker);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!IsNop(ops[i])) add(RunnerFor(ops[i]), ops[i]);
  }
  marker.aux = 1;
  if (!direct) add(&SetDirect, marker);
  for (unsigned d = 0; d < Machine::kQueueSlots; ++d) {
    if (delays & (1u << d)) landings.push_back(cycle + d);
  }
}

C6000Core::Block* C6000Core::BuildBlock(CodePage* page, std::uint32_t first) {
  auto fresh = std::make_unique<Block>();
  Block& b = *fresh;
  b.entry = m_.pc;
  b.page = page;
  std::uint32_t index = first, cycle = 0, instructions = 0;
  std::uint32_t landing = UINT32_MAX;
  std::vector<std::uint32_t> landings;  // results in flight, by their landing cycle
  while (index < kWordsPerPage && b.packets.size() < kMaxPackets) {
    if (!page->current[index >> 3]) DecodeFetchPacket(page, index);
    const std::uint32_t count = MeasurePacket(page, index);
    if (count == 0) break;  // an unknown word: the general path stops there
    const Op* const ops = &page->ops[index];
    bool stop = false, branch = false;
    std::uint32_t cycles = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      const OpKind kind = ops[i].kind;
      stop = stop || kind == OpKind::kIdle || kind == OpKind::kToControl;
      branch = branch || kind == OpKind::kBranch;
      if (kind == OpKind::kNop) cycles = std::max<std::uint32_t>(cycles, ops[i].aux);
    }
    if (stop || (branch && b.branch)) break;
    if (branch) {
      b.branch = true;
      b.branchOffset = cycle;
      landing = cycle + 1 + kBranchDelay;
    }
    BlockPacket packet;
    packet.offset = static_cast<std::uint16_t>(cycle);
    packet.words = static_cast<std::uint16_t>(index - first);
    packet.instructions = static_cast<std::uint16_t>(instructions);
    AddPacket(b, ops, count, cycle, (page->packets[index] & CodePage::kDirect) != 0, landings);
    b.packets.push_back(packet);
    instructions += count;
    index += count;
    if (cycle + cycles >= landing) {
      b.nopLeft = cycle + cycles - landing;
      b.landsAtEnd = true;
      cycle = landing;
      break;
    }
    cycle += cycles;
  }
  if (index == first) return NoBlock();
  // Results due before the end land with it; later ones stay queued.
  AddPacket(b, nullptr, 0, cycle, true, landings);
  const std::uint32_t pageBase = m_.pc & ~(DspMemory::kPageSize - 1);
  b.end = pageBase + 4 * index;
  b.cycles = cycle;
  b.instructions = instructions;
  b.codeBegin = b.entry & ~31u;
  b.codeBytes = (((b.end - 1) | 31u) + 1) - b.codeBegin;
  const std::uint32_t fp = (b.codeBegin - pageBase) >> 5;
  for (std::uint32_t i = 0; i < b.codeBytes >> 5; ++i) page->inBlock[fp + i] = 1;
  blocks_.push_back(std::move(fresh));
  return &b;
}

}  // namespace talvec::sim
