// The simulated DSP's state as a host-side tool sees it: one line of text,
// the same whether the board runs in the tool's process (the port-driver
// stand-in) or in talvec-simboard behind a serial line, so that the tool
// reads both the same way.
//
//   state=running pc=0x00000400 cycles=225000 what=running at 0x00000400
//
// `state` is reset (never started, or reset since), running, idle (in an
// idle loop or IDLE, waiting for an interrupt) or stopped (the core met a
// word it cannot run, or another stop); `what` is the core's own one-line
// description and runs to the end of the line.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/c6000_core.h"

namespace talvec::sim {

struct DspStatus {
  std::string state;  // "reset", "running", "idle", "stopped"
  std::uint32_t pc = 0;
  std::uint64_t cycles = 0;
  std::string what;
  bool stopped() const { return state == "stopped"; }
};

DspStatus StatusOf(const C6000Core& core);
// The line, without a line end.
std::string FormatDspStatus(const DspStatus& status);
// False when the line is not one FormatDspStatus() wrote.
bool ParseDspStatus(const std::string& line, DspStatus* status);

}  // namespace talvec::sim
