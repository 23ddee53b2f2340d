#include "board/register_table.h"

#include "session/dsk_board.h"

namespace talvec {

Failure WriteRegisters(DskBoard& board, std::span<const RegisterWrite> rows,
                       std::size_t replacedRow, std::uint32_t replacement) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::uint32_t value = row == replacedRow ? replacement : rows[row].value;
    if (auto f = board.WriteMemory(rows[row].address, 4, &value); f.Failed()) return f;
  }
  return Succeeded();
}

}  // namespace talvec
