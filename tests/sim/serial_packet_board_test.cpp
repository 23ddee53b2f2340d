// The packet board on a serial line: non-blocking reads of what is ready,
// replies held back and delivered together, late replies against a clock;
// and the fake serial device that puts it behind the platform layer.
#include "sim/board/serial_packet_board.h"
#include "board_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "support/board_fixture.h"
#include "support/fake_serial_device.h"

namespace talvec::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kResetRequest = {0xFA, 0xFF, 0x03, 0x04, 0x11, 0xEF};
const Bytes kOpenRequest = {0xFA, 0xFF, 0x03, 0x00, 0x19, 0xEB};

class SerialPacketBoardTest : public ::testing::Test {
 protected:
  void Write(const Bytes& bytes) { board.Write(bytes.data(), bytes.size()); }
  Bytes Read(std::size_t max = 256) {
    Bytes buffer(max);
    buffer.resize(board.Read(buffer.data(), max));
    return buffer;
  }

  std::uint32_t now = 0;
  DspMemory memory;
  SerialPacketBoard board{memory, {}, [this] { return now; }};
};

TEST_F(SerialPacketBoardTest, NothingToReadBeforeARequest) {
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(board.Available(), 0u);
}

TEST_F(SerialPacketBoardTest, ReplyIsReadyAsSoonAsTheRequestIsComplete) {
  Write(Bytes(kResetRequest.begin(), kResetRequest.begin() + 4));
  EXPECT_TRUE(Read().empty());
  Write(Bytes(kResetRequest.begin() + 4, kResetRequest.end()));
  EXPECT_EQ(board.Available(), 6u);
  EXPECT_EQ(Read(), kResetRequest);
  EXPECT_TRUE(Read().empty());
}

TEST_F(SerialPacketBoardTest, ReadsTakeAtMostWhatIsAskedFor) {
  Write(kResetRequest);
  EXPECT_EQ(Read(4), Bytes(kResetRequest.begin(), kResetRequest.begin() + 4));
  EXPECT_EQ(Read(4), Bytes(kResetRequest.begin() + 4, kResetRequest.end()));
}

TEST_F(SerialPacketBoardTest, MaxReadChunkSplitsAReplyOverReads) {
  board.SetMaxReadChunk(2);
  Write(kResetRequest);
  EXPECT_EQ(Read(), Bytes(kResetRequest.begin(), kResetRequest.begin() + 2));
  EXPECT_EQ(Read(), Bytes(kResetRequest.begin() + 2, kResetRequest.begin() + 4));
  EXPECT_EQ(Read(), Bytes(kResetRequest.begin() + 4, kResetRequest.end()));
}

TEST_F(SerialPacketBoardTest, TwoRequestsInOneWriteGiveTwoRepliesInOneRead) {
  Bytes both = kOpenRequest;
  both.insert(both.end(), kResetRequest.begin(), kResetRequest.end());
  Write(both);
  EXPECT_EQ(Read(), both);  // the replies to these two are the same bytes
}

TEST_F(SerialPacketBoardTest, HeldReplyArrivesInOneReadWithTheNext) {
  ReplyFaults f;
  f.holdForNext = true;
  f.count = 1;
  board.firmware().SetFaults(f);
  Write(kOpenRequest);
  EXPECT_TRUE(Read().empty());
  Write(kResetRequest);
  Bytes expected = kOpenRequest;
  expected.insert(expected.end(), kResetRequest.begin(), kResetRequest.end());
  EXPECT_EQ(Read(), expected);
}

TEST_F(SerialPacketBoardTest, DelayedReplyAppearsOnlyOnceTheClockHasPassedTheDelay) {
  now = 5000;
  ReplyFaults f;
  f.delayMs = 1001;
  f.count = 1;
  board.firmware().SetFaults(f);
  Write(kResetRequest);
  EXPECT_EQ(board.Pending(), 6u);
  now = 5000 + 1000;
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(board.Available(), 0u);
  now = 5000 + 1001;
  EXPECT_EQ(Read(), kResetRequest);
}

TEST_F(SerialPacketBoardTest, DelayCountsAcrossTheClockWrap) {
  now = 0xFFFFFF00u;
  ReplyFaults f;
  f.delayMs = 0x200;
  board.firmware().SetFaults(f);
  Write(kResetRequest);
  now = 0x000000FFu;  // 0x1FF ms later
  EXPECT_TRUE(Read().empty());
  now = 0x00000100u;
  EXPECT_EQ(Read(), kResetRequest);
}

