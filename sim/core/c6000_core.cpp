#include "sim/core/c6000_core.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "sim/core/c6000_code.h"
#include "sim/core/c6000_decode.h"
#include "src/board/variant.h"

namespace talvec::sim {

namespace {

constexpr int kBranchDelay = 5;

constexpr std::uint32_t kGie = 1u << 0;
constexpr std::uint32_t kPgie = 1u << 1;
constexpr std::uint32_t kNmie = 1u << 1;  // in IER
// IER/IFR bits of the interrupts GIE masks: INT4-15 and the emulation
// pipe's message interrupt 3.
constexpr std::uint32_t kMaskableInterrupts = 0xFFF8u;

}  // namespace

C6000Core::C6000Core(DspMemory& memory, const CpuProfile& cpu) : memory_(memory), m_(memory) {
  m_.cpu = &cpu;
  m_.branchRing = branchRing_.get();
  memory_.SetDeviceHook(this);
  Reset();
}

C6000Core::~C6000Core() {
  memory_.SetDeviceHook(nullptr);
  DropCodePages();
}

void C6000Core::DropCodePages() {
  DropBlocks();
  for (std::uint32_t page : codePages_) {
    delete code_[page];
    code_[page] = nullptr;
  }
  codePages_.clear();
}

void C6000Core::Reset() {
  state_ = CoreState::Idle;
  branchRing_->Clear();  // a new run's branches
  m_.pc = 0;
  std::fill(std::begin(m_.r), std::end(m_.r), 0);
  m_.amr = 0;
  m_.csr = m_.cpu->csrAtReset;
  m_.ier = 1;
  m_.ifr = m_.istp = m_.irp = m_.nrp = 0;
  m_.fadcr = m_.faucr = m_.fmcr = 0;
  m_.gfpgfr = kGfpgfrReset;
  m_.emuStatus = m_.emuHostWord = m_.emuReply = 0;
  m_.cycle = 0;
  for (auto& slot : m_.queue) slot.count = 0;
  m_.pendingMask = 0;
  for (auto& branch : m_.branches) branch = {};
  m_.branchesInFlight = 0;
  nextLanding_ = UINT64_MAX;
  nopCyclesLeft_ = 0;
  stopWord_ = 0;
  instructions_ = 0;
  blockInstructions_ = 0;
  blockInstructions_ -= instructionsInBlocks();  // from here
  idle_ = pollIdle_ = false;
  landingRegistersKept_ = false;
  lastLanding_ = 0xFFFFFFFF;
  ForgetLandings();
  for (const SimDevice& device : devices_) {
    if (device.reset != nullptr) device.reset(device.self);
  }
  ScheduleDevices();
}

void C6000Core::Start() {
  Reset();
  state_ = CoreState::Running;
}

void C6000Core::SetCpu(const CpuProfile& cpu) {
  // Words decoded for the other CPU may mean something else on this one.
  DropCodePages();
  m_.cpu = &cpu;
}

void C6000Core::SetBreakpoint(std::uint32_t address, std::function<void()> hit) {
  if (!hit) {
    ClearBreakpoint(address);
    return;
  }
  // pc is always a word address.
  address &= ~3u;
  auto at = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), address,
                             [](const Breakpoint& b, std::uint32_t a) { return b.address < a; });
  if (at != breakpoints_.end() && at->address == address)
    at->hit = std::move(hit);
  else
    breakpoints_.insert(at, Breakpoint{address, std::move(hit)});
  BreakpointsChanged();
}

const char* C6000Core::InstructionName(std::uint32_t word) { return DecodeName(word); }

C6000Core::CodePage* C6000Core::NewCodePage(std::uint32_t address) {
  auto fresh = std::make_unique<CodePage>();
  fresh->current = memory_.CodeFlags(address);
  codePages_.push_back(address >> DspMemory::kPageBits);
  CodePage* page = fresh.release();
  code_[address >> DspMemory::kPageBits] = page;
  MarkBreakpoints(page, address >> DspMemory::kPageBits);
  return page;
}

void C6000Core::DecodeFetchPacket(CodePage* page, std::uint32_t index) {
  const std::uint32_t first = index & ~7u;
  if (page->inBlock[first >> 3]) DropBlocks();  // its words changed under a block
  const std::uint32_t address = (m_.pc & ~(DspMemory::kPageSize - 1)) | (first << 2);
  for (std::uint32_t i = 0; i < 8; ++i) {
    Op& op = page->ops[first + i];
    if (DecodeWord(memory_.Load32(address + 4 * i), address + 4 * i, *m_.cpu, &op) == nullptr)
      op = Op{};
    page->packets[first + i] = 0;
  }
  page->current[first >> 3] = 1;
}

