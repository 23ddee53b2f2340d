// Polling rounds that store: a program built for debugging keeps its
// arguments and locals on the stack, so the loop that polls the DIP
// switches through a function call stores on every round, the same words
// each time.  From a landing with nothing in flight after a device read
// (compute loops, which read none, are not tried), the memory journals
// the words stored (DspMemory::ArmJournal); when the same target comes up
// again with nothing in flight, no control register written, no device
// written or read that changes by itself, no LED changed, no event, no
// breakpoint and no change by the host, and every journaled word holds
// again what it held, the registers decide: equal, the whole state is as
// it was, and the round between comes again unchanged until the next event.
#include "sim/core/c6000_code.h"

namespace talvec::sim {

namespace {

// Landings a round may take from its anchor (the C64x switch loop: a few
// dozen calls and returns).
constexpr unsigned kRoundLandings = 96;
// Anchors given up in a row before the search pauses, and for how many
// landings after a store: loops that compute and store pay little.
constexpr unsigned kFailuresBeforePause = 16;
constexpr unsigned kPauseLandings = 512;

}  // namespace

void C6000Core::DropStoreAnchor() {
  storeAnchor_.kept = false;
  storeAnchor_.deviceReads = deviceReads_;
  memory_.DisarmJournal();
}

void C6000Core::SetStoreAnchor(std::uint32_t target) {
  StoreAnchor& a = storeAnchor_;
  a.kept = true;
  a.target = target;
  a.landings = 0;
  a.cycle = m_.cycle;
  a.controlWrites = m_.controlWrites;
  a.unstableReads = unstableReads_;
  a.breakpointHits = breakpointHits_;
  a.events = events_;
  a.hostChanges = memory_.hostChanges();
  a.deviceWrites = deviceWrites_;
  a.ledChanges = memory_.ledChanges();
  a.deviceReads = deviceReads_;
  const auto now = LandingRegisters();
  std::copy(now.begin(), now.end(), a.registers);
  memory_.ArmJournal();
}

// Whatever else the state holds is the same as at the anchor.
bool C6000Core::SameAsStoreAnchor() const {
  const StoreAnchor& a = storeAnchor_;
  return a.controlWrites == m_.controlWrites && a.unstableReads == unstableReads_ &&
         a.breakpointHits == breakpointHits_ && a.events == events_ &&
         a.hostChanges == memory_.hostChanges() && a.deviceWrites == deviceWrites_ &&
         a.ledChanges == memory_.ledChanges();
}

void C6000Core::StoringRound(std::uint32_t target) {
  StoreAnchor& a = storeAnchor_;
  const bool settled = m_.branchesInFlight == 0 && m_.pendingMask == 0;
  if (a.kept) {
    const bool same = SameAsStoreAnchor();
    if (same && !memory_.journalOverflowed() && ++a.landings <= kRoundLandings) {
      if (target != a.target || !settled) return;  // the round goes on
      const auto now = LandingRegisters();
      if (!std::equal(now.begin(), now.end(), a.registers) || !memory_.JournalRestored()) return;
      // The state is the anchor's: the rounds from here are waiting.
      if (!pollIdle_) hostChangesAtIdle_ = memory_.hostChanges();
      idle_ = pollIdle_ = true;
      pollRound_ = m_.cycle - a.cycle;
      a.cycle = m_.cycle;
      a.landings = 0;
      a.failures = 0;
      return;
    }
    ++a.failures;  // (a round that waits fails once an event, then holds)
  }
  if (a.failures >= kFailuresBeforePause) {
    if (++a.paused < kPauseLandings) {
      DropStoreAnchor();
      return;
    }
    a.paused = 0;
    a.failures = kFailuresBeforePause / 2;
  }
  if (settled)
    SetStoreAnchor(target);
  else
    DropStoreAnchor();
}

}  // namespace talvec::sim
