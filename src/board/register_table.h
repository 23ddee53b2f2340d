// Tables of DSP register writes, as both links set up a board's memory
// interface, cache and clocks: each row one 32-bit WriteMemory, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "failure/failure.h"

namespace talvec {

class DskBoard;

struct RegisterWrite {
  std::uint32_t address;
  std::uint32_t value;
};

inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Writes the rows through the dispatched WriteMemory and stops at the first
// that fails.  The row at index `replacedRow` is written with `replacement`
// instead of its own value (a value the board revision decides).
Failure WriteRegisters(DskBoard& board, std::span<const RegisterWrite> rows,
                       std::size_t replacedRow = kNoRow, std::uint32_t replacement = 0);

}  // namespace talvec
