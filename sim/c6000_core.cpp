#include "sim/c6000_core.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "sim/c6000_decode.h"
#include "src/board/c6000_registers.h"

namespace talvec::sim {

namespace {

constexpr std::uint32_t kWordsPerPage = DspMemory::kPageSize / 4;

// CSR at reset: the CPU ID and revision of a C67x (a C64x reads its own).
constexpr std::uint32_t kCsrC67x = 0x02030000;
constexpr std::uint32_t kCsrC64x = 0x0C010000;
constexpr std::uint32_t kGie = 1u << 0;
constexpr std::uint32_t kPgie = 1u << 1;
constexpr std::uint32_t kNmie = 1u << 1;  // in IER

// The timers count at a quarter of the CPU clock; their registers and
// those of the interrupt selector are in c6000_registers.h.
using c6000::kExtPolarity;
using c6000::kMuxHigh;
using c6000::kMuxHighReset;
using c6000::kMuxLow;
using c6000::kMuxLowReset;
using c6000::kTimerBase;
using c6000::kTimerCnt;
using c6000::kTimerCtl;
using c6000::kTimerGo;
using c6000::kTimerPrd;
constexpr std::uint32_t kTimerRun = c6000::kTimerHld;  // 0 holds the count
constexpr std::uint64_t kCyclesPerTick = 4;
constexpr const int (&kTimerEvent)[2] = c6000::kEventTimer;

// Where the DSP can fetch from: its internal RAM (256 KiB on the C6713, 1
// MiB on the C6416) and the external memory spaces (CE0-CE3 at
// 0x80000000-0xBFFFFFFF; the C6416's second EMIF at 0x60000000).  Between
// them lie reserved gaps and the peripheral registers, which hold no code.
bool Fetchable(std::uint32_t address, bool c64x) {
  const std::uint32_t internal = c64x ? 0x00100000 : 0x00040000;
  if (address < internal) return true;
  if (address >= 0x80000000 && address < 0xC0000000) return true;
  return c64x && address >= 0x60000000 && address < 0x70000000;
}

}  // namespace

struct C6000Core::CodePage {
  Op ops[kWordsPerPage];
  // By a packet's first word, in a byte: whether its undelayed results may
  // land at once (kDirect, bit 0, what Machine::direct takes), whether it
  // holds a NOP, IDLE or branch (kControl), whether it is one unconditional
  // NOP (kLoneNop) and its length in words in bits 4-7 (0: not known yet).
  static constexpr std::uint8_t kDirect = 0x01, kControl = 0x02, kLoneNop = 0x04;
  static constexpr int kLengthShift = 4;
  std::uint8_t packets[kWordsPerPage];
  std::uint8_t* current = nullptr;  // the memory's flags: fetch packet's copy is current
  // Each fetch packet's threaded code: the steps of its execute packets in
  // order, each packet's instructions followed by its end (a NOP alone is
  // one step), built when the fetch packet is decoded.  By word, the step a
  // packet starting there begins with, or kNoEntry (the word is not the
  // first of a packet, which runs through `ops` and `packets`).
  static constexpr int kStepsPerFetchPacket = 16;
  static constexpr std::uint8_t kNoEntry = 0xFF;
  ThreadedOp steps[DspMemory::kFetchPacketsPerPage][kStepsPerFetchPacket];
  std::uint8_t entry[kWordsPerPage];
};

C6000Core::C6000Core(DspMemory& memory) : memory_(memory), m_(memory) {
  memory_.SetDeviceHook(this);
  Reset();
}

C6000Core::~C6000Core() {
  memory_.SetDeviceHook(nullptr);
  DropCodePages();
}

void C6000Core::DropCodePages() {
  for (std::uint32_t page : codePages_) {
    delete code_[page];
    code_[page] = nullptr;
  }
  codePages_.clear();
}

void C6000Core::Reset() {
  state_ = CoreState::Idle;
  const bool c64x = m_.c64x;
  m_.pc = 0;
  std::fill(std::begin(m_.r), std::end(m_.r), 0);
  m_.amr = 0;
  m_.csr = c64x ? kCsrC64x : kCsrC67x;
  m_.ier = 1;
  m_.ifr = m_.istp = m_.irp = m_.nrp = 0;
  m_.fadcr = m_.faucr = m_.fmcr = 0;
  m_.cycle = 0;
  std::fill(std::begin(m_.queueCount), std::end(m_.queueCount), 0);
  m_.pendingMask = 0;
  for (auto& branch : m_.branches) branch = {};
  m_.branchesInFlight = 0;
  m_.nopCycles = 1;
  m_.branchIssued = m_.idleInstruction = false;
  m_.nextLanding = UINT64_MAX;
  nopCyclesLeft_ = 0;
  stopWord_ = 0;
  m_.instructions = 0;
  idle_ = pollIdle_ = false;
  landingRegistersKept_ = false;
  lastLanding_ = 0xFFFFFFFF;
  for (auto& timer : timers_) timer = {};
  nextTimerEvent_ = UINT64_MAX;
  ScheduleDevices();
  muxHigh_ = kMuxHighReset;
  muxLow_ = kMuxLowReset;
  extPolarity_ = 0;
}

void C6000Core::Start() {
  Reset();
  state_ = CoreState::Running;
}

void C6000Core::SetBreakpoint(std::uint32_t address, std::function<void()> hit) {
  // pc is always a word address, so 0xFFFFFFFF stands for none.
  breakpoint_ = hit ? address & ~3u : 0xFFFFFFFF;
  breakpointHit_ = std::move(hit);
}

const char* C6000Core::InstructionName(std::uint32_t word) { return DecodeName(word); }

C6000Core::CodePage* C6000Core::NewCodePage(std::uint32_t address) {
  auto fresh = std::make_unique<CodePage>();
  fresh->current = memory_.CodeFlags(address);
  codePages_.push_back(address >> DspMemory::kPageBits);
  CodePage* page = fresh.release();
  code_[address >> DspMemory::kPageBits] = page;
  return page;
}

void C6000Core::DecodeFetchPacket(CodePage* page, std::uint32_t index) {
  const std::uint32_t first = index & ~7u;
  const std::uint32_t address = (m_.pc & ~(DspMemory::kPageSize - 1)) | (first << 2);
  for (std::uint32_t i = 0; i < 8; ++i) {
    Op& op = page->ops[first + i];
    if (DecodeWord(memory_.Load32(address + 4 * i), address + 4 * i, m_.c64x, &op) == nullptr)
      op = Op{};
    page->packets[first + i] = 0;
  }
  BuildThread(page, first >> 3);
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
  m_.instructions += cycles;
  if (m_.cycle >= nextEvent_) Events();  // an event due now lands now
  return true;
}

namespace {

// The registers an instruction may read and write, as bit masks (both of a
// pair for one taking longs or doubles): a superset, so a packet found free
// of overlaps is.
std::uint32_t Pair(int reg) { return 3u << (reg & ~1); }
std::uint32_t Reg(const Op& op, int reg) { return op.wide ? Pair(reg) : 1u << reg; }
std::uint32_t Reads(const Op& op) {
  std::uint32_t mask = Reg(op, op.src2) | Reg(op, op.dst);  // dst: MVKH, ADDK, stores
  if (!op.constSrc1) mask |= Reg(op, op.src1);
  if (op.cond != 0) mask |= 1u << (op.cond - 1);
  return mask;
}
std::uint32_t Writes(const Op& op) {
  return Reg(op, op.dst) | (op.baseUpdate ? Reg(op, op.src2) : 0u);
}

// Whether the undelayed results of the packet [first, last] may land at
// once: no instruction reads what another writes, and no store with base
// update stores its own base register.
bool ResultsLandAtOnce(const Op* first, const Op* last) {
  for (const Op* writer = first; writer <= last; ++writer) {
    for (const Op* reader = first; reader <= last; ++reader) {
      if (reader != writer && (Writes(*writer) & Reads(*reader)) != 0) return false;
    }
    if (writer->baseUpdate && (Pair(writer->src2) & Pair(writer->dst)) != 0) return false;
  }
  return true;
}

// Out of line, so that a packet's end keeps its registers for the
// common case (nothing due).
[[gnu::noinline]] void DrainSlot(Machine& m, unsigned slot) { m.Drain(slot); }

enum ThreadExit : std::uint8_t {
  kExitHorizon,  // the cycle reached the horizon
  kExitStop,     // the next packet is the stop address or was written since decoded
  kExitControl,  // a packet with a branch, NOP, IDLE or MVC ran: the core ends its cycle
  kExitSlow,     // the packet at pc runs through the general path
};

const ThreadedOp* Leave(Machine& m, std::uint32_t pc, ThreadExit why) {
  m.pc = pc;
  m.exit = why;
  return nullptr;
}

// The ends of an execute packet without control instructions (op.aux its
// length, op.imm the next packet's address): the cycle's results due land,
// and the next packet's first step follows unless the horizon is reached.
// Within a fetch packet it is the next step; a packet with a load or store
// looks whether its own fetch packet was written.  The last of a fetch
// packet goes on to the next one's first step (op.mode away) unless that
// is the stop address or was written since it was decoded.
// A packet's instructions and cycle counted, its cycle's due results
// landed; true when the cycle reached the horizon.
inline void LandDue(Machine& m) {
  const unsigned slot = static_cast<unsigned>(m.cycle) & (Machine::kQueueSlots - 1);
  if (m.pendingMask & (1u << slot)) [[unlikely]]
    DrainSlot(m, slot);
}
inline bool CountCycle(Machine& m, std::uint32_t length) {
  m.instructions += length;
  LandDue(m);
  return ++m.cycle >= m.horizon;
}
// Whether the fetch packet holding `address` (on the page being run) was
// written since it was decoded.
inline bool Written(const Machine& m, std::uint32_t address) {
  return !m.current[(address >> 5) & (DspMemory::kFetchPacketsPerPage - 1)];
}

// After a load or store: whether a device it reached raised an interrupt
// flag (the core then looks at once), or a store wrote the fetch packet of
// the next packet.
inline bool AfterMemory(const Machine& m, std::uint32_t next) {
  return m.ifr != 0 || Written(m, next);
}

template <bool kMemory>
const ThreadedOp* EndPacket(Machine& m, const ThreadedOp* t) {
  if (CountCycle(m, t->op.aux)) return Leave(m, t->op.imm, kExitHorizon);
  if (kMemory && AfterMemory(m, t->op.imm)) return Leave(m, t->op.imm, kExitStop);
  return t + 1;
}
template <bool kMemory>
const ThreadedOp* EndFetchPacket(Machine& m, const ThreadedOp* t) {
  if (CountCycle(m, t->op.aux)) return Leave(m, t->op.imm, kExitHorizon);
  const std::uint32_t next = t->op.imm;
  if (next >= m.stop || Written(m, next) || (kMemory && m.ifr != 0))
    return Leave(m, next, kExitStop);
  return t + t->op.mode;
}

// A NOP n alone in its packet (op.aux = n): its cycles pass in one step
// when they end before the horizon, else the general path cuts it short.
// With results due (LoneNopDraining) they land in their order meanwhile.
template <bool kLastInFetchPacket, bool kDraining>
const ThreadedOp* SpendLoneNop(Machine& m, const ThreadedOp* t) {
  const std::uint64_t cycles = t->op.aux;
  const std::uint32_t next = t->op.imm;
  if (cycles > m.horizon - m.cycle) return Leave(m, next - 4, kExitSlow);
  ++m.instructions;
  if (kDraining) m.DrainDue(cycles);
  m.cycle += cycles;
  if (m.cycle >= m.horizon) return Leave(m, next, kExitHorizon);
  if (!kLastInFetchPacket) return t + 1;
  if (next >= m.stop || Written(m, next)) return Leave(m, next, kExitStop);
  return t + t->op.mode;
}
template <bool kLastInFetchPacket>
[[gnu::noinline]] const ThreadedOp* LoneNopDraining(Machine& m, const ThreadedOp* t) {
  return SpendLoneNop<kLastInFetchPacket, true>(m, t);
}
// Kept apart so that the common NOP (nothing due) saves no registers.
template <bool kLastInFetchPacket>
const ThreadedOp* LoneNop(Machine& m, const ThreadedOp* t) {
  if (m.pendingMask != 0) return LoneNopDraining<kLastInFetchPacket>(m, t);
  return SpendLoneNop<kLastInFetchPacket, false>(m, t);
}

// The end of a packet whose only control instructions are branches to a
// constant or a register (op.aux its length, op.imm the next packet's
// address): a taken branch joins those in flight and the next packet
// follows, as after EndPacket.  At the horizon the core ends the cycle.
template <bool kLastInFetchPacket, bool kMemory, bool kDraining>
const ThreadedOp* EndBranchCycle(Machine& m, const ThreadedOp* t) {
  const std::uint32_t next = t->op.imm;
  m.instructions += t->op.aux;
  if (kDraining) DrainSlot(m, static_cast<unsigned>(m.cycle) & (Machine::kQueueSlots - 1));
  ++m.cycle;
  if (m.branchIssued) {
    m.Issue(m.horizon);
    m.branchIssued = false;
  }
  if (!kLastInFetchPacket) {
    if (kMemory && AfterMemory(m, next)) return Leave(m, next, kExitStop);
    return t + 1;
  }
  if (next >= m.stop || Written(m, next) || (kMemory && m.ifr != 0))
    return Leave(m, next, kExitStop);
  return t + t->op.mode;
}
template <bool kLastInFetchPacket, bool kMemory>
[[gnu::noinline]] const ThreadedOp* EndBranchDraining(Machine& m, const ThreadedOp* t) {
  return EndBranchCycle<kLastInFetchPacket, kMemory, true>(m, t);
}
template <bool kLastInFetchPacket, bool kMemory>
const ThreadedOp* EndBranchPacket(Machine& m, const ThreadedOp* t) {
  if (m.cycle + 1 >= m.horizon) {
    m.instructions += t->op.aux;
    return Leave(m, t->op.imm, kExitControl);
  }
  if (m.pendingMask & (1u << (static_cast<unsigned>(m.cycle) & (Machine::kQueueSlots - 1))))
    return EndBranchDraining<kLastInFetchPacket, kMemory>(m, t);
  return EndBranchCycle<kLastInFetchPacket, kMemory, false>(m, t);
}

// The end of a packet with control instructions: the core finishes it.
const ThreadedOp* EndControlPacket(Machine& m, const ThreadedOp* t) {
  m.instructions += t->op.aux;
  return Leave(m, t->op.imm, kExitControl);
}

// A packet holding a word the core does not know (op.imm its address): the
// general path stops on it before any of it runs.
const ThreadedOp* UnknownPacket(Machine& m, const ThreadedOp* t) {
  return Leave(m, t->op.imm, kExitSlow);
}

}  // namespace

std::uint32_t C6000Core::PreparePacket(CodePage* page, std::uint32_t first) {
  // The packet runs from pc to the first word with p clear; it never
  // crosses the end of its fetch packet (eight words aligned on 32 bytes),
  // so never the end of its page.  Every word is known before any runs.
  std::uint32_t last = first;
  for (;;) {
    const Op& op = page->ops[last];
    if (op.fn == nullptr) {
      state_ = CoreState::UnknownInstruction;
      m_.pc += 4 * (last - first);
      stopWord_ = memory_.Read(m_.pc);
      return 0;
    }
    if (!op.parallel || (last & 7) == 7) break;
    ++last;
  }
  const bool direct = ResultsLandAtOnce(&page->ops[first], &page->ops[last]);
  bool control = false;
  for (std::uint32_t i = first; i <= last; ++i) control = control || page->ops[i].control;
  // An undelayed result another instruction of the packet reads waits for
  // the cycle's end.  A word may belong to packets of both kinds (a branch
  // into the middle of one): the queued variant is right in both.
  if (!direct) {
    for (std::uint32_t i = first; i <= last; ++i) {
      Op& op = page->ops[i];
      op.fn = op.variants->handlers[VariantIndexOf(op, true)];
    }
  }
  const std::uint32_t count = last - first + 1;
  const Op& lone = page->ops[first];
  const bool loneNop = count == 1 && lone.cond == 0 && IsNop(lone);
  page->packets[first] = static_cast<std::uint8_t>(
      count << CodePage::kLengthShift | (direct ? CodePage::kDirect : 0) |
      (control ? CodePage::kControl : 0) | (loneNop ? CodePage::kLoneNop : 0));
  return count;
}

// The threaded code of fetch packet `fetchPacket` from its decoded words:
// execute packets as the p bits chain them, each from its first word.
void C6000Core::BuildThread(CodePage* page, std::uint32_t fetchPacket) {
  const std::uint32_t firstWord = fetchPacket * 8;
  const std::uint32_t address = (m_.pc & ~(DspMemory::kPageSize - 1)) | (firstWord << 2);
  ThreadedOp* const steps = page->steps[fetchPacket];
  std::fill_n(&page->entry[firstWord], 8, CodePage::kNoEntry);
  std::uint32_t n = 0;
  for (std::uint32_t first = 0, last = 0; first < 8; first = last + 1) {
    last = first;
    while (last < 7 && page->ops[firstWord + last].parallel) ++last;
    const Op* const ops = &page->ops[firstWord];
    page->entry[firstWord + first] = static_cast<std::uint8_t>(n);
    ThreadedOp end;
    end.op.imm = address + 4 * (last + 1);
    end.op.aux = static_cast<std::uint8_t>(last - first + 1);
    bool known = true, control = false, memory = false, branchesOnly = true;
    for (std::uint32_t i = first; i <= last; ++i) {
      known = known && ops[i].fn != nullptr;
      control = control || ops[i].control;
      memory = memory || ops[i].memory;
      branchesOnly = branchesOnly && (!ops[i].control || ops[i].branch);
    }
    branchesOnly = branchesOnly && control;
    if (!known) {
      end.step = &UnknownPacket;
      end.op.imm = address + 4 * first;
    } else if (first == last && ops[first].cond == 0 && IsNop(ops[first])) {
      end.step = last == 7 ? &LoneNop<true> : &LoneNop<false>;
      end.op.aux = ops[first].aux;
    } else {
      const bool queued = !ResultsLandAtOnce(&ops[first], &ops[last]);
      for (std::uint32_t i = first; i <= last; ++i) {
        steps[n].op = ops[i];
        steps[n].step = ops[i].variants->steps[VariantIndexOf(ops[i], queued)];
        ++n;
      }
      if (branchesOnly)
        end.step = last == 7
                       ? (memory ? &EndBranchPacket<true, true> : &EndBranchPacket<true, false>)
                   : memory ? &EndBranchPacket<false, true>
                            : &EndBranchPacket<false, false>;
      else if (control)
        end.step = &EndControlPacket;
      else if (last == 7)
        end.step = memory ? &EndFetchPacket<true> : &EndFetchPacket<false>;
      else
        end.step = memory ? &EndPacket<true> : &EndPacket<false>;
    }
    // The next packet's first step: the one after this, or the next fetch
    // packet's first (never followed past the page's end: it is the stop).
    end.op.mode = static_cast<std::uint8_t>(last == 7 ? CodePage::kStepsPerFetchPacket - n : 1);
    steps[n++] = end;
  }
}

// Runs threaded code from pc: the steps of one packet after another until
// one hands control back, then what it asks for (the horizon's work, a
// control packet's end, the general path), and on while Run's checks would
// do nothing.  Inlined into Run; returns as ExecutePacket does.
inline bool C6000Core::ExecuteThreaded(CodePage* page) {
  const std::uint32_t pageBase = m_.pc & ~(DspMemory::kPageSize - 1);
  const bool breakpointOnPage = breakpoint_ - pageBase < DspMemory::kPageSize;
  // Threaded code looks for the stop address only where it goes on to
  // another fetch packet: a breakpoint's fetch packet runs through the
  // general path, which looks at each packet.
  const std::uint32_t breakpointFetchPacket = breakpoint_ & ~31u;
  auto stop = [&] {
    return breakpointOnPage && breakpointFetchPacket > m_.pc ? breakpointFetchPacket
                                                             : pageBase + DspMemory::kPageSize;
  };
  m_.current = page->current;
  m_.stop = stop();
  for (;;) {
    const std::uint32_t first = (m_.pc - pageBase) >> 2;
    if ((m_.pc & ~31u) == breakpointFetchPacket) return ExecutePacket(page);
    if (!page->current[first >> 3]) DecodeFetchPacket(page, first);
    const std::uint8_t entry = page->entry[first];
    if (entry == CodePage::kNoEntry) return ExecutePacket(page);
    const ThreadedOp* t = &page->steps[first >> 3][entry];
    do t = t->step(m_, t);
    while (t != nullptr);
    switch (m_.exit) {
      case kExitHorizon:
        ReachHorizon();
        if (idle_ || m_.cycle >= sliceEnd_ || m_.ifr != 0) return true;
        break;
      case kExitControl:
        FinishControlPacket();
        if (idle_ || nopCyclesLeft_ != 0 || m_.cycle >= sliceEnd_ || m_.ifr != 0) return true;
        break;
      case kExitStop:
        break;  // a fetch packet written since it was decoded is decoded again
      default:
        return ExecutePacket(page);
    }
    if (m_.ifr != 0 || m_.pc == breakpoint_ || m_.pc - pageBase >= DspMemory::kPageSize)
      return true;
    if (breakpointOnPage) m_.stop = stop();
  }
}

// A packet with a branch, NOP or IDLE, [op, last).  Inlined into
// ExecutePacket.
inline void C6000Core::ExecuteControlPacket(const Op* op, const Op* last) {
  m_.nopCycles = 1;
  m_.branchIssued = false;
  m_.idleInstruction = false;
  const std::uint32_t length = static_cast<std::uint32_t>(last - op);
  do op->fn(m_, *op);
  while (++op != last);
  m_.instructions += length;
  m_.pc += 4 * length;
  FinishControlPacket();
}

// The end of a packet with control instructions whose instructions have
// run (pc is the next packet's): its NOP's cycles, its branch, its IDLE.
inline void C6000Core::FinishControlPacket() {
  nopCyclesLeft_ = m_.nopCycles - 1;
  EndCycle();
  // Issued after this cycle's step, so its five delay slots are the five
  // cycles that follow.
  if (m_.branchIssued) m_.Issue(m_.horizon);
  if (m_.idleInstruction) idle_ = true;
  // Threaded code runs a control packet's instructions without this.
  m_.nopCycles = 1;
  m_.branchIssued = false;
  m_.idleInstruction = false;
}

// Inlined into ReachHorizon, its one caller.
[[gnu::always_inline]] inline void C6000Core::Land(Machine::PendingBranch& branch) {
  branch.landsAt = 0;
  --m_.branchesInFlight;
  // The target's execute packet is next; a multi-cycle NOP still running is
  // cut short.
  m_.pc = branch.target;
  nopCyclesLeft_ = 0;
  // Two landings on the same target, each the only branch in flight, with
  // nothing changed between them: the code from the target branches back to
  // it and changes nothing, for ever.
  const bool alone = m_.branchesInFlight == 0;
  const bool again = alone && lastLandingAlone_ && branch.target == lastLanding_;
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
  cycleAtLanding_ = m_.cycle;
  lastLanding_ = branch.target;
  lastLandingAlone_ = alone;
  effectsAtLanding_ = m_.effects;
  stateWritesAtLanding_ = m_.stateWrites;
  loadsAtLanding_ = m_.loads;
  unstableAtLanding_ = unstableReads_;
  breakpointHitsAtLanding_ = breakpointHits_;
}

// A polling round loads, stores nothing, writes no control register, reads
// no device word that changes by itself, and leaves nothing in flight.  Two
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
                    landingRegisters_[32] == m_.csr;
  std::copy(std::begin(m_.r), std::end(m_.r), landingRegisters_);
  landingRegisters_[32] = m_.csr;
  landingRegistersKept_ = true;
  return same;
}

