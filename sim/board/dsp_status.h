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

// A change of the board's four user LEDs at a cycle of the DSP's run, as a
// line without its end: "leds=0x5 cycles=123456".  A board tells at most
// kLedChangesTold of them: a program may change its LEDs every few cycles,
// and the lines would fill the host's memory.
inline constexpr std::uint64_t kLedChangesTold = 100000;
std::string FormatLedChange(std::uint32_t leds, std::uint64_t cycles);
// False when the line is not one FormatLedChange() wrote.
bool ParseLedChange(const std::string& line, std::uint32_t* leds, std::uint64_t* cycles);

}  // namespace talvec::sim
