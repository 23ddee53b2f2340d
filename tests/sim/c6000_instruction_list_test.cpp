// The decoder's rows of the three instruction sets against the instruction
// list (sim/core/c6000_instructions.txt): every row is a line of the list and
// every line a row, with the same mask and match, its unit, its operand
// fields and the delay slots its handler gives its result; and every row
// is reached (its own word decodes to it on its core).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/c6000_decode.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {
namespace {

struct Line {
  std::string isa, mnemonic, unit, operands;
  std::uint32_t mask = 0, match = 0;
  int delay = 0;
  bool used = false;
};

std::vector<Line> ReadList() {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                    "sim" / "core" / "c6000_instructions.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<Line> lines;
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    Line l;
    fields >> l.isa >> l.mnemonic >> l.unit >> l.operands >> std::hex >> l.mask >> l.match >>
        std::dec >> l.delay;
    EXPECT_FALSE(fields.fail()) << text;
    lines.push_back(l);
  }
  return lines;
}

const char* OperandsOf(Shape shape) {
  static constexpr const char* kNames[] = {
      "none",  "bctl",    "regs",     "regsx1", "scst5",   "ucst5",  "dregs",  "ducst5",
      "mvk",   "mvkh",    "bdisp",    "breg",   "field",   "ldst",   "ldst15", "nop",
      "mvcto", "mvcfrom", "src2cst5", "bnop",   "bnopreg", "addkpc", "bdec",   "ldstx"};
  return kNames[static_cast<int>(shape)];
}

// The unit from the format's fixed bits.
std::string UnitOf(const DecodeRow& row) {
  switch (row.shape) {
    case Shape::kNop:
    case Shape::kNone:
      return "-";
    case Shape::kLdSt:
    case Shape::kLdSt15:
    case Shape::kLdStX:
      return "D";
    default:
      break;
  }
  const std::uint32_t m = row.match;
  if ((m & 0x1C) == 0x18) return "L";
  if ((m & 0x3C) == 0x30) return ((m >> 10) & 3) == 3 ? "S" : ((m >> 10) & 3) == 2 ? "D" : "M";
  if ((m & 0x7C) == 0) return "M";
  if ((m & 0x7C) == 0x40) return "D";
  return "S";
}

// The delay slots of the row's result: run once on a scratch machine with
// every result queued; a branch's are its five.
int DelayOf(const DecodeRow& row, const CpuProfile& cpu) {
  DspMemory memory;
  Machine m(memory);
  m.cpu = &cpu;
  Op op;
  DecodeWord(row.match, 0x100, cpu, &op);
  m.directUpTo = -1;
  row.fn(m, op);
  if (m.branchIssued) return 5;
  int delay = 0;
  for (int slot = 0; slot < Machine::kQueueSlots; ++slot) {
    if (m.pendingMask & (1u << slot)) delay = slot;
  }
  return delay;
}

// `sets`: the isa values a line of the table may have (the fixed-point
// rows are every core's: C62x ones, and two that a C62x lacks).
void Check(std::vector<std::string> sets, const DecodeRow* rows, std::size_t count,
           const CpuProfile& cpu, std::vector<Line>& list) {
  const std::string set = sets.front();
  for (std::size_t i = 0; i < count; ++i) {
    const DecodeRow& row = rows[i];
    std::string name = row.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    SCOPED_TRACE(::testing::Message() << set << " " << name << " " << std::hex << row.match);
    Line* line = nullptr;
    for (Line& l : list) {
      if (!l.used && l.mnemonic == name && l.mask == row.mask && l.match == row.match) line = &l;
    }
    ASSERT_NE(line, nullptr) << "a row the list does not have";
    line->used = true;
    EXPECT_NE(std::find(sets.begin(), sets.end(), line->isa), sets.end()) << line->isa;
    EXPECT_EQ(line->unit, UnitOf(row));
    EXPECT_EQ(line->operands, OperandsOf(row.shape));
    EXPECT_EQ(line->delay, DelayOf(row, cpu));
    Op op;
    const char* decoded = DecodeWord(row.match, 0x100, cpu, &op);
    EXPECT_TRUE(decoded != nullptr && op.fn == row.fn) << "the row's own word decodes elsewhere";
  }
}

TEST(InstructionList, MatchesTheDecoderRowsOfAllThreeSets) {
  std::vector<Line> list = ReadList();
  ASSERT_FALSE(list.empty());
  Check({"C62x", "C64x+C67x"}, kFixedRows, kFixedRowCount, kC67xCpu, list);
  Check({"C67x"}, kFloatRows, kFloatRowCount, kC67xCpu, list);
  Check({"C64x"}, kC64xRows, kC64xRowCount, kC64xCpu, list);
  for (const Line& l : list) {
    EXPECT_TRUE(l.used) << "a line no row has: " << l.mnemonic << " " << std::hex << l.match;
  }
}

// The shared rows decode on a C64x as they do on a C67x, unless the list
// has a narrower C64x row for the word.
TEST(InstructionList, FixedRowsDecodeAlikeOnBothCores) {
  for (std::size_t i = 0; i < kFixedRowCount; ++i) {
    const DecodeRow& row = kFixedRows[i];
    Op c67x, c64x;
    ASSERT_NE(DecodeWord(row.match, 0x100, kC67xCpu, &c67x), nullptr);
    ASSERT_NE(DecodeWord(row.match, 0x100, kC64xCpu, &c64x), nullptr) << row.name;
    EXPECT_EQ(c64x.fn, c67x.fn) << row.name << " " << std::hex << row.match;
  }
}

}  // namespace
}  // namespace talvec::sim
