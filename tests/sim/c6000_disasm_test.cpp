// The disassembler against the assembly text TI's instruction set guides
// give for each instruction family, with words built here from the
// formats' fields (not from the decoder's rows), and over the code of the
// shared programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "coff/coff_format.h"
#include "sim/core/c6000_decode.h"
#include "sim/core/c6000_disasm.h"

namespace talvec::sim {
namespace {

using u32 = std::uint32_t;

// The fields every format shares: condition, dst (or src/dst), src2,
// src1, side and p.
u32 Cond(u32 creg, bool z) { return creg << 29 | (z ? 1u << 28 : 0u); }
u32 Regs(u32 dst, u32 src2, u32 src1, bool side2) {
  return dst << 23 | (src2 & 31) << 18 | (src1 & 31) << 13 | (side2 ? 2u : 0u);
}
constexpr u32 kX = 1u << 12;
u32 L(u32 op) { return op << 5 | 0x18; }
u32 S(u32 op) { return op << 6 | 0x20; }
u32 M(u32 op) { return op << 7; }
u32 D(u32 op) { return op << 7 | 0x40; }
// Load/store with a base register: mode (bits 9-12), y (the base's side),
// op (bits 4-6).
u32 LdSt(u32 mode, bool y, u32 op) { return mode << 9 | (y ? 1u << 7 : 0u) | op << 4 | 0x04; }
// Words with the collapsed whitespace the guides print ("ADD .L1 A1,A2,A3").
std::string Collapsed(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

struct Case {
  u32 word;
  const char* text;
};

TEST(Disassembler, OneEncodingOfEveryFamilyReadsAsTheGuidesWriteIt) {
  const Case cases[] = {
      // .L: registers, cross path, a constant, a long operand
      {L(0x03) | Regs(3, 2, 1, false), "ADD .L1 A1,A2,A3"},
      {Cond(1, true) | L(0x03) | Regs(3, 2, 1, true) | kX, "[!B0] ADD .L2X B1,A2,B3"},
      {Cond(5, false) | L(0x02) | Regs(4, 4, 27, false), "[A2] ADD .L1 -5,A4,A4"},
      {L(0x21) | Regs(4, 4, 2, false), "ADD .L1 A2,A5:A4,A5:A4"},
      {L(0x17) | Regs(3, 2, 1, false) | kX, "SUB .L1X B1,A2,A3"},
      {L(0x1A) | Regs(2, 1, 0, false), "ABS .L1 A1,A2"},
      {L(0x40) | Regs(6, 4, 0, true), "SAT .L2 B5:B4,B6"},
      {L(0x4E) | Regs(1, 2, 9, false), "CMPGTU .L1 9,A2,A1"},
      {L(0x6B) | Regs(7, 6, 5, true), "LMBD .L2 B5,B6,B7"},
      // .S
      {S(0x32) | Regs(1, 0, 4, false), "SHL .S1 A0,4,A1"},
      {S(0x31) | Regs(6, 4, 3, true), "SHL .S2 B5:B4,B3,B7:B6"},
      {S(0x37) | Regs(2, 1, 0, false) | kX, "SHR .S1X B1,A0,A2"},
      {S(0x1F) | Regs(5, 3, 4, false), "AND .S1 A4,A3,A5"},
      {(2u << 23) | (1u << 18) | (10u << 13) | (12u << 8) | 0x08, "EXTU .S1 A1,10,12,A2"},
      {(1u << 23) | (293u << 7) | 0x28, "MVK .S1 293,A1"},
      {(4u << 23) | (0xFFFFu << 7) | 0x28 | 2, "MVK .S2 -1,B4"},
      {(1u << 23) | (0x0A32u << 7) | 0x68, "MVKH .S1 0x0a320000,A1"},
      {(1u << 23) | (15401u << 7) | 0x50, "ADDK .S1 15401,A1"},
      {(3u << 18) | 0x362, "B .S2 B3"},
      {(3u << 18) | kX | 0x362, "B .S2X A3"},
      {0x001800E2, "B .S2 IRP"},
      {S(0x0E) | Regs(0, 1, 0, true), "MVC .S2 B1,AMR"},
      {S(0x0F) | Regs(1, 1, 0, true), "MVC .S2 CSR,B1"},
      {S(0x0E) | Regs(2, 1, 0, true), "MVC .S2 B1,ISR"},
      // .M
      {M(0x19) | Regs(3, 2, 1, false) | kX, "MPY .M1X A1,B2,A3"},
      {M(0x01) | Regs(9, 8, 7, true), "MPYH .M2 B7,B8,B9"},
      {M(0x1A) | Regs(3, 2, 1, false), "SMPY .M1 A1,A2,A3"},
      // .D: src2 (the base) before src1
      {D(0x11) | Regs(3, 1, 2, false), "SUB .D1 A1,A2,A3"},
      {D(0x3A) | Regs(15, 15, 3, true), "ADDAW .D2 B15,3,B15"},
      // loads and stores: the addressing modes, data path, the 15-bit form
      {LdSt(1, false, 6) | Regs(1, 10, 1, false), "LDW .D1T1 *+A10[1],A1"},
      {LdSt(0, false, 6) | Regs(1, 10, 0, false), "LDW .D1T1 *A10,A1"},
      {LdSt(0, true, 4) | Regs(2, 4, 3, false), "LDH .D2T1 *-B4[3],A2"},
      {LdSt(0xA, true, 7) | Regs(3, 15, 2, true), "STW .D2T2 B3,*B15--(8)"},
      {LdSt(0xB, false, 5) | Regs(0, 4, 1, true), "STH .D1T2 B0,*A4++(2)"},
      {LdSt(0xD, true, 4) | Regs(2, 4, 5, false), "LDH .D2T1 *++B4[B5],A2"},
      {LdSt(0x9, false, 3) | Regs(1, 6, 1, false), "STB .D1T1 A1,*++A6(1)"},
      {LdSt(0x5, false, 1) | Regs(8, 4, 7, false), "LDBU .D1T1 *+A4[A7],A8"},
      {(1u << 23) | (100u << 8) | (2u << 4) | 0x0C | 2, "LDB .D2T2 *+B14[100],B1"},
      {(5u << 23) | (3u << 8) | (1u << 7) | (7u << 4) | 0x0C, "STW .D2T1 A5,*+B15[3]"},
      {LdSt(1, false, 6) | 0x100 | Regs(4, 4, 1, true), "LDDW .D1T2 *+A4[1],B5:B4"},
      // the C67x floating point
      {L(0x10) | Regs(3, 2, 1, false), "ADDSP .L1 A1,A2,A3"},
      {L(0x18) | Regs(8, 6, 4, false), "ADDDP .L1 A5:A4,A7:A6,A9:A8"},
      {L(0x4A) | Regs(5, 4, 0, true), "INTSP .L2 B4,B5"},
      {S(0x02) | Regs(4, 2, 0, false), "SPDP .S1 A2,A5:A4"},
      {S(0x2A) | Regs(4, 2, 0, false), "CMPLTDP .S1 A1:A0,A3:A2,A4"},
      {M(0x1C) | Regs(3, 2, 1, false), "MPYSP .M1 A1,A2,A3"},
      // no unit
      {4u << 13, "NOP 5"},
      {0, "NOP"},
      {0x0001E000, "IDLE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Collapsed(DisassembleWord(c.word, 0x1000, kC67xCpu)), c.text)
        << std::hex << "word 0x" << c.word;
  }
}

TEST(Disassembler, BranchTargetsCountFromTheFetchPacketAndTakeTheirSymbol) {
  SymbolMap symbols;
  symbols.Add(0x1040, "_main");
  symbols.Add(0x1000, "_start");
  symbols.Sort();
  // At 0x1014 (fetch packet 0x1000), a displacement of 0x10 words.
  const u32 branch = (0x10u << 7) | 0x10;
  EXPECT_EQ(Collapsed(DisassembleWord(branch, 0x1014, kC67xCpu, &symbols)), "B .S1 _main");
  EXPECT_EQ(Collapsed(DisassembleWord(branch | 2, 0x1034, kC67xCpu)), "B .S2 0x00001060");
  // Backwards, to no symbol.
  const u32 back = ((0x1FFFFFu & static_cast<u32>(-2)) << 7) | 0x10;
  EXPECT_EQ(Collapsed(DisassembleWord(back, 0x1020, kC67xCpu)), "B .S1 0x00001018");
  EXPECT_EQ(symbols.Describe(0x1044), "_main+0x4");
  EXPECT_EQ(symbols.Describe(0x1040), "_main");
  EXPECT_EQ(symbols.Describe(0x0FFC), "");
}

TEST(Disassembler, WordsNoRowDecodesAreData) {
  for (u32 word : {0x3f800000u, 0xE0000000u, 0x00000002u | (1u << 13) | (1u << 17)}) {
    EXPECT_EQ(DisassembleWord(word, 0, kC67xCpu), "") << std::hex << word;
  }
  // The C67x's floating point is not on the C64x profile.
  const u32 addsp = L(0x10) | Regs(3, 2, 1, false);
  EXPECT_NE(DisassembleWord(addsp, 0, kC67xCpu), "");
  EXPECT_EQ(DisassembleWord(addsp, 0, kC64xCpu), "");
  // A0 as a condition is the C64x's.
  const u32 onA0 = Cond(6, false) | L(0x03) | Regs(3, 2, 1, false);
  EXPECT_EQ(Collapsed(DisassembleWord(onA0, 0, kC64xCpu)), "[A0] ADD .L1 A1,A2,A3");
  EXPECT_EQ(DisassembleWord(onA0, 0, kC67xCpu), "");
}

TEST(Disassembler, ListingMarksParallelSlotsLabelsAndData) {
  SymbolMap symbols;
  symbols.Add(0x20, "_loop");
  symbols.Sort();
  const u32 mpy = M(0x19) | Regs(3, 2, 1, false);
  const u32 add = L(0x03) | Regs(6, 5, 4, false);
  // Words 0x18-0x1C: a packet of two ending its fetch packet with p set
  // (which the fetch packet's end overrides); then a data word and a
  // packet of two at the label.
  const u32 words[] = {mpy | 1, add | 1, 0x3f800000, mpy | 1, add};
  std::string out;
  DisassembleWords(words, 5, 0x18, kC67xCpu, &symbols, &out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(Collapsed(line));
  auto line = [&](int i, const char* text) {
    char head[24];
    std::snprintf(head, sizeof head, "%08x %08x ", 0x18 + 4 * i, words[i]);
    return head + std::string(text);
  };
  const std::vector<std::string> expected = {
      line(0, "MPY .M1 A1,A2,A3"), line(1, "|| ADD .L1 A4,A5,A6"), "_loop:",
      line(2, ".word 0x3f800000"), line(3, "MPY .M1 A1,A2,A3"),    line(4, "|| ADD .L1 A4,A5,A6"),
  };
  EXPECT_EQ(lines, expected);
}

// Every word of the shared C67x programs' code sections is an instruction
// the decoder knows, and its text starts with the row's mnemonic.
TEST(Disassembler, SharedProgramsCodeIsAllInstructions) {
  const std::filesystem::path dir(TALVEC_COFF_SAMPLES_DIR);
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no COFF samples at " << dir;
  std::size_t programs = 0;
  for (const char* name : {"lab1.out", "emif.out", "dotp4.out", "practica1-release.out",
                           "codec/fir.out", "codec/loop_intr.out", "codec/sine8_buf.out"}) {
    const std::string path = (dir / name).string();
    coff::CoffStream stream;
    ASSERT_TRUE(stream.Open(path.c_str())) << path;
    coff::CoffListing listing;
    coff::ReadCoffListing(stream, &listing);
    std::size_t words = 0;
    for (const auto& section : listing.sections) {
      if ((section.header.flags & coff::kSectionText) == 0 || !section.header.HasRawData())
        continue;
      std::vector<u32> data(coff::SectionWords(section.header.size));
      ASSERT_TRUE(coff::ReadSectionData(stream, section.header, data.data()));
      for (std::size_t i = 0; i < data.size(); ++i) {
        const u32 address = section.header.physicalAddress + 4 * static_cast<u32>(i);
        Op op;
        const char* name = DecodeWord(data[i], address, kC67xCpu, &op);
        const std::string text = DisassembleWord(data[i], address, kC67xCpu);
        ASSERT_NE(name, nullptr) << path << " " << std::hex << address;
        std::string mnemonic(name);
        mnemonic = mnemonic.substr(0, mnemonic.find(' '));
        const std::string collapsed = Collapsed(text);
        const std::size_t start = collapsed[0] == '[' ? collapsed.find(' ') + 1 : 0;
        EXPECT_EQ(collapsed.substr(start, mnemonic.size()), mnemonic)
            << path << " " << std::hex << address << ": " << text;
        ++words;
      }
    }
    EXPECT_GT(words, 100u) << path;
    ++programs;
  }
  EXPECT_EQ(programs, 7u);
}

}  // namespace
}  // namespace talvec::sim
