// The I/O addresses of a parallel port's registers at a given base, for
// tests that drive a simulated port by hand.
#pragma once

#include <cstdint>

#include "port/lpt_registers.h"

namespace talvec::test {

struct LptAddresses {
  std::uint32_t data, status, control, eppAddress, eppData, ecr;
};

constexpr LptAddresses LptAt(std::uint32_t base) {
  return {base + kLptData,       base + kLptStatus,  base + kLptControl,
          base + kLptEppAddress, base + kLptEppData, base + kLptEcr};
}

}  // namespace talvec::test
