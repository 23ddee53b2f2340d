// The C67x floating-point instructions: their handlers and their rows of
// the decoder table.
//
// The C67x rules: a denormal operand counts as zero of its sign and a
// denormal result is flushed to zero; an operation with a NaN operand, or
// an invalid one (infinity minus infinity, zero times infinity), gives the
// NaN 0x7FFFFFFF (single) or 0x7FFFFFFF_FFFFFFFF (double).  Results are
// rounded to nearest (the host's default rounding).  The reciprocal and
// square-root estimates keep the eight leading mantissa bits of the exact
// value, the accuracy the hardware guarantees.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sim/core/c6000_decode.h"

namespace talvec::sim {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 kNanSp = 0x7FFFFFFF;
constexpr u64 kNanDp = 0x7FFFFFFFFFFFFFFFull;

// Delay slots.
constexpr int kSpDelay = 3;
constexpr int kDpAddDelay = 6;
constexpr int kDpMulDelay = 9;
constexpr int kMpyiDelay = 8;
constexpr int kMpyidDelay = 9;
constexpr int kIntDpDelay = 4;
constexpr int kDpConvertDelay = 3;
constexpr int kShortDelay = 1;

float Sp(u32 bits) {
  if ((bits & 0x7F800000) == 0) bits &= 0x80000000;  // denormal in: zero
  return std::bit_cast<float>(bits);
}
double Dp(u64 bits) {
  if ((bits & 0x7FF0000000000000ull) == 0) bits &= 0x8000000000000000ull;
  return std::bit_cast<double>(bits);
}
u32 SpOut(float v) {
  if (std::isnan(v)) return kNanSp;
  u32 bits = std::bit_cast<u32>(v);
  if ((bits & 0x7F800000) == 0) bits &= 0x80000000;  // denormal out: zero
  return bits;
}
u64 DpOut(double v) {
  if (std::isnan(v)) return kNanDp;
  u64 bits = std::bit_cast<u64>(v);
  if ((bits & 0x7FF0000000000000ull) == 0) bits &= 0x8000000000000000ull;
  return bits;
}

double Src1Dp(const Machine& m, const Op& op) { return Dp(m.Pair(op.src1)); }
double Src2Dp(const Machine& m, const Op& op) { return Dp(m.Pair(op.src2)); }
float Src1Sp(const Machine& m, const Op& op) { return Sp(m.r[op.src1]); }
float Src2Sp(const Machine& m, const Op& op) { return Sp(m.r[op.src2]); }

void AddSp(Machine& m, const Op& op) {
  m.Write(op.dst, SpOut(Src1Sp(m, op) + Src2Sp(m, op)), kSpDelay);
}
void SubSp(Machine& m, const Op& op) {
  m.Write(op.dst, SpOut(Src1Sp(m, op) - Src2Sp(m, op)), kSpDelay);
}
void MpySp(Machine& m, const Op& op) {
  m.Write(op.dst, SpOut(Src1Sp(m, op) * Src2Sp(m, op)), kSpDelay);
}
void AddDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, DpOut(Src1Dp(m, op) + Src2Dp(m, op)), kDpAddDelay);
}
void SubDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, DpOut(Src1Dp(m, op) - Src2Dp(m, op)), kDpAddDelay);
}
void MpyDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, DpOut(Src1Dp(m, op) * Src2Dp(m, op)), kDpMulDelay);
}
// 32 x 32 integer multiplies on the floating-point multiplier.
void MpyI(Machine& m, const Op& op) {
  const std::int64_t v =
      std::int64_t{static_cast<std::int32_t>(m.Src1(op))} * static_cast<std::int32_t>(m.r[op.src2]);
  m.Write(op.dst, static_cast<u32>(v), kMpyiDelay);
}
void MpyId(Machine& m, const Op& op) {
  const std::int64_t v =
      std::int64_t{static_cast<std::int32_t>(m.Src1(op))} * static_cast<std::int32_t>(m.r[op.src2]);
  m.WritePair(op.dst, static_cast<u64>(v), kMpyidDelay);
}

// Float to int, rounded (or truncated); out of range saturates, NaN gives
// the most negative int.
u32 ToInt(double v, bool truncate) {
  if (std::isnan(v)) return 0x80000000u;
  const double r = truncate ? std::trunc(v) : std::nearbyint(v);
  if (r >= 2147483647.0) return 0x7FFFFFFF;
  if (r <= -2147483648.0) return 0x80000000u;
  return static_cast<u32>(static_cast<std::int32_t>(r));
}
void IntSp(Machine& m, const Op& op) {
  m.Write(op.dst, SpOut(static_cast<float>(static_cast<std::int32_t>(m.r[op.src2]))), kSpDelay);
}
void IntSpU(Machine& m, const Op& op) {
  m.Write(op.dst, SpOut(static_cast<float>(m.r[op.src2])), kSpDelay);
}
void IntDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, DpOut(static_cast<std::int32_t>(m.r[op.src2])), kIntDpDelay);
}
void IntDpU(Machine& m, const Op& op) {
  m.WritePair(op.dst, DpOut(static_cast<double>(m.r[op.src2])), kIntDpDelay);
}
void SpInt(Machine& m, const Op& op) { m.Write(op.dst, ToInt(Src2Sp(m, op), false), kSpDelay); }
void SpTrunc(Machine& m, const Op& op) { m.Write(op.dst, ToInt(Src2Sp(m, op), true), kSpDelay); }
void DpInt(Machine& m, const Op& op) {
  m.Write(op.dst, ToInt(Src2Dp(m, op), false), kDpConvertDelay);
}
void DpTrunc(Machine& m, const Op& op) {
  m.Write(op.dst, ToInt(Src2Dp(m, op), true), kDpConvertDelay);
}
void DpSp(Machine& m, const Op& op) {
  m.Write(op.dst, SpOut(static_cast<float>(Src2Dp(m, op))), kDpConvertDelay);
}
void SpDp(Machine& m, const Op& op) { m.WritePair(op.dst, DpOut(Src2Sp(m, op)), kShortDelay); }

