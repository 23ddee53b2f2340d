// The instructions only a C64x has: their handlers and their rows of the
// decoder table (consulted before the fixed-point rows on a C64x core).
//
// Besides the C62x formats the C64x uses three more with bits 2-5 = 1100:
// the .M compound format (op in bits 6-10, bit 11 clear), the .D extended
// one (op in bits 6-9, bits 10-11 = 10) and the .S extended one (bits
// 10-11 = 11); the unary forms put their op in the src1 field of .L op
// 0x1A, .S op 0x3C or .M compound op 0x03.
#include <cstdint>
#include <limits>

#include "sim/core/c6000_decode.h"
#include "sim/core/c6000_packed.h"

namespace talvec::sim {

namespace {

using namespace packed;
using u64 = std::uint64_t;

// Delay slots: one for the .M unit's 16-bit class (rotates, averages,
// bit operations), three for its four-cycle class (dot products, the
// 16 x 32 and packed multiplies, MVD).
constexpr int kM2Delay = 1;
constexpr int kM4Delay = 3;

// ---- two-operand instructions: src1 (register or constant), src2 ----
template <u32 (*kFn)(u32, u32), int kDelay = 0>
void Binary(Machine& m, const Op& op) {
  m.Write(op.dst, kFn(m.Src1(op), m.r[op.src2]), kDelay);
}
// Those that may saturate and say so in CSR.
template <u32 (*kFn)(u32, u32, bool*), int kDelay = 0>
void Saturating(Machine& m, const Op& op) {
  bool saturated = false;
  const u32 v = kFn(m.Src1(op), m.r[op.src2], &saturated);
  if (saturated) m.Saturated();
  m.Write(op.dst, v, kDelay);
}
// Those with a register-pair result: the odd register takes the high word.
template <u64 (*kFn)(u32, u32), int kDelay = kM4Delay>
void PairResult(Machine& m, const Op& op) {
  m.WritePair(op.dst, kFn(m.Src1(op), m.r[op.src2]), kDelay);
}
// One operand, src2 (the unary forms).
template <u32 (*kFn)(u32), int kDelay = 0>
void Unary(Machine& m, const Op& op) {
  m.Write(op.dst, kFn(m.r[op.src2]), kDelay);
}

// ---- packed arithmetic ----
constexpr u32 Add2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) { return UHalf(x, l) + UHalf(y, l); });
}
constexpr u32 Sub2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) { return UHalf(x, l) - UHalf(y, l); });
}
constexpr u32 Add4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) { return UByte(x, l) + UByte(y, l); });
}
constexpr u32 Sub4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) { return UByte(x, l) - UByte(y, l); });
}
constexpr u32 SubAbs4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) {
    const i32 d = static_cast<i32>(UByte(x, l)) - static_cast<i32>(UByte(y, l));
    return static_cast<u32>(d < 0 ? -d : d);
  });
}
constexpr u32 Abs2(u32 v) {
  return Halves(
      v, 0, [](u32 x, u32, int l) { return SatHalf(Half(x, l) < 0 ? -Half(x, l) : Half(x, l)); });
}
constexpr u32 Avg2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) {
    return static_cast<u32>((i64{Half(x, l)} + Half(y, l) + 1) >> 1);
  });
}
constexpr u32 AvgU4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) { return (UByte(x, l) + UByte(y, l) + 1) >> 1; });
}
constexpr u32 Max2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) {
    return static_cast<u32>(Half(x, l) > Half(y, l) ? Half(x, l) : Half(y, l));
  });
}
constexpr u32 Min2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) {
    return static_cast<u32>(Half(x, l) < Half(y, l) ? Half(x, l) : Half(y, l));
  });
}
constexpr u32 MaxU4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) {
    return UByte(x, l) > UByte(y, l) ? UByte(x, l) : UByte(y, l);
  });
}
constexpr u32 MinU4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) {
    return UByte(x, l) < UByte(y, l) ? UByte(x, l) : UByte(y, l);
  });
}
// The saturating packed forms clamp each lane; they leave CSR's SAT bit.
constexpr u32 SAdd2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) { return SatHalf(i64{Half(x, l)} + Half(y, l)); });
}
// src1's halves unsigned, src2's signed; the sums unsigned.
constexpr u32 SAddUS2(u32 a, u32 b) {
  return Halves(a, b, [](u32 x, u32 y, int l) { return SatUHalf(i64{UHalf(x, l)} + Half(y, l)); });
}
constexpr u32 SAddU4(u32 a, u32 b) {
  return Bytes(a, b, [](u32 x, u32 y, int l) { return SatUByte(i64{UByte(x, l)} + UByte(y, l)); });
}
// Two words to signed halves; four signed halves to unsigned bytes.
constexpr u32 SPack2(u32 a, u32 b) {
  return SatHalf(static_cast<i32>(a)) << 16 | SatHalf(static_cast<i32>(b));
}
constexpr u32 SPackU4(u32 a, u32 b) {
  return SatUByte(Half(a, 1)) << 24 | SatUByte(Half(a, 0)) << 16 | SatUByte(Half(b, 1)) << 8 |
         SatUByte(Half(b, 0));
}

