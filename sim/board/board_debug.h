// A debugger's commands to a simulated board, one line each, answered in
// text: the same words whether the board runs in the host's process or
// behind a channel.
//
//   symbols FILE        the program's symbols, for the answers below; the
//                       core keeps its last branches from then on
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

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/board/sim_board.h"
#include "sim/core/c6000_disasm.h"
#include "sim/core/c6000_profile.h"

namespace talvec::sim {

// What the commands work on: the DSP's core and memory, the debugger's
// hold on the DSP (held, it runs for nothing but the commands), and a way
// to let it run a while of its own time.  A board in the host's process
// gives its own (DebugTargetOf); one in a process of its own, where a
// thread of its own runs the core, gives one that waits for that thread.
struct DebugTarget {
  C6000Core& core;
  DspMemory& memory;
  std::function<bool()> held;
  std::function<void(bool)> hold;          // true: hold it; false: let it go
  std::function<void(std::uint32_t)> run;  // lets it run MS ms (held: not at all)
  std::uint64_t cyclesPerMs;               // the board's DSP clock
};
DebugTarget DebugTargetOf(SimBoard& board);

struct BoardDebugger {
  explicit BoardDebugger(SimBoard& onBoard) : board(DebugTargetOf(onBoard)) {}
  explicit BoardDebugger(DebugTarget onTarget) : board(std::move(onTarget)) {}
  DebugTarget board;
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
