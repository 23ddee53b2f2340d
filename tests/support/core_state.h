// A core's state as text, for tests that run two cores (or one core two
// ways) and compare them after each slice: the cycle, the pc, every
// register of its profile, CSR, IER and IFR; with `counters` also the
// instructions run, whether it idles and its run state, which differ where
// one side passes waiting rounds at once.
#pragma once

#include <sstream>
#include <string>

#include "sim/core/c6000_core.h"

namespace talvec::test {

// Built with a stream: GCC 12's optimiser takes " " + std::string&& for an
// overlapping memcpy (a false -Wrestrict).
inline std::string CoreStateText(const sim::C6000Core& core, bool counters = true) {
  std::ostringstream s;
  s << "cycle " << core.cyclesRun() << " pc " << core.pc();
  if (counters) {
    s << " instructions " << core.instructionsRun() << " idle " << core.idle() << " state "
      << static_cast<int>(core.state());
  }
  s << " regs";
  const int perSide = core.cpu().registers / 2;
  for (int i = 0; i < 2 * perSide; ++i) s << ' ' << core.reg(i / perSide, i % perSide);
  s << " csr " << core.csr() << " ier " << core.ier() << " ifr " << core.ifr();
  return s.str();
}

}  // namespace talvec::test
