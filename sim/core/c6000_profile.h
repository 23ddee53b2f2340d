// Where a run's cycles go, by function: each execute packet's cycles
// belong to the function (the symbol at or below its address) it runs in
// ("own"), and to every function on the call chain above it ("total"); a
// call is the arrival at a function's first address from elsewhere.  The
// owns add up to the run's cycles.
//
// The core is stepped one execute packet at a time, except in an idle
// loop or IDLE, which runs at its own speed to the next interrupt: a stop
// breakpoint on each interrupt vector (at ISTP) ends that run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/c6000_core.h"
#include "sim/core/c6000_disasm.h"

namespace talvec::sim {

struct FunctionProfile {
  std::string name;  // "?" for code below every symbol
  std::uint32_t address = 0;
  std::uint64_t calls = 0;
  std::uint64_t ownCycles = 0, totalCycles = 0;
  std::uint64_t ownPackets = 0;
};

struct Profile {
  std::uint64_t cycles = 0, packets = 0;   // of the whole run
  std::vector<FunctionProfile> functions;  // most own cycles first

  // The `top` entries as a table, the whole as JSON or CSV.
  std::string Table(std::size_t top) const;
  std::string Json() const;
  std::string Csv() const;
};

// Runs the core `cycles` cycles (less when it stops or reaches a stop
// breakpoint of the caller's) and profiles them.
Profile ProfileRun(C6000Core& core, const SymbolMap& symbols, std::uint64_t cycles);

}  // namespace talvec::sim
