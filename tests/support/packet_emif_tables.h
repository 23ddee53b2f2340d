// The register writes a packet-link board must receive while the library
// sets up its memory interface, cache and clocks, in order: what the tests
// of the set-up and the end-to-end tests on the simulated boards expect.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip/dsp_memory.h"

namespace talvec::test {

using RegisterWrites = std::vector<sim::RegisterWrite>;

// Variants 2 and 3: EMIF and cache, SDCTL chosen by the board revision.
RegisterWrites Emif23(std::uint32_t sdctl);
// Variants 2 and 3: the PLL controller (the two writes to address 0 that
// follow are not part of it).
RegisterWrites Pll23();
// Variants 4 and 5: the EMIFB rows written first, then one of the two
// sequences the memory-select bit chooses.
RegisterWrites First45();
RegisterWrites Sequence45A();
RegisterWrites Sequence45B();

RegisterWrites Join(RegisterWrites a, const RegisterWrites& b);

}  // namespace talvec::test
