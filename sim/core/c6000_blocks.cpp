// Blocks of execute packets with their timing decoded once (c6000_code.h).
#include <algorithm>
#include <bit>

#include "sim/core/c6000_code.h"

namespace talvec::sim {

namespace {

constexpr int kBranchDelay = 5;
// A block's length in packets; its cycles then fit a 16-bit offset.
constexpr std::size_t kMaxPackets = 64;

// An instruction without steps of its own for blocks: its handler through
// its pointer, with the condition's test where it has one.
template <int kCond>
void Call(Machine& m, const BlockStep& step) {
  const Op& op = step.op;
  if (kCond == 0 || (m.r[op.cond - 1] != 0) == (kCond == 1)) op.fn(m, op);
  NextStep(m, step);
}
constexpr StepFn kCalls[3] = {&Call<0>, &Call<1>, &Call<2>};
// The step of an instruction, by its condition: `steps` its own (see
// InBlockSteps), or nullptr for its handler, called directly where it is
// among DirectStepsOf's, else through the pointer.
StepFn StepFor(const Op& op, const StepFn* steps) {
  const int cond = op.cond == 0 ? 0 : op.condZero ? 2 : 1;
  if (steps == nullptr) steps = DirectStepsOf(op);
  return steps != nullptr ? steps[cond] : kCalls[cond];
}

// The steps around a block's instructions.  Results in flight are in the
// write queue, whose slots count from the cycle of the packet that issued
// them: SetQueued (imm: the packet's issue cycle from the block's entry)
// goes before a packet with delayed or queued results, DrainAt (imm: a
// landing cycle) lands them before the first packet that issues after.
// SetQueued also says which of the packet's results wait in the queue
// (aux 0: the delayed ones, Machine::directUpTo 0; aux 1: all, -1).
void SetQueued(Machine& m, const Op& op) {
  m.cycle = m.blockBase + op.imm;
  m.directUpTo = -static_cast<int>(op.aux);
}
void DrainAt(Machine& m, const Op& op) {
  const unsigned index = static_cast<unsigned>(m.blockBase + op.imm) & (Machine::kQueueSlots - 1);
  Machine::Slot& slot = m.queue[index];
  if (slot.count == 1) {
    m.r[slot.reg[0]] = slot.value[0];
  } else {
    for (int i = 0, n = slot.count; i < n; ++i) m.r[slot.reg[i]] = slot.value[i];
  }
  slot.count = 0;
  m.pendingMask &= ~(1u << index);
}
// A block writes results at once, delayed or not, where nothing can tell
// (see AddPacket); after packets whose results had to wait in the queue,
// SetDirect (imm: Machine::directUpTo) goes back to that before the first
// packet that writes its results at once and needs it.
void SetDirect(Machine& m, const Op& op) { m.directUpTo = static_cast<std::int32_t>(op.imm); }

// Before a packet with more than one load or store, a copy of each: the
// access must reach plain storage (outside the block's own code for a
// store), from the registers as the packet starts (it reads no result of
// the packet itself); else the block ends before the packet.  A packet
// with one runs it first, through its steps for blocks, which check.
void Guard(Machine& m, const Op& op) {
  const std::uint32_t address = AccessAddress(m, op, MovedBase(m, op));
  if (!m.BlockReaches(address, op.kind == OpKind::kStore)) m.LeaveBlock();
}

// The last step: back to the block's runner.
void EndSteps(Machine&, const BlockStep&) {}

// Where a conditional branch of the block lands (imm: which of the block's
// exits): taken, the block ends there as the packet path would fetch the
// target next; not taken, the packets after it run on in the block.
void ExitIfTaken(Machine& m, const BlockStep& step) {
  if (m.branchIssued) {
    m.leaving = true;
    m.leftAt = &step;
    return;
  }
  NextStep(m, step);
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

// Counted from the blocks' runs when asked, so that running them costs
// nothing more; blockInstructions_ holds those of the blocks dropped and
// of the rounds left part-way.
std::uint64_t C6000Core::instructionsInBlocks() const {
  std::uint64_t sum = blockInstructions_;
  for (const auto& block : blocks_) sum += block->runs * block->instructions;
  return sum;
}

void C6000Core::DropBlocks() {
  if (blocks_.empty()) return;
  blockInstructions_ = instructionsInBlocks();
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
  if (block.disabled || m_.cycle + block.cycles > horizon_ || block.breakInside) return false;
  // A fetch packet written since: the block is stale, and so are others
  // that lead to it.
  for (std::uint32_t i = 0; i < block.fetchPackets; ++i) {
    if (!block.current[i]) {
      DropBlocks();
      return false;
    }
  }
  return true;
}

// A load or store the block cannot make, at the step before `after`: the
// general path goes on from its packet, as if it had run all along.  Out
// of line: rare, and it would cost the block's loop its registers.
bool C6000Core::HandOver(Block& block, std::uint64_t base, const BlockStep* after) {
  const auto left = static_cast<std::uint32_t>(after - 1 - block.steps.data());
  const BlockPacket& packet = *std::prev(
      std::upper_bound(block.packets.begin(), block.packets.end(), left,
                       [](std::uint32_t at, const BlockPacket& p) { return at < p.firstStep; }));
  if (++block.leaves > 16 && block.leaves > block.runs) block.disabled = true;
  link_ = nullptr;  // it leads nowhere known from there
  // At its first packet nothing of this round ran: the general path runs
  // the packet at pc now.
  if (packet.words == 0) return false;
  m_.cycle = base + packet.offset;
  m_.pc = block.entry + 4 * packet.words;
  instructions_ += packet.instructions;
  blockInstructions_ += packet.instructions;
  if (m_.branchIssued) IssueBranch(base + packet.branchOffset + 1 + kBranchDelay);
  return true;
}

// A conditional branch taken where the block would have gone on: it lands
// now, as at the block's end.  Out of line, as HandOver.
bool C6000Core::TakeExit(Block& block, std::uint64_t base, std::uint32_t exit) {
  Block::Exit& at = block.exits[exit];
  m_.cycle = base + at.cycle;
  instructions_ += at.instructions;
  blockInstructions_ += at.instructions;
  LandAt<false>(m_.branchTarget);
  if (m_.cycle >= nextEvent_) Events();
  link_ = &at.taken;
  return true;
}

[[gnu::always_inline]] inline bool C6000Core::RunBlock(Block& block) {
  m_.blockCodeBegin = block.codeBegin;
  m_.blockCodeBytes = block.codeBytes;
  // Whether it may go round by itself (below), and has already.
  const bool loops = block.taken == &block && !block.breakAtEntry;
  bool again = false;
  std::uint64_t base;
  for (;;) {
    base = m_.cycle;
    m_.branchIssued = false;
    m_.directUpTo = Machine::kQueueSlots;  // see AddPacket
    m_.blockBase = base;
    m_.leaving = false;
    const BlockStep* steps = block.steps.data();
    steps->run(m_, *steps);
    if (m_.leaving) {
      const auto* left = static_cast<const BlockStep*>(m_.leftAt);
      if (left->run == &ExitIfTaken) return TakeExit(block, base, left->op.imm);
      return HandOver(block, base, left + 1);
    }
    m_.cycle = base + block.cycles;
    instructions_ += block.instructions;
    ++block.runs;
    if (!m_.branchIssued || !block.landsAtEnd) break;
    // The only branch in flight lands as the block ends (on the target,
    // cutting a NOP short).
    if (again && m_.branchTarget == block.entry)
      LandAt<true>(m_.branchTarget);
    else
      LandAt<false>(m_.branchTarget);
    if (m_.cycle >= nextEvent_) Events();
    link_ = &block.taken;
    // A loop of one block goes round again at once while nothing is due.
    if (!loops || m_.pc != block.entry || idle_ || m_.pendingMask != 0 ||
        (m_.ifr != 0 && InterruptDue()) || m_.cycle + block.cycles > horizon_)
      return true;
    again = true;
  }
  m_.pc = block.end;
  nopCyclesLeft_ = block.nopLeft;
  if (m_.branchIssued) {
    IssueBranch(base + block.branchOffset + 1 + kBranchDelay);
    link_ = nullptr;  // where it lands is for the packet path to find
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
    // (A block that leaves a branch in flight links to nothing.)
    if (idle_ || m_.pendingMask != 0 || nopCyclesLeft_ != 0 || (m_.ifr != 0 && InterruptDue()) ||
        (*link_)->breakAtEntry)
      break;
    Block* next = *link_;
    link_ = nullptr;
    // A block that leads to itself: nothing but its own stores (never into
    // its code) ran since it was checked.
    const bool again = next == block;
    block = next;
    if (again ? m_.cycle + block->cycles > horizon_ : !BlockFits(*block)) break;
    if (!RunBlock(*block)) break;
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
  probe.directUpTo = -1;
  probe.cycle = 0;
  op.fn(probe, op);
  const std::uint32_t delays = probe.pendingMask & ~1u;  // undelayed: as the packet says
  for (unsigned slot = 0; slot < Machine::kQueueSlots; ++slot) probe.queue[slot].count = 0;
  probe.pendingMask = 0;
  return delays;
}

bool C6000Core::LandsEarly(const std::vector<PlannedPacket>& plan, std::size_t p, const Op& op,
                           std::uint32_t delays, std::uint32_t end,
                           const std::vector<InFlight>& inFlight) {
  const std::uint32_t issued = plan[p].cycle;
  const std::uint32_t lands = issued + 31 - static_cast<std::uint32_t>(std::countl_zero(delays));
  if (!plan[p].direct || lands >= end) return false;
  const RegisterMask written = Writes(op);
  for (const InFlight& result : inFlight) {
    if (result.lands >= issued && (result.registers & written) != 0) return false;
  }
  for (std::size_t q = p + 1; q < plan.size() && plan[q].cycle <= lands; ++q) {
    if (plan[q].access || ((plan[q].reads | plan[q].writes) & written) != 0) return false;
  }
  return true;
}

void C6000Core::AddDrains(Block& b, std::uint32_t cycle, std::vector<std::uint32_t>& landings) {
  // Results due before the packet issues land first, in their order.
  std::sort(landings.begin(), landings.end());
  landings.erase(std::unique(landings.begin(), landings.end()), landings.end());
  auto due = std::find_if(landings.begin(), landings.end(),
                          [cycle](std::uint32_t at) { return at >= cycle; });
  for (auto at = landings.begin(); at != due; ++at) {
    Op drain;
    drain.imm = *at;
    b.steps.push_back({&Threaded<&DrainAt, 0, false>, drain});
  }
  landings.erase(landings.begin(), due);
}

void C6000Core::AddPacket(Block& b, const std::vector<PlannedPacket>& plan, std::size_t p,
                          std::uint32_t end, std::vector<std::uint32_t>& landings,
                          std::vector<InFlight>& inFlight) {
  const PlannedPacket& packet = plan[p];
  const std::uint32_t cycle = packet.cycle;
  auto add = [&b](StepFn run, const Op& op) { b.steps.push_back({run, op}); };
  AddDrains(b, cycle, landings);
  // Results are written at once in a block when all the packet's delayed
  // ones may be; else they wait in the queue, as the undelayed ones of a
  // packet where an instruction reads what another writes do.
  std::uint32_t delays = 0;
  bool early = packet.direct;
  for (std::uint32_t i = 0; i < packet.count; ++i) {
    const Op& op = packet.ops[i];
    const std::uint32_t d = IsNop(op) ? 0u : ResultDelays(op);
    if (d == 0) continue;
    delays |= d;
    early = early && LandsEarly(plan, p, op, d, end, inFlight);
    inFlight.push_back({Writes(op), cycle + 31 - static_cast<std::uint32_t>(std::countl_zero(d))});
  }
  const bool queued = !packet.direct || (delays != 0 && !early);
  Op marker;
  marker.imm = cycle;
  marker.aux = packet.direct ? 0 : 1;
  if (queued) {
    add(&Threaded<&SetQueued, 0, false>, marker);  // their queue slots count from it
    b.lowered = packet.direct ? 0 : -1;
  } else if (packet.count != 0 && (b.lowered < 0 || (b.lowered == 0 && delays != 0))) {
    // Results written at once again, the delayed ones too.
    marker.imm = Machine::kQueueSlots;
    add(&Threaded<&SetDirect, 0, false>, marker);
    b.lowered = Machine::kQueueSlots;
  }
  int accesses = 0;
  bool unchecked = false;  // an access without steps of its own checks no address
  for (std::uint32_t i = 0; i < packet.count; ++i) {
    const bool access = IsAccess(packet.ops[i]);
    accesses += access ? 1 : 0;
    unchecked = unchecked || (access && InBlockSteps(packet.ops[i]) == nullptr);
  }
  const bool guarded = accesses > 1 || !packet.direct || unchecked;
  for (std::uint32_t i = 0; i < packet.count && guarded; ++i) {
    if (IsAccess(packet.ops[i])) add(&Threaded<&Guard, 0, true>, packet.ops[i]);
  }
  // In a packet where no instruction reads what another writes, the order
  // does not matter: its one load or store goes first.
  // The block's own handlers: a load's or store's that checks its address,
  // and those that write their result straight to its register, for
  // packets whose results all land at once.
  auto emit = [&](std::uint32_t i) {
    const Op& op = packet.ops[i];
    const StepFn* inBlock = InBlockSteps(op);
    const bool own = inBlock != nullptr && (IsAccess(op) ? !guarded : !queued);
    add(StepFor(op, own ? inBlock : nullptr), op);
  };
  for (std::uint32_t i = 0; i < packet.count; ++i) {
    if (!guarded && IsAccess(packet.ops[i])) emit(i);
  }
  for (std::uint32_t i = 0; i < packet.count; ++i) {
    if (!IsNop(packet.ops[i]) && (guarded || !IsAccess(packet.ops[i]))) emit(i);
  }
  const std::uint32_t queuedDelays = queued ? delays | (packet.direct ? 0u : 1u) : 0u;
  for (unsigned d = 0; d < Machine::kQueueSlots; ++d) {
    if (queuedDelays & (1u << d)) landings.push_back(cycle + d);
  }
}

C6000Core::Block* C6000Core::BuildBlock(CodePage* page, std::uint32_t first) {
  auto fresh = std::make_unique<Block>();
  Block& b = *fresh;
  b.entry = m_.pc;
  std::vector<PlannedPacket> plan;
  const std::uint32_t index = PlanBlock(page, first, b, plan);
  if (index == first) return NoBlock();
  std::vector<std::uint32_t> landings;  // queued results, by the cycle they land at
  std::vector<InFlight> inFlight;
  std::size_t exit = 0;  // the next exit to place
  // Results written ahead of time must have landed by the next exit.
  auto nextExit = [&b](std::uint32_t cycle) {
    for (const Block::Exit& e : b.exits) {
      if (e.cycle > cycle) return e.cycle;
    }
    return b.cycles;
  };
  // The exits up to a cycle, each after the results landed by then.
  auto placeExits = [&](std::uint32_t upTo) {
    for (; exit < b.exits.size() && b.exits[exit].cycle <= upTo; ++exit) {
      AddDrains(b, b.exits[exit].cycle, landings);
      Op which;
      which.imm = static_cast<std::uint32_t>(exit);
      b.steps.push_back({&ExitIfTaken, which});
    }
  };
  for (std::size_t p = 0; p < plan.size(); ++p) {
    if (plan[p].count == 0) continue;  // NOPs alone: only their cycles count
    placeExits(plan[p].cycle);
    BlockPacket packet;
    packet.firstStep = static_cast<std::uint16_t>(b.steps.size());
    AddPacket(b, plan, p, nextExit(plan[p].cycle), landings, inFlight);
    packet.offset = static_cast<std::uint16_t>(plan[p].cycle);
    packet.words = static_cast<std::uint16_t>(plan[p].word - first);
    packet.instructions = static_cast<std::uint16_t>(plan[p].instructions);
    packet.branchOffset = static_cast<std::uint16_t>(plan[p].branchOffset);
    b.packets.push_back(packet);
  }
  placeExits(UINT32_MAX);  // those with only NOPs after them
  // Results due before the end land with it; later ones stay queued.
  PlannedPacket end;
  end.cycle = b.cycles;
  plan.push_back(end);
  AddPacket(b, plan, plan.size() - 1, b.cycles, landings, inFlight);
  b.steps.push_back({&EndSteps, Op{}});
  const std::uint32_t pageBase = m_.pc & ~(DspMemory::kPageSize - 1);
  b.end = pageBase + 4 * index;
  b.codeBegin = b.entry & ~31u;
  b.codeBytes = (((b.end - 1) | 31u) + 1) - b.codeBegin;
  const std::uint32_t fp = (b.codeBegin - pageBase) >> 5;
  b.current = page->current + fp;
  b.fetchPackets = b.codeBytes >> 5;
  for (std::uint32_t i = 0; i < b.fetchPackets; ++i) page->inBlock[fp + i] = 1;
  // Breakpoints set later drop every block, so these stay true.
  b.breakAtEntry = BreakpointAt(b.entry) != nullptr;
  for (const Breakpoint& breakpoint : breakpoints_)
    b.breakInside = b.breakInside || (breakpoint.address > b.entry && breakpoint.address < b.end);
  blocks_.push_back(std::move(fresh));
  return &b;
}

std::uint32_t C6000Core::PlanBlock(CodePage* page, std::uint32_t first, Block& b,
                                   std::vector<PlannedPacket>& plan) {
  std::uint32_t index = first, cycle = 0, instructions = 0;
  std::uint32_t landing = UINT32_MAX;  // of the branch in flight
  bool mayFallThrough = false;         // ... which its condition may not take
  while (index < kWordsPerPage && plan.size() < kMaxPackets) {
    if (!page->current[index >> 3]) DecodeFetchPacket(page, index);
    const std::uint32_t count = MeasurePacket(page, index);
    if (count == 0) break;  // an unknown word: the general path stops there
    PlannedPacket packet;
    packet.ops = &page->ops[index];
    packet.word = index;
    packet.cycle = cycle;
    packet.instructions = instructions;
    packet.direct = (page->packets[index] & CodePage::kDirect) != 0;
    bool stop = false, branch = false, steps = false, conditional = true;
    std::uint32_t cycles = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      const Op& op = packet.ops[i];
      stop = stop || op.kind == OpKind::kIdle || op.kind == OpKind::kToControl;
      branch = branch || IsBranch(op);
      // The block goes on past a branch that may not be taken, unless it is
      // a loop's branch back to the entry (the loop then goes round as one
      // block).  BNOP's predicate is its own (mode), BDEC tests its count.
      if (IsBranch(op) &&
          ((op.cond == 0 && op.kind == OpKind::kBranch) ||
           (op.kind == OpKind::kOwnBranch && op.mode == 0) || (op.imm & ~3u) == b.entry))
        conditional = false;
      packet.access = packet.access || IsAccess(op);
      if (IsNop(op)) {  // its zero fields would name A0
        cycles = std::max<std::uint32_t>(cycles, op.aux);
        continue;
      }
      // The C64x forms' NOP counts run whether they branch (or write) or not.
      if (op.kind == OpKind::kOwnBranch || op.kind == OpKind::kOwnControl)
        cycles = std::max(cycles, OwnNopCycles(op));
      steps = true;
      packet.reads |= Reads(op);
      if (op.kind != OpKind::kBranch) packet.writes |= Writes(op);
    }
    if (stop || (branch && landing != UINT32_MAX)) break;  // a second branch in flight
    if (branch) {
      b.branch = true;
      b.branchOffset = cycle;
      landing = cycle + 1 + kBranchDelay;
      mayFallThrough = conditional;
    }
    packet.branchOffset = b.branchOffset;
    packet.count = steps ? count : 0;
    plan.push_back(packet);
    instructions += count;
    index += count;
    if (cycle + cycles >= landing) {
      b.nopLeft = cycle + cycles - landing;
      b.landsAtEnd = true;
      if (!mayFallThrough) {
        cycle = landing;
        break;
      }
      // Not taken, the code after it runs on (the rest of a NOP first).
      b.exits.push_back({landing, instructions, b.nopLeft, nullptr});
      b.nopLeft = 0;
      b.landsAtEnd = false;
      landing = UINT32_MAX;
    }
    cycle += cycles;
  }
  // An exit with nothing after it is the block's end, as without exits.
  if (!b.exits.empty() && plan.back().cycle < b.exits.back().cycle) {
    cycle = b.exits.back().cycle;
    b.nopLeft = b.exits.back().nopLeft;
    b.landsAtEnd = true;
    b.exits.pop_back();
  }
  b.cycles = cycle;
  b.instructions = instructions;
  return index;
}

}  // namespace talvec::sim