// Memory never written reads 0, a NOP a word, one cycle each: run through
// the rest of such a page at once (results still due land first).
bool C6000Core::SkipBlankMemory(std::uint64_t end) {
  const std::uint64_t wordsLeft = (DspMemory::kPageSize - (m_.pc & (DspMemory::kPageSize - 1))) / 4;
  const std::uint64_t cycles = std::min({wordsLeft, end - m_.cycle, nextEvent_ - m_.cycle});
  if (cycles <= static_cast<std::uint64_t>(Machine::kQueueSlots)) return false;
  FlushQueue();
  m_.cycle += cycles;
  m_.pc += static_cast<std::uint32_t>(4 * cycles);
  instructions_ += cycles;
  if (m_.cycle >= nextEvent_) Events();  // an event due now lands now
  return true;
}

std::uint32_t C6000Core::PreparePacket(CodePage* page, std::uint32_t first) {
  const std::uint32_t count = MeasurePacket(page, first);
  if (count == 0) {
    std::uint32_t unknown = first;
    while (page->ops[unknown].fn != nullptr) ++unknown;
    state_ = CoreState::UnknownInstruction;
    m_.pc += 4 * (unknown - first);
    stopWord_ = memory_.Read(m_.pc);
  }
  return count;
}

std::uint32_t C6000Core::MeasurePacket(CodePage* page, std::uint32_t first) {
  // The packet runs from pc to the first word with p clear; it ends with
  // its fetch packet (eight words aligned on 32 bytes) unless the CPU lets
  // it go on into the next, and never crosses the end of its page.  Every
  // word is known before any runs.
  std::uint32_t last = first;
  bool spans = false;
  for (;;) {
    const Op& op = page->ops[last];
    if (op.fn == nullptr) return 0;
    if (!op.parallel) break;
    if ((last & 7) == 7) {
      if (!m_.cpu->packetsSpanFetchPackets || last + 1 == kWordsPerPage) break;
      if (!page->current[(last + 1) >> 3]) DecodeFetchPacket(page, last + 1);
      spans = true;
    }
    ++last;
  }
  // Results land at once unless an instruction reads what another writes,
  // or a store with base update stores its own base register.
  bool direct = true, control = false;
  for (std::uint32_t i = first; i <= last; ++i) {
    const Op& writer = page->ops[i];
    control = control || IsControl(writer);
    for (std::uint32_t j = first; j <= last; ++j) {
      if (i != j && (Writes(writer) & Reads(page->ops[j])) != 0) direct = false;
    }
    if (writer.baseUpdate && (Pair(writer.src2) & Pair(writer.dst)) != 0) direct = false;
  }
  const std::uint32_t count = last - first + 1;
  const Op& lone = page->ops[first];
  const bool loneNop = count == 1 && lone.cond == 0 && IsNop(lone);
  page->packets[first] = static_cast<std::uint8_t>(
      count << CodePage::kLengthShift | (direct ? CodePage::kDirect : 0) |
      (control ? CodePage::kControl : 0) | (loneNop ? CodePage::kLoneNop : 0) |
      (spans ? CodePage::kSpans : 0));
  return count;
}

// A packet with a branch, NOP or IDLE, [op, last).  Inlined into
// ExecutePacket.
inline void C6000Core::ExecuteControlPacket(const Op* op, const Op* last) {
  m_.nopCycles = 1;
  m_.branchIssued = false;
  m_.idleInstruction = false;
  const std::uint32_t length = static_cast<std::uint32_t>(last - op);
  do {
    if (op->cond == 0 || (m_.r[op->cond - 1] == 0) == op->condZero) op->fn(m_, *op);
  } while (++op != last);
  instructions_ += length;
  m_.pc += 4 * length;
  nopCyclesLeft_ = m_.nopCycles - 1;
  EndCycle();
  // Issued after this cycle's step, so its five delay slots are the five
  // cycles that follow.
  if (m_.branchIssued) IssueBranch(m_.cycle + kBranchDelay);
  if (m_.idleInstruction) idle_ = true;
}

