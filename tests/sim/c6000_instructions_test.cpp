// The core's instruction classes: results and the cycle their result lands
// in, addressing modes, circular buffers, interrupts and the timers, and a
// long loop checked against the same computation on the host.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "sim/board/dsp_chip.h"
#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

// Float operands and results are given as raw bit patterns, because registers hold 32-bit words.
// The comparison is then exact: 1.0f is 0x3F800000, and a NaN result can be checked for its
// encoding, which a float compare could not do.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// GoogleTest builds a new fixture object for each test and each parameter, so memory, registers
// and results still in flight do not carry over from one case to the next.
class CoreFixture : public ::testing::Test {
 protected:
  // Writes the words at consecutive addresses from `address` on. Words in the gaps between two
  // calls stay unwritten, and several programs run straight through such gaps: they rely on those
  // words reading as 0, which is a NOP of one cycle.
  void Place(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
      memory.Write(address, word);
      address += 4;
    }
  }
  // Starts at 0 with the registers given.
  void Start(std::initializer_list<std::pair<int, std::uint32_t>> regs) {
    core.Start();
    // A register index is 0 to 15 for side A and 16 to 31 for side B, so r / 16 gives the side and
    // r % 16 the number: B5 is 21, side 1, register 5. The values go in before the first Run, so
    // the instruction at 0 already sees them.
    for (auto [r, v] : regs) core.SetReg(r / 16, r % 16, v);
  }
  std::uint32_t R(int r) const { return core.reg(r / 16, r % 16); }

  // The order of these members matters: the chip is built on `memory`, and `core` is bound to a
  // member of the chip, so each must be declared after the one it uses.
  DspMemory memory;
  DspChip chip{memory};
  C6000Core& core = chip.core;
};

// One instruction word with the registers it reads and the value it must leave in `result`. For a
// pair, `result` is the even register, and the odd one is found by setting bit 0 of the index.
struct OneCase {
  const char* name;
  std::vector<std::pair<int, std::uint32_t>> regs;
  std::uint32_t word;
  int result;
  std::uint32_t expected;
  int delaySlots;
  std::uint32_t resultHigh = 0;  // odd register of a pair result
  bool pair = false;
};

class OneInstruction : public CoreFixture, public ::testing::WithParamInterface<OneCase> {};

// The result is not there during the delay slots (the old value, 0xDEAD,
// is read there) and is there the cycle after.
TEST_P(OneInstruction, GivesItsResultAfterItsDelaySlots) {
  const OneCase& c = GetParam();
  Place(0, {c.word});
  core.Start();
  // The marker goes in before the operands, so that a case that reads its own destination keeps
  // its operand. ADDK starts with 5 in A1 and MVKH with 0x1234; in the other order both would work
  // on 0xDEAD.
  core.SetReg(c.result / 16, c.result % 16, 0xDEAD);
  if (c.pair) core.SetReg(c.result / 16, (c.result % 16) | 1, 0xDEAD);
  for (auto [r, v] : c.regs) core.SetReg(r / 16, r % 16, v);
  // The run goes on past the single word placed, into unwritten memory that acts as NOPs, so the
  // core must stay Running throughout.
  ASSERT_EQ(core.Run(1), CoreState::Running);
  if (c.delaySlots > 0) {
    EXPECT_EQ(R(c.result), 0xDEADu);
    // The runs add up to delaySlots + 1 cycles: 1, then delaySlots - 1, then 1. With three slots
    // that is 1 + 2 + 1, and the marker is read after cycles 1 and 3. With one slot this call asks
    // for zero cycles, which must leave the core Running and the register as it was.
    ASSERT_EQ(core.Run(static_cast<std::uint64_t>(c.delaySlots - 1)), CoreState::Running);
    EXPECT_EQ(R(c.result), 0xDEADu) << "in the last delay slot";
    ASSERT_EQ(core.Run(1), CoreState::Running);
  }
  EXPECT_EQ(R(c.result), c.expected) << std::hex << R(c.result);
  // The odd register is checked once the whole result is due, not during the delay slots.
  if (c.pair) {
    EXPECT_EQ(R(c.result | 1), c.resultHigh) << std::hex << R(c.result | 1);
  }
}