TEST_F(SerialPacketBoardTest, DelayedReplyHoldsBackTheRepliesBehindIt) {
  ReplyFaults f;
  f.delayMs = 1500;
  f.count = 1;
  board.firmware().SetFaults(f);
  Write(kOpenRequest);   // late
  Write(kResetRequest);  // on time, but behind the late one
  EXPECT_TRUE(Read().empty());
  now = 1500;
  Bytes expected = kOpenRequest;
  expected.insert(expected.end(), kResetRequest.begin(), kResetRequest.end());
  EXPECT_EQ(Read(), expected);
}

TEST(SerialPacketBoardNoClockTest, DelayedReplyNeverAppearsWithoutAClock) {
  DspMemory memory;
  PacketBoardKnobs knobs;
  knobs.faults.delayMs = 1;
  SerialPacketBoard board(memory, knobs);
  board.Write(kResetRequest.data(), kResetRequest.size());
  std::uint8_t buffer[16];
  EXPECT_EQ(board.Read(buffer, sizeof buffer), 0u);
  std::uint32_t t = 10;
  board.SetClock([&] { return t; });
  EXPECT_EQ(board.Read(buffer, sizeof buffer), 0u);  // it had no start
}

TEST_F(SerialPacketBoardTest, ReplyPerReadEndsEachReadWhereAReplyEnds) {
  board.SetReplyPerRead(true);
  Bytes two = kResetRequest;
  two.insert(two.end(), kOpenRequest.begin(), kOpenRequest.end());
  Write(two);
  board.firmware().SendUnasked({});
  board.firmware().SendUnasked({0xFA});
  EXPECT_EQ(board.Pending(), 2 * kResetRequest.size() + 1);
  EXPECT_EQ(Read(), kResetRequest);
  EXPECT_EQ(Read(), kOpenRequest);
  // An empty burst is a read that brings nothing; the next one follows.
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(Read(), Bytes{0xFA});
  EXPECT_TRUE(Read().empty());
}

TEST_F(SerialPacketBoardTest, UnaskedBytesAreReadWithoutARequest) {
  board.firmware().SendUnasked({0x01, 0x02});
  board.firmware().SendUnasked({});
  EXPECT_EQ(board.Available(), 2u);
  EXPECT_EQ(Read(), (Bytes{0x01, 0x02}));
}

TEST_F(SerialPacketBoardTest, CutReplyLeavesNothingBehind) {
  ReplyFaults f;
  f.cutTo = 3;
  board.firmware().SetFaults(f);
  Write(kResetRequest);
  EXPECT_EQ(Read(), Bytes(kResetRequest.begin(), kResetRequest.begin() + 3));
  EXPECT_EQ(board.Pending(), 0u);
}

TEST_F(SerialPacketBoardTest, DropPendingForgetsUnreadReplies) {
  Write(kResetRequest);
  Write(Bytes(kOpenRequest.begin(), kOpenRequest.begin() + 3));
  board.DropPending();
  EXPECT_TRUE(Read().empty());
  Write(Bytes(kOpenRequest.begin() + 3, kOpenRequest.end()));
  EXPECT_TRUE(Read().empty());
  Write(kResetRequest);
  EXPECT_EQ(Read(), kResetRequest);
}

TEST_F(SerialPacketBoardTest, RunFiresOnRun) {
  int runs = 0;
  board.onRun = [&] { ++runs; };
  Write(BuildLdxPacket(0xFF, LDX_CMD_RUN, {0, 0, 0, 0}));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Read(), BuildLdxPacket(0xFF, LDX_CMD_RUN, {}));
}

// ---- the fake serial device behind the platform layer ----

class FakeSerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::fake::Reset();
    device = std::make_shared<test::FakeSerialDevice>();
    os::fake::AddDevice("COM3:", device);
    handle = os::OpenDevice("COM3:");
    ASSERT_NE(handle, os::kInvalidHandle);
  }
  void TearDown() override { os::fake::Reset(); }

  std::shared_ptr<test::FakeSerialDevice> device;
  os::Handle handle = 0;
};

