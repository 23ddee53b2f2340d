// C6000 instructions as text in TI's assembly syntax, read from the same
// decoder rows the core runs from: the row gives the mnemonic, its format
// bits the unit, its shape and the decoded operation the operands.  So a
// row added for a CPU (a profile's table) disassembles as it decodes.
//
//   [!B0] ADD .L1X A4,B5,A6      condition, mnemonic, unit (X: cross path)
//   LDW .D2T1 *+B15[2],A4        .D unit of the base's side, T: data path
//   STW .D2T2 B3,*B15--(8)       modified bases with a byte offset
//   || MPY .M1 A4,A5,A6          a slot run in parallel with the one before
//   .word 0x3f800000             a word no row decodes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/cpu_profile.h"

namespace talvec::sim {

// The program's symbols by address, for labels and `symbol+offset`.
struct SymbolMap {
  struct Entry {
    std::uint32_t address = 0;
    std::string name;
  };
  std::vector<Entry> entries;  // by address once Sort() ran

  void Add(std::uint32_t address, std::string name);
  void Sort();
  // The symbols at exactly `address` (a label line each), or none.
  std::vector<const Entry*> At(std::uint32_t address) const;
  // The symbol at or below `address`: "_main", "_main+0x1c"; empty when
  // none lies below it.
  std::string Describe(std::uint32_t address) const;
  // The nearest symbol at or below `address`, or null.
  const Entry* Below(std::uint32_t address) const;
};

// One instruction word as text, without the "||" of a parallel slot (an
// empty string for a word no row of `cpu` decodes).  Branch targets are
// named from `symbols` where one is given and a symbol sits there.
std::string DisassembleWord(std::uint32_t word, std::uint32_t address, const CpuProfile& cpu,
                            const SymbolMap* symbols = nullptr);

// The listing of `count` words from `address`: labels on lines of their
// own, then per word its address, the word and its text; "||" marks a
// word in the same execute packet as the one before it (the p bit of that
// one), and a word no row decodes is a ".word".  Appends to `out`.
void DisassembleWords(const std::uint32_t* words, std::size_t count, std::uint32_t address,
                      const CpuProfile& cpu, const SymbolMap* symbols, std::string* out);

}  // namespace talvec::sim