// ---- compares: a bit per lane ----
constexpr u32 CmpEq2(u32 a, u32 b) {
  return LaneBits(2, a, b, [](u32 x, u32 y, int l) { return UHalf(x, l) == UHalf(y, l); });
}
constexpr u32 CmpEq4(u32 a, u32 b) {
  return LaneBits(4, a, b, [](u32 x, u32 y, int l) { return UByte(x, l) == UByte(y, l); });
}
constexpr u32 CmpGt2(u32 a, u32 b) {
  return LaneBits(2, a, b, [](u32 x, u32 y, int l) { return Half(x, l) > Half(y, l); });
}
constexpr u32 CmpGtU4(u32 a, u32 b) {
  return LaneBits(4, a, b, [](u32 x, u32 y, int l) { return UByte(x, l) > UByte(y, l); });
}

// ---- packing and unpacking ----
constexpr u32 Pack2(u32 a, u32 b) { return a << 16 | (b & 0xFFFF); }
constexpr u32 PackH2(u32 a, u32 b) { return (a & 0xFFFF0000) | b >> 16; }
constexpr u32 PackHL2(u32 a, u32 b) { return (a & 0xFFFF0000) | (b & 0xFFFF); }
constexpr u32 PackLH2(u32 a, u32 b) { return a << 16 | b >> 16; }
constexpr u32 PackH4(u32 a, u32 b) {
  return UByte(a, 3) << 24 | UByte(a, 1) << 16 | UByte(b, 3) << 8 | UByte(b, 1);
}
constexpr u32 PackL4(u32 a, u32 b) {
  return UByte(a, 2) << 24 | UByte(a, 0) << 16 | UByte(b, 2) << 8 | UByte(b, 0);
}
constexpr u32 Swap4(u32 v) { return (v >> 8 & 0x00FF00FF) | (v << 8 & 0xFF00FF00); }
constexpr u32 UnpkHU4(u32 v) { return UByte(v, 3) << 16 | UByte(v, 2); }
constexpr u32 UnpkLU4(u32 v) { return UByte(v, 1) << 16 | UByte(v, 0); }
// Shift by a byte, merging in the other operand's end byte.
constexpr u32 ShlMb(u32 a, u32 b) { return b << 8 | a >> 24; }
constexpr u32 ShrMb(u32 a, u32 b) { return b >> 8 | a << 24; }

// ---- logical, moves ----
constexpr u32 AndN(u32 a, u32 b) { return a & ~b; }
constexpr u32 And(u32 a, u32 b) { return a & b; }
constexpr u32 Or(u32 a, u32 b) { return a | b; }
constexpr u32 Xor(u32 a, u32 b) { return a ^ b; }
constexpr u32 Add(u32 a, u32 b) { return a + b; }
constexpr u32 Sub(u32 a, u32 b) { return a - b; }
constexpr u32 SubReversed(u32 a, u32 b) { return b - a; }  // .S extended: src2 - src1
constexpr u32 Constant(u32 a, u32) { return a; }           // MVK on .L and .D
constexpr u32 Same(u32 v) { return v; }                    // MVD
u32 SAdd(u32 a, u32 b, bool* saturated) {
  const i64 sum = i64{static_cast<i32>(a)} + static_cast<i32>(b);
  const i64 clamped = Clamp(sum, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max());
  *saturated = clamped != sum;
  return static_cast<u32>(clamped);
}

