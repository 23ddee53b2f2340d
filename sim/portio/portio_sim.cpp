// The four entry points of a port I/O driver library, answered by the board
// simulator (sim/stand_in_board.h: one board per process, configured from
// the TALVEC_SIM_* environment variables).
#include <cstddef>
#include <cstdint>

#include "sim/stand_in_board.h"

namespace {

talvec::sim::SimBoard& Board() { return talvec::sim::StandInBoard("talvec-portio-sim"); }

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

// Not a driver entry point: what the simulated DSP is doing, for the
// command-line tool that runs programs on this board.
TALVEC_PORTIO_EXPORT std::size_t TalvecSimDescribeDsp(char* buffer, std::size_t size) {
  return talvec::sim::DescribeDsp(Board().core(), buffer, size);
}

// Not driver entry points: let the simulated DSP run that many
// milliseconds of its own time (0: it is running afterwards; nonzero: it
// was never started or has stopped), and set the DIP switches (bit n set:
// switch n pressed).
TALVEC_PORTIO_EXPORT int TalvecSimRunDsp(std::uint32_t milliseconds) {
  return Board().RunDsp(milliseconds) ? 0 : 1;
}

TALVEC_PORTIO_EXPORT void TalvecSimSetDipSwitches(std::uint32_t pressedMask) {
  Board().SetDipSwitches(pressedMask);
}
