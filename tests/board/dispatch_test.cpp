// The variant dispatch: what an out-of-range variant reaches, the limits
// of counts and addresses, and missing buffers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "fake_serial_device.h"
#include "sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fake = os::fake;

TEST(Dispatch, OutOfRangeVariantsReachThePacketFormsWhichRefuseThem) {
  for (int32_t v : {6, 0x7FFFFFFF, -1}) {
    test::FreshBoard();
    TALVEC_setDSP(static_cast<DSP_VERSION>(v));
    std::uint32_t word = 0;
    // A memory operation that sends nothing succeeds...
    EXPECT_TRUE(test::Ok(theDskBoard.WriteMemory(0x1000, 3, &word)));
    EXPECT_TRUE(test::Ok(theDskBoard.ReadMemory(0x1000, 0, &word)));
    EXPECT_TRUE(fake::Boxes().empty());
    // ...one that has a packet to send is refused by the transport.
    EXPECT_FALSE(test::Ok(theDskBoard.HpiOpen()));
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, "Unknown DSP type in SendLdxPacket.");
    // SetupEMIF takes the variant-2/3 form, whose revision test comes first.
    fake::ClearBoxes();
    EXPECT_FALSE(test::Ok(theDskBoard.SetupEMIF(3)));
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text,
              "DSK board revision 3 is not supported by this version of Tessaly.");
  }
}

// Counts whose byte size does not fit 32 bits, and transfers that would
// run past 0xFFFFFFFF to address 0, are refused at the interface: nothing
// reaches the board, the reset vector at 0 stays as it was, no box.  The
// top word itself, and a count that ends exactly there, are fine.
TEST(Dispatch, CountsAndAddressesPastTheAddressSpaceAreRefusedOnEveryVariant) {
  struct Case {
    std::uint32_t address;
    std::uint32_t count;
    bool moves;
  };
  const Case cases[] = {
      {0x80000000, 0x40000000, false},  // 4 x count is 0 in 32 bits
      {0x80000000, 0x40000001, false},  // ... and 4 here
      {0x80000000, 0xFFFFFFFF, false}, {0x00000010, 0x3FFFFFFD, false},  // fits 32 bits, runs past
                                                                         // the top
      {0xFFFFFFFC, 2, false},  // the second word would land at 0
      {0xFFFFFFFE, 1, false},          {0xFFFFFFFC, 1, true},           {0xFFFFFFF8, 2, true},
  };
  for (int variant : {0, 2, 3}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::SimHarness h(variant);
    fake::SetTickStepPerCall(1);
    sim::PacketBoardKnobs knobs;
    knobs.variant = variant;
    auto device = std::make_shared<test::FakeSerialDevice>(h.memory(), knobs);
    if (variant == 3) {
      fake::AddDevice("COM1:", device);
      TALVEC_setComPort(COM_PORT_1, COM_SPEED_921600);
    }
    h.Select(kLptEpp);
    ASSERT_TRUE(test::BringUpDsk(false));
    h.memory().Preset(0, 0x0000A5A5);
    std::vector<std::uint32_t> words(4, 0x5EED0000);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.address << " x " << c.count);
      h.port().SetLogging(true);
      h.port().ClearLog();
      const std::size_t written = device->written.size();
      EXPECT_EQ(TALVEC_Write(c.address, c.count, words.data()), c.moves);
      EXPECT_EQ(TALVEC_Read(c.address, c.count, words.data()), c.moves);
      EXPECT_EQ(TALVEC_WriteFloat(c.address, c.count, reinterpret_cast<float*>(words.data())),
                c.moves);
      if (!c.moves) {
        EXPECT_TRUE(h.port().log().empty());
        EXPECT_EQ(device->written.size(), written);
      }
      EXPECT_EQ(h.memory().Read(0), 0x0000A5A5u);
      EXPECT_TRUE(fake::Boxes().empty());
    }
    EXPECT_EQ(h.memory().Read(0xFFFFFFFC), 0x5EED0000u);
  }
}

TEST(Dispatch, Variants0And1AreTheSameAndTheRoutingFollowsEveryCall) {
  std::vector<std::vector<sim::LptAccess>> traffic;
  for (int variant : {0, 1}) {
    test::SimHarness h(0);
    h.Select(kLptSpp);
    theDskBoard.dspVersion = variant;
    h.port().SetLogging(true);
    ASSERT_TRUE(test::InitializeDSK(false));
    ASSERT_TRUE(test::Ok(theDskBoard.ResetDSP(true)));
    ASSERT_TRUE(test::Ok(theDskBoard.HpiOpen()));
    traffic.push_back(h.port().log());
    // Changing the variant changes the routing of the very next call.
    theDskBoard.dspVersion = 6;
    EXPECT_FALSE(test::Ok(theDskBoard.Run()));
  }
  EXPECT_EQ(traffic[0], traffic[1]);
}

TEST(Dispatch, MissingBufferWithWordsToMoveIsRefusedOnEveryVariant) {
  for (int variant = 0; variant <= 5; ++variant) {
    const bool serial = TraitsOf(variant).carrier == Carrier::Serial;
    test::SimHarness h(variant);
    fake::SetTickStepPerCall(1);
    sim::PacketBoardKnobs knobs;
    knobs.variant = variant;
    auto device = std::make_shared<test::FakeSerialDevice>(h.memory(), knobs);
    if (serial) {
      fake::AddDevice("COM1:", device);
      TALVEC_setComPort(COM_PORT_1, COM_SPEED_921600);
    }
    h.Select(kLptEpp);
    ASSERT_TRUE(test::BringUpDsk(false)) << variant;
    h.port().SetLogging(true);
    h.port().ClearLog();
    const std::size_t written = device->written.size();
    const std::size_t held = h.memory().wordsHeld();
    // Every form of the transfer, a small count and one that wraps to zero
    // bytes: false, and neither the port nor the line sees a byte.
    for (std::uint32_t count : {1u, 300u, 0x40000000u}) {
      EXPECT_FALSE(TALVEC_Write(0x80000000, count, nullptr)) << variant;
      EXPECT_FALSE(TALVEC_Read(0x80000000, count, nullptr)) << variant;
      EXPECT_FALSE(TALVEC_WriteFloat(0x80000000, count, nullptr)) << variant;
      EXPECT_FALSE(TALVEC_ReadFloat(0x80000000, count, nullptr)) << variant;
    }
    EXPECT_TRUE(h.port().log().empty()) << variant;
    EXPECT_EQ(device->written.size(), written) << variant;
    EXPECT_EQ(h.memory().wordsHeld(), held) << variant;
    EXPECT_TRUE(fake::Boxes().empty()) << variant;
    // No words to move needs no buffer, and the board still answers.
    EXPECT_TRUE(TALVEC_Write(0x80000000, 0, nullptr)) << variant;
    std::uint32_t word = 0x5EED1234;
    EXPECT_TRUE(TALVEC_Write(0x80000000, 1, &word)) << variant;
    EXPECT_EQ(h.memory().Read(0x80000000), 0x5EED1234u) << variant;
  }
}

}  // namespace
}  // namespace talvec