// Inlined where it is reached (the packet loop, a NOP's end): it comes once
// a loop round, at the landing, and a call around it costs more than it does.
[[gnu::always_inline]] inline void C6000Core::ReachHorizon() {
  if (m_.cycle == m_.nextLanding) {
    Land(m_.branches[m_.cycle & (Machine::kBranchSlots - 1)]);
    m_.nextLanding = UINT64_MAX;
    if (m_.branchesInFlight != 0) {
      for (const Machine::PendingBranch& branch : m_.branches) {
        if (branch.landsAt != 0) m_.nextLanding = std::min(m_.nextLanding, branch.landsAt);
      }
    }
  }
  if (m_.cycle >= nextEvent_) Events();
  UpdateHorizon();
}

// Inlined into Run: it is the inner loop's body.  Packets run one after
// the other here, branch packets and landings included, without going back
// to Run's checks, until an interrupt is pending, the core goes idle, a NOP
// outlasts the horizon, the budget ends, a breakpoint is next or the next
// packet lies on another page: Run's checks would do nothing meanwhile.
// `stop` is the first address a straight run may not run into.  A NOP n
// alone in its packet that ends before the horizon and the budget's end
// spends its cycles in one step.
inline bool C6000Core::ExecutePacket(CodePage* page) {
  const std::uint32_t pageBase = m_.pc & ~(DspMemory::kPageSize - 1);
  const bool breakpointOnPage = breakpoint_ - pageBase < DspMemory::kPageSize;
  std::uint32_t stop = StopAfter(pageBase);
  for (;;) {
    const std::uint32_t first = (m_.pc - pageBase) >> 2;
    // A fetch packet none of whose words were written since it was decoded,
    // and a packet in it that has run before: its length and kind are known.
    if (!page->current[first >> 3]) DecodeFetchPacket(page, first);
    std::uint32_t packet = page->packets[first];
    if (packet == 0) {
      if (PreparePacket(page, first) == 0) return false;
      packet = page->packets[first];
    }
    const Op* op = &page->ops[first];
    if (packet & CodePage::kLoneNop) {
      const std::uint64_t cycles = op->aux;
      if (cycles > m_.horizon - m_.cycle) {
        ExecuteControlPacket(op, op + 1);  // a landing or the budget's end cuts it
        return true;
      }
      ++m_.instructions;
      m_.pc += 4;
      if (m_.pendingMask != 0) m_.DrainDue(cycles);
      m_.cycle += cycles;
    } else {
      const std::uint32_t length = packet >> CodePage::kLengthShift;
      const Op* const last = op + length;
      if (packet & CodePage::kControl) {
        ExecuteControlPacket(op, last);
        if (idle_ || nopCyclesLeft_ != 0 || m_.cycle >= sliceEnd_ || m_.ifr != 0 ||
            m_.pc == breakpoint_ || m_.pc - pageBase >= DspMemory::kPageSize)
          return true;
        if (breakpointOnPage) stop = StopAfter(pageBase);
        continue;
      }
      do op->fn(m_, *op);
      while (++op != last);
      m_.instructions += length;
      m_.pc += 4 * length;
      const unsigned slot = static_cast<unsigned>(m_.cycle) & (Machine::kQueueSlots - 1);
      if (m_.pendingMask & (1u << slot)) m_.Drain(slot);
      ++m_.cycle;
    }
    if (m_.cycle >= m_.horizon) {
      ReachHorizon();
      if (idle_ || m_.cycle >= sliceEnd_ || m_.ifr != 0 || m_.pc == breakpoint_ ||
          m_.pc - pageBase >= DspMemory::kPageSize)
        return true;
      if (breakpointOnPage) stop = StopAfter(pageBase);
    }
    // A load or store may have reached a device that raised an interrupt.
    if (m_.pc >= stop || m_.ifr != 0) return true;
  }
}

