// Variants 0 and 1 reach the board only through the parallel port.  While
// no port can be reached (no port driver was bound, or the port's device
// did not open), a read must not hand back the all-ones of an absent port
// as data, and a write must not claim to have reached the board.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "support/coff_writer.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fake = os::fake;

// Read and Write fail, leave the caller's words alone and show no box
// (they show only the boxes every export shows).
void ExpectNoTransfer(test::SimHarness& h) {
  std::uint32_t words[2] = {0x12345678, 0x9ABCDEF0};
  EXPECT_FALSE(TALVEC_Read(0x00000200, 2, words));
  EXPECT_EQ(words[0], 0x12345678u);
  EXPECT_EQ(words[1], 0x9ABCDEF0u);
  EXPECT_FALSE(TALVEC_Write(0x00000200, 2, words));
  EXPECT_FALSE(TALVEC_ReadFloat(0x00000200, 1, reinterpret_cast<float*>(words)));
  EXPECT_FALSE(h.memory().Holds(0x00000200));
  EXPECT_TRUE(fake::Boxes().empty());
}

TEST(MissingPort, WithoutAPortDriverReadsAndWritesFail) {
  for (int variant : {0, 1}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::SimHarness h(variant);
    fake::RemoveLibrary("DLPORTIO.DLL");
    TALVEC_setDSP(static_cast<DSP_VERSION>(variant));
    EXPECT_FALSE(TALVEC_StartUp());
    TALVEC_setLptPort(LPT_PORT_1, LPT_EPP);
    fake::ClearBoxes();
    ExpectNoTransfer(h);
  }
}

TEST(MissingPort, AfterThePortDidNotOpenReadsAndWritesFailUntilItDoes) {
  const test::TempCoffFile program(test::TypicalProgram().Build());
  for (int variant : {0, 1}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::SimHarness h(variant);
    h.Select(kLptEpp);
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());
    fake::RemoveDevice("LPT1:");
    EXPECT_FALSE(TALVEC_ResetAndOpenHPI());
    fake::ClearBoxes();
    ExpectNoTransfer(h);
    // A load, which shows its boxes, shows the write's.
    EXPECT_FALSE(TALVEC_LoadCOFF(program.c_str()));
    ASSERT_FALSE(fake::Boxes().empty());
    EXPECT_EQ(fake::Boxes()[0].text, "Error writing to DSK");
    fake::ClearBoxes();
    // The port is back: the link opens and the words move again.
    fake::AddDevice("LPT1:", std::make_shared<fake::Device>());
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());
    std::uint32_t word = 0x0BADF00D;
    EXPECT_TRUE(TALVEC_Write(0x00000200, 1, &word));
    word = 0;
    EXPECT_TRUE(TALVEC_Read(0x00000200, 1, &word));
    EXPECT_EQ(word, 0x0BADF00Du);
  }
}

}  // namespace
}  // namespace talvec