void C6000Core::IssueBranch(std::uint64_t landsAt) {
  m_.branches[landsAt & (Machine::kBranchSlots - 1)] = {m_.branchTarget, landsAt};
  ++m_.branchesInFlight;
  if (landsAt < nextLanding_) {
    nextLanding_ = landsAt;
    UpdateHorizon();
  }
}

// Inlined into ReachHorizon, its one caller.
[[gnu::always_inline]] inline void C6000Core::Land(Machine::PendingBranch& branch) {
  branch.landsAt = 0;
  --m_.branchesInFlight;
  LandAt<false>(branch.target);
}

// A polling round loads, stores nothing, writes no control register, reads
// no device word that changes by itself and leaves nothing in flight; one
// that sees a device event is not compared (Events), as what it read before
// the event may read otherwise after it.  Two
// such rounds in a row from the same landing with the same registers at
// their ends: the loop is waiting.
bool C6000Core::SamePollingRound(bool again) {
  const bool pollingRound = pollingIdleOn_ && m_.branchesInFlight == 0 &&
                            unstableReads_ == unstableAtLanding_ && m_.pendingMask == 0 &&
                            breakpointHits_ == breakpointHitsAtLanding_;
  if (!pollingRound) {
    landingRegistersKept_ = false;
    return false;
  }
  const bool same = again && landingRegistersKept_ &&
                    std::equal(std::begin(m_.r), std::end(m_.r), landingRegisters_) &&
                    landingRegisters_[Machine::kRegisters] == m_.csr;
  std::copy(std::begin(m_.r), std::end(m_.r), landingRegisters_);
  landingRegisters_[Machine::kRegisters] = m_.csr;
  landingRegistersKept_ = true;
  return same;
}

// At a landing with nothing in flight the core's whole state is its
// registers, CSR, IFR, pc, the memory and the devices.  When the last
// landing on the same target (a few landings back, so a round may call a
// function and return) had nothing in flight either, and since then nothing
// was stored, no control register written, no device word read that
// changes by itself, no event carried out, no breakpoint hit and nothing
// changed by the host, equal registers mean the same state: the round
// between the two comes again, unchanged, until the next event.
void C6000Core::LongPollingRound(std::uint32_t target) {
  const bool settled = m_.branchesInFlight == 0 && m_.pendingMask == 0;
  const std::uint64_t hostChanges = memory_.hostChanges();
  const LandingMark* before = nullptr;
  for (unsigned back = 0; back < marks_; ++back) {
    const LandingMark& mark = landings_[(lastMark_ - back) % kLandingMarks];
    if (mark.target == target) {
      before = &mark;
      break;
    }
  }
  if (settled && before != nullptr && before->settled && before->stateWrites == m_.stateWrites &&
      before->unstableReads == unstableReads_ && before->breakpointHits == breakpointHits_ &&
      before->events == events_ && before->hostChanges == hostChanges) {
    const bool sameAnchor = anchorKept_ && anchorTarget_ == target && anchorCycle_ == before->cycle;
    if (sameAnchor && std::equal(std::begin(anchorRegisters_), std::end(anchorRegisters_),
                                 LandingRegisters().begin())) {
      if (!pollIdle_) hostChangesAtIdle_ = hostChanges;
      idle_ = pollIdle_ = true;
      pollRound_ = m_.cycle - before->cycle;
    } else if (sameAnchor || !anchorKept_ || anchorCycle_ < before->cycle) {
      // This target is the one the round is checked at (the last one's
      // loop, if any, was left).
      const auto now = LandingRegisters();
      std::copy(now.begin(), now.end(), anchorRegisters_);
      anchorKept_ = true;
      anchorTarget_ = target;
      anchorCycle_ = m_.cycle;
    }
  }
  lastMark_ = (lastMark_ + 1) % kLandingMarks;
  marks_ = std::min(marks_ + 1, kLandingMarks);
  landings_[lastMark_] = {target,         settled,         m_.cycle, m_.stateWrites,
                          unstableReads_, breakpointHits_, events_,  hostChanges};
}

std::array<std::uint32_t, C6000Core::kAnchorWords> C6000Core::LandingRegisters() const {
  std::array<std::uint32_t, kAnchorWords> words;
  std::copy(std::begin(m_.r), std::end(m_.r), words.begin());
  // The control registers that may change without a control register write
  // (CSR's saturation bit, IFR's flags, the floating-point sticky bits).
  const std::uint32_t control[] = {m_.csr, m_.ifr, m_.amr, m_.fadcr, m_.faucr, m_.fmcr};
  std::copy(std::begin(control), std::end(control), words.begin() + Machine::kRegisters);
  return words;
}

