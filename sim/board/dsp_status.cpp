/*
 * Turns the core's state and the LED changes into single text lines and reads them back. The
 * formats of each writer and its parser must be changed together. The free text of what comes
 * last, so it may contain spaces.
 */
#include "sim/board/dsp_status.h"

#include <cinttypes>
#include <cstdio>

namespace talvec::sim {

DspStatus StatusOf(const C6000Core& core) {
  DspStatus status;
  const CoreState state = core.state();
  if (state == CoreState::Idle) {
    status.state = "reset";
  } else if (state == CoreState::Running) {
    // Running covers both cases; CoreState::Idle above means reset, not a waiting program.
    status.state = core.idle() ? "idle" : "running";
  } else {
    status.state = "stopped";
  }
  status.pc = core.pc();
  status.cycles = core.cyclesRun();
  status.what = core.Describe();
  return status;
}

std::string FormatDspStatus(const DspStatus& status) {
  char head[96];
  std::snprintf(head, sizeof head,
                "state=%s pc=0x%08" PRIx32 " cycles=%" PRIu64 " what=", status.state.c_str(),
                status.pc, status.cycles);
  return head + status.what;
}

bool ParseDspStatus(const std::string& line, DspStatus* status) {
  char state[16] = {};
  std::uint32_t pc = 0;
  std::uint64_t cycles = 0;
  int whatAt = -1;
  // sscanf returns 3 even if " what=" fails to match; only whatAt, still -1 then, shows it.
  if (std::sscanf(line.c_str(), "state=%15s pc=0x%" SCNx32 " cycles=%" SCNu64 " what=%n", state,
                  &pc, &cycles, &whatAt) != 3 ||
      whatAt < 0) {
    return false;
  }
  const std::string s = state;
  if (s != "reset" && s != "running" && s != "idle" && s != "stopped") return false;
  // The caller's status is changed only once the whole line is accepted.
  status->state = s;
  status->pc = pc;
  status->cycles = cycles;
  status->what = line.substr(static_cast<std::size_t>(whatAt));
  return true;
}

std::string FormatLedChange(std::uint32_t leds, std::uint64_t cycles) {
  char line[64];
  std::snprintf(line, sizeof line, "leds=0x%" PRIX32 " cycles=%" PRIu64, leds, cycles);
  return line;
}

bool ParseLedChange(const std::string& line, std::uint32_t* leds, std::uint64_t* cycles) {
  int end = -1;
  // Text after the number is refused: "leds=0x5 cycles=123456" must end at 22, its full length.
  return std::sscanf(line.c_str(), "leds=0x%" SCNx32 " cycles=%" SCNu64 "%n", leds, cycles, &end) ==
             2 &&
         end == static_cast<int>(line.size());
}

}  // namespace talvec::sim