// Estimates: the exact value with the mantissa cut to its eight leading bits.
u32 EstimateSp(float v) {
  const u32 bits = SpOut(v);
  if (bits == kNanSp || (bits & 0x7F800000) == 0x7F800000) return bits;
  return bits & 0xFFFF8000u;
}
u64 EstimateDp(double v) {
  const u64 bits = DpOut(v);
  if (bits == kNanDp || (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull) return bits;
  return bits & 0xFFFFF00000000000ull;
}
void RcpSp(Machine& m, const Op& op) { m.Write(op.dst, EstimateSp(1.0f / Src2Sp(m, op))); }
void RsqrSp(Machine& m, const Op& op) {
  m.Write(op.dst, EstimateSp(1.0f / std::sqrt(Src2Sp(m, op))));
}
void RcpDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, EstimateDp(1.0 / Src2Dp(m, op)), kShortDelay);
}
void RsqrDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, EstimateDp(1.0 / std::sqrt(Src2Dp(m, op))), kShortDelay);
}
void AbsSp(Machine& m, const Op& op) {
  const u32 v = m.r[op.src2];
  const bool nan = (v & 0x7F800000) == 0x7F800000 && (v & 0x007FFFFF) != 0;
  m.Write(op.dst, nan ? kNanSp : SpOut(Sp(v & 0x7FFFFFFF)));
}
void AbsDp(Machine& m, const Op& op) {
  m.WritePair(op.dst, DpOut(std::fabs(Src2Dp(m, op))), kShortDelay);
}

// Compares: 1 or 0; a NaN operand compares false.
void CmpEqSp(Machine& m, const Op& op) { m.Write(op.dst, Src1Sp(m, op) == Src2Sp(m, op)); }
void CmpGtSp(Machine& m, const Op& op) { m.Write(op.dst, Src1Sp(m, op) > Src2Sp(m, op)); }
void CmpLtSp(Machine& m, const Op& op) { m.Write(op.dst, Src1Sp(m, op) < Src2Sp(m, op)); }
void CmpEqDp(Machine& m, const Op& op) {
  m.Write(op.dst, Src1Dp(m, op) == Src2Dp(m, op), kShortDelay);
}
void CmpGtDp(Machine& m, const Op& op) {
  m.Write(op.dst, Src1Dp(m, op) > Src2Dp(m, op), kShortDelay);
}
void CmpLtDp(Machine& m, const Op& op) {
  m.Write(op.dst, Src1Dp(m, op) < Src2Dp(m, op), kShortDelay);
}

}  // namespace

// Every row counts as wide: single-precision ones too (a superset is safe).
const DecodeRow kFloatRows[] = {
    Wide(LRow(0x10, "ADDSP", &AddSp)),
    Wide(LRow(0x11, "SUBSP", &SubSp)),
    Wide(LRow(0x15, "SUBSP", &SubSp, Shape::kRegsX1)),
    Wide(LRow(0x18, "ADDDP", &AddDp)),
    Wide(LRow(0x19, "SUBDP", &SubDp)),
    Wide(LRow(0x1D, "SUBDP", &SubDp, Shape::kRegsX1)),
    Wide(LRow(0x4A, "INTSP", &IntSp)),
    Wide(LRow(0x49, "INTSPU", &IntSpU)),
    Wide(LRow(0x39, "INTDP", &IntDp)),
    Wide(LRow(0x3B, "INTDPU", &IntDpU)),
    Wide(LRow(0x0A, "SPINT", &SpInt)),
    Wide(LRow(0x0B, "SPTRUNC", &SpTrunc)),
    Wide(LRow(0x08, "DPINT", &DpInt)),
    Wide(LRow(0x01, "DPTRUNC", &DpTrunc)),
    Wide(LRow(0x09, "DPSP", &DpSp)),
    Wide(MRow(0x1C, "MPYSP", &MpySp)),
    Wide(MRow(0x0E, "MPYDP", &MpyDp)),
    Wide(MRow(0x04, "MPYI", &MpyI)),
    Wide(MRow(0x06, "MPYI", &MpyI, Shape::kScst5)),
    Wide(MRow(0x08, "MPYID", &MpyId)),
    Wide(MRow(0x0C, "MPYID", &MpyId, Shape::kScst5)),
    Wide(SRow(0x02, "SPDP", &SpDp)),
    Wide(SRow(0x3C, "ABSSP", &AbsSp)),
    Wide(SRow(0x2C, "ABSDP", &AbsDp)),
    Wide(SRow(0x3D, "RCPSP", &RcpSp)),
    Wide(SRow(0x2D, "RCPDP", &RcpDp)),
    Wide(SRow(0x3E, "RSQRSP", &RsqrSp)),
    Wide(SRow(0x2E, "RSQRDP", &RsqrDp)),
    Wide(SRow(0x38, "CMPEQSP", &CmpEqSp)),
    Wide(SRow(0x39, "CMPGTSP", &CmpGtSp)),
    Wide(SRow(0x3A, "CMPLTSP", &CmpLtSp)),
    Wide(SRow(0x28, "CMPEQDP", &CmpEqDp)),
    Wide(SRow(0x29, "CMPGTDP", &CmpGtDp)),
    Wide(SRow(0x2A, "CMPLTDP", &CmpLtDp)),
};
const std::size_t kFloatRowCount = sizeof kFloatRows / sizeof kFloatRows[0];

}  // namespace talvec::sim