void C6000Core::ForgetLandings() {
  marks_ = 0;
  anchorKept_ = false;
  DropStoreAnchor();
}

// Inlined where it is reached (the packet loop, a NOP's end): it comes once
// a loop round, at the landing, and a call around it costs more than it does.
[[gnu::always_inline]] inline void C6000Core::ReachHorizon() {
  if (m_.cycle == nextLanding_) {
    Land(m_.branches[m_.cycle & (Machine::kBranchSlots - 1)]);
    nextLanding_ = UINT64_MAX;
    if (m_.branchesInFlight != 0) {
      for (const Machine::PendingBranch& branch : m_.branches) {
        if (branch.landsAt != 0) nextLanding_ = std::min(nextLanding_, branch.landsAt);
      }
    }
  }
  if (m_.cycle >= nextEvent_) Events();
  UpdateHorizon();
}

void C6000Core::ReachHorizonOutOfLine() { ReachHorizon(); }

// Inlined into Run: it is the inner loop's body.  Packets without a branch
// or IDLE run one after the other here, without going back to Run's checks,
// until one with such an instruction, the horizon, the end of the budget, a
// pending interrupt, a breakpoint or the end of the page.  A NOP n alone in
// its packet that ends before the horizon and the budget's end spends its
// cycles in one step.
[[gnu::always_inline]] inline bool C6000Core::ExecutePacket(CodePage* page) {
  for (;;) {
    const std::uint32_t first = (m_.pc & (DspMemory::kPageSize - 1)) >> 2;
    // A fetch packet none of whose words were written since it was decoded,
    // and a packet in it that has run before: its length and kind are known.
    if (!page->current[first >> 3]) DecodeFetchPacket(page, first);
    std::uint32_t packet = page->packets[first];
    // A packet that goes on into the next fetch packet is measured again
    // when that one was written.
    if ((packet & CodePage::kSpans) && !page->current[(first >> 3) + 1]) packet = 0;
    if (packet == 0) {
      if (PreparePacket(page, first) == 0) return false;
      packet = page->packets[first];
    }
    const Op* op = &page->ops[first];
    std::uint64_t cycles = 1;
    if (packet & CodePage::kLoneNop) {
      cycles = op->aux;
      if (cycles > horizon_ - m_.cycle) {
        ExecuteControlPacket(op, op + 1);  // a landing or the budget's end cuts it
        return true;
      }
      ++instructions_;
      m_.pc += 4;
      if (m_.pendingMask != 0) DrainDue(cycles);
    } else {
      const std::uint32_t length = packet >> CodePage::kLengthShift;
      const Op* const last = op + length;
      m_.directUpTo = (packet & CodePage::kDirect) != 0 ? 0 : -1;
      if (packet & CodePage::kControl) {
        ExecuteControlPacket(op, last);
        return true;
      }
      do {
        if (op->cond == 0 || (m_.r[op->cond - 1] == 0) == op->condZero) op->fn(m_, *op);
      } while (++op != last);
      instructions_ += length;
      m_.pc += 4 * length;
      const unsigned slot = static_cast<unsigned>(m_.cycle) & (Machine::kQueueSlots - 1);
      if (m_.pendingMask & (1u << slot)) m_.Drain(slot);
    }
    m_.cycle += cycles;
    if (m_.cycle >= horizon_) {
      ReachHorizon();
      return true;
    }
    const std::uint32_t next = (m_.pc & (DspMemory::kPageSize - 1)) >> 2;
    if (m_.ifr != 0 || next == 0 || page->BreakAt(next)) return true;
  }
}

// Results due at the end of each of the next `cycles` cycles land in their
// order: the mask is turned so that bit i is the slot of cycle + i.
void C6000Core::DrainDue(std::uint64_t cycles) {
  const unsigned base = static_cast<unsigned>(m_.cycle) & (Machine::kQueueSlots - 1);
  const std::uint32_t turned =
      ((m_.pendingMask >> base) | (m_.pendingMask << (Machine::kQueueSlots - base))) & 0xFFFFu;
  std::uint32_t due = cycles >= Machine::kQueueSlots ? turned : turned & ((1u << cycles) - 1);
  while (due != 0) {
    m_.Drain((base + static_cast<unsigned>(std::countr_zero(due))) & (Machine::kQueueSlots - 1));
    due &= due - 1;
  }
}

