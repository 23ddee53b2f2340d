// The one simulated board behind a port-driver stand-in library (the Linux
// libtalvec-portio-sim.so and the Windows DLPORTIO.DLL): built on first use
// from the TALVEC_SIM_* environment variables, alive until the process ends.
#pragma once

#include <cstddef>

#include "sim/board/sim_board.h"

namespace talvec::sim {

// The board.  Settings that are not understood are reported once on stderr,
// each line headed by `reporter`.
SimBoard& StandInBoard(const char* reporter);

// One line on what the simulated DSP is doing, for tools and hosts that
// check that a program was started.  Writes at most `size` bytes including
// the NUL and returns the length of the whole line.
std::size_t DescribeDsp(const C6000Core& core, char* buffer, std::size_t size);

}  // namespace talvec::sim
