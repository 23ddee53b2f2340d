// The board object, the setters and the invalid-variant refusal.
#include <gtest/gtest.h>

#include <utility>

#include "board_fixture.h"
#include "os/deadline.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fake = os::fake;

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { test::FreshBoard(); }
};

TEST_F(BoardTest, FreshBoardHoldsTheLoadValues) {
  const DskBoard& b = theDskBoard;
  EXPECT_EQ(b.dspVersion, 0);
  EXPECT_EQ(b.hpiBaseAddress, 0u);
  EXPECT_EQ(b.entryPoint, 0u);
  EXPECT_EQ(b.symbolCount, 0);
  for (const auto& entry : b.symbols) ASSERT_EQ(entry.name[0], '\0');
  EXPECT_EQ(b.parallel.device, 0u);
  EXPECT_EQ(b.packet.device, 0u);
  EXPECT_EQ(b.packet.comPort, 0);
  EXPECT_EQ(b.packet.comBaudRate, 0u);
  EXPECT_FALSE(b.packet.outOfStep);
  EXPECT_EQ(b.packet.ringHead, b.packet.ringTail);
  EXPECT_EQ(b.port.lptBase, 0x378);
  EXPECT_EQ(b.port.lptMode, 0);
  EXPECT_EQ(b.port.portDriver, nullptr);
  EXPECT_FALSE(b.port.useDriver);
  EXPECT_FALSE(b.port.portsDisabled);
  EXPECT_EQ(TALVEC_getHPI_BaseAddress(), 0u);
  // Building the object touched no port and opened nothing.
  EXPECT_EQ(fake::DirectPortAccesses(), 0u);
  EXPECT_TRUE(fake::DeviceEvents().empty());
}

TEST_F(BoardTest, VersionIsFixed) { EXPECT_EQ(TALVEC_getVersion(), 0x04030000u); }

TEST_F(BoardTest, SettersStoreValuesUnchanged) {
  for (int32_t v : {0, 5, 6, 0x7FFFFFFF, -1}) {
    TALVEC_setDSP(static_cast<DSP_VERSION>(v));
    EXPECT_EQ(theDskBoard.dspVersion, v);
  }
  TALVEC_setComPort(static_cast<ComPortNumbers>(12), COM_SPEED_115200);
  EXPECT_EQ(theDskBoard.packet.comPort, 12);
  TALVEC_setComPort(static_cast<ComPortNumbers>(-3), COM_SPEED_115200);
  EXPECT_EQ(theDskBoard.packet.comPort, -3);
}

TEST_F(BoardTest, ComSpeedSelectsBaudRate) {
  struct Case {
    int32_t speed;
    uint32_t baud;
  };
  for (Case c :
       {Case{1, 921600}, Case{2, 460800}, Case{0, 115200}, Case{3, 115200}, Case{-1, 115200}}) {
    TALVEC_setComPort(COM_PORT_1, static_cast<ComSpeeds>(c.speed));
    EXPECT_EQ(theDskBoard.packet.comBaudRate, c.baud) << "speed " << c.speed;
  }
}

TEST_F(BoardTest, OutOfRangeVariantIsRefusedWithItsBoxEvenWhenErrorsAreSuppressed) {
  for (int32_t v : {6, 0x7FFFFFFF, -1}) {
    fake::ClearBoxes();
    TALVEC_setDSP(static_cast<DSP_VERSION>(v));
    EXPECT_EQ(TALVEC_ResetDsk(), 0) << v;
    ASSERT_EQ(fake::Boxes().size(), 1u) << v;
    EXPECT_EQ(fake::Boxes()[0],
              (fake::Box{"Error: InitializeDSK called with invalid DSP descriptor.", "TALVEC_DLL",
                         0x1010}));
  }
  // Nothing was opened or touched on the way.
  EXPECT_TRUE(fake::DeviceEvents().empty());
  EXPECT_EQ(fake::DirectPortAccesses(), 0u);
}

TEST_F(BoardTest, ABoxIsASystemModalErrorBoxCaptionedWithTheLibraryName) {
  theDskBoard.Reported(Fail(FailureCode::HpiSymbolMissing));
  ASSERT_EQ(fake::Boxes().size(), 1u);
  EXPECT_EQ(fake::Boxes()[0], (fake::Box{"HPI_Link symbol not found.", "TALVEC_DLL", 0x1010}));
}

