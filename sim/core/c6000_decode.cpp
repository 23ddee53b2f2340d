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

const DecodeRow* FindRow(std::uint32_t word, const CpuProfile& cpu) {
  for (std::size_t t = 0; t < cpu.tableCount; ++t) {
    const RowTable& table = cpu.tables[t];
    for (std::size_t i = 0; i < table.size(); ++i) {
      if ((word & table.rows[i].mask) == table.rows[i].match) return &table.rows[i];
    }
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
    default:
      return OpKind::kPlain;
  }
}

// Loads and stores: the data register on the unit's side (bit 1), the base
// and offset registers on the side bit 7 picks, or B14/B15 (bit 7) with a
// 15-bit constant.
void FillAccessOperands(std::uint32_t word, Shape shape, Op* op) {
  auto reg = [](std::uint32_t n) { return static_cast<std::uint8_t>(n & 31); };
  op->dst = reg(Bits(word, 1, 1) * 16 + Bits(word, 23, 5));
  if (shape == Shape::kLdSt15) {
    op->src2 = reg(16 + 14 + Bits(word, 7, 1));
    op->mode = 1;  // *+base[constant]
    op->constSrc1 = true;
    op->imm = Bits(word, 8, 15);
    return;
  }
  const std::uint32_t y = Bits(word, 7, 1) * 16;
  op->src2 = reg(y + Bits(word, 18, 5));
  op->src1 = reg(y + Bits(word, 13, 5));
  op->mode = static_cast<std::uint8_t>(Bits(word, 9, 4));
  op->constSrc1 = (op->mode & 4) == 0;
  op->imm = Bits(word, 13, 5);
}

void FillOperands(std::uint32_t word, std::uint32_t address, Shape shape, Op* op) {
  const std::uint32_t side = Bits(word, 1, 1) * 16;
  const std::uint32_t cross = Bits(word, 12, 1) * 16;
  const std::uint32_t f23 = Bits(word, 23, 5);
  const std::uint32_t f18 = Bits(word, 18, 5);
  const std::uint32_t f13 = Bits(word, 13, 5);
  auto reg = [](std::uint32_t n) { return static_cast<std::uint8_t>(n & 31); };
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
    case Shape::kLdSt15:
      FillAccessOperands(word, shape, op);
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
  }
}

}  // namespace

const char* DecodeWord(std::uint32_t word, std::uint32_t address, const CpuProfile& cpu, Op* op) {
  *op = Op{};
  op->parallel = (word & 1) != 0;
  if (!DecodeCondition(word, cpu, op)) return nullptr;
  const DecodeRow* row = FindRow(word, cpu);
  if (row == nullptr) return nullptr;
  op->fn = row->fn;
  FillOperands(word, address, row->shape, op);
  // What the core looks at to run a packet without asking the handlers.
  const Shape shape = row->shape;
  op->wide = row->wide;
  op->kind = KindOf(word, *row);
  if (IsAccess(*op)) {
    const bool doubleWord = shape == Shape::kLdSt && Bits(word, 8, 1) != 0;
    op->aux = static_cast<std::uint8_t>(doubleWord ? 3 : AccessShift(word));
  }
  op->baseUpdate = shape == Shape::kLdSt && (op->mode & 8) != 0;
  if (shape == Shape::kMvcFrom) op->imm = address & ~31u;  // what PCE1 reads
  return row->name;
}

const DecodeRow* FindDecodeRow(std::uint32_t word, const CpuProfile& cpu) {
  return FindRow(word, cpu);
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

const char* DecodeName(std::uint32_t word) {
  Op op;
  return DecodeWord(word, 0, kC67xCpu, &op);
}

}  // namespace talvec::sim