// ---- shifts and rotates (the amount is src1's low five bits) ----
constexpr u32 Shr2(u32 a, u32 b) {
  const int n = static_cast<int>(a & 31) > 15 ? 15 : static_cast<int>(a & 31);
  return Halves(a, b, [n](u32, u32 y, int l) { return static_cast<u32>(Half(y, l) >> n); });
}
constexpr u32 ShrU2(u32 a, u32 b) {
  const u32 n = a & 31;
  return Halves(a, b, [n](u32, u32 y, int l) { return n > 15 ? 0u : UHalf(y, l) >> n; });
}
constexpr u32 Rotl(u32 a, u32 b) {
  const u32 n = a & 31;
  return n == 0 ? b : (b << n | b >> (32 - n));
}
// Shift by a signed amount (clamped to -31..31): left saturating, right
// arithmetic; SSHVR shifts the other way.
u32 ShiftVariable(i32 amount, u32 b, bool* saturated) {
  const i32 n = static_cast<i32>(Clamp(amount, -31, 31));
  const i64 v = static_cast<i32>(b);
  if (n <= 0) return static_cast<u32>(v >> -n);
  const i64 shifted = v * (i64{1} << n);
  const i64 clamped =
      Clamp(shifted, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max());
  *saturated = clamped != shifted;
  return static_cast<u32>(clamped);
}
u32 SShvl(u32 a, u32 b, bool* saturated) {
  return ShiftVariable(static_cast<i32>(a), b, saturated);
}
u32 SShvr(u32 a, u32 b, bool* saturated) {
  return ShiftVariable(-static_cast<i32>(Clamp(static_cast<i32>(a), -31, 31)), b, saturated);
}

// ---- bit operations ----
constexpr u32 BitC4(u32 v) {
  return Bytes(v, 0, [](u32 x, u32, int l) {
    u32 n = 0;
    for (u32 byte = UByte(x, l); byte != 0; byte &= byte - 1) ++n;
    return n;
  });
}
constexpr u32 Xpnd2(u32 v) { return ((v & 2) ? 0xFFFF0000u : 0) | ((v & 1) ? 0xFFFFu : 0); }
constexpr u32 Xpnd4(u32 v) {
  u32 out = 0;
  for (int lane = 0; lane < 4; ++lane) out |= ((v >> lane) & 1u) ? 0xFFu << (8 * lane) : 0;
  return out;
}
void Gmpy4(Machine& m, const Op& op) {
  const u32 polynomial = m.gfpgfr & 0xFF;
  const int size = static_cast<int>((m.gfpgfr >> 24) & 7) + 1;
  const u32 a = m.Src1(op), b = m.r[op.src2];
  m.Write(op.dst,
          Bytes(a, b,
                [&](u32 x, u32 y, int l) {
                  return GaloisMultiply(UByte(x, l), UByte(y, l), polynomial, size);
                }),
          kM4Delay);
}