// Operands are passed as destination, src1, src2, so SUB of A2 = 5 and A3 = 7 gives -2. A src1
// constant is a signed 5-bit field in the .L cases: 0x1F is -1, which makes ADD_cst 7 - 1 = 6. The
// .D address forms scale the offset by the element size: from 0x100, ADDAW 3 adds 12, SUBAH 4
// takes off 8 and ADDAD 2 adds 16.
std::vector<OneCase> Cases() {
  const std::uint32_t one = Bits(1.0f), two = Bits(2.0f);
  // Some of the expected values: SUBC takes 10 - 3 = 7, which is not negative, so it gives 7 * 2 +
  // 1 = 15. SMPY doubles the product, and 0x8000 * 0x8000 doubled would be 0x80000000, one past
  // the largest positive word, so it saturates. EXTU shifts 0x12345678 left by 16 to 0x56780000,
  // then right by 24 to 0x56. SUB2 borrows within each half: the low half 0 - 1 gives 0xFFFF and
  // the high half is still 5 - 1 = 4. ADDU_long carries into the odd register.
  return {
      {"ADD", {{A(2), 5}, {A(3), 7}}, L(0x03, A(1), A(2), A(3)), A(1), 12, 0},
      {"ADD_cross", {{B(2), 5}, {A(3), 0xFFFFFFFF}}, L(0x03, B(1), F(B(2)), A(3)), B(1), 4, 0},
      {"ADD_cst", {{A(3), 7}}, L(0x02, A(1), 0x1F, A(3)), A(1), 6, 0},
      {"ADD_long",
       {{A(2), 0x7FFFFFFF}, {A(3), 0x7FFFFFFF}},
       L(0x23, A(0), A(2), A(3)),
       A(0),
       0xFFFFFFFE,
       0,
       0,
       true},
      {"ADDU_long",
       {{A(2), 0xFFFFFFFF}, {A(3), 2}},
       L(0x2B, A(4), A(2), A(3)),
       A(4),
       1,
       0,
       1,
       true},
      {"SUB", {{A(2), 5}, {A(3), 7}}, L(0x07, A(1), A(2), A(3)), A(1), 0xFFFFFFFE, 0},
      {"SUB_cross_src1", {{A(6), 10}, {B(4), 3}}, LX1(0x17, B(1), A(6), B(4)), B(1), 7, 0},
      {"SADD_saturates",
       {{A(2), 0x7FFFFFFF}, {A(3), 1}},
       L(0x13, A(1), A(2), A(3)),
       A(1),
       0x7FFFFFFF,
       0},
      {"SSUB_saturates",
       {{A(2), 0x80000000}, {A(3), 1}},
       L(0x0F, A(1), A(2), A(3)),
       A(1),
       0x80000000,
       0},
      {"ABS", {{A(3), 0xFFFFFFFB}}, L(0x1A, A(1), 0, A(3)), A(1), 5, 0},
      {"SAT", {{A(2), 0x00000000}, {A(3), 0x01}}, L(0x40, A(1), 0, A(2)), A(1), 0x7FFFFFFF, 0},
      {"CMPGT", {{A(2), 5}, {A(3), 0xFFFFFFFF}}, L(0x47, A(1), A(2), A(3)), A(1), 1, 0},
      {"CMPGTU", {{A(2), 5}, {A(3), 0xFFFFFFFF}}, L(0x4F, A(1), A(2), A(3)), A(1), 0, 0},
      {"CMPLT_cst", {{A(3), 0}}, L(0x56, A(1), 0x1F, A(3)), A(1), 1, 0},
      {"CMPEQ", {{A(2), 9}, {A(3), 9}}, L(0x53, A(1), A(2), A(3)), A(1), 1, 0},
      {"LMBD", {{A(2), 1}, {A(3), 0x00010000}}, L(0x6B, A(1), A(2), A(3)), A(1), 15, 0},
      {"NORM_one", {{A(3), 1}}, L(0x63, A(1), 0, A(3)), A(1), 30, 0},
      {"NORM_minus_one", {{A(3), 0xFFFFFFFF}}, L(0x63, A(1), 0, A(3)), A(1), 31, 0},
      {"SUBC", {{A(2), 10}, {A(3), 3}}, L(0x4B, A(1), A(2), A(3)), A(1), 15, 0},
      {"XOR_cst", {{A(3), 0xF0}}, L(0x6E, A(1), 0x1F, A(3)), A(1), 0xFFFFFF0F, 0},
      {"AND_S", {{A(2), 0xFF00}, {A(3), 0x0FF0}}, S(0x1F, A(1), A(2), A(3)), A(1), 0x0F00, 0},
      {"ADD2",
       {{A(2), 0x0000FFFF}, {A(3), 0x00010001}},
       S(0x01, A(1), A(2), A(3)),
       A(1),
       0x00010000,
       0},
      {"SUB2",
       {{A(2), 0x00050000}, {A(3), 0x00010001}},
       S(0x11, A(1), A(2), A(3)),
       A(1),
       0x0004FFFF,
       0},
      {"SHL", {{A(3), 3}}, S(0x32, A(1), 4, A(3)), A(1), 48, 0},
      {"SHL_register_past_31", {{A(2), 32}, {A(3), 3}}, S(0x33, A(1), A(2), A(3)), A(1), 0, 0},
      {"SHR", {{A(3), 0xFFFFFFF0}}, S(0x36, A(1), 2, A(3)), A(1), 0xFFFFFFFC, 0},
      {"SHRU", {{A(3), 0x80000000}}, S(0x26, A(1), 31, A(3)), A(1), 1, 0},
      {"SSHL_saturates", {{A(3), 0x40000000}}, S(0x22, A(1), 2, A(3)), A(1), 0x7FFFFFFF, 0},
      {"EXTU", {{A(3), 0x12345678}}, Field(0, A(1), A(3), 16, 24), A(1), 0x56, 0},
      {"EXT", {{A(3), 0x0000F000}}, Field(1, A(1), A(3), 16, 28), A(1), 0xFFFFFFFF, 0},
      {"SET", {{A(3), 0}}, Field(2, A(1), A(3), 4, 7), A(1), 0xF0, 0},
      {"CLR", {{A(3), 0xFF}}, Field(3, A(1), A(3), 0, 3), A(1), 0xF0, 0},
      {"EXTU_register",
       {{A(2), 16 << 5 | 24}, {A(3), 0x12345678}},
       S(0x2B, A(1), A(2), A(3)),
       A(1),
       0x56,
       0},
      {"ADDK", {{A(1), 5}}, Addk(A(1), 0xFFFD), A(1), 2, 0},
      {"MVKH_keeps_low_half", {{A(1), 0x1234}}, Mvkh(A(1), 0xABCD0000), A(1), 0xABCD1234, 0},
      {"MPY", {{A(2), 0xFFFE}, {A(3), 3}}, M(0x19, A(1), A(2), A(3)), A(1), 0xFFFFFFFA, 1},
      {"MPYU", {{A(2), 0xFFFF}, {A(3), 2}}, M(0x1F, A(1), A(2), A(3)), A(1), 0x1FFFE, 1},
      {"MPYH",
       {{A(2), 0x00030000}, {A(3), 0xFFFF0000}},
       M(0x01, A(1), A(2), A(3)),
       A(1),
       0xFFFFFFFD,
       1},
      {"MPYHL", {{A(2), 0x00030000}, {A(3), 0x00000005}}, M(0x09, A(1), A(2), A(3)), A(1), 15, 1},
      {"SMPY", {{A(2), 0x4000}, {A(3), 0x4000}}, M(0x1A, A(1), A(2), A(3)), A(1), 0x20000000, 1},
      {"SMPY_saturates",
       {{A(2), 0x8000}, {A(3), 0x8000}},
       M(0x1A, A(1), A(2), A(3)),
       A(1),
       0x7FFFFFFF,
       1},
      {"ADDAW", {{A(4), 0x100}}, D(0x3A, A(5), 3, A(4)), A(5), 0x10C, 0},
      {"SUBAH", {{A(4), 0x100}, {A(2), 4}}, D(0x35, A(5), A(2), A(4)), A(5), 0xF8, 0},
      {"ADDAD", {{A(4), 0x100}}, D(0x3D, A(5), 2, A(4)), A(5), 0x110, 0},
      {"SUB_D", {{A(4), 0x100}}, D(0x13, A(5), 1, A(4)), A(5), 0xFF, 0},
      {"MPYI", {{A(2), 100000}, {A(3), 3}}, M(0x04, A(1), A(2), A(3)), A(1), 300000, 8},
      {"MPYID", {{A(2), 0x10000}, {A(3), 0x10000}}, M(0x08, A(4), A(2), A(3)), A(4), 0, 9, 1, true},
      {"MPYSP", {{A(2), Bits(1.5f)}, {A(3), two}}, M(0x1C, A(1), A(2), A(3)), A(1), Bits(3.0f), 3},
      {"ADDSP", {{A(2), one}, {A(3), two}}, L(0x10, A(1), A(2), A(3)), A(1), Bits(3.0f), 3},
      {"SUBSP", {{A(2), one}, {A(3), two}}, L(0x11, A(1), A(2), A(3)), A(1), Bits(-1.0f), 3},
      {"ADDSP_denormal_is_zero",
       {{A(2), 0x00000001}, {A(3), 0}},
       L(0x10, A(1), A(2), A(3)),
       A(1),
       0,
       3},
      {"ADDSP_nan",
       {{A(2), 0x7FC00000}, {A(3), one}},
       L(0x10, A(1), A(2), A(3)),
       A(1),
       0x7FFFFFFF,
       3},
      {"ADDDP",
       {{A(2), 0}, {A(3), 0x3FF00000}, {A(6), 0}, {A(7), 0x40000000}},
       L(0x18, A(4), A(2), A(6)),
       A(4),
       0,
       6,
       0x40080000,
       true},
      {"INTSP", {{A(3), 3}}, L(0x4A, A(1), 0, A(3)), A(1), Bits(3.0f), 3},
      {"SPINT_rounds_to_even", {{A(3), Bits(2.5f)}}, L(0x0A, A(1), 0, A(3)), A(1), 2, 3},
      {"SPTRUNC", {{A(3), Bits(-2.7f)}}, L(0x0B, A(1), 0, A(3)), A(1), 0xFFFFFFFE, 3},
      {"SPDP", {{A(3), Bits(1.5f)}}, S(0x02, A(4), 0, A(3)), A(4), 0, 1, 0x3FF80000, true},
      {"DPSP", {{A(2), 0}, {A(3), 0x3FF80000}}, L(0x09, A(1), 0, A(2)), A(1), Bits(1.5f), 3},
      {"CMPGTSP", {{A(2), two}, {A(3), one}}, S(0x39, A(1), A(2), A(3)), A(1), 1, 0},
      {"ABSSP", {{A(3), Bits(-4.0f)}}, S(0x3C, A(1), 0, A(3)), A(1), Bits(4.0f), 0},
      {"RCPSP", {{A(3), two}}, S(0x3D, A(1), 0, A(3)), A(1), Bits(0.5f), 0},
  };
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores; GoogleTest rejects a duplicate or a name with a space.
INSTANTIATE_TEST_SUITE_P(Classes, OneInstruction, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<OneCase>& info) {
                           return info.param.name;
                         });

