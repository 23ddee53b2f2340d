// A debugger's commands to a simulated board, one line each, answered in
// text: the same words whether the board runs in the host's process or
// behind a channel.
//
//   symbols FILE        the program's symbols, for the answers below
//   break ADDR          a stop breakpoint; reached, the DSP is halted
//   delete ADDR         removes it
//   halt                holds the DSP where it is
//   continue MS         lets a halted DSP go and run MS ms of its time
//   step N              runs N execute packets and holds the DSP again
//   until ADDR MS       runs until ADDR is reached (halted there) or MS ms
//   regs | regs-json    the stop report (sim/core/c6000_stop_report.h)
//   set-reg REG=VALUE   A0-A15, B0-B15, PC or a control register
//   status              the status line and whether the DSP is halted
//   trace N FILE        runs N execute packets, a line each to FILE
//   profile MS          runs MS ms profiled (sim/core/c6000_profile.h):
//                       its table; then profile-json, profile-csv
//
// Addresses and values are numbers (0x... for hex).  An answer that is a
// refusal starts with "error: ".
#pragma once

#include <string>
#include <string_view>

#include "sim/board/sim_board.h"
#include "sim/core/c6000_disasm.h"
#include "sim/core/c6000_profile.h"

namespace talvec::sim {

struct BoardDebugger {
  explicit BoardDebugger(SimBoard& onBoard) : board(onBoard) {}
  SimBoard& board;
  SymbolMap symbols;
  SymbolMap functions;  // the external symbols alone, for profiles
  Profile profile;      // the last one run

  std::string Command(std::string_view line);

 private:
  // The commands that run the DSP: continue, until, step, profile, trace.
  std::string Run(const std::string& verb, const std::string& a, const std::string& b);
  std::string Status() const;
};

}  // namespace talvec::sim
