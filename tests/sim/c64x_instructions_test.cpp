// The C64x-only instructions on a C64x core, a table per family with
// values worked out by hand from the instructions' descriptions: packed
// lanes, saturation, rounding, and the cycle each result lands in; the
// new branches' timing; the non-aligned and double-word accesses; the 64
// registers; and what a C67x core and a C64x core refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/c6000_core.h"
#include "sim/core/cpu_profile.h"
#include "support/c64x_encode.h"

namespace talvec::sim {
namespace {

using namespace test::c64x;
using Regs = std::vector<std::pair<int, std::uint32_t>>;

// Fixture for the tests that drive a C64x core directly. A test places encoded words, calls Start
// with the registers it wants, runs a counted number of cycles and reads the registers back. The
// cycle counts are what prove the timing: Run(n) stops between cycles, so one check just before a
// result is due and another one cycle later pin it to its cycle.
class C64xCore : public ::testing::Test {
 protected:
  // The core is built without a CPU profile, so it has to be switched to the C64x here, before a
  // test starts it. A derived fixture that overrides SetUp must call this one first, or its words
  // would be decoded for the default core.
  void SetUp() override { core.SetCpu(kC64xCpu); }
  // Writes the words at consecutive addresses, four bytes apart. Nothing outside that range is
  // cleared, so a test that places a second program over a first keeps whatever the shorter one
  // does not cover.
  void Place(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
      memory.Write(address, word);
      address += 4;
    }
  }
  // Starts the core first and sets the registers after, and the order matters: the tests that
  // start several programs on one core count on Start bringing registers back to zero. The BNOP
  // timing test, for one, expects A1 to read 0 in its second program although the first left 1
  // there. Registers set before Start would be lost the same way.
  void Start(const Regs& regs) {
    core.Start();
    // The pairs are applied in order, so a register listed twice ends with its later value.
    for (auto [r, v] : regs) Set(r, v);
  }
  // Registers go by one number from 0 to 63: the bit above the low five picks the file and the low
  // five the register in it. B3 is 35, which gives file 1 and register 3; A20 is 20, which gives
  // file 0 and register 20.
  void Set(int r, std::uint32_t v) { core.SetReg(r >> 5, r & 31, v); }
  // Reads a register by the same flat number as Set. Inside the tests of this fixture the name
  // hides the encoder's R, which makes a source operand, so there the encoder's needs its full
  // qualification. In the tables at namespace scope, R is the encoder's.
  std::uint32_t R(int r) const { return core.reg(r >> 5, r & 31); }
  // SAT is bit 9 of CSR.
  bool Saturated() const { return (core.csr() >> 9) & 1; }

