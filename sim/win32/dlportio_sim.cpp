// A Windows port I/O driver library answered by the board simulator: built
// as DLPORTIO.DLL, it takes the place of the real driver for a host of
// TALVEC_DLL.dll running on a machine (or under Wine) with no board.  The
// four entry points are __stdcall and exported under their plain names, as
// Windows port-driver libraries export them.  The board is built on the
// first call, from the TALVEC_SIM_* environment variables (sim/sim_config.h),
// and lives until the library is unloaded.  Settings that are not understood
// are reported once on stderr.
#include <cstddef>
#include <cstdint>

#include "sim/stand_in_board.h"

namespace {

talvec::sim::SimBoard& Board() {
  return talvec::sim::StandInBoard("DLPORTIO.DLL (simulated board)");
}

}  // namespace

#define DLPORTIO_EXPORT extern "C" __declspec(dllexport)

DLPORTIO_EXPORT void __stdcall DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
  Board().Write8(port, value);
}

DLPORTIO_EXPORT void __stdcall DlPortWritePortUshort(std::uint32_t port, std::uint16_t value) {
  Board().Write16(port, value);
}

DLPORTIO_EXPORT std::uint8_t __stdcall DlPortReadPortUchar(std::uint32_t port) {
  return Board().Read8(port);
}

DLPORTIO_EXPORT std::uint16_t __stdcall DlPortReadPortUshort(std::uint32_t port) {
  return Board().Read16(port);
}

// Not a driver entry point: one line on what the simulated DSP is doing, for
// hosts that check that a program was started.  Writes at most `size` bytes
// including the NUL and returns the length of the whole line.
DLPORTIO_EXPORT std::size_t TalvecSimDescribeDsp(char* buffer, std::size_t size) {
  return talvec::sim::DescribeDsp(Board().core(), buffer, size);
}