// ---- dot products and multiplies (four cycles) ----
constexpr u32 DotP2(u32 a, u32 b) {
  return static_cast<u32>(i64{Half(a, 1)} * Half(b, 1) + i64{Half(a, 0)} * Half(b, 0));
}
constexpr u64 DotP2Long(u32 a, u32 b) {
  return static_cast<u64>(i64{Half(a, 1)} * Half(b, 1) + i64{Half(a, 0)} * Half(b, 0));
}
constexpr u32 DotPN2(u32 a, u32 b) {
  return static_cast<u32>(i64{Half(a, 1)} * Half(b, 1) - i64{Half(a, 0)} * Half(b, 0));
}
// src1 signed, src2 unsigned; rounded and shifted down by 16.
constexpr u32 DotPRSU2(u32 a, u32 b) {
  return static_cast<u32>(
      (i64{Half(a, 1)} * UHalf(b, 1) + i64{Half(a, 0)} * UHalf(b, 0) + 0x8000) >> 16);
}
constexpr u32 DotPNRSU2(u32 a, u32 b) {
  return static_cast<u32>(
      (i64{Half(a, 1)} * UHalf(b, 1) - i64{Half(a, 0)} * UHalf(b, 0) + 0x8000) >> 16);
}
constexpr u32 DotPSU4(u32 a, u32 b) {
  i64 sum = 0;
  for (int l = 0; l < 4; ++l) sum += i64{Byte(a, l)} * UByte(b, l);
  return static_cast<u32>(sum);
}
constexpr u32 DotPU4(u32 a, u32 b) {
  u32 sum = 0;
  for (int l = 0; l < 4; ++l) sum += UByte(a, l) * UByte(b, l);
  return sum;
}
// Two 16 x 16 products: the low halves' to the even register.
constexpr u64 Mpy2(u32 a, u32 b) {
  return static_cast<u64>(static_cast<u32>(Half(a, 1) * Half(b, 1))) << 32 |
         static_cast<u32>(Half(a, 0) * Half(b, 0));
}
void SMpy2(Machine& m, const Op& op) {
  const u32 a = m.Src1(op), b = m.r[op.src2];
  u32 lanes[2];
  for (int l = 0; l < 2; ++l) {
    const i64 v = (i64{Half(a, l)} * Half(b, l)) << 1;
    lanes[l] = v == 0x80000000 ? 0x7FFFFFFFu : static_cast<u32>(v);
    if (v == 0x80000000) m.Saturated();
  }
  m.WritePair(op.dst, u64{lanes[1]} << 32 | lanes[0], kM4Delay);
}
// Four 8 x 8 products as halves: bytes 0 and 1 to the even register.
constexpr u64 MpyU4(u32 a, u32 b) {
  u64 out = 0;
  for (int l = 0; l < 4; ++l) out |= u64{(UByte(a, l) * UByte(b, l)) & 0xFFFF} << (16 * l);
  return out;
}
constexpr u64 MpySU4(u32 a, u32 b) {
  u64 out = 0;
  for (int l = 0; l < 4; ++l)
    out |= u64{static_cast<u32>(Byte(a, l) * static_cast<i32>(UByte(b, l))) & 0xFFFF} << (16 * l);
  return out;
}
// A half of src1 times all of src2: 48 bits in the pair, or rounded to
// the upper 32 of them shifted by 15.
template <int kLane>
constexpr u64 MpyI(u32 a, u32 b) {
  return static_cast<u64>(i64{Half(a, kLane)} * static_cast<i32>(b));
}
template <int kLane>
constexpr u32 MpyIR(u32 a, u32 b) {
  return static_cast<u32>((i64{Half(a, kLane)} * static_cast<i32>(b) + 0x4000) >> 15);
}

// ---- branches and ADDKPC ----
// The predicate of the forms that test their own (see the decoder): mode
// is the condition register + 1 (0: always), bit 7 for [!reg].
bool OwnCondition(const Machine& m, const Op& op) {
  if (op.mode == 0) return true;
  return (m.r[(op.mode & 0x7F) - 1] == 0) == ((op.mode & 0x80) != 0);
}
// The NOP count runs whether the condition holds or not: n cycles after
// the one the packet issues in (BNOP label, 5 is B label then NOP 5).
void NopFor(Machine& m, const Op& op) {
  const std::uint32_t cycles = OwnNopCycles(op);
  if (cycles > m.nopCycles) m.nopCycles = cycles;
}
void BNop(Machine& m, const Op& op) {
  if (OwnCondition(m, op)) m.Branch(op.imm);
  NopFor(m, op);
}
void BNopReg(Machine& m, const Op& op) {
  if (OwnCondition(m, op)) m.Branch(m.r[op.src2]);
  NopFor(m, op);
}
void AddKpc(Machine& m, const Op& op) {
  if (OwnCondition(m, op)) m.Write(op.dst, op.imm);
  NopFor(m, op);
}
// While dst is not negative: branch, and (BDEC) count it down.
void BDec(Machine& m, const Op& op) {
  if (static_cast<i32>(m.r[op.dst]) < 0) return;
  m.Branch(op.imm);
  m.Write(op.dst, m.r[op.dst] - 1);
}
void BPos(Machine& m, const Op& op) {
  if (static_cast<i32>(m.r[op.dst]) >= 0) m.Branch(op.imm);
}

