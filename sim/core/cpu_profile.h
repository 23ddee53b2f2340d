// What tells one C6000 CPU from another, for the core built from it: the
// decoder's row tables, which registers an instruction's condition can
// name, how many registers it has, the CPU id and revision CSR holds,
// where the CPU can fetch from and which optional units it has.  The core, its decoder and its
// machine read these instead of asking which CPU they are.
//
// A new CPU is one more profile; a CPU's new instructions are one more row
// table in its profile's list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvec::sim {

struct DecodeRow;

// One table of decoder rows (its count is a constant of the table's file,
// so the profile keeps its address).
struct RowTable {
  const DecodeRow* rows = nullptr;
  const std::size_t* count = nullptr;
  std::size_t size() const { return *count; }
};

// A range of addresses the CPU can fetch from, [begin, begin + size).
struct FetchRange {
  std::uint32_t begin = 0, size = 0;
  bool Holds(std::uint32_t address) const { return address - begin < size; }
};

struct CpuProfile {
  const char* name = "";
  // Consulted in this order; the first row that matches a word decodes it,
  // so a table listed earlier may hold narrower forms of a later one's rows
  // (the decoder-rows test lists each such pair it accepts).
  static constexpr std::size_t kMaxTables = 4;
  RowTable tables[kMaxTables] = {};
  std::size_t tableCount = 0;
  // The register each condition field (creg, bits 29-31) names, as an
  // index into A0-B15 (B0 is 16); -1 where the field is reserved.  Creg 0
  // is "always" (z clear) or reserved (z set) on every CPU.
  std::int8_t conditionRegister[8] = {};
  // 32 (A0-A15, B0-B15) or 64 (A16-A31 and B16-B31 too: the register
  // fields' fifth bit names them).
  int registers = 32;
  // Whether the C67x floating-point unit is there (a word of it on a CPU
  // without stops the core with a message that says so), and GFPGFR, the
  // polynomial register GMPY4 reads.
  bool floatingPoint = false;
  bool gfpgfr = false;
  // Whether an execute packet may go on past the end of its fetch packet
  // into the next one (the C64x's may; on the C62x and C67x a fetch
  // packet's last word ends its packet whatever its p bit).
  bool packetsSpanFetchPackets = false;
  // CSR at reset: CPU id (bits 31-24) and revision (bits 23-16).
  std::uint32_t csrAtReset = 0;
  // Where code can be: internal RAM and the external memory spaces.
  // Between them lie reserved gaps and the peripheral registers.
  static constexpr std::size_t kMaxFetchRanges = 4;
  FetchRange fetchable[kMaxFetchRanges] = {};
  std::size_t fetchRangeCount = 0;

  bool Fetchable(std::uint32_t address) const {
    for (std::size_t i = 0; i < fetchRangeCount; ++i) {
      if (fetchable[i].Holds(address)) return true;
    }
    return false;
  }
};

// The C67x (C6713: fixed and floating point, 256 KiB of internal RAM) and
// the C64x (C6416: the C62x fixed-point set and its own, 64 registers, no
// floating point, 1 MiB of internal RAM).
extern const CpuProfile kC67xCpu;
extern const CpuProfile kC64xCpu;

}  // namespace talvec::sim
