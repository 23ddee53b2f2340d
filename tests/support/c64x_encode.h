// Encoders of the C64x's instruction words (its own formats and the C62x
// ones reaching its 64 registers), so that test programs read like
// assembly.
#pragma once

#include <cstdint>

namespace talvec::test::c64x {

// Register ids: A0-A31 are 0-31, B0-B31 32-63 (the core's reg(file, n) is
// reg(id >> 5, id & 31)).
constexpr int A(int n) { return n; }
constexpr int B(int n) { return 32 + n; }
constexpr std::uint32_t F(int reg) { return std::uint32_t(reg & 31); }
constexpr std::uint32_t Side(int dst) { return dst >= 32 ? 2u : 0u; }
constexpr std::uint32_t Cross(int dst, int src2) { return (dst >= 32) != (src2 >= 32) ? 1u : 0u; }

// A word's src1 field: a register's number or a 5-bit constant.
constexpr std::uint32_t R(int reg) { return F(reg); }
constexpr std::uint32_t C(int value) { return std::uint32_t(value) & 31; }

constexpr std::uint32_t Fields(int dst, std::uint32_t src1, int src2) {
  return F(dst) << 23 | F(src2) << 18 | (src1 & 31) << 13 | Cross(dst, src2) << 12 | Side(dst);
}
// .L (op in bits 5-11), .S (6-11), .D (7-12, no cross path), the .M
// compound and the .D and .S extended formats (bits 2-5 = 1100).
constexpr std::uint32_t L(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return Fields(dst, src1, src2) | op << 5 | 0x18;
}
constexpr std::uint32_t S(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return Fields(dst, src1, src2) | op << 6 | 0x20;
}
constexpr std::uint32_t D(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return (Fields(dst, src1, src2) & ~(1u << 12)) | op << 7 | 0x40;
}
constexpr std::uint32_t M(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return Fields(dst, src1, src2) | op << 6 | 0x30;
}
constexpr std::uint32_t DX(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return Fields(dst, src1, src2) | op << 6 | 0x830;
}
constexpr std::uint32_t SX(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return Fields(dst, src1, src2) | op << 6 | 0xC30;
}
// The unary forms: op in the src1 field.
constexpr std::uint32_t LU(std::uint32_t op, int dst, int src2) { return L(0x1A, dst, op, src2); }
constexpr std::uint32_t SU(std::uint32_t op, int dst, int src2) { return S(0x3C, dst, op, src2); }
constexpr std::uint32_t MU(std::uint32_t op, int dst, int src2) { return M(0x03, dst, op, src2); }
// MVK on .L (the constant in the src2 field) and on .D (in src1).
constexpr std::uint32_t MvkL(int dst, int value) {
  return F(dst) << 23 | C(value) << 18 | 0x05 << 13 | 0x1A << 5 | 0x18 | Side(dst);
}
constexpr std::uint32_t MvkD(int dst, int value) { return D(0x00, dst, C(value), A(0)); }
// MVK on .S, 16-bit signed constant.
constexpr std::uint32_t Mvk(int dst, std::uint32_t value) {
  return F(dst) << 23 | (value & 0xFFFF) << 7 | 0x28 | Side(dst);
}

// MVC to a control register from src2 (.S2).
constexpr std::uint32_t MvcTo(std::uint32_t control, int src2) {
  return control << 23 | F(src2) << 18 | (src2 < 32 ? 1u : 0u) << 12 | 0x0E << 6 | 0x22;
}

// Branches (.S): word displacements from the branch's fetch packet.
constexpr std::uint32_t BNop(std::int32_t words, int nops, int side = 0) {
  return (std::uint32_t(words) & 0xFFF) << 16 | std::uint32_t(nops) << 13 | 0x120 |
         std::uint32_t(side) << 1;
}
constexpr std::uint32_t BNopReg(int src2, int nops) {
  return 1u << 23 | F(src2) << 18 | std::uint32_t(nops) << 13 | (src2 < 32 ? 1u : 0u) << 12 | 0x362;
}
constexpr std::uint32_t AddKpc(int dst, std::int32_t words, int nops) {
  return F(dst) << 23 | (std::uint32_t(words) & 0x7F) << 16 | std::uint32_t(nops) << 13 | 0x162;
}
constexpr std::uint32_t BDec(int dst, std::int32_t words) {
  return F(dst) << 23 | (std::uint32_t(words) & 0x3FF) << 13 | 0x1020 | Side(dst);
}
constexpr std::uint32_t BPos(int dst, std::int32_t words) {
  return F(dst) << 23 | (std::uint32_t(words) & 0x3FF) << 13 | 0x0020 | Side(dst);
}
constexpr std::uint32_t Nop(int n) { return std::uint32_t(n - 1) << 13; }
constexpr std::uint32_t BSelf() { return 0x10; }  // B to its own fetch packet

// Loads and stores with a base register (op in bits 4-6, bit 8 for the
// C64x forms and LDDW); mode 0001 is *+base[ucst5].  A pair's even
// register for LDNDW/STNDW, whose bit 23 says the offset scales.
constexpr std::uint32_t LdSt(std::uint32_t op, bool wide, int reg, int base, std::uint32_t offset,
                             std::uint32_t mode = 1, bool scaled = false) {
  return (F(reg) | (scaled ? 1u : 0u)) << 23 | F(base) << 18 | (offset & 31) << 13 | mode << 9 |
         (wide ? 1u : 0u) << 8 | (base >= 32 ? 1u : 0u) << 7 | op << 4 | 0x04 | Side(reg);
}

// Conditions: creg 1-3 B0-B2, 4-5 A1-A2, 6 A0 (a C64x's).
constexpr std::uint32_t If(int reg, bool zero = false) {
  const std::uint32_t creg = reg == B(0)   ? 1
                             : reg == B(1) ? 2
                             : reg == B(2) ? 3
                             : reg == A(1) ? 4
                             : reg == A(2) ? 5
                                           : 6;
  return creg << 29 | (zero ? 1u : 0u) << 28;
}
constexpr std::uint32_t kP = 1;

}  // namespace talvec::test::c64x
