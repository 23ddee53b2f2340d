// The parallel-port byte carrier: the handshake on status bit 7, the
// control values, the nibble and whole-byte forms and the poll budgets.
#include <gtest/gtest.h>

#include "support/board_fixture.h"
#include "support/packet_boards.h"

namespace talvec::test {
namespace {

constexpr std::uint32_t kBase = 0x378;

class LdxTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshBoard();
    lpt.Install();
    lpt.firmware().SetAnswerLimit(0);
    lpt.log = true;
  }
  int StatusReads() const {
    int n = 0;
    for (const auto& a : lpt.accesses) n += a.kind == 'R' && a.reg == 1;
    return n;
  }
  DskBoard& board = theDskBoard;
  ParallelPacketRig lpt{kBase};
};

TEST_F(LdxTransport, SendTakesOneStatusReadWhenTheBoardAnswersAtOnce) {
  ASSERT_TRUE(packet_link::SendByte(board.Packet(), 0x5A));
  const std::vector<HandshakeAccess> expected = {
      {'R', 1, 0x00}, {'W', 0, 0x5A}, {'W', 2, 0x05}, {'R', 1, 0x80}, {'W', 2, 0x04}};
  EXPECT_EQ(lpt.accesses, expected);
  // The next byte takes the new level as its reference and waits for the
  // bit to move back.
  lpt.accesses.clear();
  ASSERT_TRUE(packet_link::SendByte(board.Packet(), 0xA5));
  const std::vector<HandshakeAccess> second = {
      {'R', 1, 0x80}, {'W', 0, 0xA5}, {'W', 2, 0x05}, {'R', 1, 0x00}, {'W', 2, 0x04}};
  EXPECT_EQ(lpt.accesses, second);
  EXPECT_EQ(lpt.incoming, (std::vector<std::uint8_t>{0x5A, 0xA5}));
}

struct BudgetCase {
  int delay;  // status reads before the board moves bit 7
  bool ok;
};

class LdxSendBudget : public LdxTransport, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(LdxSendBudget, OneReadThenAtMostTenThousandMore) {
  lpt.handshake().ackAfterReads = GetParam().delay;
  EXPECT_EQ(packet_link::SendByte(board.Packet(), 0x33), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(StatusReads(), 1 + GetParam().delay + 1);
    EXPECT_EQ(lpt.port().control(), 0x04);
  } else {
    // The reference read, the first read after the strobe and 10000 more.
    EXPECT_EQ(StatusReads(), 1 + 1 + 10000);
    EXPECT_EQ(lpt.port().control(), 0x05);
    EXPECT_EQ(lpt.accesses.back(), (HandshakeAccess{'R', 1, 0x00}));
  }
}

INSTANTIATE_TEST_SUITE_P(Delays, LdxSendBudget,
                         ::testing::Values(BudgetCase{1, true}, BudgetCase{9999, true},
                                           BudgetCase{10000, true}, BudgetCase{10001, false},
                                           BudgetCase{1000000, false}));

TEST_F(LdxTransport, NibblesComeLowFirstOverStatusBitsThreeToSix) {
  board.port.lptMode = kLptSpp;
  for (int value : {0x00, 0x0F, 0xF0, 0x96, 0xFF, 0x5A}) {
    lpt.firmware().SendUnasked({static_cast<std::uint8_t>(value)});
    lpt.accesses.clear();
    std::uint8_t got = 0x11;
    ASSERT_TRUE(packet_link::ReceiveByte(board.Packet(), got));
    EXPECT_EQ(got, value);
    // Reference, request, wait (one read), s1, idle, request, wait, s2, idle.
    ASSERT_EQ(lpt.accesses.size(), 9u);
    EXPECT_EQ(lpt.accesses[1], (HandshakeAccess{'W', 2, 0xA1}));
    EXPECT_EQ(lpt.accesses[4], (HandshakeAccess{'W', 2, 0x04}));
    EXPECT_EQ(lpt.accesses[5], (HandshakeAccess{'W', 2, 0xA1}));
    EXPECT_EQ(lpt.accesses[8], (HandshakeAccess{'W', 2, 0x04}));
    // Bit 7 went over and came back within the byte.
    EXPECT_NE(lpt.accesses[2].value & 0x80, lpt.accesses[0].value & 0x80);
    EXPECT_EQ(lpt.accesses[6].value & 0x80, lpt.accesses[0].value & 0x80);
  }
  EXPECT_EQ(lpt.replyForms, "NNNNNN");
}

TEST_F(LdxTransport, WholeBytesInEveryModeButSpp) {
  for (std::int32_t mode : {kLptByte, kLptEpp, kLptEppNoPoll, kLptEpp16, 7, -1}) {
    SCOPED_TRACE(mode);
    board.port.lptMode = mode;
    lpt.firmware().SetByteMode(true);
    lpt.firmware().SendUnasked({0xC3});
    lpt.accesses.clear();
    std::uint8_t got = 0;
    ASSERT_TRUE(packet_link::ReceiveByte(board.Packet(), got));
    EXPECT_EQ(got, 0xC3);
    ASSERT_EQ(lpt.accesses.size(), 5u);
    EXPECT_EQ(lpt.accesses[1], (HandshakeAccess{'W', 2, 0xA1}));
    EXPECT_EQ(lpt.accesses[3], (HandshakeAccess{'R', 0, 0xC3}));
    EXPECT_EQ(lpt.accesses[4], (HandshakeAccess{'W', 2, 0x04}));
  }
}