TEST_F(CoreFixture, SaturationSetsTheSatBitOfCsr) {
  // The addition overflows, and the very next instruction copies CSR (control register 1) to B5,
  // so the bit must be visible one cycle later.
  Place(0, {L(0x13, A(1), A(2), A(3)), MvcFrom(B(5), 1), kStop});
  Start({{A(2), 0x7FFFFFFF}, {A(3), 1}});
  // kStop is a word the core does not decode, so UnknownInstruction is the normal end of a program
  // here. Running would mean that the cycle limit was reached first.
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(R(B(5)) >> 9 & 1, 1u);
}

struct AddressCase {
  const char* name;
  std::uint32_t word;
  std::uint32_t loaded;  // the word loaded (memory holds each word's address)
  std::uint32_t base;    // the base register afterwards
};

class AddressingMode : public CoreFixture, public ::testing::WithParamInterface<AddressCase> {};

// Memory holds at each word its own address; A4 = 0x200, A5 = 3, B14 = 0x300.
TEST_P(AddressingMode, AddressesAndUpdatesTheBase) {
  const AddressCase& c = GetParam();
  // With each word holding its own address, the loaded value tells which address the load used.
  for (std::uint32_t a = 0x100; a < 0x400; a += 4) memory.Write(a, a);
  // Nop(5) covers the load's four delay slots, so A1 holds the loaded word before the stop.
  Place(0, {c.word, Nop(5), kStop});
  Start({{A(4), 0x200}, {A(5), 3}, {B(14), 0x300}});
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(R(A(1)), c.loaded) << std::hex << R(A(1));
  // Bits 18 to 22 of the word are the base register field. A case with another base would make the
  // check of A4 below meaningless.
  EXPECT_EQ(c.word >> 18 & 31, 4u) << "the cases use A4 as the base";
  EXPECT_EQ(R(A(4)), c.base) << std::hex << R(A(4));
}