void C6000Core::SpendNopCycles(std::uint64_t end) {
  while (nopCyclesLeft_ > 0 && m_.cycle < end) {
    std::uint64_t step = std::min(nopCyclesLeft_, end - m_.cycle);
    step = std::min(step, horizon_ - m_.cycle);
    if (m_.pendingMask != 0) DrainDue(step);
    m_.cycle += step;
    nopCyclesLeft_ -= step;
    if (m_.cycle >= horizon_) ReachHorizon();  // a landing branch ends the NOP
  }
}

void C6000Core::DropCodeOfClearedMemory() {
  // The memory was cleared: its pages, and the flags of the decoded
  // copies, are gone.
  DropCodePages();
  memoryGeneration_ = memory_.generation();
}

CoreState C6000Core::Run(std::uint64_t maxCycles) {
  if (state_ != CoreState::Running) return state_;
  if (memory_.generation() != memoryGeneration_) DropCodeOfClearedMemory();
  // A device may have been told of something outside the core's loads
  // and stores (a host's call) since the last slice.
  ScheduleDevices();
  // A run from a stop breakpoint runs its packet first.
  bool pass = passStop_;
  const std::uint32_t passPc = m_.pc;
  passStop_ = atBreakpoint_ = false;
  const std::uint64_t end = m_.cycle + maxCycles;
  SetSliceEnd(end);
  SpendNopCycles(end);  // a NOP the last slice ended in
  while (m_.cycle < end) {
    if ((m_.ifr != 0 || idle_) && m_.branchesInFlight == 0) {
      if (m_.ifr != 0 && TakeInterrupt()) continue;
      if (pollIdle_ && idle_) {
        if (memory_.hostChanges() != hostChangesAtIdle_) {
          Wake();  // the host wrote something the loop may be waiting for
          continue;
        }
        // Whole rounds of the loop up to the next event or the end of the
        // budget pass at once: each would leave everything as it was.  The
        // round the event falls in runs, so the loop sees it when it would.
        const std::uint64_t to = std::min(end, nextEvent_);
        const std::uint64_t rounds = (to - m_.cycle) / pollRound_;
        if (rounds > 0) {
          m_.cycle += rounds * pollRound_;
          if (m_.cycle >= nextEvent_) Events();
        } else if (to == nextEvent_) {
          Wake();
        } else {
          idle_ = false;  // the budget ends within a round: it runs, still waiting
        }
        continue;
      }
      if (idle_) {
        // Nothing changes until an interrupt or an event: land what is
        // still due, then skip to the next event or the end of the budget.
        FlushQueue();
        const std::uint64_t to = std::min(end, nextEvent_);
        if (to > m_.cycle) m_.cycle = to;
        if (m_.cycle >= nextEvent_) Events();
        if (m_.ifr != 0 && TakeInterrupt()) continue;
        if (m_.cycle >= end) break;
        continue;
      }
    }
    if (anyBreakpoint_ && BreakWordAt(m_.pc) && ServeBreakpoint(pass && m_.pc == passPc)) break;
    pass = false;
    CodePage* page = code_[m_.pc >> DspMemory::kPageBits];
    if (page == nullptr) {
      if (!m_.cpu->Fetchable(m_.pc)) {
        state_ = CoreState::NoMemoryAtFetch;
        break;
      }
      if (!memory_.PageHeld(m_.pc) && m_.branchesInFlight == 0 && SkipBlankMemory(end)) continue;
      page = NewCodePage(m_.pc);
    }
    if (!(blocksOn_ && TryBlock(page)) && !ExecutePacket(page)) break;
    if (nopCyclesLeft_ > 0) {
      // Most NOPs end before the horizon (or on it) and the budget's end.
      const std::uint64_t n = nopCyclesLeft_;
      if (n <= horizon_ - m_.cycle) {
        if (m_.pendingMask != 0) DrainDue(n);
        m_.cycle += n;
        nopCyclesLeft_ = 0;
        if (m_.cycle >= horizon_) ReachHorizon();
      } else {
        SpendNopCycles(end);
      }
    }
  }
  SetSliceEnd(UINT64_MAX);
  return state_;
}

void C6000Core::FlushQueue() {
  for (int i = 0; i < Machine::kQueueSlots; ++i) {
    const unsigned slot = static_cast<unsigned>(m_.cycle + i) & (Machine::kQueueSlots - 1);
    if (m_.pendingMask & (1u << slot)) m_.Drain(slot);
  }
}

