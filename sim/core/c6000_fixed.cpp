// The fixed-point instructions of the C62x (common to the C67x and C64x):
// their handlers and their rows of the decoder table.
#include <cstdint>
#include <limits>

#include "sim/core/c6000_decode.h"

namespace talvec::sim {

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// Bounds of a signed 40-bit long: 2^39 - 1 = 549755813887 here and -2^39 below. Both are held in
// an i64, which leaves room for an int plus or minus a long to come out exactly before Saturate40
// compares it with them.
constexpr i64 kLongMax = (i64{1} << 39) - 1;
constexpr i64 kLongMin = -(i64{1} << 39);

// Takes the register's bits as two's complement: 0xFFFFFFFF becomes -1.
constexpr i32 S(u32 v) { return static_cast<i32>(v); }
// The four half selectors return i64, so MpyOf and SMpy can multiply any pair of them without
// overflow; ULo16 times ULo16 reaches 0xFFFE0001, which an i32 could not hold. Signed and unsigned
// differ in the extension: Lo16(0x0001FFFF) is -1, ULo16 of it 65535.
constexpr i64 Lo16(u32 v) { return static_cast<std::int16_t>(v & 0xFFFF); }
constexpr i64 Hi16(u32 v) { return static_cast<std::int16_t>(v >> 16); }
constexpr i64 ULo16(u32 v) { return v & 0xFFFF; }
constexpr i64 UHi16(u32 v) { return v >> 16; }
// A 40-bit value wrapped to its 40 bits, sign-extended.
constexpr i64 Wrap40(i64 v) { return static_cast<i64>(static_cast<u64>(v) << 24) >> 24; }
// The unsigned counterpart leaves the bits above 39 zero instead of copying the sign: 0xFFFFFFFFFF
// + 1 wraps to 0.
constexpr u64 Wrap40U(u64 v) { return v & 0xFFFFFFFFFFull; }

// Clamps an exact result to a signed int and reports the clamping through m.Saturated(). The
// caller must compute v in 64 bits: 0x7FFFFFFF + 1 arrives as 2147483648, is above the maximum and
// gives 0x7FFFFFFF. In 32 bits the sum would already have wrapped and looked in range.
u32 Saturate32(Machine& m, i64 v) {
  if (v > std::numeric_limits<i32>::max()) {
    m.Saturated();
    return 0x7FFFFFFF;
  }
  if (v < std::numeric_limits<i32>::min()) {
    m.Saturated();
    return 0x80000000;
  }
  return static_cast<u32>(v);
}
// As Saturate32, with the 40-bit bounds. A value exactly on a bound passes unchanged and is not
// reported as saturated.
i64 Saturate40(Machine& m, i64 v) {
  if (v > kLongMax) {
    m.Saturated();
    return kLongMax;
  }
  if (v < kLongMin) {
    m.Saturated();
    return kLongMin;
  }
  return v;
}

// The second operand: src2 as a signed int, and the long forms' operands.
i64 A(const Machine& m, const Op& op) { return S(m.Src1(op)); }  // src1, signed
// src2 is read straight from the register file, while src1 goes through m.Src1 because it may be a
// constant.
i64 B(const Machine& m, const Op& op) { return S(m.r[op.src2]); }
u64 AU(const Machine& m, const Op& op) { return m.Src1(op); }
u64 BU(const Machine& m, const Op& op) { return m.r[op.src2]; }
i64 LongSrc2(const Machine& m, const Op& op) { return m.Long(op.src2); }
// Joins a register pair into an unsigned 40-bit value: the odd register gives bits 32 to 39 from
// its low byte, and the even one the low word. Forcing bit 0 of the number lets either register of
// the pair name it. With 0x12 in the odd and 3 in the even register the result is 0x1200000003.
u64 ULong(const Machine& m, int reg) {
  return (static_cast<u64>(m.r[reg | 1] & 0xFF) << 32) | m.r[reg & ~1];
}

// Results without a delay slot pass through here or SetLong; an operation with delay slots calls
// m.Write itself with its delay.
void Set(Machine& m, const Op& op, u32 v) { m.Write(op.dst, v); }
void SetLong(Machine& m, const Op& op, i64 v) { m.WriteLong(op.dst, v); }

// ---- two operands: src1 (a register or a constant) and src2 ----
// What the operation makes of them, written once for the handler of the
// general path and the one for blocks.
constexpr u32 AddOf(u32 a, u32 b) { return a + b; }
// Unsigned arithmetic makes overflow wrap modulo 2^32, where signed overflow would be undefined in
// C++.
constexpr u32 SubOf(u32 a, u32 b) { return a - b; }
constexpr u32 SubDOf(u32 a, u32 b) { return b - a; }  // .D: src2 - src1
constexpr u32 AndOf(u32 a, u32 b) { return a & b; }
constexpr u32 OrOf(u32 a, u32 b) { return a | b; }
constexpr u32 XorOf(u32 a, u32 b) { return a ^ b; }
// Shift amounts are src1's six low bits.
constexpr u32 ShlOf(u32 a, u32 b) { return (a & 0x3F) > 31 ? 0 : b << (a & 0x3F); }
// Amounts 32 to 63 must be tested first, since C++ leaves a shift by the full width or more
// undefined. 40 gives 0, while 64 has six zero low bits and so leaves b as it is.
constexpr u32 ShrUOf(u32 a, u32 b) { return (a & 0x3F) > 31 ? 0 : b >> (a & 0x3F); }
// An amount above 31 is held at 31, so the result fills with the sign: 0x80000000 shifted by 40
// gives 0xFFFFFFFF, and a positive value gives 0.
constexpr u32 ShrOf(u32 a, u32 b) {
  return static_cast<u32>(S(b) >> ((a & 0x3F) > 31 ? 31 : (a & 0x3F)));
}
// The 16-bit multiplies (one delay slot), by the halves they take.
template <i64 (*kA)(u32), i64 (*kB)(u32)>
constexpr u32 MpyOf(u32 a, u32 b) {
  // The product is exact in 64 bits and its low word is kept: -1 times 2 gives 0xFFFFFFFE.
  return static_cast<u32>(kA(a) * kB(b));
}

template <u32 (*kFn)(u32, u32), int kDelay>
void Binary(Machine& m, const Op& op) {
  // Both operands are read before the write is issued, so dst may be the same register as either
  // source.
  m.Write(op.dst, kFn(m.Src1(op), m.r[op.src2]), kDelay);
}
// In a block, in a packet whose results all land at once (see
// c6000_blocks.cpp): the result goes straight to its register.
template <u32 (*kFn)(u32, u32), bool kConstant>
void BinaryInBlock(Machine& m, const Op& op) {
  // The register is written without m.Write, so no delay is passed on and the effect is counted
  // here. That holds only under the packet condition above; elsewhere a slot of the same packet
  // could read the new value too early.
  ++m.effects;
  m.r[op.dst] = kFn(kConstant ? op.imm : m.r[op.src1], m.r[op.src2]);
}
// A row of such an operation: both handlers, the block's by the row's
// shape (a constant or a register for src1).
template <u32 (*kFn)(u32, u32), int kDelay = 0>
constexpr DecodeRow Op2(DecodeRow row) {
  // The row arrives with a null handler and leaves with both filled in. Whether src1 is a constant
  // is settled here from the shape, so the block's handler has no test to make at run time. kDelay
  // reaches just the general handler.
  row.fn = &Binary<kFn, kDelay>;
  row.inBlock = ConstantSrc1(row.shape) ? kStepsOf<&BinaryInBlock<kFn, true>>
                                        : kStepsOf<&BinaryInBlock<kFn, false>>;
  return row;
}

// ---- arithmetic ----
void AddIntLong(Machine& m, const Op& op) { SetLong(m, op, Wrap40(A(m, op) + B(m, op))); }
// int + slong: the long in src2.
void AddCstLong(Machine& m, const Op& op) { SetLong(m, op, Wrap40(A(m, op) + LongSrc2(m, op))); }
// Zero-extended operands keep the carry out of bit 31: 0xFFFFFFFF plus a long of 1 gives
// 0x100000000. A carry out of bit 39 is dropped by the wrap.
void AddULong(Machine& m, const Op& op) {
  m.WriteLong(op.dst, static_cast<i64>(Wrap40U(AU(m, op) + ULong(m, op.src2))));
}
void AddU(Machine& m, const Op& op) {
  m.WriteLong(op.dst, static_cast<i64>(Wrap40U(AU(m, op) + BU(m, op))));
}
// The difference of two ints needs at most 33 bits, so the wrap loses nothing here; in SubCstLong,
// where src2 is itself 40 bits wide, it can.
void SubLong(Machine& m, const Op& op) { SetLong(m, op, Wrap40(A(m, op) - B(m, op))); }
void SubCstLong(Machine& m, const Op& op) { SetLong(m, op, Wrap40(A(m, op) - LongSrc2(m, op))); }
// A borrow shows in the top byte of the long: 1 - 2 is all ones in 64 bits and is cut to
// 0xFFFFFFFFFF.
void SubU(Machine& m, const Op& op) {
  m.WriteLong(op.dst, static_cast<i64>(Wrap40U(AU(m, op) - BU(m, op))));
}
// The sum is formed in i64, so Saturate32 sees the true value and not a wrapped one.
void SAdd(Machine& m, const Op& op) { Set(m, op, Saturate32(m, A(m, op) + B(m, op))); }
void SAddCstLong(Machine& m, const Op& op) {
  SetLong(m, op, Saturate40(m, A(m, op) + LongSrc2(m, op)));
}
void SSub(Machine& m, const Op& op) { Set(m, op, Saturate32(m, A(m, op) - B(m, op))); }
void SSubCstLong(Machine& m, const Op& op) {
  SetLong(m, op, Saturate40(m, A(m, op) - LongSrc2(m, op)));
}
// The most negative int has no positive counterpart in 32 bits, so it is mapped to 0x7FFFFFFF;
// this path does not call m.Saturated(). Working in i64 keeps the negation itself defined.
void Abs(Machine& m, const Op& op) {
  const i64 v = B(m, op);
  Set(m, op, v == std::numeric_limits<i32>::min() ? 0x7FFFFFFF : static_cast<u32>(v < 0 ? -v : v));
}
// The same exception at 40 bits: -2^39 becomes 2^39 - 1.
void AbsLong(Machine& m, const Op& op) {
  const i64 v = LongSrc2(m, op);
  SetLong(m, op, v == kLongMin ? kLongMax : (v < 0 ? -v : v));
}
// Narrows a 40-bit long to an int, clamping where its upper bits are more than sign extension.
void Sat(Machine& m, const Op& op) { Set(m, op, Saturate32(m, LongSrc2(m, op))); }
// Adds the halves as two separate 16-bit sums. The low halves are cleared before the upper
// addition so that no carry crosses: 0x0001FFFF + 0x00010001 gives 0x00020000, where a plain add
// would give 0x00030000.
void Add2(Machine& m, const Op& op) {
  const u32 a = m.Src1(op), b = m.r[op.src2];
  Set(m, op, ((a & 0xFFFF0000) + (b & 0xFFFF0000)) | ((a + b) & 0xFFFF));
}
// No borrow crosses from the low half either: 0x00020000 - 0x00010001 gives 0x0001FFFF.
void Sub2(Machine& m, const Op& op) {
  const u32 a = m.Src1(op), b = m.r[op.src2];
  Set(m, op, ((a & 0xFFFF0000) - (b & 0xFFFF0000)) | ((a - b) & 0xFFFF));
}
// Conditional subtract and shift, the step of an unsigned division.
void SubC(Machine& m, const Op& op) {
  const u32 a = m.Src1(op), b = m.r[op.src2];
  // The quotient bit enters at bit 0 while the remainder moves up one place. With b = 8, a = 12
  // gives (4 << 1) + 1 = 9, and a = 5 gives 10 with a zero bit. The comparison is unsigned, and
  // repeated steps collect further quotient bits below the remainder.
  Set(m, op, a >= b ? ((a - b) << 1) + 1 : a << 1);
}
// dst is source and destination at once, so its old value is read before the write.
void Addk(Machine& m, const Op& op) { Set(m, op, m.r[op.dst] + op.imm); }

// Address arithmetic: src2 + src1 scaled by the size in aux, circular
// when AMR says so for src2.
void AddA(Machine& m, const Op& op) {
  // Circular gets both the old base and the plain sum, as well as the register number that selects
  // the addressing mode. The constant or register in src1 counts elements: 3 with aux = 2 moves
  // the base by 12 bytes.
  const u32 base = m.r[op.src2];
  Set(m, op, Circular(m, op.src2, base, base + (m.Src1(op) << op.aux)));
}
void SubA(Machine& m, const Op& op) {
  const u32 base = m.r[op.src2];
  Set(m, op, Circular(m, op.src2, base, base - (m.Src1(op) << op.aux)));
}
// The byte form passes the operation on unchanged, so it relies on aux being zero in the decoded
// operation.
void AddAB(Machine& m, const Op& op) { AddA(m, op); }
// The scale is set on a local copy because the decoded operation is const. Here aux = 1 doubles
// src1; the word and doubleword forms use 2 and 3, for factors of 4 and 8.
void AddAH(Machine& m, const Op& op) {
  Op scaled = op;
  scaled.aux = 1;
  AddA(m, scaled);
}
void AddAW(Machine& m, const Op& op) {
  Op scaled = op;
  scaled.aux = 2;
  AddA(m, scaled);
}
void AddAD(Machine& m, const Op& op) {
  Op scaled = op;
  scaled.aux = 3;
  AddA(m, scaled);
}
void SubAB(Machine& m, const Op& op) { SubA(m, op); }
void SubAH(Machine& m, const Op& op) {
  Op scaled = op;
  scaled.aux = 1;
  SubA(m, scaled);
}
void SubAW(Machine& m, const Op& op) {
  Op scaled = op;
  scaled.aux = 2;
  SubA(m, scaled);
}

// ---- logical ----

// ---- compares ----
void CmpEq(Machine& m, const Op& op) { Set(m, op, A(m, op) == B(m, op)); }
void CmpGt(Machine& m, const Op& op) { Set(m, op, A(m, op) > B(m, op)); }
void CmpLt(Machine& m, const Op& op) { Set(m, op, A(m, op) < B(m, op)); }
// The unsigned forms differ once bit 31 is set: 0xFFFFFFFF against 1 is greater here, but less as
// a signed -1.
void CmpGtU(Machine& m, const Op& op) { Set(m, op, AU(m, op) > BU(m, op)); }
void CmpLtU(Machine& m, const Op& op) { Set(m, op, AU(m, op) < BU(m, op)); }
// int or constant against slong in src2.
void CmpEqCstLong(Machine& m, const Op& op) { Set(m, op, A(m, op) == LongSrc2(m, op)); }
// Both sides are i64, so the int is sign-extended before it meets the 40-bit value and nothing is
// cut off.
void CmpGtCstLong(Machine& m, const Op& op) { Set(m, op, A(m, op) > LongSrc2(m, op)); }
void CmpLtCstLong(Machine& m, const Op& op) { Set(m, op, A(m, op) < LongSrc2(m, op)); }
// ULong is used in place of LongSrc2 so that a set bit 39 counts as magnitude and not as a sign.
void CmpGtUCstLong(Machine& m, const Op& op) { Set(m, op, AU(m, op) > ULong(m, op.src2)); }
void CmpLtUCstLong(Machine& m, const Op& op) { Set(m, op, AU(m, op) < ULong(m, op.src2)); }

// ---- bit counts ----
// Bits left of the leftmost bit equal to src1's bit 0 (32 when none is).
void Lmbd(Machine& m, const Op& op) {
  u32 v = m.r[op.src2];
  // Inverting src2 turns the search for a 0 into the search for a 1, so one loop serves both.
  // Looking for a 1 in 0x00010000 gives 15; looking for a 0 in 0xFFFF0000 gives 16.
  if ((m.Src1(op) & 1) == 0) v = ~v;
  u32 n = 0;
  while (n < 32 && !(v & (0x80000000u >> n))) ++n;
  Set(m, op, n);
}
// Redundant sign bits: how far src2 can move left before its sign changes.
void Norm(Machine& m, const Op& op) {
  // Compares the bits from 30 downwards with the sign and stops at the first that differs: 1 gives
  // 30. For 0 and -1 none differs and the result is 31; that bound also keeps the shift count from
  // going negative.
  const u32 v = m.r[op.src2];
  u32 n = 0;
  while (n < 31 && ((v >> (30 - n)) & 1) == (v >> 31)) ++n;
  Set(m, op, n);
}
void NormLong(Machine& m, const Op& op) {
  // Masking to 40 bits removes the extension above bit 39, so that v >> 39 is the sign bit alone.
  // The count runs from bit 38 and ends at 39 at most; a long of 1 gives 38.
  const u64 v = static_cast<u64>(LongSrc2(m, op)) & 0xFFFFFFFFFFull;
  const u64 sign = v >> 39;
  u32 n = 0;
  while (n < 39 && ((v >> (38 - n)) & 1) == sign) ++n;
  Set(m, op, n);
}

// ---- shifts ----
u32 ShiftAmount(const Machine& m, const Op& op) { return m.Src1(op) & 0x3F; }
void ShlLong(Machine& m, const Op& op) {
  const u32 n = ShiftAmount(m, op);
  // The shift is done unsigned, then bit 39 becomes the new sign: 1 shifted by 39 gives -2^39.
  // Amounts 40 to 63 move everything out and give 0.
  SetLong(m, op, n > 39 ? 0 : Wrap40(static_cast<i64>(static_cast<u64>(LongSrc2(m, op)) << n)));
}
// The int is zero-extended before the shift, so 0x80000000 moved by 1 gives 0x100000000, with no
// sign copied into the upper byte.
void ShlIntToLong(Machine& m, const Op& op) {
  const u32 n = ShiftAmount(m, op);
  SetLong(m, op, n > 39 ? 0 : static_cast<i64>(Wrap40U(BU(m, op) << n)));
}
// Holding the amount at 39 leaves copies of the sign, 0 or -1, for larger amounts.
void ShrLong(Machine& m, const Op& op) {
  const u32 n = ShiftAmount(m, op);
  SetLong(m, op, LongSrc2(m, op) >> (n > 39 ? 39 : n));
}
// Zeros come in from the left here, so an amount above 39 gives 0 even when bit 39 was set.
void ShrULong(Machine& m, const Op& op) {
  const u32 n = ShiftAmount(m, op);
  SetLong(m, op, n > 39 ? 0 : static_cast<i64>(ULong(m, op.src2) >> n));
}
void SShl(Machine& m, const Op& op) {
  const u32 n = ShiftAmount(m, op);
  const i64 v = S(m.r[op.src2]);
  // Up to 31 places the product is exact, at most 2^62 in magnitude. Beyond that a nonzero value
  // is replaced by plus or minus 2^40, which is sure to be outside an int, so Saturate32 clamps it
  // to the proper side; zero stays zero. For instance 0x40000000 shifted by 1 is 2^31 and becomes
  // 0x7FFFFFFF.
  const i64 shifted =
      n > 31 ? (v == 0 ? 0 : (v > 0 ? i64{1} << 40 : -(i64{1} << 40))) : v * (i64{1} << n);
  Set(m, op, Saturate32(m, shifted));
}

// ---- bit fields: csta in mode, cstb in aux (or src1 bits 5-9 and 0-4) ----
void FieldsOf(const Machine& m, const Op& op, u32* a, u32* b) {
  const u32 v = m.r[op.src1];
  *a = (v >> 5) & 31;
  *b = v & 31;
}
// The left shift drops the bits above the field, and the signed right shift brings it down with
// its sign. With a = 16 and b = 24, 0x00008000 becomes 0x80000000 and then 0xFFFFFF80. kReg
// chooses between the decoded constants and src1's fields.
template <bool kReg>
void Ext(Machine& m, const Op& op) {
  u32 a = op.mode, b = op.aux;
  if (kReg) FieldsOf(m, op, &a, &b);
  Set(m, op, static_cast<u32>(S(m.r[op.src2] << a) >> b));
}
// The same two shifts with an unsigned right one, so the field is zero-extended: a = 16 and b = 24
// turn 0x00008000 into 0x80.
template <bool kReg>
void ExtU(Machine& m, const Op& op) {
  u32 a = op.mode, b = op.aux;
  if (kReg) FieldsOf(m, op, &a, &b);
  Set(m, op, (m.r[op.src2] << a) >> b);
}
// Ones from bit `from` to bit `to`, both included: 4 and 7 give 0xF0. The full range 0 to 31 needs
// 1 << 32, hence the 64-bit constant. A reversed range gives an empty mask, so SET and CLR then
// copy src2 unchanged.
u32 FieldMask(u32 from, u32 to) {
  if (to < from) return 0;
  const u64 bits = (u64{1} << (to - from + 1)) - 1;
  return static_cast<u32>(bits << from);
}
template <bool kReg>
void SetField(Machine& m, const Op& op) {
  u32 a = op.mode, b = op.aux;
  if (kReg) FieldsOf(m, op, &a, &b);
  Set(m, op, m.r[op.src2] | FieldMask(a, b));
}
template <bool kReg>
void ClrField(Machine& m, const Op& op) {
  u32 a = op.mode, b = op.aux;
  if (kReg) FieldsOf(m, op, &a, &b);
  Set(m, op, m.r[op.src2] & ~FieldMask(a, b));
}

// ---- multiplies (one delay slot) ----
template <i64 (*kA)(u32), i64 (*kB)(u32)>
void SMpy(Machine& m, const Op& op) {
  // Doubling a product of two signed halves leaves the int range in one case: -32768 times -32768
  // is 2^30, doubled 2^31, which reads as 0x80000000. No other pair produces that pattern, so
  // testing for it is enough to find the overflow.
  const u32 v = static_cast<u32>((kA(m.Src1(op)) * kB(m.r[op.src2])) << 1);
  if (v == 0x80000000u) {
    m.Saturated();
    m.Write(op.dst, 0x7FFFFFFF, kMultiplyDelay);
  } else {
    m.Write(op.dst, v, kMultiplyDelay);
  }
}

// ---- moves, branches, control ----
void Mvk(Machine& m, const Op& op) { Set(m, op, op.imm); }
// Keeps the low half already in dst, so a constant is built by MVK first and MVKH after. The OR
// relies on imm having its bits in the upper half and zeros below.
void Mvkh(Machine& m, const Op& op) { Set(m, op, (m.r[op.dst] & 0xFFFF) | op.imm); }
// m.Branch gets imm just as BranchRegister gives it a register's value, so imm must already be the
// target address and not the encoded displacement.
void BranchDisplacement(Machine& m, const Op& op) { m.Branch(op.imm); }
void BranchRegister(Machine& m, const Op& op) { m.Branch(m.r[op.src2]); }
// Returning from an interrupt re-enables interrupts as they were (PGIE to
// GIE); none is taken in the branch's delay slots anyway.
void BranchIrp(Machine& m, const Op&) {
  m.Branch(m.irp);
  // Bit 1 is copied down to bit 0 and itself kept: low bits 10 become 11, and 01 become 00.
  m.csr = (m.csr & ~1u) | ((m.csr >> 1) & 1u);
}
void BranchNrp(Machine& m, const Op&) { m.Branch(m.nrp); }
// Keeps the largest count seen, so NOPs in one packet overlap instead of adding up.
void Nop(Machine& m, const Op& op) {
  if (op.aux > m.nopCycles) m.nopCycles = op.aux;
}
void Idle(Machine& m, const Op&) { m.idleInstruction = true; }

// The operation is passed along for one case alone, PCE1, whose value was fixed at decoding. A
// register number without a case reads as 0.
u32 ReadControl(const Machine& m, const Op& op, u32 reg) {
  switch (reg) {
    case kAmr:
      return m.amr;
    case kCsr:
      return m.csr;
    case kIfr:
      return m.ifr;
    case kIer:
      return m.ier;
    case kIstp:
      return m.istp;
    case kIrp:
      return m.irp;
    case kNrp:
      return m.nrp;
    case kPce1:
      return op.imm;  // the fetch packet's address
    case kFadcr:
      return m.fadcr;
    case kFaucr:
      return m.faucr;
    case kFmcr:
      return m.fmcr;
    case kGfpgfr:
      // On a CPU whose profile lacks this register a read gives 0, and MvcTo drops the write.
      return m.cpu->gfpgfr ? m.gfpgfr : 0;
    case kEmuStatus:
      return m.emuStatus;
    // Reads and writes of this register meet different words: a read takes the host's word, and a
    // write in MvcTo goes to emuReply, so a program does not read back what it wrote.
    case kEmuData:
      return m.emuHostWord;
    default:
      return 0;
  }
}
// Carries out a write to a control register by that register's own rule: some take the value
// whole, others mask it or merge it with bits already there. A number without a case changes no
// register, though it still passes the two notifications at the top.
void MvcTo(Machine& m, const Op& op) {
  const u32 v = m.r[op.src2];
  m.StateWrite();
  ++m.controlWrites;
  switch (op.aux) {
    case kAmr:
      m.amr = v;
      break;
    // The CPU and revision IDs and the power-down bits are read-only here.
    case kCsr:
      m.csr = (m.csr & 0xFFFF0000u) | (v & 0x0000FFFFu);
      break;
    case kIfr:
      // A write adds pending interrupts and removes none, and bit 0 cannot be raised this way.
      m.ifr |= v & ~1u;
      break;  // ISR: raises interrupts
    case kIcr:
      // Ones in v clear the matching pending bits: 0x30 clears interrupts 4 and 5. Bits 0 and 1
      // are masked out of v and stay as they were.
      m.ifr &= ~(v & ~3u);
      break;
    case kIer:
      // Reset is always enabled; NMIE is set by a 1 and cleared only by
      // reset or an NMI taken, never by a write.
      m.ier = v | 1u | (m.ier & 2u);
      break;
    case kIstp:
      // The low ten bits are dropped, so the table base lies on a 1024-byte boundary: 0x1234 is
      // stored as 0x1000.
      m.istp = v & ~0x3FFu;
      break;
    case kIrp:
      m.irp = v;
      break;
    case kNrp:
      m.nrp = v;
      break;
    case kFadcr:
      m.fadcr = v;
      break;
    case kFaucr:
      m.faucr = v;
      break;
    case kFmcr:
      m.fmcr = v;
      break;
    case kGfpgfr:
      if (m.cpu->gfpgfr) m.gfpgfr = v;
      break;
    case kEmuStatus:
      // Bit 1 (a host word waiting) belongs to the host.
      m.emuStatus = (m.emuStatus & kEmuHostWordWaiting) | (v & ~kEmuHostWordWaiting);
      break;
    case kEmuData:
      m.emuReply = v;
      break;
    default:
      break;
  }
}
void MvcFrom(Machine& m, const Op& op) { Set(m, op, ReadControl(m, op, op.aux)); }

// ---- loads and stores ----
// The address of a load or store (the decoder puts the access size in
// aux), and the base register's update.  In a block (kBlock) an address
// the block may not reach leaves it before anything has happened, for the
// general path to carry out; one it reaches is plain storage, accessed
// through the page the check found.
template <bool kBlock>
struct Access {
  // Begin must succeed before a load or store method is called, as it fills in the address and, in
  // a block, the page. On the general path page stays null and the accesses go through m.mem by
  // address.
  Machine& m;
  u32 address = 0;
  DspMemory::Page* page = nullptr;
  // Inlined into each handler, which the blocks' own steps and direct
  // steps inline in turn: a call for it costs as much as the access.
  template <bool kStore>
  [[gnu::always_inline]] bool Begin(const Op& op) {
    // The moved base and the address are both worked out before the base register is written, so
    // the update cannot disturb the address.
    const u32 moved = MovedBase(m, op);
    address = AccessAddress(m, op, moved);
    if (kBlock) {
      // The check is told whether the access is a store, so a page can be acceptable for one kind
      // of access and refused for the other.
      page = m.BlockPage(address, kStore);
      if (page == nullptr) {
        // Nothing has been written or counted yet, so the general path can run the instruction
        // from its start without updating the base twice.
        m.LeaveBlock();
        return false;
      }
    }
    // Mode bit 3 marks the forms that modify their base. The update carries no load delay, so the
    // new base is not held back with the loaded value.
    if (op.mode & 8) m.Write(op.src2, moved);
    // Counted after the page check, so a load that leaves the block is not counted here and again
    // on the general path.
    if (!kStore) ++m.loads;
    return true;
  }
  // Takes its address as an argument, unlike the narrower loads, because Lddw reads two words from
  // one access.
  u32 Load32(u32 at) const { return kBlock ? DspMemory::Load32At(page, at) : m.mem.Load32(at); }
  u32 Load16() const { return kBlock ? DspMemory::Load16At(page, address) : m.mem.Load16(address); }
  u32 Load8() const { return kBlock ? DspMemory::Load8At(page, address) : m.mem.Load8(address); }
  void Store32(u32 v) const {
    kBlock ? m.mem.Store32At(page, address, v) : m.mem.Store32(address, v);
  }
  void Store16(u32 v) const {
    kBlock ? m.mem.Store16At(page, address, v) : m.mem.Store16(address, v);
  }
  void Store8(u32 v) const { kBlock ? m.mem.Store8At(page, address, v) : m.mem.Store8(address, v); }
};
template <bool kBlock>
void Ldb(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  // A false return means the block has been left, and the handler must stop without touching dst
  // or memory. The other load and store handlers follow the same pattern.
  if (!a.template Begin<false>(op)) return;
  // The byte is widened with its sign: 0x80 loads as 0xFFFFFF80, where Ldbu gives 0x00000080.
  m.Write(op.dst, static_cast<u32>(static_cast<std::int8_t>(a.Load8())), kLoadDelay);
}
template <bool kBlock>
void Ldbu(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<false>(op)) return;
  m.Write(op.dst, a.Load8(), kLoadDelay);
}
template <bool kBlock>
void Ldh(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<false>(op)) return;
  m.Write(op.dst, static_cast<u32>(static_cast<std::int16_t>(a.Load16())), kLoadDelay);
}
template <bool kBlock>
void Ldhu(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<false>(op)) return;
  m.Write(op.dst, a.Load16(), kLoadDelay);
}
template <bool kBlock>
void Ldw(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<false>(op)) return;
  m.Write(op.dst, a.Load32(a.address), kLoadDelay);
}
template <bool kBlock>
void Lddw(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<false>(op)) return;
  // Aligning down to 8 bytes makes 0x1004 read the words at 0x1000 and 0x1004.
  const u32 address = a.address & ~7u;  // both words in the page
  // The lower address goes to the even register and the higher to the odd one, whichever of the
  // pair dst names; both arrive after the same delay.
  m.Write(op.dst & ~1, a.Load32(address), kLoadDelay);
  m.Write(op.dst | 1, a.Load32(address + 4), kLoadDelay);
}
template <bool kBlock>
void Stb(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<true>(op)) return;
  // Announced after Begin has succeeded, so a store that leaves the block reports no change, and
  // before the memory is altered. For a store, op.dst names the register holding the data.
  m.StateWrite();
  a.Store8(m.r[op.dst]);
}
template <bool kBlock>
void Sth(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<true>(op)) return;
  m.StateWrite();
  a.Store16(m.r[op.dst]);
}
template <bool kBlock>
void Stw(Machine& m, const Op& op) {
  Access<kBlock> a{m};
  if (!a.template Begin<true>(op)) return;
  m.StateWrite();
  a.Store32(m.r[op.dst]);
}

}  // namespace

