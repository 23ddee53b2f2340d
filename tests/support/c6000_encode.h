// Encoders of C6000 instruction words, written from the 32-bit formats, so
// that test and benchmark programs read like assembly.
#pragma once

#include <cstdint>

namespace talvec::test::c6000 {

// Register numbers as the core counts them: A0-A15 are 0-15, B0-B15 16-31.
constexpr int A(int n) { return n; }
constexpr int B(int n) { return 16 + n; }
constexpr std::uint32_t Side(int dst) { return dst >= 16 ? 2u : 0u; }
constexpr std::uint32_t F(int reg) { return std::uint32_t(reg & 15); }
constexpr std::uint32_t Cross(int dst, int other) { return (dst >= 16) != (other >= 16) ? 1u : 0u; }

// .L, .S, .M words with src2 through the cross path when it is on the
// other side; src1 a register or a 5-bit constant.
constexpr std::uint32_t L(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return F(dst) << 23 | F(src2) << 18 | (src1 & 31) << 13 | Cross(dst, src2) << 12 | op << 5 |
         0x18 | Side(dst);
}
constexpr std::uint32_t S(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return F(dst) << 23 | F(src2) << 18 | (src1 & 31) << 13 | Cross(dst, src2) << 12 | op << 6 |
         0x20 | Side(dst);
}
constexpr std::uint32_t M(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return F(dst) << 23 | F(src2) << 18 | (src1 & 31) << 13 | Cross(dst, src2) << 12 | op << 7 |
         Side(dst);
}
// .L with the cross path on src1 (the "xsint, sint" forms).
constexpr std::uint32_t LX1(std::uint32_t op, int dst, int src1, int src2) {
  return F(dst) << 23 | F(src2) << 18 | F(src1) << 13 | Cross(dst, src1) << 12 | op << 5 | 0x18 |
         Side(dst);
}
constexpr std::uint32_t D(std::uint32_t op, int dst, std::uint32_t src1, int src2) {
  return F(dst) << 23 | F(src2) << 18 | (src1 & 31) << 13 | op << 7 | 0x40 | Side(dst);
}
constexpr std::uint32_t Field(std::uint32_t op, int dst, int src2, std::uint32_t a,
                              std::uint32_t b) {
  return F(dst) << 23 | F(src2) << 18 | a << 13 | b << 8 | op << 6 | 0x08 | Side(dst);
}
// Load/store: op 0 LDHU, 1 LDBU, 2 LDB, 3 STB, 4 LDH, 5 STH, 6 LDW, 7 STW.
constexpr std::uint32_t LdSt(std::uint32_t op, int reg, int base, std::uint32_t offset,
                             std::uint32_t mode, bool dw = false) {
  return F(reg) << 23 | F(base) << 18 | (offset & 31) << 13 | mode << 9 | (dw ? 1u : 0u) << 8 |
         (base >= 16 ? 1u : 0u) << 7 | op << 4 | 0x04 | Side(reg);
}
constexpr std::uint32_t LdSt15(std::uint32_t op, int reg, bool b15, std::uint32_t offset) {
  return F(reg) << 23 | offset << 8 | (b15 ? 1u : 0u) << 7 | op << 4 | 0x0C | Side(reg);
}
constexpr std::uint32_t Mvk(int dst, std::uint32_t c) {
  return F(dst) << 23 | (c & 0xFFFF) << 7 | 0x28 | Side(dst);
}
constexpr std::uint32_t Mvkh(int dst, std::uint32_t c) {
  return F(dst) << 23 | ((c >> 16) & 0xFFFF) << 7 | 0x68 | Side(dst);
}
constexpr std::uint32_t Addk(int dst, std::uint32_t c) {
  return F(dst) << 23 | (c & 0xFFFF) << 7 | 0x50 | Side(dst);
}
constexpr std::uint32_t MvcTo(int ctrl, int src) {
  return std::uint32_t(ctrl) << 23 | F(src) << 18 | Cross(B(0), src) << 12 | 0x0E << 6 | 0x22;
}
constexpr std::uint32_t MvcFrom(int dst, int ctrl) {
  return F(dst) << 23 | std::uint32_t(ctrl) << 18 | 0x0F << 6 | 0x22;
}
constexpr std::uint32_t BDisp(std::int32_t words) {
  return (std::uint32_t(words) & 0x1FFFFF) << 7 | 0x10;
}
constexpr std::uint32_t kBIrp = 0x001800E2;
constexpr std::uint32_t Nop(int n) { return std::uint32_t(n - 1) << 13; }
constexpr std::uint32_t If(int reg, bool zero = false) {
  const std::uint32_t creg = reg == B(0)   ? 1
                             : reg == B(1) ? 2
                             : reg == B(2) ? 3
                             : reg == A(1) ? 4
                                           : 5;
  return creg << 29 | (zero ? 1u : 0u) << 28;
}
constexpr std::uint32_t kP = 1;
constexpr std::uint32_t kStop = 0xFFFFFFFF;

}  // namespace talvec::test::c6000
