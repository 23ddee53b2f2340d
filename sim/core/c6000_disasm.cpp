/*
 * Turns C6000 instruction words into assembly text, one word at a time or as a listing with labels
 * and parallel bars. Both entry points go through Disassemble, which decodes the word, looks its
 * row up again for name, shape and format bits, and fills a Parts that Join lays out in columns. A
 * word that fails to decode gives an empty string in the one form and a .word line in the other.
 * SymbolMap supplies labels and branch target names; its lookups are binary searches, so Sort has
 * to run after the last Add and before the first lookup.
 */
#include "sim/core/c6000_disasm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "sim/core/c6000_decode.h"

namespace talvec::sim {

namespace {

constexpr std::uint32_t Bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}
std::string Decimal(std::int64_t value) { return std::to_string(value); }

// Register numbers 0-15 are the A file, 16-31 the B file.
// Text made of pieces, appended in turn (g++ 12's -Wrestrict misreads a
// literal put before a temporary string in optimised builds).
template <typename... Parts>
std::string Joined(const Parts&... parts) {
  // The comma fold appends strictly left to right, so the pieces keep their order.
  std::string text;
  (text.append(parts), ...);
  return text;
}

std::string Reg(unsigned n) { return Joined(n < 16 ? "A" : "B", std::to_string(n % 16)); }
// A register pair: the odd register holds the upper word ("A5:A4").
std::string Pair(unsigned n) { return Reg(n | 1u) + ":" + Reg(n & ~1u); }

// Which operands of an instruction that takes register pairs are pairs,
// by its operand types (a long, a double): the row's mnemonic, and where
// forms of one mnemonic differ, the row's match.
enum : std::uint8_t { kPairDst = 1, kPairSrc2 = 2, kPairSrc1 = 4 };
// With mask and match both 0 the comparison in PairsOf holds for any row, leaving the name alone
// to decide.
struct PairForm {
  const char* name;
  std::uint32_t mask, match;  // mask 0: every row of the mnemonic
  std::uint8_t pairs;
};
// Built through the decoder's own row helpers, so these values follow the table's format bits:
// L(0x23) is 0x23 << 5 | 0x18 = 0x478.
constexpr std::uint32_t L(std::uint32_t op) { return LRow(op, "", nullptr).match; }
constexpr std::uint32_t S(std::uint32_t op) { return SRow(op, "", nullptr).match; }
constexpr std::uint32_t kUnitOp = 0x00000FFC;
constexpr PairForm kPairForms[] = {
    {"ADD", kUnitOp, L(0x23), kPairDst},
    {"ADD", kUnitOp, L(0x21), kPairSrc2 | kPairDst},
    {"ADD", kUnitOp, L(0x20), kPairSrc2 | kPairDst},
    {"ADDU", kUnitOp, L(0x2B), kPairDst},
    {"ADDU", kUnitOp, L(0x29), kPairSrc2 | kPairDst},
    {"ABS", kUnitOp, L(0x38), kPairSrc2 | kPairDst},
    {"SUB", kUnitOp, L(0x27), kPairDst},
    {"SUB", kUnitOp, L(0x37), kPairDst},
    {"SUB", kUnitOp, L(0x24), kPairSrc2 | kPairDst},
    {"SUBU", 0, 0, kPairDst},
    {"SADD", kUnitOp, L(0x31), kPairSrc2 | kPairDst},
    {"SADD", kUnitOp, L(0x30), kPairSrc2 | kPairDst},
    {"SSUB", kUnitOp, L(0x2C), kPairSrc2 | kPairDst},
    {"SAT", 0, 0, kPairSrc2},
    {"CMPEQ", 0, 0, kPairSrc2},
    {"CMPGT", 0, 0, kPairSrc2},
    {"CMPGTU", 0, 0, kPairSrc2},
    {"CMPLT", 0, 0, kPairSrc2},
    {"CMPLTU", 0, 0, kPairSrc2},
    {"NORM", 0, 0, kPairSrc2},
    {"SHL", kUnitOp, S(0x31), kPairSrc2 | kPairDst},
    {"SHL", kUnitOp, S(0x30), kPairSrc2 | kPairDst},
    {"SHL", kUnitOp, S(0x13), kPairDst},
    {"SHL", kUnitOp, S(0x12), kPairDst},
    {"SHR", 0, 0, kPairSrc2 | kPairDst},
    {"SHRU", 0, 0, kPairSrc2 | kPairDst},
    {"ADDDP", 0, 0, kPairSrc1 | kPairSrc2 | kPairDst},
    {"SUBDP", 0, 0, kPairSrc1 | kPairSrc2 | kPairDst},
    {"MPYDP", 0, 0, kPairSrc1 | kPairSrc2 | kPairDst},
    {"INTDP", 0, 0, kPairDst},
    {"INTDPU", 0, 0, kPairDst},
    {"SPDP", 0, 0, kPairDst},
    {"MPYID", 0, 0, kPairDst},
    {"DPINT", 0, 0, kPairSrc2},
    {"DPTRUNC", 0, 0, kPairSrc2},
    {"DPSP", 0, 0, kPairSrc2},
    {"ABSDP", 0, 0, kPairSrc2 | kPairDst},
    {"RCPDP", 0, 0, kPairSrc2 | kPairDst},
    {"RSQRDP", 0, 0, kPairSrc2 | kPairDst},
    {"CMPEQDP", 0, 0, kPairSrc1 | kPairSrc2},
    {"CMPGTDP", 0, 0, kPairSrc1 | kPairSrc2},
    {"CMPLTDP", 0, 0, kPairSrc1 | kPairSrc2},
    {"LDDW", 0, 0, kPairDst},
};

// The wide test comes first because entries with mask 0 go by mnemonic alone: a row of the same
// name that takes no pairs has to leave before the search. A wide row without an entry shows
// single registers.
std::uint8_t PairsOf(const DecodeRow& row) {
  if (!row.wide) return 0;
  for (const PairForm& form : kPairForms) {
    if (std::strcmp(form.name, row.name) == 0 && (row.match & form.mask) == form.match)
      return form.pairs;
  }
  return 0;
}

// Mnemonics whose syntax names only src2 and dst, and those that name
// src2 before src1 (the shifts and field operations: what is shifted,
// then by how much).
constexpr const char* kOneSource[] = {
    "ABS",     "SAT",    "NORM",    "ABSSP",  "ABSDP", "RCPSP",  "RCPDP",
    "RSQRSP",  "RSQRDP", "INTSP",   "INTSPU", "INTDP", "INTDPU", "SPINT",
    "SPTRUNC", "DPINT",  "DPTRUNC", "DPSP",   "SPDP",
};
constexpr const char* kSrc2First[] = {"SHL", "SHR", "SHRU", "SSHL", "EXT", "EXTU", "SET", "CLR"};

template <std::size_t N>
bool Among(const char* const (&names)[N], const char* name) {
  return std::any_of(std::begin(names), std::end(names),
                     [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// The unit a row's format bits name (see c6000_decode.h), with its side,
// cross path and, for loads and stores, the data path.
std::string UnitOf(const DecodeRow& row, std::uint32_t word) {
  const char side = Bit(word, 1) ? '2' : '1';
  switch (row.shape) {
    case Shape::kNop:
    case Shape::kNone:
      return "";
    case Shape::kLdSt:
      // The digit after D is the side of the base register (bit 7), the one after T the side of
      // the register loaded or stored (bit 1). With bit 7 clear and bit 1 set this gives ".D1T2".
      return std::string(".D") + (Bit(word, 7) ? '2' : '1') + 'T' + side;
    case Shape::kLdSt15:
      // The base is B14 or B15, so the unit is on side 2 whatever bit 1 says.
      return std::string(".D2T") + side;
    case Shape::kMvk:
    case Shape::kMvkh:
    case Shape::kBDisp:
    case Shape::kField:
    case Shape::kBCtl:
      return std::string(".S") + side;
    default:
      break;
  }
  // Each test compares only the fixed low bits of its unit's format. The .M pattern is all zeros,
  // so its test also asks that the row's mask covers those bits; otherwise a row that leaves them
  // open would pass for .M.
  char unit = '?';
  if ((row.match & 0x1C) == 0x18)
    unit = 'L';
  else if ((row.match & 0x3C) == 0x20)
    unit = 'S';
  else if ((row.mask & 0x7C) == 0x7C && (row.match & 0x7C) == 0x00)
    unit = 'M';
  else if ((row.match & 0x7C) == 0x40)
    unit = 'D';
  if (unit == '?') return "";
  // .D's register forms have no cross path: bit 12 is part of their op.
  const bool cross = unit != 'D' && Bit(word, 12) != 0;
  return std::string(".") + unit + side + (cross ? "X" : "");
}

// One number can have two names: what reads as IFR is written as ISR. Null means no name is known,
// and the callers then print the number.
const char* ControlName(unsigned number, bool writing) {
  switch (number) {
    case kAmr:
      return "AMR";
    case kCsr:
      return "CSR";
    case kIfr:
      return writing ? "ISR" : "IFR";
    case kIcr:
      return "ICR";
    case kIer:
      return "IER";
    case kIstp:
      return "ISTP";
    case kIrp:
      return "IRP";
    case kNrp:
      return "NRP";
    case kPce1:
      return "PCE1";
    case kFadcr:
      return "FADCR";
    case kFaucr:
      return "FAUCR";
    case kFmcr:
      return "FMCR";
    default:
      return nullptr;
  }
}

// A load's or store's address operand: the mode field (bits 9-12) says
// whether the offset is added or taken away, before or after the access,
// and whether the base keeps the result; bit 2 of it whether the offset
// is a register.  A constant offset counts access sizes; the modified
// forms show it in bytes, as the run-time's stack code writes them.
std::string AddressOperand(const Op& op) {
  const std::string base = Reg(op.src2);
  const bool reg = (op.mode & 4) != 0;
  // Mode 9 with constant 2 on a word load from A4 gives "*++A4(8)"; mode 1 gives "*+A4[2]", and
  // mode 0xB "*A4++(8)".
  const unsigned kind = op.mode & 0xB;  // without the register bit
  const bool sub = (op.mode & 1) == 0;
  std::string offset;
  if (reg) {
    offset = Joined("[", Reg(op.src1), "]");
  } else if ((op.mode & 8) != 0) {
    // DecodeWord leaves the access size in aux as a shift, so a constant of 2 in a word access
    // shows as 2 << 2 = 8 bytes.
    offset = Joined("(", Decimal(std::int64_t{op.imm} << op.aux), ")");
  } else {
    offset = Joined("[", Decimal(op.imm), "]");
  }
  switch (kind) {
    case 0x0:
    case 0x1:
      // Only a constant zero is dropped. A register offset has to show whatever its number, and
      // the forms that modify the base keep their "(0)".
      if (!reg && op.imm == 0) return "*" + base;
      return Joined("*", sub ? "-" : "+", base, offset);
    case 0x8:
    case 0x9:
      return Joined("*", sub ? "--" : "++", base, offset);
    case 0xA:
    case 0xB:
      return Joined("*", base, sub ? "--" : "++", offset);
    default:
      return "";  // a reserved mode
  }
}

// Where several symbols share the address, the one added first names the target.
std::string Target(std::uint32_t address, const SymbolMap* symbols) {
  if (symbols != nullptr) {
    const std::vector<const SymbolMap::Entry*> at = symbols->At(address);
    if (!at.empty()) return at.front()->name;
  }
  return Hex(address);
}

struct Parts {
  std::string condition, mnemonic, unit, operands;
};

std::string Operands(const DecodeRow& row, const Op& op, std::uint32_t word,
                     const SymbolMap* symbols) {
  const std::uint8_t pairs = PairsOf(row);
  const std::string dst = pairs & kPairDst ? Pair(op.dst) : Reg(op.dst);
  const std::string src2 = pairs & kPairSrc2 ? Pair(op.src2) : Reg(op.src2);
  // The immediate is kept unsigned, so the cast brings back the sign: 0xFFFFFFFF prints as -1.
  const std::string src1 = op.constSrc1               ? Decimal(static_cast<std::int32_t>(op.imm))
                           : (pairs & kPairSrc1) != 0 ? Pair(op.src1)
                                                      : Reg(op.src1);
  switch (row.shape) {
    case Shape::kNone:
      return "";
    case Shape::kNop:
      // The decoder stores the count already raised by one, so 1 is the plain NOP, written without
      // an operand.
      return op.aux == 1 ? "" : Decimal(op.aux);
    case Shape::kBCtl:
      // The register's name comes from the row's own name, so a row of this shape must hold a
      // space in it; Disassemble cuts the mnemonic at the same space.
      return std::strchr(row.name, ' ') + 1;  // "B IRP"
    case Shape::kBReg:
      return src2;
    case Shape::kBDisp:
      return Target(op.imm, symbols);
    case Shape::kMvk:
      return Decimal(static_cast<std::int32_t>(op.imm)) + "," + dst;
    case Shape::kMvkh:
      // The decoder has already shifted the constant into the upper half: a field of 0x1234 shows
      // as 0x12340000.
      return Hex(op.imm) + "," + dst;
    case Shape::kMvcTo: {
      const char* name = ControlName(op.aux, true);
      return src2 + "," + (name ? name : Decimal(op.aux));
    }
    case Shape::kMvcFrom: {
      const char* name = ControlName(op.aux, false);
      return (name ? name : Decimal(op.aux)) + "," + dst;
    }
    case Shape::kField:
      return src2 + "," + Decimal(op.mode) + "," + Decimal(op.aux) + "," + dst;
    case Shape::kDRegs:
    case Shape::kDUcst5:
      // The .D forms name src2 first whatever their mnemonic, so they return before the lists
      // below are asked.
      return src2 + "," + src1 + "," + dst;
    case Shape::kLdSt:
    case Shape::kLdSt15: {
      const std::string address = AddressOperand(op);
      if (address.empty()) return "";
      // For a store dst holds the register whose value is written, which the syntax puts before
      // the address.
      return op.kind == OpKind::kStore ? Reg(op.dst) + "," + address : address + "," + dst;
    }
    default:
      break;
  }
  (void)word;
  // The src1 field is no operand of these, so it must not reach the general form below.
  if (Among(kOneSource, row.name)) return src2 + "," + dst;
  if (Among(kSrc2First, row.name)) return src2 + "," + src1 + "," + dst;
  return src1 + "," + src2 + "," + dst;
}

bool Disassemble(std::uint32_t word, std::uint32_t address, const CpuProfile& cpu,
                 const SymbolMap* symbols, Parts* parts) {
  Op op;
  // DecodeWord returns only the name; the text also needs the row's shape, match and wide flag,
  // hence the second lookup with the same word and profile.
  if (DecodeWord(word, address, cpu, &op) == nullptr) return false;
  const DecodeRow* row = FindDecodeRow(word, cpu);
  if (row == nullptr) return false;
  parts->operands = Operands(*row, op, word, symbols);
  if (parts->operands.empty() && row->shape == Shape::kLdSt) return false;  // reserved mode
  // cond is the register number plus one, 0 meaning unconditional: 17 with condZero set gives
  // "[!B0]".
  if (op.cond != 0) parts->condition = Joined("[", op.condZero ? "!" : "", Reg(op.cond - 1u), "]");
  const char* space = std::strchr(row->name, ' ');
  parts->mnemonic = space ? std::string(row->name, space) : std::string(row->name);
  parts->unit = UnitOf(*row, word);
  return true;
}

// Text that already fills its column still gets one space, so neighbouring columns never run
// together.
void Pad(std::string* text, std::size_t width) {
  if (text->size() < width)
    text->append(width - text->size(), ' ');
  else
    text->push_back(' ');
}

std::string Join(const Parts& parts) {
  std::string text = parts.mnemonic;
  // Units start at column 7 and operands at column 14, as in "ADD    .L1    A1,A2,A3". An
  // instruction with neither gets no trailing blanks.
  if (!parts.unit.empty() || !parts.operands.empty()) Pad(&text, 7);
  text += parts.unit;
  if (!parts.operands.empty()) {
    Pad(&text, 14);
    text += parts.operands;
  }
  return text;
}

}  // namespace

void SymbolMap::Add(std::uint32_t address, std::string name) {
  entries.push_back({address, std::move(name)});
}

void SymbolMap::Sort() {
  // The sort is stable, so names at one address keep the order they were added in: At lists them
  // that way and Below returns the last of them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.address < b.address; });
}

// The pointers lead into entries, so a later Add or Sort makes them stale.
std::vector<const SymbolMap::Entry*> SymbolMap::At(std::uint32_t address) const {
  std::vector<const Entry*> found;
  auto it = std::lower_bound(entries.begin(), entries.end(), address,
                             [](const Entry& e, std::uint32_t a) { return e.address < a; });
  for (; it != entries.end() && it->address == address; ++it) found.push_back(&*it);
  return found;
}

const SymbolMap::Entry* SymbolMap::Below(std::uint32_t address) const {
  // This finds the first entry beyond the address, so the one before it is the nearest at or
  // below. If there is none before it, as in an empty map, the answer is null.
  auto it = std::upper_bound(entries.begin(), entries.end(), address,
                             [](std::uint32_t a, const Entry& e) { return a < e.address; });
  if (it == entries.begin()) return nullptr;
  return &*std::prev(it);
}

// With a symbol at 0x1000, address 0x1010 gives its name followed by "+0x10". Entries carry no
// size, so the distance has no limit.
std::string SymbolMap::Describe(std::uint32_t address) const {
  const Entry* below = Below(address);
  if (below == nullptr) return "";
  if (below->address == address) return below->name;
  char offset[16];
  std::snprintf(offset, sizeof offset, "+0x%x", address - below->address);
  return below->name + offset;
}

std::string DisassembleWord(std::uint32_t word, std::uint32_t address, const CpuProfile& cpu,
                            const SymbolMap* symbols) {
  Parts parts;
  if (!Disassemble(word, address, cpu, symbols, &parts)) return "";
  const std::string text = Join(parts);
  return parts.condition.empty() ? text : parts.condition + " " + text;
}

// Text is appended to what out already holds. Labels are looked up for each word's own address,
// and a run that starts inside an execute packet shows its first word without bars.
void DisassembleWords(const std::uint32_t* words, std::size_t count, std::uint32_t address,
                      const CpuProfile& cpu, const SymbolMap* symbols, std::string* out) {
  bool parallel = false;  // the word before had its p bit set
  for (std::size_t i = 0; i < count; ++i, address += 4) {
    if (symbols != nullptr) {
      for (const SymbolMap::Entry* entry : symbols->At(address)) *out += entry->name + ":\n";
    }
    // An execute packet ends at its fetch packet's end whatever the bit.
    if (address % 32 == 0) parallel = false;
    char head[32];
    std::snprintf(head, sizeof head, "%08x %08x  %s", address, words[i], parallel ? "|| " : "   ");
    Parts parts;
    std::string line = head;
    if (Disassemble(words[i], address, cpu, symbols, &parts)) {
      std::string condition = parts.condition;
      Pad(&condition, 6);
      line += condition + Join(parts);
    } else {
      // The six blanks stand for the condition column, which keeps .word in line with the
      // mnemonics.
      line += "      .word  " + Hex(words[i]);
    }
    *out += line + "\n";
    // Taken from undecoded words too, so a .word with bit 0 set still puts bars before the next
    // word of its fetch packet.
    parallel = (words[i] & 1) != 0;
  }
}

}  // namespace talvec::sim
