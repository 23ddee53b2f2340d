// A link sees only the context it is handed: its failures go to that
// context's report, its device lands in its own state, and the variant it
// acts for is the one in the context.  What the links share is the
// session's: it closes the other link's device before a link that opens
// one of its own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board_fixture.h"
#include "fake_serial_device.h"
#include "hpi_parallel/parallel_link.h"
#include "packet_link/packet_link.h"

namespace talvec {
namespace {

namespace fake = os::fake;

std::vector<FailureCode> reportedCodes;
void Record(const Failure& failure) { reportedCodes.push_back(failure.code); }

class LinkContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FreshBoard();
    reportedCodes.clear();
  }
};

TEST_F(LinkContextTest, ParallelLinkReportsThroughItsContextNotTheSession) {
  // No board on the port: the check register reads back wrong.
  PortAccess port;
  hpi_parallel::ParallelLink state;
  const hpi_parallel::Link link{{port, 0, Record}, state};
  EXPECT_EQ(hpi_parallel::VerifyLink(link, 0x5A).code, FailureCode::LinkCheckMismatch);
  EXPECT_EQ(reportedCodes, std::vector<FailureCode>{FailureCode::LinkCheckMismatch});
  // The session's report (set by FreshBoard) was not reached.
  EXPECT_TRUE(fake::Boxes().empty());
  // A context without a report shows nothing and still returns the failure.
  const hpi_parallel::Link quiet{{port, 0, nullptr}, state};
  EXPECT_EQ(hpi_parallel::VerifyLink(quiet, 0x5A).code, FailureCode::LinkCheckMismatch);
  EXPECT_EQ(reportedCodes.size(), 1u);
  EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(LinkContextTest, PacketLinkOpensIntoItsOwnStateForTheVariantItIsHanded) {
  fake::AddDevice("COM7:", std::make_shared<test::FakeSerialDevice>());
  PortAccess port;
  packet_link::PacketLink state;
  state.comPort = 7;
  state.comBaudRate = 115200;
  // The session is set for the parallel HPI link; the context says 5.
  theDskBoard.dspVersion = 0;
  const packet_link::Link link{{port, 5, Record}, state};
  ASSERT_EQ(packet_link::kOperations45.initializeDsk(link).code, FailureCode::None);
  EXPECT_NE(state.device, 0u);
  EXPECT_EQ(theDskBoard.packet.device, 0u);
  EXPECT_EQ(theDskBoard.parallel.device, 0u);
  EXPECT_TRUE(reportedCodes.empty());
  EXPECT_EQ(fake::DeviceOf(state.device)->state.baudRate, 115200u);
  os::CloseDevice(state.device);
}

TEST_F(LinkContextTest, PacketLinkFailureOfItsVariantGoesToItsReport) {
  // A variant with no carrier: the packet layer refuses it through the
  // context's report, whatever variant the session is set to.
  PortAccess port;
  packet_link::PacketLink state;
  theDskBoard.dspVersion = 3;
  const packet_link::Link link{{port, 9, Record}, state};
  EXPECT_EQ(packet_link::kOperations23.hpiOpen(link).code, FailureCode::NoCarrier);
  EXPECT_EQ(reportedCodes, std::vector<FailureCode>{FailureCode::NoCarrier});
  EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(LinkContextTest, SessionClosesTheOtherDeviceOnlyBeforeALinkThatOpensOne) {
  const struct {
    std::int32_t variant;
    bool closed;
  } rows[] = {
      {0, true},   // the HPI link opens the port's device
      {1, true},   //
      {3, true},   // the serial packet link opens its line
      {5, true},   //
      {2, false},  // the packet handshake uses the port as it is
      {4, false},  //
      {6, false},  // refused before any link is asked
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variant);
    test::FreshBoard();
    fake::AddDevice("COM9:", std::make_shared<test::FakeSerialDevice>());
    const os::Handle held = os::OpenDevice("COM9:");
    ASSERT_NE(held, os::kInvalidHandle);
    theDskBoard.packet.device = held;
    theDskBoard.dspVersion = row.variant;
    theDskBoard.InitializeDSK();
    bool closed = false;
    for (const auto& event : fake::DeviceEvents()) {
      closed = closed || (event.kind == fake::DeviceEvent::Closed && event.handle == held);
    }
    EXPECT_EQ(closed, row.closed);
    if (!closed) {
      EXPECT_EQ(theDskBoard.packet.device, held);
      os::CloseDevice(held);
      theDskBoard.packet.device = 0;
    }
  }
}

}  // namespace
}  // namespace talvec
