// Both names of every function run the same code: the C++ names (with the
// enumeration types) and the plain C names give the same results.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "c_view.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fake = os::fake;

class LinkageTest : public ::testing::Test {
 protected:
  void SetUp() override { test::FreshBoard(); }
};

TEST_F(LinkageTest, SettersAndGettersAgree) {
  EXPECT_EQ(test::c_view::getVersion(), TALVEC_getVersion());

  TALVEC_setDSP(DSP_VERSION_3);
  EXPECT_EQ(theDskBoard.dspVersion, 3);
  test::c_view::setDSP(4);
  EXPECT_EQ(theDskBoard.dspVersion, 4);

  TALVEC_setComPort(COM_PORT_3, COM_SPEED_460800);
  auto cpp = std::make_pair(theDskBoard.comPort, theDskBoard.comBaudRate);
  test::FreshBoard();
  test::c_view::setComPort(3, 2);
  EXPECT_EQ(std::make_pair(theDskBoard.comPort, theDskBoard.comBaudRate), cpp);

  theDskBoard.AddSymbol("_main", 0x42);
  uint32_t a = 0, c = 0;
  EXPECT_EQ(TALVEC_GetSymbolValue("_main", &a), test::c_view::GetSymbolValue("_main", &c));
  EXPECT_EQ(a, c);
  EXPECT_EQ(TALVEC_getHPI_BaseAddress(), test::c_view::getHPI_BaseAddress());
}

TEST_F(LinkageTest, StartUpAndResetDskAgree) {
  fake::SetNtFamily(false);
  EXPECT_EQ(TALVEC_StartUp(), test::c_view::StartUp());
  fake::SetNtFamily(true);  // no driver library installed
  EXPECT_EQ(TALVEC_StartUp(), test::c_view::StartUp());
  EXPECT_FALSE(test::c_view::StartUp());

  TALVEC_setDSP(static_cast<DSP_VERSION>(-1));
  EXPECT_EQ(TALVEC_ResetDsk(), 0);
  EXPECT_EQ(test::c_view::ResetDsk(), 0);
  ASSERT_EQ(fake::Boxes().size(), 2u);
  EXPECT_EQ(fake::Boxes()[0], fake::Boxes()[1]);
}

TEST_F(LinkageTest, SetLptPortAgrees) {
  TALVEC_setLptPort(LPT_PORT_2, LPT_EPP);
  auto cpp = std::make_pair(theDskBoard.lptBase, theDskBoard.lptMode);
  test::FreshBoard();
  test::c_view::setLptPort(0x278, 2);
  EXPECT_EQ(std::make_pair(theDskBoard.lptBase, theDskBoard.lptMode), cpp);
}

}  // namespace
}  // namespace talvec