void C6000Core::SpendNopCycles(std::uint64_t end) {
  while (nopCyclesLeft_ > 0 && m_.cycle < end) {
    std::uint64_t step = std::min(nopCyclesLeft_, end - m_.cycle);
    step = std::min(step, m_.horizon - m_.cycle);
    if (m_.pendingMask != 0) m_.DrainDue(step);
    m_.cycle += step;
    nopCyclesLeft_ -= step;
    if (m_.cycle >= m_.horizon) ReachHorizon();  // a landing branch ends the NOP
  }
}

CoreState C6000Core::Run(std::uint64_t maxCycles) {
  if (state_ != CoreState::Running) return state_;
  if (memory_.generation() != memoryGeneration_) {
    // The memory was cleared: its pages, and the flags of the decoded
    // copies, are gone.
    DropCodePages();
    memoryGeneration_ = memory_.generation();
  }
  // A device may have been told of something outside the core's loads
  // and stores (a host's call) since the last slice.
  ScheduleDevices();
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
    if (m_.pc == breakpoint_) {
      ++breakpointHits_;  // a loop through it serves the host: it never waits
      breakpointHit_();
    }
    CodePage* page = code_[m_.pc >> DspMemory::kPageBits];
    if (page == nullptr) {
      if (!Fetchable(m_.pc, m_.c64x)) {
        state_ = CoreState::NoMemoryAtFetch;
        break;
      }
      if (!memory_.PageHeld(m_.pc) && m_.branchesInFlight == 0 && SkipBlankMemory(end)) continue;
      page = NewCodePage(m_.pc);
    }
    if (!ExecuteThreaded(page)) break;
    if (nopCyclesLeft_ > 0) {
      // Most NOPs end before the horizon (or on it) and the budget's end.
      const std::uint64_t n = nopCyclesLeft_;
      if (n <= m_.horizon - m_.cycle) {
        if (m_.pendingMask != 0) m_.DrainDue(n);
        m_.cycle += n;
        nopCyclesLeft_ = 0;
        if (m_.cycle >= m_.horizon) ReachHorizon();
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

bool C6000Core::TakeInterrupt() {
  if (!(m_.csr & kGie) || !(m_.ier & kNmie)) return false;
  const std::uint32_t pending = m_.ifr & m_.ier & 0xFFF0u;
  if (pending == 0) return false;
  const int n = std::countr_zero(pending);
  m_.irp = m_.pc;
  m_.csr = (m_.csr & ~(kGie | kPgie)) | ((m_.csr & kGie) ? kPgie : 0);
  m_.ifr &= ~(1u << n);
  m_.pc = (m_.istp & ~0x3FFu) | (static_cast<std::uint32_t>(n) << 5);
  Wake();
  lastLanding_ = 0xFFFFFFFF;
  return true;
}

// ---- timers and the interrupt selector ----

std::uint32_t C6000Core::TimerCount(int t) const {
  const Timer& timer = timers_[t];
  if (!timer.running || timer.prd == 0) return 0;
  return static_cast<std::uint32_t>(((m_.cycle - timer.start) / kCyclesPerTick) % timer.prd);
}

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
  nextDeviceEvent_ = UINT64_MAX;
  for (const SimDevice& device : devices_) {
    if (device.nextEvent != nullptr)
      nextDeviceEvent_ = std::min(nextDeviceEvent_, device.nextEvent(device.self));
  }
  nextEvent_ = std::min(nextTimerEvent_, nextDeviceEvent_);
  UpdateHorizon();
}

void C6000Core::Events() {
  // What a polling loop reads may change now.
  if (pollIdle_) Wake();
  if (m_.cycle >= nextTimerEvent_) TimerEvents();
  if (m_.cycle >= nextDeviceEvent_) {
    for (const SimDevice& device : devices_) {
      if (device.nextEvent != nullptr && device.advance != nullptr &&
          device.nextEvent(device.self) <= m_.cycle)
        device.advance(device.self, m_.cycle);
    }
  }
  ScheduleDevices();
}

void C6000Core::RaiseEvent(int selectorEvent) {
  // Each CPU interrupt 4-15 takes the event its five-bit field selects:
  // MUXL holds 4-9, MUXH 10-15, three fields in each half-word.
  for (int n = 4; n < 16; ++n) {
    const int k = (n - 4) % 6;
    const std::uint32_t word = n < 10 ? muxLow_ : muxHigh_;
    const int shift = k < 3 ? 5 * k : 16 + 5 * (k - 3);
    if (static_cast<int>((word >> shift) & 31) == selectorEvent) m_.ifr |= 1u << n;
  }
}

void C6000Core::ScheduleTimers() {
  nextTimerEvent_ = UINT64_MAX;
  for (const Timer& timer : timers_) {
    if (!timer.running || timer.prd == 0) continue;
    const std::uint64_t period = timer.prd * kCyclesPerTick;
    const std::uint64_t elapsed = m_.cycle - timer.start;
    nextTimerEvent_ = std::min(nextTimerEvent_, timer.start + (elapsed / period + 1) * period);
  }
  nextEvent_ = std::min(nextTimerEvent_, nextDeviceEvent_);
  UpdateHorizon();
}

void C6000Core::TimerEvents() {
  for (int t = 0; t < 2; ++t) {
    const Timer& timer = timers_[t];
    if (!timer.running || timer.prd == 0) continue;
    const std::uint64_t period = timer.prd * kCyclesPerTick;
    if ((m_.cycle - timer.start) % period != 0) continue;
    RaiseEvent(kTimerEvent[t]);
  }
  ScheduleTimers();
}

bool C6000Core::DeviceRead(std::uint32_t address, std::uint32_t* word) {
  if (SimDevice* device = DeviceAt(address)) {
    const bool answered =
        device->read != nullptr && device->read(device->self, address, m_.cycle, word);
    if (device->stableRead == nullptr || !device->stableRead(device->self, address))
      ++unstableReads_;
    ScheduleDevices();  // a read may clear a ready bit and move the next event
    return answered;
  }
  for (int t = 0; t < 2; ++t) {
    if (address == kTimerBase[t] + kTimerCnt) {
      *word = TimerCount(t);
      if (timers_[t].running && timers_[t].prd != 0) ++unstableReads_;  // it counts
      return true;
    }
  }
  if (address == kMuxHigh)
    *word = muxHigh_;
  else if (address == kMuxLow)
    *word = muxLow_;
  else if (address == kExtPolarity)
    *word = extPolarity_;
  else
    return false;
  return true;
}

bool C6000Core::DeviceWrite(std::uint32_t address, std::uint32_t word) {
  if (SimDevice* device = DeviceAt(address)) {
    if (device->write != nullptr) device->write(device->self, address, word, m_.cycle);
    ScheduleDevices();
    return false;  // the word is also kept, so the host reads it back
  }
  for (int t = 0; t < 2; ++t) {
    Timer& timer = timers_[t];
    if (address == kTimerBase[t] + kTimerCtl) {
      const bool wasRunning = timer.running;
      const std::uint32_t count = TimerCount(t);
      timer.ctl = word & ~kTimerGo;
      if ((word & kTimerGo) && (word & kTimerRun)) {
        timer.running = true;  // GO: the count restarts from 0
        timer.start = m_.cycle;
      } else if (!(word & kTimerRun)) {
        timer.running = false;
      } else if (!wasRunning) {
        timer.running = true;
        timer.start = m_.cycle - count * kCyclesPerTick;
      }
      ScheduleTimers();
    } else if (address == kTimerBase[t] + kTimerPrd) {
      timer.prd = word;
      ScheduleTimers();
    } else if (address == kTimerBase[t] + kTimerCnt) {
      timer.start = m_.cycle - std::uint64_t{word} * kCyclesPerTick;
      ScheduleTimers();
    }
  }
  if (address == kMuxHigh) muxHigh_ = word;
  if (address == kMuxLow) muxLow_ = word;
  if (address == kExtPolarity) extPolarity_ = word;
  return false;  // the word is also kept, so the host reads it back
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
      return text;
    case CoreState::NoMemoryAtFetch:
      std::snprintf(text, sizeof text, "stopped at 0x%08x: no memory to fetch from",
                    static_cast<unsigned>(m_.pc));
      return text;
  }
  return "idle";
}

}  // namespace talvec::sim
