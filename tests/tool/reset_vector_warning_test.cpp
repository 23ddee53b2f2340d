// The tool's look, before a load, at the words the loader's reset vector
// replaces at 0x0-0x1F.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "coff/reset_vector.h"
#include "coff_check.h"
#include "reset_slot.h"
#include "sim/core/c6000_core.h"
#include "support/coff_writer.h"

namespace talvec::tool {
namespace {

using test::CoffWriter;
using test::Section;

std::string Under(const CoffWriter& writer) {
  const test::TempCoffFile file(writer.Build());
  const CoffInspection inspection = InspectCoff(file.c_str());
  EXPECT_TRUE(inspection.opened);
  return SectionUnderResetVector(inspection, file.c_str());
}

TEST(ResetVectorWarning, NamesTheFirstSectionWhoseWordsItReplaces) {
  std::uint32_t vector[coff::kResetVectorWords];
  coff::BuildResetVector(0x400, vector);
  const test::Bytes same = test::Words({vector[0], vector[1], vector[2], 0, 0, 0, 0, 0});
  struct Case {
    const char* what;
    std::uint32_t entry;
    std::uint32_t at;
    test::Bytes data;
    const char* named;  // "" when no warning is due
  };
  const Case cases[] = {
      {".text at 0", 0x400, 0, test::Pattern(64), ".text"},
      {"the vector's own words", 0x400, 0, same, ""},
      // B B0 is 0x00000362: a one-byte section holding 0x62 there agrees
      // with it (the pad bytes are not the file's).
      {"one agreeing byte", 0x400, 0x08, test::Bytes{0x62}, ""},
      {"one differing byte", 0x400, 0x08, test::Bytes{0x63}, ".text"},
      {"past the first fetch packet", 0x400, 0x20, test::Pattern(64), ""},
      {"entry point in the first fetch packet", 0x1C, 0, test::Pattern(64), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoffWriter w;
    w.EntryPoint(c.entry);
    w.AddSection(Section(".text").At(c.at).Data(c.data).Flags(test::kStypText));
    EXPECT_EQ(Under(w), c.named);
  }
  // Two sections there: the first that differs is named, once.
  for (bool firstDiffers : {false, true}) {
    CoffWriter w;
    w.EntryPoint(0x400);
    w.AddSection(
        Section(".a")
            .At(0)
            .Data(firstDiffers ? test::Pattern(8) : test::Bytes(same.begin(), same.begin() + 8))
            .Flags(test::kStypText));
    w.AddSection(Section(".b").At(0x10).Data(test::Pattern(16)).Flags(test::kStypText));
    EXPECT_EQ(Under(w), firstDiffers ? ".a" : ".b");
  }
}

// Instruction words for the slots below.  Registers: 0-31 the B side's
// number, A side as noted.
constexpr std::uint32_t Mvk(std::uint32_t b, std::uint32_t v) { return 0x2Au | b << 23 | v << 7; }
constexpr std::uint32_t Mvkh(std::uint32_t b, std::uint32_t v) { return 0x6Au | b << 23 | v << 7; }
constexpr std::uint32_t MvkA(std::uint32_t a, std::uint32_t v) { return 0x28u | a << 23 | v << 7; }
constexpr std::uint32_t MvkhA(std::uint32_t a, std::uint32_t v) { return 0x68u | a << 23 | v << 7; }
constexpr std::uint32_t BReg(std::uint32_t b) { return 0x362u | b << 18; }
constexpr std::uint32_t BRegFromA(std::uint32_t a) { return 0x362u | a << 18 | 0x1000u; }
constexpr std::uint32_t BDisp(std::uint32_t bytes) {
  return 0x10u | ((bytes >> 2) & 0x1FFFFFu) << 7;
}
constexpr std::uint32_t Nop(std::uint32_t n) { return (n - 1) << 13; }
// STW Bn and LDW into Bn on .D2 with an offset of one word; `mode` is
// the addressing mode (8 *--R, 9 *++R, 0xA *R--, 0xB *R++).
constexpr std::uint32_t Stw(std::uint32_t b, std::uint32_t base, std::uint32_t mode) {
  return b << 23 | base << 18 | 1u << 13 | mode << 9 | 0x80u | 0x74u | 0x2u;
}
constexpr std::uint32_t Ldw(std::uint32_t b, std::uint32_t base, std::uint32_t mode) {
  return b << 23 | base << 18 | 1u << 13 | mode << 9 | 0x80u | 0x64u | 0x2u;
}
// STW Bn, *--B15[1] and LDW *B15++[1], Bn; `base` 14 puts the store elsewhere.
constexpr std::uint32_t Push(std::uint32_t b, std::uint32_t base = 15) { return Stw(b, base, 0x8); }
constexpr std::uint32_t Pop(std::uint32_t b) { return Ldw(b, 15, 0xB); }
constexpr std::uint32_t kParallel = 1;     // p bit: the next word runs with this one
constexpr std::uint32_t kIfB0 = 1u << 29;  // condition [B0]
constexpr std::uint32_t kIfB1 = 2u << 29;  // condition [B1]

TEST(ResetSlot, RecognisesABranchToTheTargetHoweverEncoded) {
  constexpr std::uint32_t kTarget = 0x000122E0;
  constexpr std::uint32_t kUnknown = 0x11110000;
  ASSERT_EQ(sim::C6000Core::InstructionName(kUnknown), nullptr);
  constexpr std::uint32_t lo = kTarget & 0xFFFF, hi = kTarget >> 16;
  std::uint32_t loader[coff::kResetVectorWords];
  coff::BuildResetVector(kTarget, loader);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    bool branches;
  };
  const Case cases[] = {
      {"the loader's own vector", std::vector<std::uint32_t>(loader, loader + 8), true},
      // The board support's vector table: B0 saved on the stack and loaded
      // back in the branch's first delay slot.
      {"B0 saved and restored",
       {Push(0), Mvk(0, lo), Mvkh(0, hi), BReg(0), Pop(0), Nop(2), Nop(1), Nop(1)},
       true},
      {"through an A register",
       {MvkA(3, lo), MvkhA(3, hi), BRegFromA(3), Nop(5), 0, 0, 0, 0},
       true},
      {"by displacement", {BDisp(kTarget), Nop(5), 0, 0, 0, 0, 0, 0}, true},
      {"NOP 5 in parallel with the branch",
       {Mvk(0, lo), Mvkh(0, hi), BReg(0) | kParallel, Nop(5), 0, 0, 0, 0},
       true},
      {"to another address", {Mvk(0, lo + 4), Mvkh(0, hi), BReg(0), Nop(5), 0, 0, 0, 0}, false},
      {"a register not loaded", {Mvk(0, lo), Mvkh(0, hi), BReg(1), Nop(5), 0, 0, 0, 0}, false},
      {"the upper half only", {Mvkh(0, hi), BReg(0), Nop(5), 0, 0, 0, 0, 0}, false},
      {"MVKH in the branch's packet (read before written)",
       {Mvk(0, lo), Mvkh(0, hi) | kParallel, BReg(0), Nop(5), 0, 0, 0, 0},
       false},
      // B0 holds the target, so the condition holds.
      {"a branch on B0", {Mvk(0, lo), Mvkh(0, hi), BReg(0) | kIfB0, Nop(5), 0, 0, 0, 0}, true},
      {"a branch on B1, never set",
       {Mvk(0, lo), Mvkh(0, hi), BReg(0) | kIfB1, Nop(5), 0, 0, 0, 0},
       false},
      {"a branch back into the slot, then on to the target, landing in its last NOP",
       {BDisp(0x10), Nop(5), 0, 0, Mvk(0, lo), Mvkh(0, hi), BReg(0), Nop(5)},
       true},
      {"a branch to itself", {BDisp(0), Nop(5), 0, 0, 0, 0, 0, 0}, false},
      {"a second branch in the delay slots",
       {Mvk(0, lo), Mvkh(0, hi), BReg(0), BReg(0), Nop(4), 0, 0, 0},
       false},
      {"delay slots past the slot",
       {Nop(1), Nop(1), Mvk(0, lo), Mvkh(0, hi), BReg(0), 0, 0, 0},
       false},
      {"saved with *B15-- and loaded back with *++B15",
       {Stw(0, 15, 0xA), Mvk(0, lo), Mvkh(0, hi), BReg(0), Ldw(0, 15, 0x9), Nop(2), Nop(1), Nop(1)},
       true},
      {"the load back lands after the target runs",
       {Push(0), Mvk(0, lo), Mvkh(0, hi), BReg(0), Nop(1), Pop(0), Nop(3), 0},
       false},
      {"a store not on the stack",
       {Push(0, 14), Mvk(0, lo), Mvkh(0, hi), BReg(0), Pop(0), Nop(4), 0, 0},
       false},
      // Done before the target runs, as a register the loader's vector
      // leaves set is.
      {"a register set in the delay slots",
       {Mvk(0, lo), Mvkh(0, hi), BReg(0), Mvk(1, 5), Nop(4), 0, 0, 0},
       true},
      {"an execute packet past the slot", {0, 0, 0, 0, 0, 0, 0, kParallel}, false},
      {"a word the core does not know", {kUnknown, kUnknown | kParallel, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSlot slot;
    for (unsigned k = 0; k < kResetSlotWords; ++k) {
      slot.words[k] = c.words.at(k);
      slot.known[k] = 0xFFFFFFFFu;
    }
    EXPECT_EQ(ResetSlotBranchesTo(slot, kTarget), c.branches);
    // A slot with a word the program does not give whole is not run.
    if (c.branches) {
      slot.known[0] = 0x00FFFFFFu;
      EXPECT_FALSE(ResetSlotBranchesTo(slot, kTarget));
    }
  }
}

TEST(ResetVectorWarning, NoneForOwnWordsThatAlsoBranchToTheEntryPoint) {
  const test::Bytes own =
      test::Words({Push(0), Mvk(0, 0x22E0), Mvkh(0, 0), BReg(0), Pop(0), Nop(2), Nop(1), Nop(1)});
  for (std::uint32_t entry : {0x22E0u, 0x2300u}) {
    CoffWriter w;
    w.EntryPoint(entry);
    w.AddSection(Section(".vectors").At(0).Data(own).Flags(test::kStypText));
    EXPECT_EQ(Under(w), entry == 0x22E0 ? "" : ".vectors");
  }
}

// TI-linked programs whose vector tables at 0 start with their own branch
// to _c_int00, the entry point.
TEST(ResetVectorWarning, NoneForRealProgramsWithTheirOwnResetBranch) {
  const std::filesystem::path dir = TALVEC_COFF_SAMPLES_DIR;
  if (!std::filesystem::is_directory(dir / "codec")) {
    GTEST_SKIP() << "no COFF samples at " << dir.string() << "/codec";
  }
  for (const char* name : {"codec/sine8_buf.out", "codec/loop_intr.out", "codec/fir.out",
                           "practica1-release.out", "lab1.out"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    const CoffInspection inspection = InspectCoff(path.c_str());
    ASSERT_TRUE(inspection.opened);
    EXPECT_EQ(SectionUnderResetVector(inspection, path.c_str()), "");
  }
}

}  // namespace
}  // namespace talvec::tool