class LdxReceiveBudget : public LdxTransport, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(LdxReceiveBudget, EachWaitOneReadThenAtMostOneHundredThousandMore) {
  // Both nibble waits get the full budget, counted afresh.
  lpt.handshake().ackAfterReads = GetParam().delay;
  lpt.firmware().SendUnasked({0x7E});
  std::uint8_t got = 0;
  EXPECT_EQ(packet_link::ReceiveByte(board.Packet(), got), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(got, 0x7E);
    EXPECT_EQ(StatusReads(), 1 + 2 * (GetParam().delay + 1) + 2);
  } else {
    EXPECT_EQ(StatusReads(), 1 + 100001);
    EXPECT_EQ(lpt.port().control(), 0xA1);
  }
}

INSTANTIATE_TEST_SUITE_P(Delays, LdxReceiveBudget,
                         ::testing::Values(BudgetCase{0, true}, BudgetCase{99999, true},
                                           BudgetCase{100000, true}, BudgetCase{100001, false}));

TEST_F(LdxTransport, ReceiveTimesOutWhenNoByteComes) {
  for (std::int32_t mode : {kLptSpp, kLptByte}) {
    board.port.lptMode = mode;
    lpt.accesses.clear();
    std::uint8_t got = 0x42;
    EXPECT_FALSE(packet_link::ReceiveByte(board.Packet(), got));
    EXPECT_EQ(StatusReads(), 1 + 100001);
    EXPECT_EQ(lpt.port().control(), 0xA1);
    EXPECT_EQ(got, 0x42);
  }
}

TEST_F(LdxTransport, SecondNibbleThatNeverComesLeavesTheLowNibble) {
  board.port.lptMode = kLptSpp;
  lpt.firmware().SendUnasked({0xB6});
  lpt.handshake().answerRequests = 1;
  std::uint8_t got = 0;
  EXPECT_FALSE(packet_link::ReceiveByte(board.Packet(), got));
  EXPECT_EQ(got, 0x06);
  EXPECT_EQ(lpt.port().control(), 0xA1);
  // Reference, first wait (one read), s1, then the second wait's budget.
  EXPECT_EQ(StatusReads(), 1 + 1 + 1 + 100001);
}

// A transfer that gave up leaves the strobe asserted, and the board takes a
// step only on the strobe's edge: the next transfer must release it first,
// or the board never sees it.  Transfers that ended well add no write.
TEST_F(LdxTransport, TransferAfterOneThatGaveUpReleasesTheStrobeFirst) {
  enum class Failure { Send, Receive, SecondNibble };
  for (Failure failure : {Failure::Send, Failure::Receive, Failure::SecondNibble}) {
    for (bool sendNext : {true, false}) {
      // A board that gave the first nibble of a byte is not asked for a new
      // byte: only a send follows that failure.
      if (failure == Failure::SecondNibble && !sendNext) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(failure)) + (sendNext ? " send" : " receive"));
      FreshBoard();
      ParallelPacketRig rig{kBase};
      rig.Install();
      rig.firmware().SetAnswerLimit(0);
      board.port.lptMode = failure == Failure::SecondNibble ? kLptSpp : kLptByte;
      std::uint8_t got = 0;
      if (failure == Failure::Send) {
        rig.handshake().takeBytes = 0;
        ASSERT_FALSE(packet_link::SendByte(board.Packet(), 0x11));
        rig.handshake().takeBytes = -1;
      } else {
        if (failure == Failure::SecondNibble) {
          rig.firmware().SendUnasked({0xB6});
          rig.handshake().answerRequests = 1;
        }
        ASSERT_FALSE(packet_link::ReceiveByte(board.Packet(), got));
        rig.handshake().answerRequests = -1;
      }
      ASSERT_NE(rig.port().control() & 0x01, 0) << "the strobe was left asserted";

      rig.log = true;
      if (sendNext) {
        ASSERT_TRUE(packet_link::SendByte(board.Packet(), 0x5A));
        EXPECT_EQ(rig.incoming.back(), 0x5A);
      } else {
        board.port.lptMode = kLptSpp;
        rig.firmware().SendUnasked({0xC3});
        ASSERT_TRUE(packet_link::ReceiveByte(board.Packet(), got));
        EXPECT_EQ(got, 0xC3);
      }
      ASSERT_FALSE(rig.accesses.empty());
      EXPECT_EQ(rig.accesses.front(), (HandshakeAccess{'W', 2, 0x04}));
      rig.accesses.clear();
      ASSERT_TRUE(packet_link::SendByte(board.Packet(), 0x66));
      EXPECT_EQ(rig.accesses.front().kind, 'R');
    }
  }
}

}  // namespace
}  // namespace talvec::test
