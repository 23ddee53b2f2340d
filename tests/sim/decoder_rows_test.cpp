// The decoder takes the first row whose masked bits equal its match, so two
// rows that can both claim a word make the later one dead for that word,
// silently.  Every profile's rows are checked pairwise: no word may match
// two of them, but for the few pairs listed here, where an earlier row is
// meant to be a narrower form of a later one and take its words first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/c6000_decode.h"
#include "sim/core/c6000_machine.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {
namespace {

// The profile, the narrower row and the wider row it takes words from.
// On a C64x, .L op 0x1A is ABS when its src1 field is 0, and its other
// src1 values are unary forms of its own (MVK's 5-bit constant among them).
struct Narrower {
  const CpuProfile* cpu;
  const char* narrow;
  const char* wide;
};
const Narrower kNarrower[] = {
    {&kC64xCpu, "MVK", "ABS"},     {&kC64xCpu, "SWAP4", "ABS"}, {&kC64xCpu, "UNPKLU4", "ABS"},
    {&kC64xCpu, "UNPKHU4", "ABS"}, {&kC64xCpu, "ABS2", "ABS"},
};

const Narrower* Accepted(const CpuProfile& cpu, const DecodeRow& first, const DecodeRow& second) {
  for (const Narrower& n : kNarrower) {
    if (n.cpu == &cpu && std::string(n.narrow) == first.name && std::string(n.wide) == second.name)
      return &n;
  }
  return nullptr;
}

std::vector<const DecodeRow*> RowsOf(const CpuProfile& cpu) {
  std::vector<const DecodeRow*> rows;
  for (std::size_t t = 0; t < cpu.tableCount; ++t) {
    for (std::size_t i = 0; i < cpu.tables[t].size(); ++i) rows.push_back(&cpu.tables[t].rows[i]);
  }
  return rows;
}

// A word both rows match exists when their matches agree on every bit both
// masks look at.
bool Overlap(const DecodeRow& a, const DecodeRow& b) {
  return ((a.match ^ b.match) & a.mask & b.mask) == 0;
}

// The word that shows an overlap: the bits of both matches.
std::uint32_t SharedWord(const DecodeRow& a, const DecodeRow& b) {
  return (a.match & a.mask) | (b.match & b.mask);
}

TEST(DecoderRows, NoTwoRowsOfAProfileCanClaimTheSameWord) {
  std::vector<const Narrower*> seen;
  for (const CpuProfile* cpu : {&kC67xCpu, &kC64xCpu}) {
    SCOPED_TRACE(cpu->name);
    const std::vector<const DecodeRow*> rows = RowsOf(*cpu);
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A match with a bit outside its own mask can never match at all.
      EXPECT_EQ(rows[i]->match & ~rows[i]->mask, 0u) << rows[i]->name;
      for (std::size_t j = i + 1; j < rows.size(); ++j) {
        if (!Overlap(*rows[i], *rows[j])) continue;
        const std::uint32_t word = SharedWord(*rows[i], *rows[j]);
        const Narrower* accepted = Accepted(*cpu, *rows[i], *rows[j]);
        if (accepted == nullptr) {
          ADD_FAILURE() << rows[i]->name << " and " << rows[j]->name << " both claim 0x" << std::hex
                        << word;
          continue;
        }
        seen.push_back(accepted);
        // Narrower: every word of the first is one of the second's, and
        // the decoder gives it to the first.
        EXPECT_EQ(rows[i]->mask & rows[j]->mask, rows[j]->mask) << rows[i]->name;
        Op op;
        EXPECT_STREQ(DecodeWord(word, 0, *cpu, &op), rows[i]->name);
        EXPECT_EQ(op.fn, rows[i]->fn) << rows[i]->name;
      }
    }
  }
  for (const Narrower& n : kNarrower) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), &n), seen.end())
        << n.narrow << " no longer overlaps " << n.wide << ": drop it from the list";
  }
}

// The check itself: rows built to overlap are found, rows apart are not.
TEST(DecoderRows, TheOverlapCheckTellsSharedWordsFromDisjointRows) {
  struct Case {
    DecodeRow a, b;
    bool overlap;
  };
  const Case cases[] = {
      {LRow(0x03, "x", nullptr), LRow(0x03, "y", nullptr), true},   // the same row twice
      {LRow(0x03, "x", nullptr), LRow(0x02, "y", nullptr), false},  // opcodes differ
      {LRow(0x03, "x", nullptr), SRow(0x03, "y", nullptr), false},  // units differ
      {{0x00000FFC, 0x18, "x", nullptr, Shape::kRegs},              // a narrower mask
       {0x0000007C, 0x18, "y", nullptr, Shape::kRegs},
       true},
      {SRow(0x07, "x", nullptr), S2Row(0x07, "y", nullptr, Shape::kRegs), true},  // .S2 inside .S
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.name) + std::to_string(c.a.match) + "/" +
                 std::to_string(c.b.match));
    EXPECT_EQ(Overlap(c.a, c.b), c.overlap);
    EXPECT_EQ(Overlap(c.b, c.a), c.overlap);
    if (c.overlap) {
      const std::uint32_t word = SharedWord(c.a, c.b);
      EXPECT_EQ(word & c.a.mask, c.a.match);
      EXPECT_EQ(word & c.b.mask, c.b.match);
    }
  }
}

}  // namespace
}  // namespace talvec::sim