// ---- loads and stores: the double word aligned, the others at any byte ----
u32 AccessBegin(Machine& m, const Op& op) {
  const u32 moved = MovedBase(m, op);
  const u32 address = AccessAddress(m, op, moved);
  if (op.mode & 8) m.Write(op.src2, moved);
  return address;
}
u64 LoadBytes(Machine& m, u32 address, int count) {
  u64 v = 0;
  for (int i = 0; i < count; ++i) v |= u64{m.mem.Load8(address + static_cast<u32>(i))} << (8 * i);
  return v;
}
void StoreBytes(Machine& m, u32 address, u64 v, int count) {
  for (int i = 0; i < count; ++i)
    m.mem.Store8(address + static_cast<u32>(i), static_cast<u32>(v >> (8 * i)));
}
void LdNw(Machine& m, const Op& op) {
  const u32 address = AccessBegin(m, op);
  ++m.loads;
  m.Write(op.dst, static_cast<u32>(LoadBytes(m, address, 4)), kLoadDelay);
}
void LdNdw(Machine& m, const Op& op) {
  const u32 address = AccessBegin(m, op);
  ++m.loads;
  m.WritePair(op.dst, LoadBytes(m, address, 8), kLoadDelay);
}
void StNw(Machine& m, const Op& op) {
  const u32 address = AccessBegin(m, op);
  m.StateWrite();
  StoreBytes(m, address, m.r[op.dst], 4);
}
void StNdw(Machine& m, const Op& op) {
  const u32 address = AccessBegin(m, op);
  m.StateWrite();
  StoreBytes(m, address, m.Pair(op.dst), 8);
}
void StDw(Machine& m, const Op& op) {
  const u32 address = AccessBegin(m, op) & ~7u;
  m.StateWrite();
  m.mem.Store32(address, m.r[op.dst & ~1]);
  m.mem.Store32(address + 4, m.r[op.dst | 1]);
}

// ---- the rows' formats ----
constexpr DecodeRow Row(std::uint32_t mask, std::uint32_t match, const char* name, Handler fn,
                        Shape shape) {
  return {mask, match, name, fn, shape};
}
// .L, .S and .M unary forms: op in the src1 field.
constexpr DecodeRow LUnary(std::uint32_t op, const char* name, Handler fn) {
  return Row(0x0003EFFC, op << 13 | 0x1A << 5 | 0x18, name, fn, Shape::kRegs);
}
constexpr DecodeRow SUnary(std::uint32_t op, const char* name, Handler fn) {
  return Row(0x0003EFFC, op << 13 | 0x3C << 6 | 0x20, name, fn, Shape::kRegs);
}
constexpr DecodeRow MUnary(std::uint32_t op, const char* name, Handler fn) {
  return Row(0x0003EFFC, op << 13 | 0x03 << 6 | 0x30, name, fn, Shape::kRegs);
}
// The C64x's own formats.
constexpr DecodeRow MCompound(std::uint32_t op, const char* name, Handler fn,
                              Shape shape = Shape::kRegs) {
  return Row(0x00000FFC, op << 6 | 0x30, name, fn, shape);
}
constexpr DecodeRow DExt(std::uint32_t op, const char* name, Handler fn,
                         Shape shape = Shape::kRegs) {
  return Row(0x00000FFC, op << 6 | 0x830, name, fn, shape);
}
constexpr DecodeRow SExt(std::uint32_t op, const char* name, Handler fn,
                         Shape shape = Shape::kRegs) {
  return Row(0x00000FFC, op << 6 | 0xC30, name, fn, shape);
}
// Register-based loads and stores with bit 8 set.
constexpr DecodeRow LdStX(std::uint32_t op, const char* name, Handler fn) {
  return Row(0x0000017C, op << 4 | 0x104, name, fn, Shape::kLdStX);
}

constexpr Shape kS5 = Shape::kScst5;
constexpr Shape kU5 = Shape::kUcst5;

}  // namespace