  // Declared before the core because the core is constructed on it; members are built in
  // declaration order and destroyed in reverse, so the memory outlives its user.
  DspMemory memory;
  C6000Core core{memory};
};

// One instruction run alone from address 0, with the registers it reads and what it must leave
// behind. The tables fill it by position, so a new field belongs at the end with a default; one
// put in the middle would shift the values of the rows that give the later fields. A row that
// stops after `expected` describes a single-cycle instruction with a one-register result that
// leaves SAT clear.
struct Case {
  // Becomes part of the test's name through Name below, so it must be unique within its table and
  // hold only letters, digits and underscores.
  const char* name;
  // Source registers, set after the result register has been given its marker. A register the
  // instruction reads and the row leaves out is zero from Start.
  Regs regs;
  // The encoded instruction, with any condition already ORed in, as in the A0 rows of the last
  // table.
  std::uint32_t word;
  int result;
  // For a row whose condition is false this is the marker 0xDEAD itself: the instruction must
  // leave its destination alone.
  std::uint32_t expected;
  // Cycles after the instruction's own in which the old value is still read. DOTP2 has 3: its 3 *
  // 4 + (-2) * 5 = 2 must show after the fourth cycle, and the marker after each of the first
  // three.
  int delaySlots = 0;
  // The result register of such a row must be even, because the odd one is found with `result |
  // 1`: A4 goes with A5, while an odd number would name itself. In the MPY2 row the low halves
  // give 3 * 4 = 12 in A4 and the high ones -1 * 2 = 0xFFFFFFFE in A5.
  bool pair = false;  // the odd register of the result holds `high`
  // Compared only when `pair` is set; a value given without it is ignored.
  std::uint32_t high = 0;
  // Checked both ways, so a row that leaves it false fails if the bit comes on. SADD2 clamps
  // 0x7FFF + 1 and 0x8000 + 0xFFFF in its two halves and must still leave SAT clear, while SADD
  // clamping 0x7FFFFFFF + 1 must set it.
  bool saturates = false;  // sets CSR's SAT bit
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name for a parameter,
// where it would otherwise dump the bytes of the struct. It has to stay in the namespace of Case
// to be found.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Adds the table row to the core fixture. WithParamInterface is used because C64xCore already
// derives from ::testing::Test; TestWithParam would bring in that base a second time.
class C64xInstruction : public C64xCore, public ::testing::WithParamInterface<Case> {};

// The old value (0xDEAD) is read in every delay slot, the result the cycle
// after the last.
TEST_P(C64xInstruction, GivesItsResultAfterItsDelaySlots) {
  const Case& c = GetParam();
  // Only this word is placed. A row with delay slots runs on into the unwritten memory after it,
  // and the asserts below expect the core to keep running there.
  Place(0, {c.word});
  // The marker goes in before the row's own registers, so a row that used its result register as a
  // source as well would keep its source value. It also makes a result that is never written show
  // up as 0xDEAD and not as a plausible zero.
  Start({{c.result, 0xDEAD}});
  if (c.pair) Set(c.result | 1, 0xDEAD);
  for (auto [r, v] : c.regs) Set(r, v);
  // One cycle per turn. With no delay slots the loop is skipped and the single cycle after it must
  // already give the result; with three, the marker is checked after cycles 1, 2 and 3 and the
  // result after cycle 4.
  for (int slot = 0; slot < c.delaySlots; ++slot) {
    ASSERT_EQ(core.Run(1), CoreState::Running) << core.Describe();
    // Only the register named by the row is watched here. The odd register of a pair is compared
    // once, at the end.
    EXPECT_EQ(R(c.result), 0xDEADu) << "delay slot " << slot + 1;
  }
  ASSERT_EQ(core.Run(1), CoreState::Running) << core.Describe();
  EXPECT_EQ(R(c.result), c.expected) << std::hex << R(c.result);
  if (c.pair) {
    EXPECT_EQ(R(c.result | 1), c.high) << std::hex << R(c.result | 1);
  }
  // Starting the core is expected to leave SAT clear, so a set bit here comes from the one
  // instruction that ran.
  EXPECT_EQ(Saturated(), c.saturates);
}

// Passed as the last argument of each table, so that tests are named after their rows and not
// numbered. GoogleTest rejects duplicate names within one table.
std::string Name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// ---- packed 16-bit arithmetic ----
INSTANTIATE_TEST_SUITE_P(
    Halves, C64xInstruction,
    ::testing::Values(
        Case{"ADD2_L_wraps_each_half",
             {{A(2), 0x7FFF0001}, {A(3), 0x0001FFFF}},
             L(0x05, A(1), R(A(2)), A(3)),
             A(1),
             0x80000000},
        Case{"ADD2_D_cross",
             {{A(2), 0x00050003}, {B(3), 0x00020004}},
             DX(0x4, A(1), R(A(2)), B(3)),
             A(1),
             0x00070007},
        Case{"SUB2_L",
             {{A(2), 0x00010000}, {A(3), 0x00020001}},
             L(0x04, A(1), R(A(2)), A(3)),
             A(1),
             0xFFFFFFFF},
        Case{"SUB2_D",
             {{A(2), 0x00050003}, {A(3), 0x00020004}},
             DX(0x5, A(1), R(A(2)), A(3)),
             A(1),
             0x0003FFFF},
        Case{"SADD2_clamps_both_ends",
             {{A(2), 0x7FFF8000}, {A(3), 0x0001FFFF}},
             SX(0x0, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFF8000},
        Case{"SADDUS2_unsigned_plus_signed",
             {{A(2), 0xFFF00010}, {A(3), 0x0020FFE0}},
             SX(0x1, A(1), R(A(2)), A(3)),
             A(1),
             0xFFFF0000},
        Case{"ABS2_most_negative_saturates",
             {{A(3), 0x8000FFFF}},
             LU(0x04, A(1), A(3)),
             A(1),
             0x7FFF0001},
        Case{"AVG2_rounds_up",
             {{A(2), 0x0003FFFF}, {A(3), 0x0004FFFE}},
             M(0x13, A(1), R(A(2)), A(3)),
             A(1),
             0x0004FFFF,
             1},
        Case{"MAX2_signed",
             {{A(2), 0x80000005}, {A(3), 0x7FFFFFFB}},
             L(0x42, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFF0005},
        Case{"MIN2_signed",
             {{A(2), 0x80000005}, {A(3), 0x7FFFFFFB}},
             L(0x41, A(1), R(A(2)), A(3)),
             A(1),
             0x8000FFFB},
        Case{"CMPEQ2_bit_per_half",
             {{A(2), 0x12345678}, {A(3), 0x12340000}},
             S(0x1D, A(1), R(A(2)), A(3)),
             A(1),
             2},
        Case{"CMPGT2_signed",
             {{A(2), 0xFFFF0001}, {A(3), 0x0000FFFF}},
             S(0x14, A(1), R(A(2)), A(3)),
             A(1),
             1},
        Case{"SHR2_arithmetic", {{A(3), 0x80000010}}, S(0x18, A(1), C(4), A(3)), A(1), 0xF8000001},
        Case{"SHR2_past_15_fills_with_sign",
             {{A(3), 0x80000010}},
             S(0x18, A(1), C(20), A(3)),
             A(1),
             0xFFFF0000},
        Case{"SHR2_register_amount",
             {{A(2), 4}, {A(3), 0x80000010}},
             SX(0x7, A(1), R(A(2)), A(3)),
             A(1),
             0xF8000001},
        Case{"SHRU2_logical", {{A(3), 0x80000010}}, S(0x19, A(1), C(4), A(3)), A(1), 0x08000001},
        Case{"SHRU2_past_15_is_zero", {{A(3), 0x80000010}}, S(0x19, A(1), C(16), A(3)), A(1), 0}),
    Name);

// ---- packed 8-bit arithmetic ----
INSTANTIATE_TEST_SUITE_P(Bytes, C64xInstruction,
                         ::testing::Values(Case{"ADD4_wraps_each_byte",
                                                {{A(2), 0xFF7F0102}, {A(3), 0x01810304}},
                                                L(0x65, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0x00000406},
                                           Case{"SUB4",
                                                {{A(2), 0x00100504}, {A(3), 0x01010304}},
                                                L(0x66, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0xFF0F0200},
                                           Case{"SADDU4_clamps_at_255",
                                                {{A(2), 0xFF801002}, {A(3), 0x01802003}},
                                                SX(0x3, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0xFFFF3005},
                                           Case{"SUBABS4",
                                                {{A(2), 0x0AFF1080}, {A(3), 0x14001090}},
                                                L(0x5A, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0x0AFF0010},
                                           Case{"AVGU4_rounds_up",
                                                {{A(2), 0xFF000102}, {A(3), 0xFF010203}},
                                                M(0x12, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0xFF010203,
                                                1},
                                           Case{"MINU4",
                                                {{A(2), 0x80FF0010}, {A(3), 0x7F01FF0F}},
                                                L(0x48, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0x7F01000F},
                                           Case{"MAXU4",
                                                {{A(2), 0x80FF0010}, {A(3), 0x7F01FF0F}},
                                                L(0x43, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0x80FFFF10},
                                           Case{"CMPEQ4",
                                                {{A(2), 0x11223344}, {A(3), 0x11003344}},
                                                S(0x1C, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0xB},
                                           Case{"CMPGTU4_unsigned",
                                                {{A(2), 0x80017F00}, {A(3), 0x7F020000}},
                                                S(0x15, A(1), R(A(2)), A(3)),
                                                A(1),
                                                0xA}),
                         Name);

// ---- packing, unpacking, byte shifts ----
INSTANTIATE_TEST_SUITE_P(
    Packing, C64xInstruction,
    ::testing::Values(
        Case{"PACK2_L",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             L(0x00, A(1), R(A(2)), A(3)),
             A(1),
             0x22224444},
        Case{"PACK2_S",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             SX(0xF, A(1), R(A(2)), A(3)),
             A(1),
             0x22224444},
        Case{"PACKH2_L",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             L(0x1E, A(1), R(A(2)), A(3)),
             A(1),
             0x11113333},
        Case{"PACKH2_S",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             S(0x09, A(1), R(A(2)), A(3)),
             A(1),
             0x11113333},
        Case{"PACKHL2_L",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             L(0x1C, A(1), R(A(2)), A(3)),
             A(1),
             0x11114444},
        Case{"PACKHL2_S",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             S(0x08, A(1), R(A(2)), A(3)),
             A(1),
             0x11114444},
        Case{"PACKLH2_L",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             L(0x1B, A(1), R(A(2)), A(3)),
             A(1),
             0x22223333},
        Case{"PACKLH2_S",
             {{A(2), 0x11112222}, {A(3), 0x33334444}},
             S(0x10, A(1), R(A(2)), A(3)),
             A(1),
             0x22223333},
        Case{"PACKH4",
             {{A(2), 0x44332211}, {A(3), 0x88776655}},
             L(0x69, A(1), R(A(2)), A(3)),
             A(1),
             0x44228866},
        Case{"PACKL4",
             {{A(2), 0x44332211}, {A(3), 0x88776655}},
             L(0x68, A(1), R(A(2)), A(3)),
             A(1),
             0x33117755},
        Case{"SPACK2_saturates_words_to_halves",
             {{A(2), 0x00012345}, {A(3), 0xFFFF7FFF}},
             SX(0x2, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFF8000},
        Case{"SPACKU4_saturates_halves_to_bytes",
             {{A(2), 0x0100FFFF}, {A(3), 0x007F0080}},
             SX(0x4, A(1), R(A(2)), A(3)),
             A(1),
             0xFF007F80},
        Case{"UNPKHU4_L", {{A(3), 0xAABBCCDD}}, LU(0x03, A(1), A(3)), A(1), 0x00AA00BB},
        Case{"UNPKLU4_L", {{A(3), 0xAABBCCDD}}, LU(0x02, A(1), A(3)), A(1), 0x00CC00DD},
        Case{"UNPKHU4_S", {{A(3), 0xAABBCCDD}}, SU(0x03, A(1), A(3)), A(1), 0x00AA00BB},
        Case{"UNPKLU4_S", {{A(3), 0xAABBCCDD}}, SU(0x02, A(1), A(3)), A(1), 0x00CC00DD},
        Case{"SWAP4", {{A(3), 0x11223344}}, LU(0x01, A(1), A(3)), A(1), 0x22114433},
        Case{"SHLMB_L",
             {{A(2), 0xAB000000}, {A(3), 0x11223344}},
             L(0x61, A(1), R(A(2)), A(3)),
             A(1),
             0x223344AB},
        Case{"SHRMB_S",
             {{A(2), 0x000000CD}, {A(3), 0x11223344}},
             SX(0xA, A(1), R(A(2)), A(3)),
             A(1),
             0xCD112233}),
    Name);

// ---- dot products and multiplies: three delay slots ----
INSTANTIATE_TEST_SUITE_P(
    Multiplies, C64xInstruction,
    ::testing::Values(Case{"DOTP2",
                           {{A(2), 0x0003FFFE}, {A(3), 0x00040005}},
                           M(0x0C, A(1), R(A(2)), A(3)),
                           A(1),
                           2,
                           3},
                      Case{"DOTP2_long_keeps_the_sign",
                           {{A(2), 0x80008000}, {A(3), 0x7FFF7FFF}},
                           M(0x0B, A(4), R(A(2)), A(3)),
                           A(4),
                           0x80010000,
                           3,
                           true,
                           0xFFFFFFFF},
                      Case{"DOTPN2",
                           {{A(2), 0x0003FFFE}, {A(3), 0x00040005}},
                           M(0x09, A(1), R(A(2)), A(3)),
                           A(1),
                           22,
                           3},
                      Case{"DOTPRSU2_rounds",
                           {{A(2), 0x00010001}, {A(3), 0x80008000}},
                           M(0x0D, A(1), R(A(2)), A(3)),
                           A(1),
                           1,
                           3},
                      Case{"DOTPRSU2_rounds_a_negative_down",
                           {{A(2), 0xFFFF0000}, {A(3), 0x80010000}},
                           M(0x0D, A(1), R(A(2)), A(3)),
                           A(1),
                           0xFFFFFFFF,
                           3},
                      Case{"DOTPNRSU2",
                           {{A(2), 0x0001FFFF}, {A(3), 0x80008000}},
                           M(0x07, A(1), R(A(2)), A(3)),
                           A(1),
                           1,
                           3},
                      Case{"DOTPU4",
                           {{A(2), 0xFF020304}, {A(3), 0xFF010101}},
                           M(0x06, A(1), R(A(2)), A(3)),
                           A(1),
                           0xFE0A,
                           3},
                      Case{"DOTPSU4_signed_bytes",
                           {{A(2), 0xFF020304}, {A(3), 0xFF010101}},
                           M(0x02, A(1), R(A(2)), A(3)),
                           A(1),
                           0xFFFFFF0A,
                           3},
                      Case{"MPY2_low_product_in_the_even_register",
                           {{A(2), 0xFFFF0003}, {A(3), 0x00020004}},
                           M(0x00, A(4), R(A(2)), A(3)),
                           A(4),
                           12,
                           3,
                           true,
                           0xFFFFFFFE},
                      Case{"SMPY2_saturates",
                           {{A(2), 0x80000002}, {A(3), 0x80000003}},
                           M(0x01, A(4), R(A(2)), A(3)),
                           A(4),
                           12,
                           3,
                           true,
                           0x7FFFFFFF,
                           true},
                      Case{"MPYU4",
                           {{A(2), 0xFF020310}, {A(3), 0xFF030410}},
                           M(0x04, A(4), R(A(2)), A(3)),
                           A(4),
                           0x000C0100,
                           3,
                           true,
                           0xFE010006},
                      Case{"MPYSU4",
                           {{A(2), 0xFF020310}, {A(3), 0xFF030410}},
                           M(0x05, A(4), R(A(2)), A(3)),
                           A(4),
                           0x000C0100,
                           3,
                           true,
                           0xFF010006},
                      Case{"MPYLI_48_bits_in_the_pair",
                           {{A(2), 0x0002FFFF}, {A(3), 0x40000000}},
                           M(0x15, A(4), R(A(2)), A(3)),
                           A(4),
                           0xC0000000,
                           3,
                           true,
                           0xFFFFFFFF},
                      Case{"MPYHI",
                           {{A(2), 0x0002FFFF}, {A(3), 0x40000000}},
                           M(0x14, A(4), R(A(2)), A(3)),
                           A(4),
                           0x80000000,
                           3,
                           true,
                           0},
                      Case{"MPYHIR_rounds_half_up",
                           {{A(2), 0x00010000}, {A(3), 0x00004000}},
                           M(0x10, A(1), R(A(2)), A(3)),
                           A(1),
                           1,
                           3},
                      Case{"MPYLIR_below_half_rounds_down",
                           {{A(2), 0x00000001}, {A(3), 0x00003FFF}},
                           M(0x0E, A(1), R(A(2)), A(3)),
                           A(1),
                           0,
                           3},
                      Case{"GMPY4_in_GF256",
                           {{A(2), 0x02030100}, {A(3), 0x8003ABFF}},
                           M(0x11, A(1), R(A(2)), A(3)),
                           A(1),
                           0x1D05AB00,
                           3},
                      Case{"MVD", {{A(3), 0x12345678}}, MU(0x1A, A(1), A(3)), A(1), 0x12345678, 3}),
    Name);

// ---- rotates, variable shifts, bit operations: one delay slot on .M ----
INSTANTIATE_TEST_SUITE_P(
    Bits, C64xInstruction,
    ::testing::Values(
        Case{"ROTL_amount_modulo_32",
             {{A(2), 33}, {A(3), 0x80000001}},
             M(0x1D, A(1), R(A(2)), A(3)),
             A(1),
             3,
             1},
        Case{"ROTL_constant", {{A(3), 0x12345678}}, M(0x1E, A(1), C(4), A(3)), A(1), 0x23456781, 1},
        Case{"SSHVL_saturates",
             {{A(2), 1}, {A(3), 0x40000000}},
             M(0x1C, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFFFFFF,
             1,
             false,
             0,
             true},
        Case{"SSHVL_negative_shifts_right",
             {{A(2), 0xFFFFFFFC}, {A(3), 0x80000000}},
             M(0x1C, A(1), R(A(2)), A(3)),
             A(1),
             0xF8000000,
             1},
        Case{"SSHVL_amount_clamped_to_31",
             {{A(2), 40}, {A(3), 1}},
             M(0x1C, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFFFFFF,
             1,
             false,
             0,
             true},
        Case{"SSHVR_right",
             {{A(2), 4}, {A(3), 0x80000000}},
             M(0x1A, A(1), R(A(2)), A(3)),
             A(1),
             0xF8000000,
             1},
        Case{"SSHVR_negative_saturates_left",
             {{A(2), 0xFFFFFFFF}, {A(3), 0x40000000}},
             M(0x1A, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFFFFFF,
             1,
             false,
             0,
             true},
        Case{"BITC4", {{A(3), 0xFF0107F0}}, MU(0x1E, A(1), A(3)), A(1), 0x08010304, 1},
        Case{"BITR", {{A(3), 0x12345678}}, MU(0x1F, A(1), A(3)), A(1), 0x1E6A2C48, 1},
        Case{"DEAL", {{A(3), 0xAAAAAAAB}}, MU(0x1D, A(1), A(3)), A(1), 0xFFFF0001, 1},
        Case{"SHFL", {{A(3), 0xFFFF0001}}, MU(0x1C, A(1), A(3)), A(1), 0xAAAAAAAB, 1},
        Case{"XPND2", {{A(3), 0xFFFFFFF2}}, MU(0x19, A(1), A(3)), A(1), 0xFFFF0000, 1},
        Case{"XPND4", {{A(3), 0x0000000A}}, MU(0x18, A(1), A(3)), A(1), 0xFF00FF00, 1}),
    Name);

// ---- moves and the .D-unit logical and arithmetic forms ----
INSTANTIATE_TEST_SUITE_P(
    Units, C64xInstruction,
    ::testing::Values(
        Case{"MVK_L_sign_extends", {}, MvkL(A(1), -16), A(1), 0xFFFFFFF0},
        Case{"MVK_D", {}, MvkD(B(1), 15), B(1), 15},
        Case{"MVK_D_negative", {}, MvkD(A(1), -15), A(1), 0xFFFFFFF1},
        Case{"OR_D", {{A(2), 0xF0}, {A(3), 0x0F}}, DX(0x2, A(1), R(A(2)), A(3)), A(1), 0xFF},
        Case{"OR_D_constant", {{A(3), 0x0F}}, DX(0x3, A(1), C(-1), A(3)), A(1), 0xFFFFFFFF},
        Case{"AND_D_constant", {{A(3), 7}}, DX(0x7, A(1), C(-2), A(3)), A(1), 6},
        Case{"AND_D_cross", {{A(2), 0xFF}, {B(3), 0x3C}}, DX(0x6, A(1), R(A(2)), B(3)), A(1), 0x3C},
        Case{"XOR_D", {{A(2), 0xFF00}, {A(3), 0x0FF0}}, DX(0xE, A(1), R(A(2)), A(3)), A(1), 0xF0F0},
        Case{"XOR_D_constant_inverts",
             {{A(3), 0x0FF0}},
             DX(0xF, A(1), C(-1), A(3)),
             A(1),
             0xFFFFF00F},
        Case{"ANDN_L", {{A(2), 0xFF}, {A(3), 0x0F}}, L(0x7C, A(1), R(A(2)), A(3)), A(1), 0xF0},
        Case{"ANDN_S", {{A(2), 0xFF}, {A(3), 0x0F}}, SX(0x6, A(1), R(A(2)), A(3)), A(1), 0xF0},
        Case{"ANDN_D", {{A(2), 0xFF}, {A(3), 0x0F}}, DX(0x0, A(1), R(A(2)), A(3)), A(1), 0xF0},
        Case{"ADD_D_cross", {{A(2), 5}, {B(3), 7}}, DX(0xA, A(1), R(A(2)), B(3)), A(1), 12},
        Case{"ADD_D_constant", {{B(3), 7}}, DX(0xB, B(1), C(-3), B(3)), B(1), 4},
        Case{"SUB_D_src1_minus_src2",
             {{A(2), 10}, {A(3), 3}},
             DX(0xC, A(1), R(A(2)), A(3)),
             A(1),
             7},
        Case{"SUB_S_src2_minus_src1",
             {{A(2), 10}, {A(3), 3}},
             SX(0x5, A(1), R(A(2)), A(3)),
             A(1),
             0xFFFFFFF9},
        Case{"SADD_S_saturates",
             {{A(2), 0x7FFFFFFF}, {A(3), 1}},
             S(0x20, A(1), R(A(2)), A(3)),
             A(1),
             0x7FFFFFFF,
             0,
             false,
             0,
             true},
        Case{"MVK_S_into_A20", {}, Mvk(A(20), 0x1234), A(20), 0x1234},
        Case{"ADD_reads_B31_through_the_cross_path",
             {{A(20), 5}, {B(31), 7}},
             L(0x03, A(21), R(A(20)), B(31)),
             A(21),
             12},
        Case{"A0_condition_true", {{A(0), 1}}, If(A(0)) | MvkL(A(1), 3), A(1), 3},
        Case{"A0_condition_false", {{A(0), 0}}, If(A(0)) | MvkL(A(1), 3), A(1), 0xDEAD},
        Case{"not_A0", {{A(0), 0}}, If(A(0), true) | MvkL(A(1), 3), A(1), 3}),
    Name);

// GMPY4 multiplies in the field GFPGFR sets: here GF(2^4) with
// x^4 + x + 1, where 8 * 2 = x^4 = x + 1.  A C67x has no such register.
TEST_F(C64xCore, GaloisFieldComesFromGfpgfr) {
  // The encoder's R is written out in full because the fixture's R would read a register here. The
  // move to the control register comes first and must have taken effect for the multiply in the
  // very next cycle.
  Place(0, {MvcTo(24, B(4)), M(0x11, A(1), test::c64x::R(A(2)), A(3))});
  Start({{B(4), 0x03000003}, {A(2), 0x08080808}, {A(3), 0x02020201}});
  // One cycle for the move, then the multiply's own cycle and its three delay slots.
  ASSERT_EQ(core.Run(5), CoreState::Running) << core.Describe();
  // Byte by byte: the upper three are 8 * 2, which the field reduces to 3, and the lowest is 8 *
  // 1, which stays 8.
  EXPECT_EQ(R(A(1)), 0x03030308u);
  // The C67x core gets a memory of its own, so the program above stays out of its way.
  DspMemory other;
  C6000Core c67x{other};
  other.Write(0, MvcTo(24, B(4)));
  other.Write(4, 0x003C03E2);  // MVC GFPGFR, B0
  c67x.Start();
  c67x.SetReg(1, 4, 0x03000003);
  ASSERT_EQ(c67x.Run(2), CoreState::Running);
  // Both moves run without stopping the core, but the value written does not come back: B0 reads
  // zero although B4 held 0x03000003.
  EXPECT_EQ(c67x.reg(1, 0), 0u);
}

// ---- the new branches ----

// BNOP n takes its own cycle and n more; the packets after it fill the
// delay slots it leaves.
TEST_F(C64xCore, BnopFillsTheDelaySlotsItsNopsDoNotTake) {
  // One BNOP followed by four single MVK packets, each writing a different register, so the
  // registers tell how many packets ran. Zero in a2 to a5 means the packet for that register was
  // not reached.
  struct Timing {
    int nops;
    bool taken;  // [A0] with A0 1 or 0
    std::uint32_t a2, a3, a4, a5;
  };
  // A taken branch lands six cycles after it issues, its own cycle included. BNOP 5 uses up all
  // five delay slots and no MVK runs. BNOP 2 leaves three, so A2, A3 and A4 are written and A5 is
  // not. The untaken BNOP 3 only waits, and then all four MVKs run.
  for (const Timing& t :
       {Timing{5, true, 0, 0, 0, 0}, Timing{2, true, 7, 8, 9, 0}, Timing{3, false, 7, 8, 9, 10}}) {
    SCOPED_TRACE(t.nops);
    // Target: fetch packet 2 (0x40).
    Place(0,
          {If(A(0)) | BNop(16, t.nops), Mvk(A(2), 7), Mvk(A(3), 8), Mvk(A(4), 9), Mvk(A(5), 10)});
    // Where the untaken case ends up after the MVKs: a branch to itself, so that the long run
    // below stays inside the placed code and does not reach the target at 0x40 by falling through.
    Place(0x20, {BSelf(), Nop(5)});
    // A1 is the sign of having landed. The branch to itself after it holds the core there for the
    // rest of the run.
    Place(0x40, {Mvk(A(1), 1), BSelf(), Nop(5)});
    Start({{A(0), t.taken ? 1u : 0u}});
    // The branch's own cycle and its five delay slots. The target's first packet would issue in
    // the seventh cycle, so A1 must still be zero in the taken cases as well.
    ASSERT_EQ(core.Run(6), CoreState::Running);
    EXPECT_EQ(R(A(1)), 0u) << "before the landing";
    // Twenty more cycles are more than either path needs, and since both end in a branch to itself
    // the surplus changes none of the registers compared.
    ASSERT_EQ(core.Run(20), CoreState::Running);
    EXPECT_EQ(R(A(1)), t.taken ? 1u : 0u);
    EXPECT_EQ(R(A(2)), t.a2);
    EXPECT_EQ(R(A(3)), t.a3);
    EXPECT_EQ(R(A(4)), t.a4);
    EXPECT_EQ(R(A(5)), t.a5);
  }
}

// An untaken BNOP still waits its NOP count: the next packet issues
// n + 1 cycles after it.
TEST_F(C64xCore, UntakenBnopStillWaits) {
  Place(0, {If(A(0)) | BNop(16, 3), Mvk(A(2), 7)});
  // With no registers given A0 stays zero, so the [A0] condition is false.
  Start({});
  // The BNOP's own cycle and its three NOPs; the MVK behind it issues in the fifth cycle.
  ASSERT_EQ(core.Run(4), CoreState::Running);
  EXPECT_EQ(R(A(2)), 0u);
  ASSERT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(R(A(2)), 7u);
}

// The target address is in A4, on the other side from the unit that carries out a branch to a
// register. BNOP 5 leaves no delay slot open, so the MVK to A2 right behind it must not run. The
// landing packet issues in the seventh of the ten cycles.
TEST_F(C64xCore, BnopToARegisterThroughTheCrossPath) {
  Place(0, {BNopReg(A(4), 5), Mvk(A(2), 7)});
  Place(0x40, {Mvk(A(1), 1), BSelf(), Nop(5)});
  Start({{A(4), 0x40}});
  ASSERT_EQ(core.Run(10), CoreState::Running);
  EXPECT_EQ(R(A(1)), 1u);
  EXPECT_EQ(R(A(2)), 0u);
}

// ADDKPC counts from its fetch packet; its NOP count delays what follows.
TEST_F(C64xCore, AddkpcGivesAnAddressFromItsFetchPacket) {
  // ADDKPC sits at 0x24, after a NOP, on purpose: counting from the fetch packet gives 0x20 + 3 *
  // 4 = 0x2C, while counting from the instruction's own address would give 0x30.
  Place(0x20, {Nop(1), AddKpc(B(3), 3, 2), Mvk(A(2), 7)});
  Place(0, {BNop(8, 5)});  // to 0x20
  Start({});
  // Six cycles bring the branch to 0x20, then the NOP and ADDKPC take one each. The address is
  // read straight after, so ADDKPC has no delay slot of its own.
  ASSERT_EQ(core.Run(6 + 2), CoreState::Running);  // the landing, NOP, ADDKPC
  EXPECT_EQ(R(B(3)), 0x2Cu);
  // The two NOPs asked for by ADDKPC; the MVK to A2 issues only in the cycle after them.
  ASSERT_EQ(core.Run(2), CoreState::Running);
  EXPECT_EQ(R(A(2)), 0u) << "in ADDKPC's NOPs";
  ASSERT_EQ(core.Run(1), CoreState::Running);
  EXPECT_EQ(R(A(2)), 7u);
}

// A C64x execute packet may go on past its fetch packet's end (the C62x
// and C67x end it there); the compiler's calls depend on it for their
// delay slots.  Written again, the second fetch packet's word is seen.
TEST(C6000Cores, OnlyAC64xPacketGoesOnIntoTheNextFetchPacket) {
  // Both CPUs are tried with and without blocks, as the rule for where a packet ends has to be the
  // same in both ways of running.
  for (bool c64x : {true, false}) {
    for (bool blocks : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (c64x ? "C64x" : "C67x") << (blocks ? " blocks" : ""));
      DspMemory memory;
      C6000Core core{memory};
      core.SetCpu(c64x ? kC64xCpu : kC67xCpu);
      core.SetBlocks(blocks);
      memory.Write(0x00, 0x10u | 7u << 7);  // B 0x1C
      memory.Write(0x04, Nop(5));
      // The last word of the fetch packet 0x00-0x1F, with its parallel bit set. That bit asks for
      // the word at 0x20 to join the packet, and the two CPUs answer it differently.
      memory.Write(0x1C, Mvk(A(1), 1) | kP);
      memory.Write(0x20, Mvk(A(2), 2));
      memory.Write(0x24, Mvk(A(3), 3));
      memory.Write(0x28, BSelf());
      core.Start();
      // The seventh cycle issues the packet at 0x1C. On the C64x it writes A1 and A2 together; on
      // the C67x it ends at the fetch packet's edge and writes only A1.
      ASSERT_EQ(core.Run(6 + 1), CoreState::Running) << core.Describe();
      EXPECT_EQ(core.reg(0, 1), 1u);
      EXPECT_EQ(core.reg(0, 2), c64x ? 2u : 0u);
      // One cycle on, the C67x has caught up with the word at 0x20, and the C64x, which already
      // had it, has run the one at 0x24.
      ASSERT_EQ(core.Run(1), CoreState::Running);
      EXPECT_EQ(core.reg(0, 2), 2u);
      EXPECT_EQ(core.reg(0, 3), c64x ? 3u : 0u);
      // The packet again, its second word changed by the host.
      memory.Write(0x20, Mvk(A(2), 5));
      // The program runs again from address 0 with its registers cleared, which is why the C67x is
      // expected to show 0 in A2 and not the 2 from before. On the C64x a result of 2 would mean
      // that the old decoding of the packet was kept after the write, although the changed word
      // lies in the fetch packet after the one where the packet begins.
      core.Start();
      ASSERT_EQ(core.Run(6 + 1), CoreState::Running);
      EXPECT_EQ(core.reg(0, 2), c64x ? 5u : 0u);
    }
  }
}

// The compiler's call: B, a load of the callee's argument in a delay slot,
// ADDKPC with the NOPs up to the landing.  The callee's first packet reads
// the loaded register; ADDKPC's NOPs end where the branch lands, and the
// load has landed by then.
TEST_F(C64xCore, ACallWithAddkpcLandsWithItsDelaySlotLoadDone) {
  // The word the call loads. It is written once, since neither pass stores anything.
  memory.Write(0x1000, 0x12345678);
  for (bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocks" : "packets");
    // The second pass runs the same program packet by packet. Start clears A4 and A5 in between,
    // so the first pass's load cannot stand in for the second's.
    core.SetBlocks(blocks);
    // The MVK runs beside the branch, so A3 holds the address when the LDW issues one cycle later.
    // Counting cycles: the branch is 1, LDW 2, ADDKPC 3 and its NOPs 4 to 6, and the callee's
    // first packet is 7. The load's four delay slots are cycles 3 to 6, so its value can be read
    // exactly from cycle 7.
    Place(0, {0x00000010u | 8u << 7 | kP, Mvk(A(3), 0x1000),  // B 0x20 || MVK
              LdSt(6, false, A(4), A(3), 0),                  // LDW *A3, A4
              AddKpc(B(3), 4, 3),                             // return to 0x10, NOP 3
              Mvk(A(7), 9), Nop(1), Nop(1), Nop(1)});
    Place(0x20, {L(0x03, A(5), R(A(0)), A(4)), BSelf(), Nop(5)});
    Start({});
    ASSERT_EQ(core.Run(6), CoreState::Running);  // B, LDW, ADDKPC and its NOPs
    // The core stands at the callee's first packet without having run it.
    EXPECT_EQ(core.pc(), 0x20u);
    ASSERT_EQ(core.Run(1), CoreState::Running);
    EXPECT_EQ(R(A(5)), 0x12345678u) << "the callee's first packet read the loaded word";
    EXPECT_EQ(R(A(7)), 0u) << "nothing after ADDKPC ran";
    // ADDKPC counts four words from the fetch packet at 0, which gives 0x10, the address of the
    // word right after it. That is the MVK to A7, where a return would carry on.
    EXPECT_EQ(R(B(3)), 0x10u);
  }
}

// BDEC goes round while its register is not negative, counting it down;
// BPOS only tests it.
TEST_F(C64xCore, BdecAndBposTestTheSignOfTheirRegister) {
  // One way of running the loop below: its branch word, the starting value of B1, the number of
  // rounds expected, and what B1 must hold at the end.
  struct Loop {
    const char* name;
    std::uint32_t word;
    std::uint32_t count;
    std::uint32_t rounds, countAfter;
  };
  // From 2, BDEC branches on 2, 1 and 0, taking one off each time, and falls through on -1 without
  // counting further: four rounds, with B1 left at 0xFFFFFFFF. Starting at -1 gives a single round
  // and an unchanged register, and so does BPOS on the most negative number.
  for (const Loop& l : {Loop{"BDEC from 2", BDec(B(1), 0), 2, 4, 0xFFFFFFFF},
                        Loop{"BDEC from -1", BDec(B(1), 0), 0xFFFFFFFF, 1, 0xFFFFFFFF},
                        Loop{"BPOS negative", BPos(B(1), 0), 0x80000000, 1, 0x80000000}}) {
    SCOPED_TRACE(l.name);
    // The ADD runs in parallel with the branch, so A3 goes up once a round, including the last
    // round, where the branch is not taken. NOP 5 fills the delay slots, which makes a round six
    // cycles; the MVK to A5 is reached only when the loop is left.
    Place(0, {l.word | kP, L(0x02, A(3), C(1), A(3)), Nop(5), Mvk(A(5), 5)});
    Place(0x20, {BSelf(), Nop(5)});
    Start({{B(1), l.count}});
    // The longest case needs four rounds of six cycles; the rest of the hundred are spent in the
    // branch to itself at 0x20.
    ASSERT_EQ(core.Run(100), CoreState::Running) << core.Describe();
    EXPECT_EQ(R(A(3)), l.rounds);
    EXPECT_EQ(R(B(1)), l.countAfter);
    EXPECT_EQ(R(A(5)), 5u);
  }
  // BPOS on zero branches: a loop for ever.
  Place(0, {BPos(B(1), 0) | kP, L(0x02, A(3), C(1), A(3)), Nop(5), Mvk(A(5), 5)});
  // Zero counts as not negative, and BPOS does not change it, so there is no round in which the
  // test could fail.
  Start({{B(1), 0}});
  ASSERT_EQ(core.Run(60), CoreState::Running);
  // Sixty cycles at six a round. A5 still at zero shows that the loop was not left.
  EXPECT_EQ(R(A(3)), 10u);
  EXPECT_EQ(R(A(5)), 0u);
}

// ---- non-aligned and double-word loads and stores ----
class C64xAccess : public C64xCore {
 protected:
  // Runs the base SetUp first, which selects the C64x, and then lays down the byte pattern. The
  // store test calls it again between its rows to bring the pattern back.
  void SetUp() override {
    C64xCore::SetUp();
    // Bytes 0x00, 0x01, ... from 0x100.
    for (std::uint32_t a = 0; a < 0x20; a += 4) {
      // Each byte holds its own offset from 0x100, little-endian: the word at 0x104 is 0x07060504.
      // A loaded value therefore spells out which addresses it came from.
      memory.Write(0x100 + a, (a + 3) << 24 | (a + 2) << 16 | (a + 1) << 8 | a);
    }
  }
};

TEST_F(C64xAccess, NonAlignedLoadsTakeAnyByteAndLandAfterFourSlots) {
  // The base goes into A4 and B4 alike, so a row may use either side. `low` is expected in A6 and,
  // for a pair, `high` in A7.
  struct Load {
    const char* name;
    std::uint32_t word, base;
    std::uint32_t low, high;
    bool pair;
  };
  // The offsets are worked out from the bytes. LDNW with offset 1 from 0x101 reads at 0x105, one
  // word on. LDNDW takes its offset in bytes unless the scaled form is asked for: 2 gives 0x103,
  // while a scaled 1 gives 0x109. The pre-decrement from 0x107 goes back one word to 0x103.
  for (const Load& l : {
           Load{"LDNW", LdSt(3, true, A(6), A(4), 0), 0x101, 0x04030201, 0, false},
           Load{"LDNW_scaled_offset", LdSt(3, true, A(6), A(4), 1), 0x101, 0x08070605, 0, false},
           Load{"LDNDW", LdSt(2, true, A(6), A(4), 0), 0x101, 0x04030201, 0x08070605, true},
           Load{"LDNDW_byte_offset", LdSt(2, true, A(6), A(4), 2), 0x101, 0x06050403, 0x0A090807,
                true},
           Load{"LDNDW_scaled_offset", LdSt(2, true, A(6), A(4), 1, 1, true), 0x101, 0x0C0B0A09,
                0x100F0E0D, true},
           Load{"LDDW", LdSt(6, true, A(6), A(4), 1), 0x100, 0x0B0A0908, 0x0F0E0D0C, true},
           Load{"LDNW_B_base_pre_decrement", LdSt(3, true, A(6), B(4), 1, 0x8), 0x107, 0x06050403,
                0, false},
       }) {
    SCOPED_TRACE(l.name);
    Place(0, {l.word});
    // A7 gets the marker as well, so that a single-word load which wrote into the pair's odd
    // register would be noticed.
    Start({{A(4), l.base}, {B(4), l.base}, {A(6), 0xDEAD}, {A(7), 0xDEAD}});
    // The load's own cycle and three of its four delay slots; the value shows after the fifth
    // cycle.
    ASSERT_EQ(core.Run(4), CoreState::Running);
    EXPECT_EQ(R(A(6)), 0xDEADu);
    ASSERT_EQ(core.Run(1), CoreState::Running);
    EXPECT_EQ(R(A(6)), l.low) << std::hex << R(A(6));
    EXPECT_EQ(R(A(7)), l.pair ? l.high : 0xDEADu) << std::hex << R(A(7));
  }
}

TEST_F(C64xAccess, StoresPlaceTheirBytesLittleEndian) {
  // `words` is the whole of 0x100-0x10F after the store, so bytes next to the stored ones are
  // checked for being left alone too.
  struct Store {
    const char* name;
    std::uint32_t word;
    std::uint32_t base;
    std::uint32_t words[4];  // at 0x100-0x10C after it
  };
  // STNW at 0x102 puts DD and CC in the upper half of the first word and BB and AA in the lower
  // half of the second, giving 0xCCDD0100 and 0x0706AABB. The scaled STNDW starts from 0xF9, and
  // one double word on is 0x101, so it must leave the same bytes as the plain one.
  for (const Store& s : {
           Store{"STNW",
                 LdSt(5, true, A(6), A(4), 0),
                 0x102,
                 {0xCCDD0100, 0x0706AABB, 0x0B0A0908, 0x0F0E0D0C}},
           Store{"STNDW",
                 LdSt(7, true, A(6), A(4), 0),
                 0x101,
                 {0xBBCCDD00, 0x223344AA, 0x0B0A0911, 0x0F0E0D0C}},
           Store{"STNDW_scaled",
                 LdSt(7, true, A(6), A(4), 1, 1, true),
                 0xF9,
                 {0xBBCCDD00, 0x223344AA, 0x0B0A0911, 0x0F0E0D0C}},
           Store{"STDW",
                 LdSt(4, true, A(6), A(4), 1),
                 0x100,
                 {0x03020100, 0x07060504, 0xAABBCCDD, 0x11223344}},
       }) {
    SCOPED_TRACE(s.name);
    // Restores the byte pattern that the previous row's store overwrote; the expected words are
    // built on it.
    SetUp();
    Place(0, {s.word});
    // A6 is the low word of the pair and A7 the high one, and the low word goes to the lower
    // address. STNW uses A6 only.
    Start({{A(4), s.base}, {A(6), 0xAABBCCDD}, {A(7), 0x11223344}});
    // A store has to be in memory after its own cycle, unlike the loads above.
    ASSERT_EQ(core.Run(1), CoreState::Running) << core.Describe();
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(memory.Read(0x100 + 4 * i), s.words[i]) << std::hex << memory.Read(0x100 + 4 * i);
    }
  }
}

// ---- what each core refuses ----

// C64x-only words stop a C67x core (A0 as a condition among them).  (The
// unary forms in ABS's src1 field are ABS to a C67x, as they always were.)
TEST(C6000Cores, C67xCoreStopsAtC64xOnlyWords) {
  // Each word is tried on both CPUs. The C64x pass is the control: it shows that a word refused by
  // the C67x is a valid one and not a mistake in encoding.
  for (std::uint32_t word :
       {L(0x05, A(1), R(A(2)), A(3)), BNop(16, 5), MvkD(A(1), 3), M(0x0C, A(1), R(A(2)), A(3)),
        DX(0x2, A(1), R(A(2)), A(3)), SX(0x0, A(1), R(A(2)), A(3)), LdSt(3, true, A(6), A(4), 0),
        If(A(0)) | L(0x03, A(1), R(A(2)), A(3)), Mvk(A(20), 1)}) {
    SCOPED_TRACE(::testing::Message() << std::hex << word);
    for (bool c64x : {false, true}) {
      DspMemory memory;
      C6000Core core{memory};
      core.SetCpu(c64x ? kC64xCpu : kC67xCpu);
      memory.Write(0, word);
      core.Start();
      // The MVK to A20 is the one word in the list that a C67x does not refuse, because it decodes
      // there as an MVK to another register. It is picked out by its value, so a change to its
      // entry in the list has to be made in these comparisons as well.
      if (c64x || word == Mvk(A(20), 1)) {
        EXPECT_EQ(core.Run(1), CoreState::Running) << core.Describe();
      } else {
        // Up to ten cycles are allowed, but the core must stop on the word at address 0.
        EXPECT_EQ(core.Run(10), CoreState::UnknownInstruction) << core.Describe();
      }
      // A C67x has no A16-A31: that word is a C62x MVK to its five bits.
      if (!c64x && word == Mvk(A(20), 1)) {
        // Register 4 of file 1 is B4.
        EXPECT_EQ(core.reg(1, 4), 1u);
      }
    }
  }
}

// A C67x floating-point word on a C64x says what it is and which variants
// have it.
TEST_F(C64xCore, FloatingPointWordNamesTheVariantsWithIt) {
  // ADDSP, which adds two single-precision numbers, has no counterpart on the fixed-point C64x.
  const std::uint32_t addsp = L(0x10, A(1), R(A(2)), A(3));
  Place(0, {addsp});
  Start({});
  ASSERT_EQ(core.Run(10), CoreState::UnknownInstruction);
  const std::string text = core.Describe();
  EXPECT_NE(text.find("floating-point"), std::string::npos) << text;
  // The variants are matched as one exact piece of text, so a change to the order or the
  // separators in what Describe writes breaks this check.
  EXPECT_NE(text.find("variants 0, 1, 2, 3"), std::string::npos) << text;
  // A word no DSP has says nothing more.
  Place(0, {0x11110000});
  // The core stopped on the word before, so it is started again at address 0, where the new word
  // now is. Without this the text checked below would still be about the first one.
  Start({});
  ASSERT_EQ(core.Run(10), CoreState::UnknownInstruction);
  EXPECT_EQ(core.Describe().find("floating-point"), std::string::npos) << core.Describe();
}

}  // namespace
}  // namespace talvec::sim
