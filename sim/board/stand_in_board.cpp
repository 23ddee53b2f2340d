/*
 * Builds the process's one simulated board from environment settings on first use, and renders a
 * DSP core's state as text into a caller's buffer.
 */
#include "sim/board/stand_in_board.h"

#include <cstdio>
#include <string>

#include "sim/board/sim_config.h"

namespace talvec::sim {

SimBoard& StandInBoard(const char* reporter) {
  // Made, and its settings' problems told, at the first call; the port
  // primitives call this on every access.
  static SimBoard& board = [reporter]() -> SimBoard& {
    const SimConfigResult result = SimConfigFromEnvironment();
    for (const std::string& problem : result.problems) {
      std::fprintf(stderr, "%s: %s\n", reporter, problem.c_str());
    }
    // Static, so the reference handed out stays valid after this lambda returns.
    static SimBoard made(result.config);
    if (!made.audioError().empty()) {
      std::fprintf(stderr, "%s: %s\n", reporter, made.audioError().c_str());
    }
    return made;
  }();
  return board;
}

std::size_t DescribeDsp(const C6000Core& core, char* buffer, std::size_t size) {
  std::string text = core.Describe();
  if (core.state() != CoreState::Idle) {
    // At most 20 digits, 9 other characters and the NUL: 30 bytes.
    char cycles[40];
    std::snprintf(cycles, sizeof cycles, ", %llu cycles",
                  static_cast<unsigned long long>(core.cyclesRun()));
    text += cycles;
  }
  // With size 10, a 25-character line is cut to 9 and the NUL, yet 25 is returned; a null buffer
  // just measures.
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", text.c_str());
  return text.size();
}

}  // namespace talvec::sim