const DecodeRow kC64xRows[] = {
    // ---- branches, ADDKPC ----
    Row(0x00001FFC, 0x00000120, "BNOP", &BNop, Shape::kBNop),
    Row(0x0F830FFE, 0x00800362, "BNOP", &BNopReg, Shape::kBNopReg),
    Row(0x00001FFE, 0x00000162, "ADDKPC", &AddKpc, Shape::kAddkpc),
    Row(0x00001FFC, 0x00001020, "BDEC", &BDec, Shape::kBDec),
    Row(0x00001FFC, 0x00000020, "BPOS", &BPos, Shape::kBDec),

    // ---- MVK on .L and .D ----
    Row(0x0003FFFC, 0x05 << 13 | 0x1A << 5 | 0x18, "MVK", &Binary<Constant>, Shape::kSrc2Cst5),
    Row(0x007C1FFC, 0x00000040, "MVK", &Binary<Constant>, kS5),

    // ---- .L ----
    LUnary(0x01, "SWAP4", &Unary<Swap4>),
    LUnary(0x02, "UNPKLU4", &Unary<UnpkLU4>),
    LUnary(0x03, "UNPKHU4", &Unary<UnpkHU4>),
    LUnary(0x04, "ABS2", &Unary<Abs2>),
    LRow(0x05, "ADD2", &Binary<Add2>),
    LRow(0x04, "SUB2", &Binary<Sub2>),
    LRow(0x65, "ADD4", &Binary<Add4>),
    LRow(0x66, "SUB4", &Binary<Sub4>),
    LRow(0x5A, "SUBABS4", &Binary<SubAbs4>),
    LRow(0x7C, "ANDN", &Binary<AndN>),
    LRow(0x42, "MAX2", &Binary<Max2>),
    LRow(0x41, "MIN2", &Binary<Min2>),
    LRow(0x43, "MAXU4", &Binary<MaxU4>),
    LRow(0x48, "MINU4", &Binary<MinU4>),
    LRow(0x00, "PACK2", &Binary<Pack2>),
    LRow(0x1E, "PACKH2", &Binary<PackH2>),
    LRow(0x1C, "PACKHL2", &Binary<PackHL2>),
    LRow(0x1B, "PACKLH2", &Binary<PackLH2>),
    LRow(0x69, "PACKH4", &Binary<PackH4>),
    LRow(0x68, "PACKL4", &Binary<PackL4>),
    LRow(0x61, "SHLMB", &Binary<ShlMb>),
    LRow(0x62, "SHRMB", &Binary<ShrMb>),

    // ---- .S ----
    SRow(0x1D, "CMPEQ2", &Binary<CmpEq2>),
    SRow(0x1C, "CMPEQ4", &Binary<CmpEq4>),
    SRow(0x14, "CMPGT2", &Binary<CmpGt2>),
    SRow(0x15, "CMPGTU4", &Binary<CmpGtU4>),
    SRow(0x09, "PACKH2", &Binary<PackH2>),
    SRow(0x08, "PACKHL2", &Binary<PackHL2>),
    SRow(0x10, "PACKLH2", &Binary<PackLH2>),
    SRow(0x20, "SADD", &Saturating<SAdd>),
    SRow(0x18, "SHR2", &Binary<Shr2>, kU5),
    SRow(0x19, "SHRU2", &Binary<ShrU2>, kU5),
    SUnary(0x02, "UNPKLU4", &Unary<UnpkLU4>),
    SUnary(0x03, "UNPKHU4", &Unary<UnpkHU4>),
    SExt(0x0, "SADD2", &Binary<SAdd2>),
    SExt(0x1, "SADDUS2", &Binary<SAddUS2>),
    SExt(0x2, "SPACK2", &Binary<SPack2>),
    SExt(0x3, "SADDU4", &Binary<SAddU4>),
    SExt(0x4, "SPACKU4", &Binary<SPackU4>),
    SExt(0x5, "SUB", &Binary<SubReversed>),
    SExt(0x6, "ANDN", &Binary<AndN>),
    SExt(0x7, "SHR2", &Binary<Shr2>),
    SExt(0x8, "SHRU2", &Binary<ShrU2>),
    SExt(0x9, "SHLMB", &Binary<ShlMb>),
    SExt(0xA, "SHRMB", &Binary<ShrMb>),
    SExt(0xF, "PACK2", &Binary<Pack2>),

    // ---- .D ----
    DExt(0x0, "ANDN", &Binary<AndN>),
    DExt(0x2, "OR", &Binary<Or>),
    DExt(0x3, "OR", &Binary<Or>, kS5),
    DExt(0x4, "ADD2", &Binary<Add2>),
    DExt(0x5, "SUB2", &Binary<Sub2>),
    DExt(0x6, "AND", &Binary<And>),
    DExt(0x7, "AND", &Binary<And>, kS5),
    DExt(0xA, "ADD", &Binary<Add>),
    DExt(0xB, "ADD", &Binary<Add>, kS5),
    DExt(0xC, "SUB", &Binary<Sub>),
    DExt(0xE, "XOR", &Binary<Xor>),
    DExt(0xF, "XOR", &Binary<Xor>, kS5),
    LdStX(3, "LDNW", &LdNw),
    Wide(LdStX(2, "LDNDW", &LdNdw)),
    Wide(LdStX(4, "STDW", &StDw)),
    LdStX(5, "STNW", &StNw),
    Wide(LdStX(7, "STNDW", &StNdw)),

    // ---- .M ----
    MCompound(0x13, "AVG2", &Binary<Avg2, kM2Delay>),
    MCompound(0x12, "AVGU4", &Binary<AvgU4, kM2Delay>),
    MCompound(0x1D, "ROTL", &Binary<Rotl, kM2Delay>),
    MCompound(0x1E, "ROTL", &Binary<Rotl, kM2Delay>, kU5),
    MCompound(0x1C, "SSHVL", &Saturating<SShvl, kM2Delay>),
    MCompound(0x1A, "SSHVR", &Saturating<SShvr, kM2Delay>),
    MUnary(0x1E, "BITC4", &Unary<BitC4, kM2Delay>),
    MUnary(0x1F, "BITR", &Unary<Reverse, kM2Delay>),
    MUnary(0x1D, "DEAL", &Unary<Deal, kM2Delay>),
    MUnary(0x1C, "SHFL", &Unary<Shuffle, kM2Delay>),
    MUnary(0x19, "XPND2", &Unary<Xpnd2, kM2Delay>),
    MUnary(0x18, "XPND4", &Unary<Xpnd4, kM2Delay>),
    MUnary(0x1A, "MVD", &Unary<Same, kM4Delay>),
    MCompound(0x0C, "DOTP2", &Binary<DotP2, kM4Delay>),
    Wide(MCompound(0x0B, "DOTP2", &PairResult<DotP2Long>)),
    MCompound(0x09, "DOTPN2", &Binary<DotPN2, kM4Delay>),
    MCompound(0x0D, "DOTPRSU2", &Binary<DotPRSU2, kM4Delay>),
    MCompound(0x07, "DOTPNRSU2", &Binary<DotPNRSU2, kM4Delay>),
    MCompound(0x02, "DOTPSU4", &Binary<DotPSU4, kM4Delay>),
    MCompound(0x06, "DOTPU4", &Binary<DotPU4, kM4Delay>),
    MCompound(0x11, "GMPY4", &Gmpy4),
    Wide(MCompound(0x00, "MPY2", &PairResult<Mpy2>)),
    Wide(MCompound(0x01, "SMPY2", &SMpy2)),
    Wide(MCompound(0x04, "MPYU4", &PairResult<MpyU4>)),
    Wide(MCompound(0x05, "MPYSU4", &PairResult<MpySU4>)),
    Wide(MCompound(0x14, "MPYHI", &PairResult<MpyI<1>>)),
    Wide(MCompound(0x15, "MPYLI", &PairResult<MpyI<0>>)),
    MCompound(0x10, "MPYHIR", &Binary<MpyIR<1>, kM4Delay>),
    MCompound(0x0E, "MPYLIR", &Binary<MpyIR<0>, kM4Delay>),
};
const std::size_t kC64xRowCount = sizeof kC64xRows / sizeof kC64xRows[0];

const DirectSteps kC64xDirectSteps[] = {
    {&Binary<Constant>, kStepsOf<&Binary<Constant>>},
    {&Binary<Or>, kStepsOf<&Binary<Or>>},
    {&Binary<Add>, kStepsOf<&Binary<Add>>},
    {&BNop, kStepsOf<&BNop>},
    {&BNopReg, kStepsOf<&BNopReg>},
    {&AddKpc, kStepsOf<&AddKpc>},
    {&StDw, kStepsOf<&StDw>},
};
const std::size_t kC64xDirectStepCount = sizeof kC64xDirectSteps / sizeof kC64xDirectSteps[0];

}  // namespace talvec::sim
