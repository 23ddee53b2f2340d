// The four entry points of a port I/O driver library, answered by the board
// simulator.  The board is built on the first call, from the TALVEC_SIM_*
// environment variables (sim/sim_config.h), and lives until the process
// ends.  Settings that are not understood are reported once on stderr.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/sim_board.h"
#include "sim/sim_config.h"

namespace {

talvec::sim::SimBoard& Board() {
  static talvec::sim::SimBoard board([] {
    const talvec::sim::SimConfigResult result = talvec::sim::SimConfigFromEnvironment();
    for (const std::string& problem : result.problems) {
      std::fprintf(stderr, "talvec-portio-sim: %s\n", problem.c_str());
    }
    return result.config;
  }());
  return board;
}

}  // namespace

#define TALVEC_PORTIO_EXPORT extern "C" __attribute__((visibility("default")))

TALVEC_PORTIO_EXPORT void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
  Board().Write8(port, value);
}

TALVEC_PORTIO_EXPORT void DlPortWritePortUshort(std::uint32_t port, std::uint16_t value) {
  Board().Write16(port, value);
}

TALVEC_PORTIO_EXPORT std::uint8_t DlPortReadPortUchar(std::uint32_t port) {
  return Board().Read8(port);
}

TALVEC_PORTIO_EXPORT std::uint16_t DlPortReadPortUshort(std::uint32_t port) {
  return Board().Read16(port);
}

// Not a driver entry point: one line on what the simulated DSP is doing, for
// the command-line tool that runs programs on this board.  Writes at most
// `size` bytes including the NUL and returns the length of the whole line.
TALVEC_PORTIO_EXPORT std::size_t TalvecSimDescribeDsp(char* buffer, std::size_t size) {
  const talvec::sim::C6000Core& core = Board().core();
  std::string text = core.Describe();
  if (core.state() != talvec::sim::CoreState::Idle) {
    char registers[64];
    std::snprintf(registers, sizeof registers, ", B0 = 0x%08x, %llu cycles", core.reg(1, 0),
                  static_cast<unsigned long long>(core.cyclesRun()));
    text += registers;
  }
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", text.c_str());
  return text.size();
}
