// Tables of DSP register writes, as both links set up a board's memory
// interface, cache and clocks: each row one 32-bit write, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "failure/failure.h"

namespace talvec {

struct RegisterWrite {
  std::uint32_t address;
  std::uint32_t value;
};

inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Writes the rows through the link's own memory write and stops at the
// first that fails.  The row at index `replacedRow` is written with
// `replacement` instead of its own value (a value the board revision
// decides).
template <class Link>
Failure WriteRegisters(const Link& link,
                       Failure (*writeMemory)(const Link&, std::uint32_t, std::uint32_t,
                                              const std::uint32_t*),
                       std::span<const RegisterWrite> rows, std::size_t replacedRow = kNoRow,
                       std::uint32_t replacement = 0) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::uint32_t value = row == replacedRow ? replacement : rows[row].value;
    if (auto f = writeMemory(link, rows[row].address, 4, &value); f.Failed()) return f;
  }
  return Succeeded();
}

}  // namespace talvec