TEST_F(FakeSerialDeviceTest, WritesReachTheBoardAndReadsBringItsReplies) {
  std::uint32_t n = 0;
  ASSERT_TRUE(os::WriteDevice(handle, kResetRequest.data(), 6, &n));
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(device->written, kResetRequest);
  std::uint8_t buffer[256];
  ASSERT_TRUE(os::ReadDevice(handle, buffer, 256, &n));
  EXPECT_EQ(Bytes(buffer, buffer + n), kResetRequest);
  ASSERT_TRUE(os::ReadDevice(handle, buffer, 256, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(device->readCalls, 2);
  EXPECT_EQ(device->lastReadSize, 256u);
}

TEST_F(FakeSerialDeviceTest, RecordsTheAppliedSettings) {
  os::CommTimeouts t{0xFFFFFFFF, 0, 0, 0, 0};
  ASSERT_TRUE(os::SetCommTimeouts(handle, t));
  EXPECT_EQ(device->timeouts.readIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(device->setTimeoutsCalls, 1);
  os::CommState s{};
  ASSERT_TRUE(os::GetCommState(handle, &s));
  s.baudRate = 921600;
  s.byteSize = 8;
  ASSERT_TRUE(os::SetCommState(handle, s));
  EXPECT_EQ(device->state.baudRate, 921600u);
  EXPECT_EQ(device->setStateCalls, 1);
}

TEST_F(FakeSerialDeviceTest, EachCallCanBeMadeToFail) {
  using Failures = test::FakeSerialDevice::Failures;
  struct Case {
    const char* name;
    bool Failures::*flag;
  };
  for (Case c :
       {Case{"getTimeouts", &Failures::getTimeouts}, Case{"setTimeouts", &Failures::setTimeouts},
        Case{"getState", &Failures::getState}, Case{"setState", &Failures::setState},
        Case{"read", &Failures::read}, Case{"write", &Failures::write}}) {
    SCOPED_TRACE(c.name);
    device->fail = {};
    device->fail.*c.flag = true;
    os::CommTimeouts t{};
    os::CommState s{};
    std::uint8_t buffer[16];
    std::uint32_t n = 0;
    EXPECT_EQ(os::GetCommTimeouts(handle, &t), !device->fail.getTimeouts);
    EXPECT_EQ(os::SetCommTimeouts(handle, t), !device->fail.setTimeouts);
    EXPECT_EQ(os::GetCommState(handle, &s), !device->fail.getState);
    EXPECT_EQ(os::SetCommState(handle, s), !device->fail.setState);
    EXPECT_EQ(os::WriteDevice(handle, kResetRequest.data(), 6, &n), !device->fail.write);
    EXPECT_EQ(os::ReadDevice(handle, buffer, sizeof buffer, &n), !device->fail.read);
  }
  // A failed write never reached the board.
  EXPECT_EQ(device->firmware().requests().size(), 5u);
}

TEST_F(FakeSerialDeviceTest, DelayedReplyFollowsThePlatformTick) {
  ReplyFaults f;
  f.delayMs = 1200;
  device->firmware().SetFaults(f);
  os::fake::SetTick(100);
  std::uint32_t n = 0;
  ASSERT_TRUE(os::WriteDevice(handle, kResetRequest.data(), 6, &n));
  std::uint8_t buffer[16];
  os::fake::SetTick(1299);
  ASSERT_TRUE(os::ReadDevice(handle, buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 0u);
  os::fake::SetTick(1300);
  ASSERT_TRUE(os::ReadDevice(handle, buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 6u);
}

// The library's serial packet link against the simulated board, end to end.
TEST(FakeSerialDeviceLibraryTest, BringUpWriteAndReadOverTheSerialBoard) {
  test::FreshBoard();
  os::fake::SetTickStepPerCall(1);  // a wait that gets no reply ends
  PacketBoardKnobs knobs;
  knobs.variant = 3;
  knobs.revision = 2;
  auto device = std::make_shared<test::FakeSerialDevice>(knobs);
  os::fake::AddDevice("COM3:", device);
  theDskBoard.dspVersion = 3;
  theDskBoard.packet.comPort = 3;
  theDskBoard.packet.comBaudRate = 460800;

  ASSERT_TRUE(test::ResetAndOpenHPI(true));
  EXPECT_TRUE(os::fake::Boxes().empty());
  EXPECT_EQ(device->timeouts.readIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(device->state.baudRate, 460800u);
  // GetBoardRev's two writes, then the ten EMIF rows (revision 2) and the
  // eighteen clock rows.
  const auto& writes = device->memory().registerWrites();
  ASSERT_EQ(writes.size(), 2u + 10u + 16u);  // the last two rows go to DSP address 0
  EXPECT_EQ(writes[2 + 5], (RegisterWrite{0x01800018, 0x57115000}));

  std::vector<std::uint32_t> words(300);
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = 0x9E3779B9u * (i + 1);
  ASSERT_TRUE(test::Ok(theDskBoard.WriteMemory(0x80000000, 4 * 300, words.data())));
  std::vector<std::uint32_t> back(300);
  ASSERT_TRUE(test::Ok(theDskBoard.ReadMemory(0x80000000, 4 * 300, back.data())));
  EXPECT_EQ(back, words);

  // A board that stays silent: the wait ends with false, no message.
  ReplyFaults f;
  f.silence = true;
  device->firmware().SetFaults(f);
  EXPECT_FALSE(test::Ok(theDskBoard.HpiOpen()));
  EXPECT_TRUE(os::fake::Boxes().empty());
  test::FreshBoard();
}

}  // namespace
}  // namespace talvec::sim
