#include "sim/core/c6000_decode.h"

namespace talvec::sim {

namespace {

constexpr std::uint32_t Bits(std::uint32_t word, int low, int count) {
  return (word >> low) & ((std::uint32_t{1} << count) - 1);
}
constexpr std::uint32_t SignExtend(std::uint32_t value, int bits) {
  const std::uint32_t sign = std::uint32_t{1} << (bits - 1);
  value &= (sign << 1) - 1;
  return (value ^ sign) - sign;
}

// The condition: the profile says which register each creg names.  Creg
// 0 with z clear is "always"; with z set it is reserved.
bool DecodeCondition(std::uint32_t word, const CpuProfile& cpu, Op* op) {
  const std::uint32_t creg = Bits(word, 29, 3);
  const bool z = Bits(word, 28, 1) != 0;
  if (creg == 0) {
    op->cond = 0;
    return !z;
  }
  const int reg = cpu.conditionRegister[creg];
  if (reg < 0) return false;
  op->cond = static_cast<std::uint8_t>(reg + 1);
  op->condZero = z;
  return true;
}

const DecodeRow* Match(const DecodeRow* rows, std::size_t count, std::uint32_t word) {
  for (std::size_t i = 0; i < count; ++i) {
    if ((word & rows[i].mask) == rows[i].match) return &rows[i];
  }
  return nullptr;
}

// The profile's tables in its order: a table listed earlier takes
// precedence where one of its rows is a narrower form of a later row.
const DecodeRow* FindRow(std::uint32_t word, const CpuProfile& cpu) {
  for (std::size_t t = 0; t < cpu.tableCount; ++t) {
    const RowTable& table = cpu.tables[t];
    if (const DecodeRow* row = Match(table.rows, table.size(), word)) return row;
  }
  return nullptr;
}

// The access size of a load or store (bits 4-6: LDHU, LDBU, LDB, STB, LDH,
// STH, LDW, STW) as a shift; the double-word form is bit 8 of the
// register-based format.
std::uint32_t AccessShift(std::uint32_t word) {
  static constexpr std::uint8_t kShift[8] = {1, 0, 0, 0, 1, 1, 2, 2};
  return kShift[Bits(word, 4, 3)];
}
bool IsStoreWord(std::uint32_t word) {
  const std::uint32_t op = Bits(word, 4, 3);
  return op == 3 || op == 5 || op == 7;
}
// The C64x forms with bit 8 set: LDNDW (2), LDNW (3), STDW (4), STNW (5),
// STNDW (7).  Their offsets scale by the access, but the non-aligned
// double words' only when their sc bit (23) says so.
bool IsWideStoreWord(std::uint32_t word) {
  const std::uint32_t op = Bits(word, 4, 3);
  return op == 4 || op == 5 || op == 7;
}
std::uint32_t WideAccessShift(std::uint32_t word) {
  switch (Bits(word, 4, 3)) {
    case 3:
    case 5:
      return 2;
    case 4:
      return 3;
    default:
      return Bits(word, 23, 1) != 0 ? 3 : 0;
  }
}

OpKind KindOf(std::uint32_t word, const DecodeRow& row) {
  switch (row.shape) {
    case Shape::kNop:
      return OpKind::kNop;
    case Shape::kNone:
      return OpKind::kIdle;
    case Shape::kBDisp:
    case Shape::kBReg:
    case Shape::kBCtl:
      return OpKind::kBranch;
    case Shape::kMvcTo:
      return OpKind::kToControl;
    case Shape::kLdSt:
    case Shape::kLdSt15:
      return IsStoreWord(word) ? OpKind::kStore : OpKind::kLoad;
    case Shape::kLdStX:
      return IsWideStoreWord(word) ? OpKind::kStore : OpKind::kLoad;
    case Shape::kBNop:
    case Shape::kBNopReg:
      return OpKind::kOwnBranch;
    case Shape::kBDec:  // bit 12: BDEC, else BPOS
      return Bits(word, 12, 1) != 0 ? OpKind::kCountBranch : OpKind::kOwnBranch;
    case Shape::kAddkpc:
      return OpKind::kOwnControl;
    default:
      return OpKind::kPlain;
  }
}

// A register number from side * 32 + field: on a CPU of 64 registers the
// fields reach A16-A31 and B16-B31 (r[32..63]); one of 32 keeps five bits
// of side * 16 + field, as it always has.
std::uint8_t RegisterNumber(std::uint32_t n, bool wideFile) {
  const std::uint32_t file = (n >> 5) & 1, field = n & 31;
  return static_cast<std::uint8_t>(wideFile ? file * 16 + (field & 15) + (field & 16) * 2
                                            : (file * 16 + field) & 31);
}

// The C64x forms' operands (the predicate of those that test their own
// goes into mode, its register into src1).
void FillC64xOperands(std::uint32_t word, std::uint32_t address, Shape shape, Op* op) {
  const std::uint32_t pce1 = address & ~31u;
  const std::uint32_t side = Bits(word, 1, 1) * 32, cross = Bits(word, 12, 1) * 32;
  const std::uint32_t dst = RegisterNumber(side + Bits(word, 23, 5), true);
  switch (shape) {
    case Shape::kSrc2Cst5:
      op->dst = static_cast<std::uint8_t>(dst);
      op->constSrc1 = true;
      op->imm = SignExtend(Bits(word, 18, 5), 5);
      break;
    case Shape::kBNop:
      op->imm = pce1 + (SignExtend(Bits(word, 16, 12), 12) << 2);
      op->aux = static_cast<std::uint8_t>(Bits(word, 13, 3));
      break;
    case Shape::kBNopReg:
      op->src2 = RegisterNumber((side ^ cross) + Bits(word, 18, 5), true);
      op->aux = static_cast<std::uint8_t>(Bits(word, 13, 3));
      break;
    case Shape::kAddkpc:
      op->dst = static_cast<std::uint8_t>(dst);
      op->aux = static_cast<std::uint8_t>(Bits(word, 13, 3));
      op->imm = pce1 + (SignExtend(Bits(word, 16, 7), 7) << 2);
      break;
    case Shape::kBDec:
      op->dst = static_cast<std::uint8_t>(dst);
      op->imm = pce1 + (SignExtend(Bits(word, 13, 10), 10) << 2);
      break;
    case Shape::kLdStX: {
      const std::uint32_t access = Bits(word, 4, 3);
      if (access == 2 || access == 7) op->dst &= ~1;  // LDNDW, STNDW: a pair in bits 24-27
      break;
    }
    default:
      return;
  }
  if (shape == Shape::kBNop || shape == Shape::kBNopReg || shape == Shape::kAddkpc) {
    op->mode = static_cast<std::uint8_t>(op->cond | (op->condZero ? 0x80 : 0));
    if (op->cond != 0) op->src1 = static_cast<std::uint8_t>(op->cond - 1);
    op->cond = 0;
    op->condZero = false;
  }
}

// A load's or store's: the register, the base and its offset and mode.
void FillAccessOperands(std::uint32_t word, Shape shape, bool wideFile, Op* op) {
  const std::uint32_t side = Bits(word, 1, 1) * 32;
  const std::uint32_t f23 = Bits(word, 23, 5);
  const std::uint32_t f18 = Bits(word, 18, 5);
  const std::uint32_t f13 = Bits(word, 13, 5);
  auto reg = [wideFile](std::uint32_t n) { return RegisterNumber(n, wideFile); };
  if (shape != Shape::kLdSt15) {
    const std::uint32_t y = Bits(word, 7, 1) * 32;
    op->dst = reg(side + f23);
    op->src2 = reg(y + f18);
    op->src1 = reg(y + f13);
    op->mode = static_cast<std::uint8_t>(Bits(word, 9, 4));
    op->constSrc1 = (op->mode & 4) == 0;
    op->imm = f13;
    return;
  }
  op->dst = reg(side + f23);
  op->src2 = reg(32 + 14 + Bits(word, 7, 1));
  op->mode = 1;  // *+base[constant]
  op->constSrc1 = true;
  op->imm = Bits(word, 8, 15);
}

void FillOperands(std::uint32_t word, std::uint32_t address, Shape shape, bool wideFile, Op* op) {
  const std::uint32_t side = Bits(word, 1, 1) * 32;  // see RegisterNumber
  const std::uint32_t cross = Bits(word, 12, 1) * 32;
  const std::uint32_t f23 = Bits(word, 23, 5);
  const std::uint32_t f18 = Bits(word, 18, 5);
  const std::uint32_t f13 = Bits(word, 13, 5);
  auto reg = [wideFile](std::uint32_t n) { return RegisterNumber(n, wideFile); };
  switch (shape) {
    case Shape::kNone:
    case Shape::kBCtl:
      break;
    case Shape::kRegsX1:
      op->dst = reg(side + f23);
      op->src1 = reg((side ^ cross) + f13);
      op->src2 = reg(side + f18);
      break;
    case Shape::kRegs:
    case Shape::kScst5:
    case Shape::kUcst5:
      op->dst = reg(side + f23);
      op->src1 = reg(side + f13);
      op->src2 = reg((side ^ cross) + f18);
      op->constSrc1 = ConstantSrc1(shape);
      op->imm = shape == Shape::kScst5 ? SignExtend(f13, 5) : f13;
      break;
    case Shape::kDRegs:
    case Shape::kDUcst5:
      op->dst = reg(side + f23);
      op->src1 = reg(side + f13);
      op->src2 = reg(side + f18);
      op->constSrc1 = ConstantSrc1(shape);
      op->imm = f13;
      break;
    case Shape::kMvk:
      op->dst = reg(side + f23);
      op->imm = SignExtend(Bits(word, 7, 16), 16);
      break;
    case Shape::kMvkh:
      op->dst = reg(side + f23);
      op->imm = Bits(word, 7, 16) << 16;
      break;
    case Shape::kBDisp:  // counts from the fetch packet holding the branch
      op->imm = (address & ~31u) + (SignExtend(Bits(word, 7, 21), 21) << 2);
      break;
    case Shape::kBReg:
      op->src2 = reg((side ^ cross) + f18);
      break;
    case Shape::kField:
      op->dst = reg(side + f23);
      op->src2 = reg(side + f18);
      op->mode = static_cast<std::uint8_t>(f13);
      op->aux = static_cast<std::uint8_t>(Bits(word, 8, 5));
      break;
    case Shape::kLdSt:
    case Shape::kLdStX:
    case Shape::kLdSt15:
      FillAccessOperands(word, shape, wideFile, op);
      break;
    case Shape::kNop:
      op->aux = static_cast<std::uint8_t>(Bits(word, 13, 4) + 1);
      break;
    case Shape::kMvcTo:
      op->src2 = reg((side ^ cross) + f18);
      op->aux = static_cast<std::uint8_t>(f23);
      break;
    case Shape::kMvcFrom:
      op->dst = reg(side + f23);
      op->aux = static_cast<std::uint8_t>(f18);
      break;
    default:  // the C64x forms
      break;
  }
  FillC64xOperands(word, address, shape, op);
}

}  // namespace

const char* DecodeWord(std::uint32_t word, std::uint32_t address, const CpuProfile& cpu, Op* op) {
  *op = Op{};
  op->parallel = (word & 1) != 0;
  if (!DecodeCondition(word, cpu, op)) return nullptr;
  const DecodeRow* row = FindRow(word, cpu);
  if (row == nullptr) return nullptr;
  op->fn = row->fn;
  FillOperands(word, address, row->shape, cpu.registers == 64, op);
  // What the core looks at to run a packet without asking the handlers.
  const Shape shape = row->shape;
  op->wide = row->wide;
  op->kind = KindOf(word, *row);
  if (IsAccess(*op)) {
    const bool doubleWord = shape == Shape::kLdSt && Bits(word, 8, 1) != 0;
    op->aux = static_cast<std::uint8_t>(shape == Shape::kLdStX ? WideAccessShift(word)
                                        : doubleWord           ? 3
                                                               : AccessShift(word));
  }
  op->baseUpdate = (shape == Shape::kLdSt || shape == Shape::kLdStX) && (op->mode & 8) != 0;
  if (shape == Shape::kMvcFrom) op->imm = address & ~31u;  // what PCE1 reads
  return row->name;
}

const DecodeRow* FindDecodeRow(std::uint32_t word, const CpuProfile& cpu) {
  return FindRow(word, cpu);
}

bool IsBranchRow(const DecodeRow& row) {
  switch (row.shape) {
    case Shape::kBDisp:
    case Shape::kBReg:
    case Shape::kBCtl:
    case Shape::kBNop:
    case Shape::kBNopReg:
    case Shape::kBDec:
      return true;
    default:
      return false;
  }
}

const StepFn* DirectStepsOf(const Op& op) {
  for (std::size_t i = 0; i < kFixedDirectStepCount; ++i) {
    if (kFixedDirectSteps[i].fn == op.fn) return kFixedDirectSteps[i].steps;
  }
  for (std::size_t i = 0; i < kC64xDirectStepCount; ++i) {
    if (kC64xDirectSteps[i].fn == op.fn) return kC64xDirectSteps[i].steps;
  }
  return nullptr;
}

const StepFn* InBlockSteps(const Op& op) {
  // Rows of both forms of an operation share its handler; their blocks'
  // handlers differ by the form of src1.
  for (std::size_t i = 0; i < kFixedRowCount; ++i) {
    const DecodeRow& row = kFixedRows[i];
    if (row.fn != op.fn) continue;
    if ((ConstantSrc1(row.shape) && !op.constSrc1) || (RegisterSrc1(row.shape) && op.constSrc1))
      continue;
    return row.inBlock;
  }
  return nullptr;
}

bool IsFloatWord(std::uint32_t word) { return Match(kFloatRows, kFloatRowCount, word) != nullptr; }

const char* DecodeName(std::uint32_t word) {
  Op op;
  return DecodeWord(word, 0, kC67xCpu, &op);
}

}  // namespace talvec::sim
