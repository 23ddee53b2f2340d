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

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "sim/c6000_machine.h"

namespace talvec::sim {

enum class Shape : std::uint8_t {
  kNone,     // no operands (IDLE)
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
};

struct DecodeRow {
  std::uint32_t mask;
  std::uint32_t match;
  const char* name;
  Handler fn;
  Shape shape;
  bool wide = false;  // reads or writes register pairs (longs, doubles)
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
constexpr DecodeRow LdStRow(std::uint32_t op, bool doubleWord, const char* name, Handler fn) {
  return {0x0000017C, op << 4 | 0x04 | (doubleWord ? 0x100u : 0u), name, fn, Shape::kLdSt};
}
constexpr DecodeRow LdSt15Row(std::uint32_t op, const char* name, Handler fn) {
  return {0x0000007C, op << 4 | 0x0C, name, fn, Shape::kLdSt15};
}

// Each row's handler in twelve variants, chosen when a word is decoded and
// its packet prepared, so that the core calls an instruction without a
// test: by its condition (none, register nonzero, register zero), by its
// first operand (register or constant) and by where an undelayed result
// goes (at once, or queued to the cycle's end when another instruction of
// the packet reads what this one writes).  Each variant is the row's
// handler inlined with those known.
inline constexpr int kVariantCount = 12;
enum ConditionKind : int { kAlways = 0, kIfNonzero = 1, kIfZero = 2 };
constexpr int VariantIndex(int conditionKind, bool constant, bool queued) {
  return conditionKind * 4 + (constant ? 2 : 0) + (queued ? 1 : 0);
}
inline int VariantIndexOf(const Op& op, bool queued) {
  const int condition = op.cond == 0 ? kAlways : (op.condZero ? kIfZero : kIfNonzero);
  return VariantIndex(condition, op.constSrc1, queued);
}

template <const auto& kRows, std::size_t kRow, int kCondition, bool kConstant, bool kQueued>
[[gnu::flatten]] void RowVariant(Machine& m, const Op& op) {
  if constexpr (kCondition == kIfNonzero) {
    if (m.r[op.cond - 1] == 0) return;
  } else if constexpr (kCondition == kIfZero) {
    if (m.r[op.cond - 1] != 0) return;
  }
  m.direct = !kQueued;
  Op known = op;  // only the fields the handler reads are loaded
  known.constSrc1 = kConstant;
  kRows[kRow].fn(m, known);
}
// The same as a step of threaded code.  An instruction is never the last
// step of its packet, so it goes on to the next step itself (a jump, where
// the compiler turns the call in tail position into one): only a packet's
// end returns to the core's loop, which bounds the depth of calls.
template <const auto& kRows, std::size_t kRow, int kCondition, bool kConstant, bool kQueued>
[[gnu::flatten]] const ThreadedOp* RowStep(Machine& m, const ThreadedOp* t) {
  RowVariant<kRows, kRow, kCondition, kConstant, kQueued>(m, t->op);
  const ThreadedOp* const next = t + 1;
  return next->step(m, next);
}

// A row's variants, by VariantIndex, as handlers and as threaded steps.
struct RowVariants {
  std::array<Handler, kVariantCount> handlers;
  std::array<Step, kVariantCount> steps;
};

template <const auto& kRows, std::size_t kRow, int kCondition, bool kConstant, bool kQueued>
constexpr void SetVariant(RowVariants& v) {
  const int i = VariantIndex(kCondition, kConstant, kQueued);
  v.handlers[i] = &RowVariant<kRows, kRow, kCondition, kConstant, kQueued>;
  v.steps[i] = &RowStep<kRows, kRow, kCondition, kConstant, kQueued>;
}
template <const auto& kRows, std::size_t kRow, int kCondition>
constexpr void SetConditionVariants(RowVariants& v) {
  SetVariant<kRows, kRow, kCondition, false, false>(v);
  SetVariant<kRows, kRow, kCondition, false, true>(v);
  SetVariant<kRows, kRow, kCondition, true, false>(v);
  SetVariant<kRows, kRow, kCondition, true, true>(v);
}
template <const auto& kRows, std::size_t kRow>
inline constexpr RowVariants kRowVariants = [] {
  RowVariants v{};
  SetConditionVariants<kRows, kRow, kAlways>(v);
  SetConditionVariants<kRows, kRow, kIfNonzero>(v);
  SetConditionVariants<kRows, kRow, kIfZero>(v);
  return v;
}();
// The variants of every row of a table, by row.
template <const auto& kRows, std::size_t... kRow>
constexpr std::array<const RowVariants*, sizeof...(kRow)> VariantsOf(std::index_sequence<kRow...>) {
  return {&kRowVariants<kRows, kRow>...};
}

// The rows of the fixed-point instructions (c6000_fixed.cpp) and of the
// C67x floating-point ones (c6000_float.cpp).
// kFixedVariants and kFloatVariants hold their variants, row by row.
extern const DecodeRow kFixedRows[];
extern const std::size_t kFixedRowCount;
extern const RowVariants* const* const kFixedVariants;
extern const DecodeRow kFloatRows[];
extern const std::size_t kFloatRowCount;
extern const RowVariants* const* const kFloatVariants;

// Delay slots of the load and multiply results.
inline constexpr int kLoadDelay = 4;
inline constexpr int kMultiplyDelay = 1;

}  // namespace talvec::sim
