// A simulated variant-0 board attached through the test harness (the port
// driver path), with the parallel HPI link opened in EPP mode and the HPI
// open, so that theDskBoard.WriteMemory lands in the simulated DSP memory
// where a test can look at it word by word.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/dsk_board.h"
#include "support/sim_harness.h"

namespace talvec::test {

enum class LinkFault {
  None,
  Dead,  // the board never raises ready: every memory transfer fails
};

class CoffLoadTarget {
 public:
  // Rebuilds theDskBoard and attaches a fresh simulated board.  With no
  // fault the link is brought up (broughtUp()); with a dead link the
  // bring-up fails and so does every later transfer.  `readyStopsAfter`:
  // the board drops ready for good after that many port accesses counted
  // from the end of the bring-up.  The boxes of the bring-up are cleared.
  explicit CoffLoadTarget(LinkFault fault = LinkFault::None,
                          std::optional<std::uint64_t> readyStopsAfter = std::nullopt);
  CoffLoadTarget(const CoffLoadTarget&) = delete;
  CoffLoadTarget& operator=(const CoffLoadTarget&) = delete;

  bool broughtUp() const { return broughtUp_; }
  sim::DspMemory& memory() { return harness_->memory(); }
  sim::C6000Core& core() { return harness_->core(); }
  // Port accesses the board has seen since the bring-up.
  std::uint64_t accessesSinceBringUp() const;
  // Number of words of DSP memory written since the bring-up.
  std::size_t wordsHeld() { return harness_->memory().wordsHeld(); }

 private:
  std::unique_ptr<SimHarness> harness_;
  std::uint64_t bringUpAccesses_ = 0;
  bool broughtUp_ = false;
};

// The texts of the boxes shown so far that the loader shows itself (link
// layers may show their own); adds a test failure for any box, the
// loader's or not, with another caption or other flags than the error box.
std::vector<std::string> LoaderBoxes();
// The symbol table as (name, value), in order.
std::vector<std::pair<std::string, std::uint32_t>> SymbolTable();

}  // namespace talvec::test
