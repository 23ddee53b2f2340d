#include "board/register_table.h"

#include "board/dsk_board.h"

namespace talvec {

bool WriteRegisters(DskBoard& board, std::span<const RegisterWrite> rows, std::size_t replacedRow,
                    std::uint32_t replacement) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::uint32_t value = row == replacedRow ? replacement : rows[row].value;
    if (!board.WriteMemory(rows[row].address, 4, &value)) return false;
  }
  return true;
}

}  // namespace talvec