TEST_F(BoardTest, DeadlinePassesAfterItsLengthAlsoAcrossTheTickWrap) {
  for (uint32_t start : {0u, 5000u, 0xFFFFFE00u, 0xFFFFFFFFu}) {
    fake::SetTick(start);
    const os::Deadline deadline = os::Deadline::After(1000);
    EXPECT_EQ(deadline.start, start);
    EXPECT_EQ(deadline.length, 1000u);
    EXPECT_FALSE(deadline.Passed()) << start;
    fake::AdvanceTick(999);
    EXPECT_FALSE(deadline.Passed()) << start;
    EXPECT_EQ(deadline.Left(), 1u) << start;
    fake::AdvanceTick(1);
    EXPECT_TRUE(deadline.Passed()) << start;
    EXPECT_EQ(deadline.Left(), 0u) << start;
    fake::AdvanceTick(100000);
    EXPECT_TRUE(deadline.Passed()) << start;
    EXPECT_EQ(deadline.Left(), 0u) << start;
  }
}

TEST_F(BoardTest, ZeroLengthDeadlineHasPassedAtOnceAndNoneNever) {
  fake::SetTick(1234);
  EXPECT_TRUE(os::Deadline::After(0).Passed());
  const os::Deadline none = os::Deadline::None();
  for (uint32_t now : {0u, 1234u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_FALSE(none.PassedAt(now));
  // A deadline started from a tick already read looks only at the ticks given.
  const os::Deadline given = os::Deadline::After(10, 0xFFFFFFFBu);
  EXPECT_FALSE(given.PassedAt(0x00000004u));
  EXPECT_EQ(given.LeftAt(0x00000004u), 1u);
  EXPECT_TRUE(given.PassedAt(0x00000005u));
  // A serial write's total time-out: 0 is none, a total past the tick
  // count's range is held at its end rather than wrapped to a short one.
  EXPECT_FALSE(os::Deadline::FromTimeout(0).limited);
  for (const auto& [total, length] : {std::pair<uint64_t, uint32_t>{1000, 1000},
                                      {0xFFFFFFFFull, 0xFFFFFFFFu},
                                      {0x100000010ull, 0xFFFFFFFFu}}) {
    const os::Deadline d = os::Deadline::FromTimeout(total);
    EXPECT_TRUE(d.limited) << total;
    EXPECT_EQ(d.length, length) << total;
  }
}

void TALVEC_DRIVER_CALL NoWrite8(uint32_t, uint8_t) {}
void TALVEC_DRIVER_CALL NoWrite16(uint32_t, uint16_t) {}
uint8_t TALVEC_DRIVER_CALL NoRead8(uint32_t) { return 0; }
uint16_t TALVEC_DRIVER_CALL NoRead16(uint32_t) { return 0; }

TEST_F(BoardTest, DestructionReleasesTheDriverLibraryAndClosesTheLinkHandle) {
  fake::InstallLibrary("DLPORTIO.DLL",
                       test::PortDriverExports(&NoWrite8, &NoWrite16, &NoRead8, &NoRead16));
  fake::AddDevice("COM1:", std::make_shared<fake::Device>());
  ASSERT_TRUE(test::StartUp(false));
  theDskBoard.packet.device = os::OpenDevice("COM1:");
  ASSERT_EQ(fake::OpenHandleCount(), 1);
  ASSERT_EQ(fake::LibrariesHeld(), 1);

  theDskBoard.~DskBoard();
  EXPECT_EQ(fake::LibraryFrees(), 1);
  EXPECT_EQ(fake::LibrariesHeld(), 0);
  EXPECT_EQ(fake::OpenHandleCount(), 0);
  EXPECT_EQ(fake::DeviceEvents().back().kind, fake::DeviceEvent::Closed);
  new (&theDskBoard) DskBoard();
}

TEST_F(BoardTest, DestructionOfAnUnusedBoardDoesNothing) {
  theDskBoard.~DskBoard();
  EXPECT_EQ(fake::LibraryFrees(), 0);
  EXPECT_TRUE(fake::DeviceEvents().empty());
  new (&theDskBoard) DskBoard();
}

}  // namespace
}  // namespace talvec
