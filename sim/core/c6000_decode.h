// The C6000 32-bit instruction formats and the rows of the decoder table.
//
// Every instruction word is decoded once (the core keeps the result per
// word): the first row whose masked bits equal its match decodes it, and
// the row's shape says which fields become which operands.  The unit rows
// below place the opcode field where its unit's format has it:
//   .L  op in bits 5-11, bits 2-4 = 110
//   .S  op in bits 6-11, bits 2-5 = 1000
//   .M  op in bits 7-11, bits 2-6 = 00000
//   .D  op in bits 7-12, bits 2-6 = 10000
//   load/store, register base: op in bits 4-6, bits 2-3 = 01 (bit 8 picks
//   the double-word form); 15-bit offset on B14/B15: bits 2-3 = 11.
// The condition (bits 28-31), side (bit 1), cross path (bit 12 where the
// format has one) and p (bit 0) are outside the masks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/core/c6000_machine.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {

enum class Shape : std::uint8_t {
  kNone,     // no operands (IDLE)
  kBCtl,     // branch to a control register (IRP, NRP), no operands
  kRegs,     // .L/.S/.M: src1 register, src2 register (cross path), dst
  kRegsX1,   // .L forms whose cross path feeds src1 instead of src2
  kScst5,    // .L/.S/.M: src1 a signed 5-bit constant
  kUcst5,    // .L/.S/.M: src1 an unsigned 5-bit constant
  kDRegs,    // .D: src1 and src2 registers of the unit's side
  kDUcst5,   // .D: src1 an unsigned 5-bit constant
  kMvk,      // 16-bit constant, sign-extended
  kMvkh,     // 16-bit constant into the upper half
  kBDisp,    // 21-bit word displacement
  kBReg,     // branch to src2
  kField,    // .S field operations: csta in mode, cstb in aux
  kLdSt,     // load/store with a base register
  kLdSt15,   // load/store at B14/B15 plus a 15-bit constant
  kNop,      // NOP n: n in aux
  kMvcTo,    // src2 to the control register in aux
  kMvcFrom,  // the control register in aux to dst
  // C64x forms (c6000_c64x.cpp):
  kSrc2Cst5,  // .L unary MVK: a signed 5-bit constant in the src2 field
  kBNop,      // BNOP: 12-bit word displacement, NOP count in aux
  kBNopReg,   // BNOP to src2, NOP count in aux
  kAddkpc,    // ADDKPC: dst = packet address + 7-bit word offset, NOP count in aux
  kBDec,      // BDEC/BPOS: 10-bit word displacement, dst tested (and counted)
  kLdStX,     // the C64x-only loads and stores of the register-based format
};

// Whether a shape's src1 is a constant, or a register (other shapes have
// neither form).
constexpr bool ConstantSrc1(Shape shape) {
  return shape == Shape::kScst5 || shape == Shape::kUcst5 || shape == Shape::kDUcst5;
}
constexpr bool RegisterSrc1(Shape shape) {
  return shape == Shape::kRegs || shape == Shape::kRegsX1 || shape == Shape::kDRegs;
}

struct DecodeRow {
  std::uint32_t mask;
  std::uint32_t match;
  const char* name;
  Handler fn;
  Shape shape;
  bool wide = false;  // reads or writes register pairs (longs, doubles)
  // The handler for a block, where it has one: a load's or store's checks
  // the address before it makes the access; a register operation's writes
  // its result at once, whatever its delay (the block has found that
  // nothing can tell).
  const StepFn* inBlock = nullptr;  // kStepsOf its handler
};

// A row whose instruction takes register pairs.
constexpr DecodeRow Wide(DecodeRow row) {
  row.wide = true;
  return row;
}

constexpr DecodeRow LRow(std::uint32_t op, const char* name, Handler fn,
                         Shape shape = Shape::kRegs) {
  return {0x00000FFC, op << 5 | 0x18, name, fn, shape};
}
constexpr DecodeRow SRow(std::uint32_t op, const char* name, Handler fn,
                         Shape shape = Shape::kRegs) {
  return {0x00000FFC, op << 6 | 0x20, name, fn, shape};
}
// .S2 only (s = 1).
constexpr DecodeRow S2Row(std::uint32_t op, const char* name, Handler fn, Shape shape) {
  return {0x00000FFE, op << 6 | 0x22, name, fn, shape};
}
constexpr DecodeRow MRow(std::uint32_t op, const char* name, Handler fn,
                         Shape shape = Shape::kRegs) {
  return {0x00000FFC, op << 7, name, fn, shape};
}
constexpr DecodeRow DRow(std::uint32_t op, const char* name, Handler fn,
                         Shape shape = Shape::kDRegs) {
  return {0x00001FFC, op << 7 | 0x40, name, fn, shape};
}
constexpr DecodeRow LdStRow(std::uint32_t op, bool doubleWord, const char* name, Handler fn,
                            const StepFn* inBlock) {
  return {0x0000017C, op << 4 | 0x04 | (doubleWord ? 0x100u : 0u), name, fn, Shape::kLdSt, false,
          inBlock};
}
constexpr DecodeRow LdSt15Row(std::uint32_t op, const char* name, Handler fn,
                              const StepFn* inBlock) {
  return {0x0000007C, op << 4 | 0x0C, name, fn, Shape::kLdSt15, false, inBlock};
}

// The rows of the fixed-point instructions (c6000_fixed.cpp), of the C67x
// floating-point ones (c6000_float.cpp) and of the C64x-only ones
// (c6000_c64x.cpp; a C64x core looks there first: some of them are
// narrower forms of a fixed-point row, ABS's src1 field for one).
extern const DecodeRow kFixedRows[];
extern const std::size_t kFixedRowCount;
extern const DecodeRow kFloatRows[];
extern const std::size_t kFloatRowCount;
extern const DecodeRow kC64xRows[];
extern const std::size_t kC64xRowCount;

// Handlers that blocks call directly, each from steps of its own: the
// instructions compiled code runs most of those without a block handler
// (its writes go through Machine::Write, as on the packet path, so the
// steps fit any packet).  Through the pointer instead, every one would
// share one call site.
struct DirectSteps {
  Handler fn;
  const StepFn* steps;  // kStepsOf the handler
};
extern const DirectSteps kFixedDirectSteps[];
extern const std::size_t kFixedDirectStepCount;
extern const DirectSteps kC64xDirectSteps[];
extern const std::size_t kC64xDirectStepCount;

// Whether a word is one of the C67x floating-point instructions (a C64x
// core stops at it).
bool IsFloatWord(std::uint32_t word);

// The row that decodes `word` on `cpu` (the first that matches), or null.
const DecodeRow* FindDecodeRow(std::uint32_t word, const CpuProfile& cpu);

// Whether the row's instruction is a branch of any form (B, BNOP, BDEC,
// BPOS; not ADDKPC).
bool IsBranchRow(const DecodeRow& row);

// Delay slots of the load and multiply results.
inline constexpr int kLoadDelay = 4;
inline constexpr int kMultiplyDelay = 1;

}  // namespace talvec::sim
