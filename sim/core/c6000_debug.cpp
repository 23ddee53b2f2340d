// The core as a debugger sees it: breakpoints, pc, the control registers,
// one execute packet at a time.  None of this is on the run's hot path:
// the packet loop only looks at a word's mark on its page and the blocks
// at their own.
#include <algorithm>

#include "sim/core/c6000_code.h"

namespace talvec::sim {

const C6000Core::Breakpoint* C6000Core::BreakpointAt(std::uint32_t address) const {
  for (const Breakpoint& breakpoint : breakpoints_) {
    if (breakpoint.address == address) return &breakpoint;
  }
  return nullptr;
}

void C6000Core::MarkBreakpoints(CodePage* page, std::uint32_t number) const {
  std::fill(std::begin(page->breakWords), std::end(page->breakWords), 0);
  for (const Breakpoint& breakpoint : breakpoints_) {
    if (breakpoint.address >> DspMemory::kPageBits != number) continue;
    const std::uint32_t word = (breakpoint.address & (DspMemory::kPageSize - 1)) >> 2;
    page->breakWords[word >> 6] |= std::uint64_t{1} << (word & 63);
  }
}

bool C6000Core::ServeBreakpoint(bool pass) {
  const Breakpoint* breakpoint = BreakpointAt(m_.pc);
  if (breakpoint == nullptr) return false;
  if (breakpoint->hit) {
    ++breakpointHits_;  // a loop through it serves the host: it never waits
    breakpoint->hit();
    return false;
  }
  if (pass) return false;
  atBreakpoint_ = passStop_ = true;
  return true;
}

void C6000Core::KeepBranches(bool on) {
  branchRing_->exact = on;
  blocksOn_ = blocksWanted_ && !on;
}

void C6000Core::BreakpointsChanged() {
  anyBreakpoint_ = !breakpoints_.empty();
  for (std::uint32_t number : codePages_) MarkBreakpoints(code_[number], number);
  // A block runs past every address inside it without a look.
  DropBlocks();
  // So would the rounds of a waiting loop that pass at once.
  if (pollIdle_) Wake();
  ForgetLandings();
}

void C6000Core::SetStopBreakpoint(std::uint32_t address) {
  address &= ~3u;
  ClearBreakpoint(address);
  auto at = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), address,
                             [](const Breakpoint& b, std::uint32_t a) { return b.address < a; });
  breakpoints_.insert(at, Breakpoint{address, {}});
  BreakpointsChanged();
}

void C6000Core::ClearBreakpoint(std::uint32_t address) {
  address &= ~3u;
  std::erase_if(breakpoints_, [address](const Breakpoint& b) { return b.address == address; });
  BreakpointsChanged();
}

void C6000Core::ClearBreakpoints() {
  breakpoints_.clear();
  BreakpointsChanged();
}

std::vector<std::uint32_t> C6000Core::Breakpoints() const {
  std::vector<std::uint32_t> addresses;
  for (const Breakpoint& breakpoint : breakpoints_) addresses.push_back(breakpoint.address);
  return addresses;
}

void C6000Core::ChangedFromOutside() {
  // The loop the core waited in may see something else now; its rounds
  // are measured again from the next landing.
  Wake();
  landingRegistersKept_ = false;
  lastLanding_ = 0xFFFFFFFF;
  ForgetLandings();
}

void C6000Core::SetPc(std::uint32_t address) {
  m_.pc = address & ~3u;
  passStop_ = atBreakpoint_ = false;
  ChangedFromOutside();
}

std::uint32_t C6000Core::control(ControlRegister reg) const {
  switch (reg) {
    case kAmr:
      return m_.amr;
    case kCsr:
      return m_.csr;
    case kIfr:
      return m_.ifr;
    case kIer:
      return m_.ier;
    case kIstp:
      return m_.istp;
    case kIrp:
      return m_.irp;
    case kNrp:
      return m_.nrp;
    case kPce1:
      return m_.pc & ~31u;
    case kFadcr:
      return m_.fadcr;
    case kFaucr:
      return m_.faucr;
    case kFmcr:
      return m_.fmcr;
    case kEmuStatus:
      return m_.emuStatus;
    case kEmuData:
      return m_.emuHostWord;
    default:
      return 0;
  }
}

bool C6000Core::SetControl(ControlRegister reg, std::uint32_t value) {
  std::uint32_t* target = nullptr;
  switch (reg) {
    case kAmr:
      target = &m_.amr;
      break;
    case kCsr:
      value = (m_.csr & 0xFFFF0000u) | (value & 0x0000FFFFu);
      target = &m_.csr;
      break;
    case kIfr:
      target = &m_.ifr;
      break;
    case kIer:
      value |= 1u;
      target = &m_.ier;
      break;
    case kIstp:
      target = &m_.istp;
      break;
    case kIrp:
      target = &m_.irp;
      break;
    case kNrp:
      target = &m_.nrp;
      break;
    case kFadcr:
      target = &m_.fadcr;
      break;
    case kFaucr:
      target = &m_.faucr;
      break;
    case kFmcr:
      target = &m_.fmcr;
      break;
    case kEmuStatus:
      target = &m_.emuStatus;
      break;
    case kEmuData:
      target = &m_.emuHostWord;
      break;
    default:
      return false;
  }
  *target = value;
  ChangedFromOutside();
  return true;
}

CoreState C6000Core::Step() {
  // One cycle's budget runs one packet, its first cycle; the cycles its
  // NOP n still takes pass one by one after it, so that a branch landing
  // in them (and cutting them short) is where pc shows next.
  while (state_ == CoreState::Running && nopCyclesLeft_ > 0) Run(1);
  if (state_ != CoreState::Running) return state_;
  passStop_ = true;
  Run(1);
  while (state_ == CoreState::Running && nopCyclesLeft_ > 0) Run(1);
  return state_;
}

void C6000Core::RaiseInterrupt(int n) {
  if (n >= 1 && n < 16) m_.ifr |= 1u << n;
}

}  // namespace talvec::sim
