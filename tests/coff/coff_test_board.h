// A simulated variant-0 board behind the recording platform layer, with the
// parallel HPI link brought up, so that theDskBoard.WriteMemory lands in the
// simulated DSP memory where a test can look at it word by word.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/dsk_board.h"
#include "sim/sim_board.h"

namespace talvec::test {

class CoffTestBoard {
 public:
  // Rebuilds theDskBoard, attaches a fresh simulated board to the direct
  // port instructions, opens the link in EPP mode and opens the HPI.  The
  // boxes of the bring-up (there should be none) are cleared.
  CoffTestBoard();
  CoffTestBoard(const CoffTestBoard&) = delete;
  CoffTestBoard& operator=(const CoffTestBoard&) = delete;

  bool broughtUp() const { return broughtUp_; }
  sim::DspMemory& memory() { return sim_->memory(); }
  sim::SimBoard& sim() { return *sim_; }

  // From now on the board never shows ready again: every transfer fails.
  void CutLink() { cut_ = true; }
  // The board stops showing ready as soon as the host's HPI address reaches
  // this DSP address: a write that gets there fails, and the word at the
  // address stays unwritten; everything before it lands.
  void CutLinkAt(std::uint32_t address) { cutAt_ = address; }

  // Number of words of DSP memory written since the bring-up.
  std::size_t wordsHeld() const { return sim_->memory().wordsHeld(); }

 private:
  void Check();

  std::unique_ptr<sim::SimBoard> sim_;
  bool broughtUp_ = false;
  bool cut_ = false;
  std::optional<std::uint32_t> cutAt_;
};

// The texts of the boxes shown so far that the loader shows itself (link
// layers may show their own); adds a test failure for any box, the
// loader's or not, with another caption or other flags than the error box.
std::vector<std::string> LoaderBoxes();
// The symbol table as (name, value), in order.
std::vector<std::pair<std::string, std::uint32_t>> SymbolTable();

}  // namespace talvec::test