constexpr Shape kX1 = Shape::kRegsX1;
constexpr Shape kS5 = Shape::kScst5;
constexpr Shape kU5 = Shape::kUcst5;
constexpr Shape kDU5 = Shape::kDUcst5;

// A row begins with a mask and the value the masked word must equal, then gives mnemonic, handler
// and operand shape. NOP 5 has 4 in its count field, 0x8000, which the first mask ignores; NOP 9
// has 8 there, 0x10000, and needs the second row. Rows built with a null handler get theirs from
// the Op2 around them, so the wrapper must not be left out.
const DecodeRow kFixedRows[] = {
    // NOP n: bits 31..17 and 12..1 zero, n - 1 in bits 13..16; n is 1 to 8
    // (bit 16 clear) or 9.  IDLE is count field 1111.
    {0xFFFF1FFE, 0x00000000, "NOP", &Nop, Shape::kNop},
    {0xFFFFFFFE, 0x00010000, "NOP", &Nop, Shape::kNop},
    {0xFFFFFFFE, 0x0001E000, "IDLE", &Idle, Shape::kNone},
    // The .S constant forms.
    {0x0000007C, 0x00000028, "MVK", &Mvk, Shape::kMvk},
    {0x0000007C, 0x00000068, "MVKH", &Mvkh, Shape::kMvkh},  // MVKLH is the same word
    {0x0000007C, 0x00000050, "ADDK", &Addk, Shape::kMvk},
    {0x0000007C, 0x00000010, "B", &BranchDisplacement, Shape::kBDisp, false,
     kStepsOf<&BranchDisplacement>},
    // B register, B IRP, B NRP: .S2 with dst zero.  The CPU ignores bits
    // 13-17 (src1), and older run-time libraries put the register number
    // there in their return's B .S2 B3, so they are not matched.
    {0x0F800FFE, 0x00000362, "B", &BranchRegister, Shape::kBReg},
    {0x0FFC1FFE, 0x001800E2, "B IRP", &BranchIrp, Shape::kBCtl},
    {0x0FFC1FFE, 0x001C00E2, "B NRP", &BranchNrp, Shape::kBCtl},
    S2Row(0x0E, "MVC", &MvcTo, Shape::kMvcTo),
    S2Row(0x0F, "MVC", &MvcFrom, Shape::kMvcFrom),
    // .S field operations with constants (op in bits 6-7).
    {0x000000FC, 0x00000008, "EXTU", &ExtU<false>, Shape::kField},
    {0x000000FC, 0x00000048, "EXT", &Ext<false>, Shape::kField},
    {0x000000FC, 0x00000088, "SET", &SetField<false>, Shape::kField},
    {0x000000FC, 0x000000C8, "CLR", &ClrField<false>, Shape::kField},

    // ---- .L ----
    Op2<AddOf>(LRow(0x03, "ADD", nullptr)),
    Wide(LRow(0x23, "ADD", &AddIntLong)),
    Wide(LRow(0x21, "ADD", &AddCstLong, kX1)),
    Op2<AddOf>(LRow(0x02, "ADD", nullptr, kS5)),
    Wide(LRow(0x20, "ADD", &AddCstLong, kS5)),
    Wide(LRow(0x2B, "ADDU", &AddU)),
    Wide(LRow(0x29, "ADDU", &AddULong, kX1)),
    LRow(0x1A, "ABS", &Abs),
    Wide(LRow(0x38, "ABS", &AbsLong)),
    Op2<AndOf>(LRow(0x7B, "AND", nullptr)),
    Op2<AndOf>(LRow(0x7A, "AND", nullptr, kS5)),
    Op2<OrOf>(LRow(0x7F, "OR", nullptr)),
    Op2<OrOf>(LRow(0x7E, "OR", nullptr, kS5)),
    Op2<XorOf>(LRow(0x6F, "XOR", nullptr)),
    Op2<XorOf>(LRow(0x6E, "XOR", nullptr, kS5)),
    Op2<SubOf>(LRow(0x07, "SUB", nullptr)),
    Op2<SubOf>(LRow(0x17, "SUB", nullptr, kX1)),
    Wide(LRow(0x27, "SUB", &SubLong)),
    Wide(LRow(0x37, "SUB", &SubLong, kX1)),
    Op2<SubOf>(LRow(0x06, "SUB", nullptr, kS5)),
    Wide(LRow(0x24, "SUB", &SubCstLong, kS5)),
    Wide(LRow(0x2F, "SUBU", &SubU)),
    Wide(LRow(0x3F, "SUBU", &SubU, kX1)),
    LRow(0x4B, "SUBC", &SubC),
    LRow(0x13, "SADD", &SAdd),
    Wide(LRow(0x31, "SADD", &SAddCstLong, kX1)),
    LRow(0x12, "SADD", &SAdd, kS5),
    Wide(LRow(0x30, "SADD", &SAddCstLong, kS5)),
    LRow(0x0F, "SSUB", &SSub),
    LRow(0x1F, "SSUB", &SSub, kX1),
    LRow(0x0E, "SSUB", &SSub, kS5),
    Wide(LRow(0x2C, "SSUB", &SSubCstLong, kS5)),
    Wide(LRow(0x40, "SAT", &Sat)),
    LRow(0x53, "CMPEQ", &CmpEq),
    LRow(0x52, "CMPEQ", &CmpEq, kS5),
    Wide(LRow(0x51, "CMPEQ", &CmpEqCstLong, kX1)),
    Wide(LRow(0x50, "CMPEQ", &CmpEqCstLong, kS5)),
    LRow(0x47, "CMPGT", &CmpGt),
    LRow(0x46, "CMPGT", &CmpGt, kS5),
    Wide(LRow(0x45, "CMPGT", &CmpGtCstLong, kX1)),
    Wide(LRow(0x44, "CMPGT", &CmpGtCstLong, kS5)),
    LRow(0x4F, "CMPGTU", &CmpGtU),
    LRow(0x4E, "CMPGTU", &CmpGtU, kU5),
    Wide(LRow(0x4D, "CMPGTU", &CmpGtUCstLong, kX1)),
    Wide(LRow(0x4C, "CMPGTU", &CmpGtUCstLong, kU5)),
    LRow(0x57, "CMPLT", &CmpLt),
    LRow(0x56, "CMPLT", &CmpLt, kS5),
    Wide(LRow(0x55, "CMPLT", &CmpLtCstLong, kX1)),
    Wide(LRow(0x54, "CMPLT", &CmpLtCstLong, kS5)),
    LRow(0x5F, "CMPLTU", &CmpLtU),
    LRow(0x5E, "CMPLTU", &CmpLtU, kU5),
    Wide(LRow(0x5D, "CMPLTU", &CmpLtUCstLong, kX1)),
    Wide(LRow(0x5C, "CMPLTU", &CmpLtUCstLong, kU5)),
    LRow(0x6B, "LMBD", &Lmbd),
    LRow(0x6A, "LMBD", &Lmbd, kU5),
    LRow(0x63, "NORM", &Norm),
    Wide(LRow(0x60, "NORM", &NormLong)),

    // ---- .S ----
    Op2<AddOf>(SRow(0x07, "ADD", nullptr)),
    Op2<AddOf>(SRow(0x06, "ADD", nullptr, kS5)),
    SRow(0x01, "ADD2", &Add2),
    SRow(0x11, "SUB2", &Sub2),
    Op2<AndOf>(SRow(0x1F, "AND", nullptr)),
    Op2<AndOf>(SRow(0x1E, "AND", nullptr, kS5)),
    Op2<OrOf>(SRow(0x1B, "OR", nullptr)),
    Op2<OrOf>(SRow(0x1A, "OR", nullptr, kS5)),
    Op2<XorOf>(SRow(0x0B, "XOR", nullptr)),
    Op2<XorOf>(SRow(0x0A, "XOR", nullptr, kS5)),
    Op2<SubOf>(SRow(0x17, "SUB", nullptr)),
    Op2<SubOf>(SRow(0x16, "SUB", nullptr, kS5)),
    Op2<ShlOf>(SRow(0x33, "SHL", nullptr)),
    Wide(SRow(0x31, "SHL", &ShlLong)),
    Wide(SRow(0x13, "SHL", &ShlIntToLong)),
    Op2<ShlOf>(SRow(0x32, "SHL", nullptr, kU5)),
    Wide(SRow(0x30, "SHL", &ShlLong, kU5)),
    Wide(SRow(0x12, "SHL", &ShlIntToLong, kU5)),
    Op2<ShrOf>(SRow(0x37, "SHR", nullptr)),
    Wide(SRow(0x35, "SHR", &ShrLong)),
    Op2<ShrOf>(SRow(0x36, "SHR", nullptr, kU5)),
    Wide(SRow(0x34, "SHR", &ShrLong, kU5)),
    Op2<ShrUOf>(SRow(0x27, "SHRU", nullptr)),
    Wide(SRow(0x25, "SHRU", &ShrULong)),
    Op2<ShrUOf>(SRow(0x26, "SHRU", nullptr, kU5)),
    Wide(SRow(0x24, "SHRU", &ShrULong, kU5)),
    SRow(0x23, "SSHL", &SShl),
    SRow(0x22, "SSHL", &SShl, kU5),
    SRow(0x2F, "EXT", &Ext<true>),
    SRow(0x2B, "EXTU", &ExtU<true>),
    SRow(0x3B, "SET", &SetField<true>),
    SRow(0x3F, "CLR", &ClrField<true>),

    // ---- .M (one delay slot) ----
    Op2<MpyOf<Lo16, Lo16>, kMultiplyDelay>(MRow(0x19, "MPY", nullptr)),
    Op2<MpyOf<Lo16, Lo16>, kMultiplyDelay>(MRow(0x18, "MPY", nullptr, kS5)),
    Op2<MpyOf<ULo16, ULo16>, kMultiplyDelay>(MRow(0x1F, "MPYU", nullptr)),
    Op2<MpyOf<ULo16, Lo16>, kMultiplyDelay>(MRow(0x1D, "MPYUS", nullptr)),
    Op2<MpyOf<Lo16, ULo16>, kMultiplyDelay>(MRow(0x1B, "MPYSU", nullptr)),
    Op2<MpyOf<Lo16, ULo16>, kMultiplyDelay>(MRow(0x1E, "MPYSU", nullptr, kS5)),
    Op2<MpyOf<Hi16, Hi16>, kMultiplyDelay>(MRow(0x01, "MPYH", nullptr)),
    Op2<MpyOf<UHi16, UHi16>, kMultiplyDelay>(MRow(0x07, "MPYHU", nullptr)),
    Op2<MpyOf<UHi16, Hi16>, kMultiplyDelay>(MRow(0x05, "MPYHUS", nullptr)),
    Op2<MpyOf<Hi16, UHi16>, kMultiplyDelay>(MRow(0x03, "MPYHSU", nullptr)),
    Op2<MpyOf<Hi16, Lo16>, kMultiplyDelay>(MRow(0x09, "MPYHL", nullptr)),
    Op2<MpyOf<UHi16, ULo16>, kMultiplyDelay>(MRow(0x0F, "MPYHLU", nullptr)),
    Op2<MpyOf<UHi16, Lo16>, kMultiplyDelay>(MRow(0x0D, "MPYHULS", nullptr)),
    Op2<MpyOf<Hi16, ULo16>, kMultiplyDelay>(MRow(0x0B, "MPYHSLU", nullptr)),
    Op2<MpyOf<Lo16, Hi16>, kMultiplyDelay>(MRow(0x11, "MPYLH", nullptr)),
    Op2<MpyOf<ULo16, UHi16>, kMultiplyDelay>(MRow(0x17, "MPYLHU", nullptr)),
    Op2<MpyOf<ULo16, Hi16>, kMultiplyDelay>(MRow(0x15, "MPYLUHS", nullptr)),
    Op2<MpyOf<Lo16, UHi16>, kMultiplyDelay>(MRow(0x13, "MPYLSHU", nullptr)),
    MRow(0x1A, "SMPY", &SMpy<Lo16, Lo16>),
    MRow(0x02, "SMPYH", &SMpy<Hi16, Hi16>),
    MRow(0x0A, "SMPYHL", &SMpy<Hi16, Lo16>),
    MRow(0x12, "SMPYLH", &SMpy<Lo16, Hi16>),

    // ---- .D ----
    Op2<AddOf>(DRow(0x10, "ADD", nullptr)),
    Op2<AddOf>(DRow(0x12, "ADD", nullptr, kDU5)),
    Op2<SubDOf>(DRow(0x11, "SUB", nullptr)),
    Op2<SubDOf>(DRow(0x13, "SUB", nullptr, kDU5)),
    DRow(0x30, "ADDAB", &AddAB),
    DRow(0x32, "ADDAB", &AddAB, kDU5),
    DRow(0x34, "ADDAH", &AddAH),
    DRow(0x36, "ADDAH", &AddAH, kDU5),
    DRow(0x38, "ADDAW", &AddAW),
    DRow(0x3A, "ADDAW", &AddAW, kDU5),
    DRow(0x3C, "ADDAD", &AddAD),
    DRow(0x3D, "ADDAD", &AddAD, kDU5),
    DRow(0x31, "SUBAB", &SubAB),
    DRow(0x33, "SUBAB", &SubAB, kDU5),
    DRow(0x35, "SUBAH", &SubAH),
    DRow(0x37, "SUBAH", &SubAH, kDU5),
    DRow(0x39, "SUBAW", &SubAW),
    DRow(0x3B, "SUBAW", &SubAW, kDU5),

    // ---- loads and stores ----
    LdStRow(0, false, "LDHU", &Ldhu<false>, kStepsOf<&Ldhu<true>, true>),
    LdStRow(1, false, "LDBU", &Ldbu<false>, kStepsOf<&Ldbu<true>, true>),
    LdStRow(2, false, "LDB", &Ldb<false>, kStepsOf<&Ldb<true>, true>),
    LdStRow(3, false, "STB", &Stb<false>, kStepsOf<&Stb<true>, true>),
    LdStRow(4, false, "LDH", &Ldh<false>, kStepsOf<&Ldh<true>, true>),
    LdStRow(5, false, "STH", &Sth<false>, kStepsOf<&Sth<true>, true>),
    LdStRow(6, false, "LDW", &Ldw<false>, kStepsOf<&Ldw<true>, true>),
    LdStRow(7, false, "STW", &Stw<false>, kStepsOf<&Stw<true>, true>),
    Wide(LdStRow(6, true, "LDDW", &Lddw<false>, kStepsOf<&Lddw<true>, true>)),
    LdSt15Row(0, "LDHU", &Ldhu<false>, kStepsOf<&Ldhu<true>, true>),
    LdSt15Row(1, "LDBU", &Ldbu<false>, kStepsOf<&Ldbu<true>, true>),
    LdSt15Row(2, "LDB", &Ldb<false>, kStepsOf<&Ldb<true>, true>),
    LdSt15Row(3, "STB", &Stb<false>, kStepsOf<&Stb<true>, true>),
    LdSt15Row(4, "LDH", &Ldh<false>, kStepsOf<&Ldh<true>, true>),
    LdSt15Row(5, "STH", &Sth<false>, kStepsOf<&Sth<true>, true>),
    LdSt15Row(6, "LDW", &Ldw<false>, kStepsOf<&Ldw<true>, true>),
    LdSt15Row(7, "STW", &Stw<false>, kStepsOf<&Stw<true>, true>),
};
// Taken from the array itself, so adding or removing a row needs no change here.
const std::size_t kFixedRowCount = sizeof kFixedRows / sizeof kFixedRows[0];