bool C6000Core::InterruptDue() const {
  return (m_.csr & kGie) && (m_.ier & kNmie) && (m_.ifr & m_.ier & kMaskableInterrupts) != 0;
}

bool C6000Core::TakeInterrupt() {
  if (!InterruptDue()) return false;
  const std::uint32_t pending = m_.ifr & m_.ier & kMaskableInterrupts;
  const int n = std::countr_zero(pending);
  // Every instruction already in execution completes before the service
  // routine's first packet runs: its delayed results land now.
  FlushQueue();
  m_.irp = m_.pc;
  m_.csr = (m_.csr & ~(kGie | kPgie)) | ((m_.csr & kGie) ? kPgie : 0);
  m_.ifr &= ~(1u << n);
  m_.pc = (m_.istp & ~0x3FFu) | (static_cast<std::uint32_t>(n) << 5);
  Wake();
  lastLanding_ = 0xFFFFFFFF;
  ForgetLandings();
  return true;
}

// ---- the devices beside the core ----

void C6000Core::AttachDevice(const SimDevice& device) {
  devices_.push_back(device);
  memory_.AddDeviceRange(device.base, device.size);
  ScheduleDevices();
}

SimDevice* C6000Core::DeviceAt(std::uint32_t address) {
  for (SimDevice& device : devices_) {
    if (address - device.base < device.size) return &device;
  }
  return nullptr;
}

void C6000Core::ScheduleDevices() {
  nextEvent_ = UINT64_MAX;
  for (const SimDevice& device : devices_) {
    if (device.nextEvent != nullptr)
      nextEvent_ = std::min(nextEvent_, device.nextEvent(device.self));
  }
  UpdateHorizon();
}

void C6000Core::Events() {
  // What a polling loop reads may change now.
  if (pollIdle_) Wake();
  ++events_;
  landingRegistersKept_ = false;
  for (const SimDevice& device : devices_) {
    if (device.nextEvent != nullptr && device.advance != nullptr &&
        device.nextEvent(device.self) <= m_.cycle)
      device.advance(device.self, m_.cycle);
  }
  ScheduleDevices();
}

bool C6000Core::DeviceRead(std::uint32_t address, std::uint32_t* word) {
  ++deviceReads_;
  SimDevice* device = DeviceAt(address);
  if (device == nullptr) return false;
  const bool answered =
      device->read != nullptr && device->read(device->self, address, m_.cycle, word);
  if (device->stableRead == nullptr || !device->stableRead(device->self, address)) ++unstableReads_;
  ScheduleDevices();  // a read may clear a ready bit and move the next event
  return answered;
}

bool C6000Core::DeviceWrite(std::uint32_t address, std::uint32_t word) {
  if (SimDevice* device = DeviceAt(address)) {
    ++deviceWrites_;
    if (device->write != nullptr) device->write(device->self, address, word, m_.cycle);
    ScheduleDevices();
  }
  return false;  // the word is also kept, so the host reads it back
}

// A C67x floating-point word met on a C64x: which variants' DSPs run it.
std::string C6000Core::FloatOnC64x() {
  std::string variants;
  for (std::int32_t v = 0; v < kVariantCount; ++v) {
    if (!HasFloatingPoint(v)) continue;
    variants += variants.empty() ? "" : ", ";
    variants += std::to_string(v);
  }
  return " (a C67x floating-point instruction, which this board's C64x DSP does not have; "
         "the DSPs of variants " +
         variants + " have it)";
}

std::string C6000Core::Describe() const {
  char text[80];
  switch (state_) {
    case CoreState::Idle:
      return "idle";
    case CoreState::Running:
      std::snprintf(text, sizeof text, "running at 0x%08x", static_cast<unsigned>(m_.pc));
      return text;
    case CoreState::UnknownInstruction:
      std::snprintf(text, sizeof text, "stopped at 0x%08x: unknown instruction 0x%08x",
                    static_cast<unsigned>(m_.pc), static_cast<unsigned>(stopWord_));
      if (!m_.cpu->floatingPoint && IsFloatWord(stopWord_)) return text + FloatOnC64x();
      return text;
    case CoreState::NoMemoryAtFetch:
      std::snprintf(text, sizeof text, "stopped at 0x%08x: no memory to fetch from",
                    static_cast<unsigned>(m_.pc));
      return text;
  }
  return "idle";
}

}  // namespace talvec::sim