// Offsets count in elements: a word load with offset 2 moves 8 bytes, and A5 = 3 moves 12. The pre
// forms load from the updated address, the post forms from 0x200, and both write the base back.
// The last two load part of the word at 0x204: the halfword at 0x200 + 2 * 2 is 0x0204, and the
// byte at 0x200 + 4 is 0x04.
INSTANTIATE_TEST_SUITE_P(
    Modes, AddressingMode,
    ::testing::Values(AddressCase{"minus_cst", LdSt(6, A(1), A(4), 2, 0x0), 0x1F8, 0x200},
                      AddressCase{"plus_cst", LdSt(6, A(1), A(4), 2, 0x1), 0x208, 0x200},
                      AddressCase{"minus_reg", LdSt(6, A(1), A(4), 5, 0x4), 0x1F4, 0x200},
                      AddressCase{"plus_reg", LdSt(6, A(1), A(4), 5, 0x5), 0x20C, 0x200},
                      AddressCase{"predec", LdSt(6, A(1), A(4), 1, 0x8), 0x1FC, 0x1FC},
                      AddressCase{"preinc", LdSt(6, A(1), A(4), 1, 0x9), 0x204, 0x204},
                      AddressCase{"postdec", LdSt(6, A(1), A(4), 1, 0xA), 0x200, 0x1FC},
                      AddressCase{"postinc", LdSt(6, A(1), A(4), 1, 0xB), 0x200, 0x204},
                      AddressCase{"preinc_reg", LdSt(6, A(1), A(4), 5, 0xD), 0x20C, 0x20C},
                      AddressCase{"postinc_reg", LdSt(6, A(1), A(4), 5, 0xF), 0x200, 0x20C},
                      AddressCase{"half_scaled", LdSt(0, A(1), A(4), 2, 0x1), 0x0204, 0x200},
                      AddressCase{"byte_scaled", LdSt(1, A(1), A(4), 4, 0x1), 0x04, 0x200}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST_F(CoreFixture, LoadsExtendAndStoresPlaceLittleEndian) {
  // In little-endian order the bytes from 0x100 on are 00, 80, C0, 80. Byte 1 is thus 0x80 and the
  // low halfword 0x8000, both with their sign bit set, which tells the extending loads from the
  // unsigned ones.
  memory.Write(0x100, 0x80C08000);
  Place(0, {LdSt(2, A(1), A(4), 1, 0x1) | kP, LdSt(1, A(2), A(4), 1, 0x1) | kP,
            LdSt(4, A(3), A(4), 0, 0x1) | kP, LdSt(0, A(5), A(4), 0, 0x1),  //
            LdSt(3, A(6), A(4), 4, 0x1) | kP, LdSt(5, A(6), A(4), 3, 0x1),  // STB at +4, STH at +6
            LdSt15(7, A(6), false, 3), Nop(5), kStop});                     // STW at B14 + 12
  Start({{A(4), 0x100}, {A(6), 0x1234ABCD}, {B(14), 0x100}});
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(R(A(1)), 0xFFFFFF80u);  // LDB of 0x80
  EXPECT_EQ(R(A(2)), 0x80u);        // LDBU
  EXPECT_EQ(R(A(3)), 0xFFFF8000u);  // LDH
  EXPECT_EQ(R(A(5)), 0x8000u);      // LDHU
  // STB puts 0xCD in the lowest byte and STH puts 0xABCD in the upper half; the byte at 0x105
  // between them must stay 0.
  EXPECT_EQ(memory.Read(0x104), 0xABCD00CDu);
  EXPECT_EQ(memory.Read(0x10C), 0x1234ABCDu);
}

TEST_F(CoreFixture, LoadResultIsOldInItsFourDelaySlots) {
  memory.Write(0x100, 77);
  // Adding the constant 0 serves as a register move. The copies sit in slots 1, 2 and 4 and in the
  // cycle after, with Nop(1) taking slot 3, so the switch from 5 to 77 is pinned to one cycle.
  Place(0, {LdSt(6, A(1), A(4), 0, 0x1),  // LDW *A4, A1
            L(0x02, A(2), 0, A(1)),       // slots 1 to 4 copy A1
            L(0x02, A(3), 0, A(1)), Nop(1), L(0x02, A(5), 0, A(1)), L(0x02, A(6), 0, A(1)), kStop});
  Start({{A(4), 0x100}, {A(1), 5}});
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(R(A(2)), 5u);
  EXPECT_EQ(R(A(3)), 5u);
  EXPECT_EQ(R(A(5)), 5u);   // the fourth slot
  EXPECT_EQ(R(A(6)), 77u);  // after the slots
}

TEST_F(CoreFixture, DoubleWordLoadFillsThePair) {
  memory.Write(0x108, 0x11111111);
  memory.Write(0x10C, 0x22222222);
  // The last argument selects the doubleword form, whose offset counts in 8 bytes: 0x100 + 1 * 8 =
  // 0x108. The word at the lower address goes to the even register.
  Place(0, {LdSt(6, A(6), A(4), 1, 0x1, true), Nop(5), kStop});
  Start({{A(4), 0x100}});
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(R(A(6)), 0x11111111u);
  EXPECT_EQ(R(A(7)), 0x22222222u);
}

// AMR puts A4 in circular mode with a 16-byte block: post-increments wrap
// inside the block, and ADDAW through A4 wraps the same way.
TEST_F(CoreFixture, CircularAddressingWrapsInTheBlock) {
  for (std::uint32_t a = 0x100; a < 0x110; a += 4) memory.Write(a, a);
  // The first load comes right after the write to AMR, so the new mode must already hold for it.
  // It reads 0x10C and moves A4 by 4 to 0x110, which wraps to 0x100; the second reads 0x100 and
  // leaves 0x104.
  Place(0, {MvcTo(0, B(2)), LdSt(6, A(1), A(4), 1, 0xB), LdSt(6, A(2), A(4), 1, 0xB),
            D(0x3A, A(5), 3, A(4)), Nop(5), kStop});
  Start({{A(4), 0x10C}, {B(2), 1u | 3u << 16}});  // A4 circular on BK0, 2^(3+1) bytes
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(R(A(1)), 0x10Cu);
  EXPECT_EQ(R(A(2)), 0x100u);
  EXPECT_EQ(R(A(4)), 0x104u);
  EXPECT_EQ(R(A(5)), 0x100u);  // 0x104 + 12 wraps to the block's start
}

// The program raises interrupt 5 through ISR; the service routine at
// ISTP + 5 * 32 marks A7 and returns through IRP to where it was taken.
TEST_F(CoreFixture, InterruptIsTakenAndReturnedFrom) {
  // The vector table and the enable bits are set before GIE, so that no interrupt can be taken
  // while the setup is half done. IER 0x22 is bit 1 (NMIE) and bit 5 (INT5).
  Place(0, {Mvk(B(1), 0x400), MvcTo(5, B(1)),  // ISTP
            Mvk(B(1), 0x22), MvcTo(4, B(1)),   // IER: NMIE and INT5
            Mvk(B(1), 1), MvcTo(1, B(1)),      // CSR: GIE
            Mvk(B(1), 0x20)});
  Place(0x20, {MvcTo(2, B(1)),                  // ISR: raise INT5
               Nop(1), L(0x02, A(8), 1, A(8)),  // A8 += 1 after the return
               MvcFrom(B(6), 6),                // IRP
               kStop});
  // The routine sits at 0x400 + 5 * 32 = 0x4A0. Nop(5) fills the delay slots of the return branch,
  // so nothing after it is executed.
  Place(0x4A0, {Mvk(A(7), 77), kBIrp, Nop(5)});
  core.Start();
  EXPECT_EQ(core.Run(200), CoreState::UnknownInstruction) << core.Describe();
  EXPECT_EQ(R(A(7)), 77u);
  // The addition lies behind the return address, so 1 shows that it ran once, neither skipped nor
  // repeated. The program does not clear A8 first, so the count relies on A8 starting at 0.
  EXPECT_EQ(R(A(8)), 1u);
  EXPECT_EQ(core.pc(), 0x30u);
  EXPECT_EQ(R(B(6)), 0x24u);      // taken after the MVC that raised it
  EXPECT_EQ(core.csr() & 1, 1u);  // GIE back, from PGIE
  EXPECT_EQ(core.ifr() & 0x20, 0u);
}

// Timer 0 with period 100 (400 cycles) interrupts INT14 (its default
// selection); the routine counts in A9 while the program idles in a branch
// to itself, which costs the host nothing.
TEST_F(CoreFixture, TimerInterruptsAnIdleLoop) {
  // IER 0x4002 enables INT14 and NMIE. These eight words fill 0x00 to 0x1C, so control runs on
  // into the words at 0x20.
  Place(0, {Mvk(B(1), 0x400), MvcTo(5, B(1)), Mvk(B(1), 0x4002), MvcTo(4, B(1)), Mvk(A(3), 0),
            Mvkh(A(3), 0x01940000),                           // timer 0
            Mvk(A(4), 100), LdSt(7, A(4), A(3), 1, 0x1)});    // PRD
  Place(0x20, {Mvk(A(4), 0xC0), LdSt(7, A(4), A(3), 0, 0x1),  // CTL: GO | HLD
               Mvk(B(1), 1), MvcTo(1, B(1)), BDisp(0x20 / 4), Nop(5)});
  // A displacement counts in words from the start of the branch's fetch packet, so 0 at 0x40 is a
  // branch to itself, and 0x20 / 4 in the packet at 0x20 leads here.
  Place(0x40, {BDisp(0), Nop(5)});
  Place(0x400 + 14 * 32, {L(0x02, A(9), 1, A(9)), kBIrp, Nop(5)});
  core.Start();
  EXPECT_EQ(core.Run(400 * 1000), CoreState::Running);
  // 400,000 cycles hold 1000 periods of 400. The setup delays the start of the timer by some
  // cycles, so the last interrupt may fall just outside the run.
  EXPECT_GE(R(A(9)), 999u);
  EXPECT_LE(R(A(9)), 1000u);
  EXPECT_TRUE(core.idle());
  EXPECT_LT(core.instructionsRun(), 20000u) << "the idle loop was skipped";
}

TEST_F(CoreFixture, BranchToItselfIsIdleAndCostsNoInstructions) {
  Place(0, {BDisp(0), Nop(5)});
  core.Start();
  // A round takes 6 cycles, the branch and its five slots, so running each one would take 37.5
  // million rounds. The cycle counter must still advance by the full amount although the rounds
  // are skipped.
  EXPECT_EQ(core.Run(225000000), CoreState::Running);
  EXPECT_TRUE(core.idle());
  EXPECT_EQ(core.cyclesRun(), 225000000u);
  EXPECT_LT(core.instructionsRun(), 100u);
}

// A loop of some thousands of instructions: sum = rotl(sum, 3) ^ i * i
// for i from 0 to 2999, with a 16-bit multiply in the loop, against the
// same computation on the host.
TEST_F(CoreFixture, LongLoopMatchesTheHost) {
  // The count must stay below 32768: Mvk loads a signed 16-bit constant, and MPY multiplies the
  // signed low halves of its operands.
  constexpr std::uint32_t kCount = 3000;
  Place(0, {Mvk(A(1), kCount), Mvk(A(2), 0), Mvk(A(3), 0)});
  // loop at 0x20: the branch's five delay slots hold the body.
  Place(0x20, {M(0x19, A(4), A(2), A(2)) | kP,  // A4 = i * i (one slot)
               D(0x13, A(1), 1, A(1)),          // A1 -= 1
               S(0x32, A(5), 3, A(3)) | kP,     // A5 = sum << 3
               S(0x26, A(6), 29, A(3)),         // A6 = sum >> 29
               If(A(1)) | BDisp(0) | kP,        // [A1] B loop
               L(0x7F, A(5), A(5), A(6)),       // A5 |= A6
               L(0x6F, A(3), A(5), A(4)) | kP,  // sum = A5 ^ A4
               L(0x02, A(2), 1, A(2)),          // i += 1
               Nop(4), kStop});
  core.Start();
  EXPECT_EQ(core.Run(100000), CoreState::UnknownInstruction) << core.Describe();
  std::uint32_t sum = 0;
  // The two shifts and the OR in the loop are this rotation. The first sums are 0, 1, 8 ^ 4 = 12
  // and 96 ^ 9 = 105.
  for (std::uint32_t i = 0; i < kCount; ++i) sum = std::rotl(sum, 3) ^ (i * i);
  EXPECT_EQ(R(A(3)), sum);
  EXPECT_EQ(R(A(2)), kCount);
  // Eight cycles before the loop, eight a round.
  EXPECT_EQ(core.cyclesRun(), 8u + 8u * kCount);
}

TEST_F(CoreFixture, C64xBoardStopsAtFloatingPointWords) {
  core.SetCpu(kC64xCpu);
  // The integer ADD is known to both cores and must run; the second word is ADDSP, a C67x
  // instruction. The core stops with the pc on that word and keeps it as the stop word.
  Place(0, {L(0x03, A(1), A(2), A(3)), L(0x10, A(1), A(2), A(3))});
  core.Start();
  EXPECT_EQ(core.Run(100), CoreState::UnknownInstruction);
  EXPECT_EQ(core.pc(), 4u);
  EXPECT_EQ(core.stopWord(), L(0x10, A(1), A(2), A(3)));
}

TEST_F(CoreFixture, RewrittenCodeIsDecodedAgain) {
  Place(0, {Mvk(A(1), 1), BDisp(0), Nop(5)});
  core.Start();
  // One round is 1 + 1 + 5 = 7 cycles, so the core halts exactly when the branch has led back to
  // 0.
  EXPECT_EQ(core.Run(7), CoreState::Running);
  EXPECT_EQ(R(A(1)), 1u);
  // The word at 0 has already been executed once, so a decoded form of it may be kept. The write
  // must make the core drop it, or the next cycle would load 1 again.
  memory.Write(0, Mvk(A(1), 2));
  EXPECT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(R(A(1)), 2u);
}

}  // namespace
}  // namespace talvec::sim