// The general handler of an operation of Op2's.
template <u32 (*kFn)(u32, u32), int kDelay = 0>
constexpr DirectSteps Op2Direct() {
  // Names the same Binary instance that Op2 puts in the row, so the delay must agree with the
  // row's: Binary with delay 0 and with kMultiplyDelay are different functions and would not
  // compare equal.
  return {&Binary<kFn, kDelay>, kStepsOf<&Binary<kFn, kDelay>>};
}

// Pairs a general handler with steps built from that same handler, so results keep their delays
// and go through m.Write. An entry belongs to a handler and not to a row: the one for AddOf covers
// ADD on .L, .S and .D, with a register or a constant. Loads and stores appear in their non-block
// form, which addresses m.mem and does not leave a block.
const DirectSteps kFixedDirectSteps[] = {
    Op2Direct<AddOf>(),
    Op2Direct<SubOf>(),
    Op2Direct<AndOf>(),
    Op2Direct<OrOf>(),
    Op2Direct<XorOf>(),
    Op2Direct<ShlOf>(),
    Op2Direct<ShrOf>(),
    Op2Direct<ShrUOf>(),
    Op2Direct<MpyOf<Lo16, Lo16>, kMultiplyDelay>(),
    Op2Direct<MpyOf<ULo16, ULo16>, kMultiplyDelay>(),
    Op2Direct<MpyOf<UHi16, UHi16>, kMultiplyDelay>(),
    Op2Direct<MpyOf<UHi16, ULo16>, kMultiplyDelay>(),
    Op2Direct<MpyOf<ULo16, UHi16>, kMultiplyDelay>(),
    // Loads and stores after their guards.
    {&Ldw<false>, kStepsOf<&Ldw<false>>},
    {&Stw<false>, kStepsOf<&Stw<false>>},
    {&Lddw<false>, kStepsOf<&Lddw<false>>},
    {&BranchDisplacement, kStepsOf<&BranchDisplacement>},
    {&Mvk, kStepsOf<&Mvk>},
    {&Mvkh, kStepsOf<&Mvkh>},
    {&Addk, kStepsOf<&Addk>},
    {&AddULong, kStepsOf<&AddULong>},
    {&AddU, kStepsOf<&AddU>},
    {&AddCstLong, kStepsOf<&AddCstLong>},
    {&SubLong, kStepsOf<&SubLong>},
    {&ShrULong, kStepsOf<&ShrULong>},
    {&ExtU<false>, kStepsOf<&ExtU<false>>},
    {&ClrField<false>, kStepsOf<&ClrField<false>>},
    {&CmpEq, kStepsOf<&CmpEq>},
    {&CmpGt, kStepsOf<&CmpGt>},
    {&CmpGtU, kStepsOf<&CmpGtU>},
    {&CmpGtUCstLong, kStepsOf<&CmpGtUCstLong>},
    {&CmpLt, kStepsOf<&CmpLt>},
    {&Lmbd, kStepsOf<&Lmbd>},
    {&BranchRegister, kStepsOf<&BranchRegister>},
};
const std::size_t kFixedDirectStepCount = sizeof kFixedDirectSteps / sizeof kFixedDirectSteps[0];

}  // namespace talvec::sim
