// Packets: the byte layout and check bytes on both carriers, the length
// limit, the carrier test, and the reply wait with its ring, assembler and
// 1000 ms time-out.
#include <gtest/gtest.h>

#include <array>

#include "board_calls.h"
#include "packet_link/ldx_commands.h"
#include "support/board_fixture.h"
#include "support/packet_boards.h"

namespace talvec::test {
namespace {

using os::fake::Boxes;

Bytes Filler(std::size_t n, std::uint8_t value = 0x00) { return Bytes(n, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The serial carrier with a scripted port, opened directly.
class LdxSerialPackets : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshBoard();
    port = AddSerialPacketBoard("COM3:");
    port->firmware().SetAnswerLimit(0);
    board.dspVersion = 3;
    board.packet.device = os::OpenDevice("COM3:");
    // Time passes with every look at the clock, so no wait can hang.
    os::fake::SetTickStepPerCall(1);
  }
  // One wait with a payload buffer of `room` bytes.
  bool Wait(std::uint32_t room = 256) {
    buffer.fill(0xEE);
    tag = command = length = 0x99;
    return test::Ok(
        packet_link::WaitForPacket(board.Packet(), &tag, &command, &length, buffer.data(), room));
  }
  DskBoard& board = theDskBoard;
  std::shared_ptr<FakeSerialDevice> port;
  std::array<std::uint8_t, 300> buffer{};
  std::uint8_t tag = 0, command = 0, length = 0;
};

struct ExactPacket {
  const char* name;
  std::uint8_t command;
  Bytes payload;
  Bytes wire;
};

const ExactPacket kExactPackets[] = {
    {"reset", 4, {}, {0xFA, 0xFF, 0x03, 0x04, 0x11, 0xEF}},
    {"open", 0, {}, {0xFA, 0xFF, 0x03, 0x00, 0x19, 0xEB}},
    {"run", 3, {0, 0, 0, 0}, {0xFA, 0xFF, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFB, 0x02}},
    {"write",
     1,
     {0x00, 0x00, 0x00, 0x80, 0x01, 0x01, 0x00, 0x00, 0x00},
     {0xFA, 0xFF, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x80, 0x01, 0x01, 0x00, 0x00, 0x00, 0x3B, 0x3D}},
    {"read",
     2,
     {0x00, 0x00, 0x00, 0x80, 0x02},
     {0xFA, 0xFF, 0x08, 0x02, 0x00, 0x00, 0x00, 0x80, 0x02, 0x73, 0x08}},
};

TEST_F(LdxSerialPackets, ExactBytesInOneWrite) {
  for (const auto& c : kExactPackets) {
    SCOPED_TRACE(c.name);
    port->writes.clear();
    ASSERT_TRUE(test::Ok(packet_link::SendPacket(board.Packet(), 0xFF, c.command,
                                                 static_cast<std::uint8_t>(c.payload.size()),
                                                 c.payload.empty() ? nullptr : c.payload.data())));
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], c.wire);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST(LdxParallelPackets, ExactBytesStrobedInOrder) {
  for (std::int32_t variant : {2, 4}) {
    for (const auto& c : kExactPackets) {
      SCOPED_TRACE(c.name);
      FreshBoard();
      ParallelPacketRig lpt;
      lpt.Install();
      theDskBoard.dspVersion = variant;
      ASSERT_TRUE(test::Ok(packet_link::SendPacket(
          theDskBoard.Packet(), 0xFF, c.command, static_cast<std::uint8_t>(c.payload.size()),
          c.payload.empty() ? nullptr : c.payload.data())));
      EXPECT_EQ(lpt.incoming, c.wire);
    }
  }
}

TEST_F(LdxSerialPackets, LargestPayloadMakesA255BytePacket) {
  Bytes payload(249);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(test::Ok(packet_link::SendPacket(board.Packet(), 0xFF, 1, 249, payload.data())));
  ASSERT_EQ(port->writes.size(), 1u);
  const Bytes& wire = port->writes[0];
  ASSERT_EQ(wire.size(), 255u);
  EXPECT_EQ(wire[2], 252);
  EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 253), payload);
  EXPECT_EQ(wire, Packet(0xFF, 1, payload));
  EXPECT_TRUE(ChecksOk(wire.data(), wire.size()));
}

// A board on each carrier, the serial line opened, for checks that a
// refused packet touches neither.
struct BothCarriers {
  explicit BothCarriers(std::int32_t variant) {
    FreshBoard();
    port = AddSerialPacketBoard("COM1:");
    lpt.Install();
    theDskBoard.dspVersion = variant;
    theDskBoard.packet.device = os::OpenDevice("COM1:");
  }
  std::shared_ptr<FakeSerialDevice> port;
  ParallelPacketRig lpt;
};

TEST(LdxSendLength, TooLongIsRefusedBeforeTheCarrierIsLookedAt) {
  Bytes payload(255, 0x11);
  for (std::int32_t variant : {2, 3, 4, 5, 6, -1}) {
    for (int n : {250, 251, 255}) {
      SCOPED_TRACE(variant * 1000 + n);
      BothCarriers b(variant);
      EXPECT_FALSE(test::Ok(packet_link::SendPacket(theDskBoard.Packet(), 0xFF, 1,
                                                    static_cast<std::uint8_t>(n), payload.data())));
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error in length of SendLdxPacket()"});
      EXPECT_EQ(Boxes()[0].caption, "TALVEC_DLL");
      EXPECT_TRUE(b.port->writes.empty());
      EXPECT_TRUE(b.lpt.incoming.empty());
    }
  }
}

TEST(LdxUnknownVariant, BothOperationsRefuseWithTheirBoxes) {
  for (std::int32_t variant : {0, 1, 6, 0x7FFFFFFF, -1}) {
    SCOPED_TRACE(variant);
    BothCarriers b(variant);
    EXPECT_FALSE(test::Ok(packet_link::SendPacket(theDskBoard.Packet(), 0xFF, 4, 0, nullptr)));
    std::uint8_t tag = 0, command = 0;
    EXPECT_FALSE(test::Ok(
        packet_link::WaitForPacket(theDskBoard.Packet(), &tag, &command, nullptr, nullptr, 0)));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Unknown DSP type in SendLdxPacket.",
                                                    "Unknown DSP type in WaitForLdxPacket."}));
    EXPECT_TRUE(b.port->writes.empty());
    EXPECT_EQ(b.port->readCalls, 0);
    EXPECT_TRUE(b.lpt.incoming.empty());
  }
}

TEST_F(LdxSerialPackets, FailingWriteFails) {
  port->fail.write = true;
  EXPECT_FALSE(test::Ok(packet_link::SendPacket(board.Packet(), 0xFF, 4, 0, nullptr)));
  EXPECT_TRUE(Boxes().empty());
}

TEST(LdxParallelPackets, ByteNotTakenEndsThePacket) {
  FreshBoard();
  ParallelPacketRig lpt;
  lpt.Install();
  lpt.handshake().takeBytes = 3;
  theDskBoard.dspVersion = 2;
  const std::uint8_t payload[4] = {0, 0, 0, 0};
  EXPECT_FALSE(test::Ok(packet_link::SendPacket(theDskBoard.Packet(), 0xFF, 3, 4, payload)));
  EXPECT_EQ(lpt.incoming, (Bytes{0xFA, 0xFF, 0x07}));
  EXPECT_TRUE(os::fake::Boxes().empty());
}

TEST_F(LdxSerialPackets, ReplyAfterNoiseHandsOnTagCommandAndPayload) {
  port->firmware().SendUnasked(Concat({{0x00, 0x13, 0xFF}, Packet(0x12, 0x34, {1, 2, 3})}));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(tag, 0x12);
  EXPECT_EQ(command, 0x34);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 2, 3, 0xEE}));
}

TEST_F(LdxSerialPackets, ReplyOverManyReads) {
  const Bytes reply = Packet(0xFF, 2, Filler(248, 0x5C));
  for (std::size_t i = 0; i < reply.size(); i += 7) {
    port->firmware().SendUnasked({});
    port->firmware().SendUnasked(
        Bytes(reply.begin() + i, reply.begin() + std::min(i + 7, reply.size())));
  }
  ASSERT_TRUE(Wait(248));
  EXPECT_EQ(length, 248);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 249), Concat({Filler(248, 0x5C), {0xEE}}));
}

TEST_F(LdxSerialPackets, WrongChecksFailAtOnceAndTheNextWaitStartsAfresh) {
  Bytes bad = Packet(0xFF, 4);
  bad[4] ^= 0x01;
  port->firmware().SendUnasked(bad);
  os::fake::SetTickStepPerCall(1);
  EXPECT_FALSE(Wait());
  EXPECT_EQ(port->readCalls, 1);
  EXPECT_EQ(buffer[0], 0xEE);
  port->firmware().SendUnasked(Packet(0xFF, 5));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 5);
}

TEST_F(LdxSerialPackets, TwoRepliesInOneReadAreDeliveredByTwoWaits) {
  port->firmware().SendUnasked(Concat({Packet(0xFF, 1), Packet(0xFF, 2, {9, 8, 7, 6})}));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 1);
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{9, 8, 7, 6}));
  // The second wait still read once before it took the bytes it held.
  EXPECT_EQ(port->readCalls, 2);
}

TEST_F(LdxSerialPackets, ReplyCutByTheTimeOutIsCompletedByTheNextWait) {
  const Bytes reply = Packet(0xFF, 2, {0xA, 0xB, 0xC, 0xD});
  port->firmware().SendUnasked(Bytes(reply.begin(), reply.begin() + 5));
  os::fake::SetTickStepPerCall(1);
  EXPECT_FALSE(Wait());
  port->firmware().SendUnasked(Bytes(reply.begin() + 5, reply.end()));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0xA, 0xB, 0xC, 0xD}));
}

// The reply is complete on read `readNo`; one millisecond passes on every
// look at the clock, so the wait's reads happen at 1 to 999 ms.
struct TimerCase {
  std::uint32_t startTick;
  int readNo;
  bool ok;
};

class LdxReplyTimer : public LdxSerialPackets, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(LdxReplyTimer, OneThousandMillisecondsForTheWholeWait) {
  os::fake::SetTick(GetParam().startTick);
  os::fake::SetTickStepPerCall(1);
  // The first bytes come early: the limit is on the whole reply.
  port->firmware().SendUnasked({0xFA, 0xFF});
  for (int i = 2; i < GetParam().readNo; ++i) port->firmware().SendUnasked({});
  port->firmware().SendUnasked({0x03, 0x04, 0x11, 0xEF});
  EXPECT_EQ(Wait(), GetParam().ok);
  EXPECT_EQ(port->readCalls, std::min(GetParam().readNo, 999));
}

INSTANTIATE_TEST_SUITE_P(Ticks, LdxReplyTimer,
                         ::testing::Values(TimerCase{0, 2, true}, TimerCase{0, 999, true},
                                           TimerCase{0, 1000, false},
                                           TimerCase{0xFFFFFE00u, 999, true},
                                           TimerCase{0xFFFFFE00u, 1000, false}));

TEST_F(LdxSerialPackets, SilenceEndsAfterOneThousandMilliseconds) {
  os::fake::SetTickStepPerCall(10);
  EXPECT_FALSE(Wait());
  EXPECT_EQ(port->readCalls, 99);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LdxSerialPackets, FailingReadEndsTheWaitAtOnce) {
  port->fail.read = true;
  port->firmware().SendUnasked(Packet(0xFF, 4));
  EXPECT_FALSE(Wait());
  EXPECT_EQ(port->readCalls, 1);
}

TEST_F(LdxSerialPackets, NothingIsCopiedWithoutAPayloadLength) {
  port->firmware().SendUnasked(Packet(0xFF, 2, {1, 2, 3, 4}));
  buffer.fill(0xEE);
  ASSERT_TRUE(test::Ok(
      packet_link::WaitForPacket(board.Packet(), &tag, &command, nullptr, buffer.data(), 256)));
  EXPECT_EQ(command, 2);
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(LdxSerialPackets, LargestReplyFitsAndATooSmallBufferRefusesIt) {
  // length 253: 250 payload bytes, a 256-byte packet.
  const Bytes reply = Packet(0xFF, 2, Filler(250, 0x42));
  ASSERT_EQ(reply.size(), 256u);
  port->firmware().SendUnasked(Bytes(reply.begin(), reply.begin() + 128));
  port->firmware().SendUnasked(Bytes(reply.begin() + 128, reply.end()));
  ASSERT_TRUE(Wait(250));
  EXPECT_EQ(length, 250);
  EXPECT_EQ(buffer[249], 0x42);
  EXPECT_EQ(buffer[250], 0xEE);

  port->firmware().SendUnasked(Bytes(reply.begin(), reply.begin() + 128));
  port->firmware().SendUnasked(Bytes(reply.begin() + 128, reply.end()));
  EXPECT_FALSE(Wait(249));
  EXPECT_EQ(buffer[0], 0xEE);
  // The assembler is ready for the next reply.
  port->firmware().SendUnasked(Packet(0xFF, 4));
  ASSERT_TRUE(Wait(0));
  EXPECT_EQ(command, 4);
}

TEST_F(LdxSerialPackets, LengthsThatCannotCompleteAreSkippedByTheWrap) {
  for (std::uint8_t bad : {254, 255}) {
    SCOPED_TRACE(bad);
    // Positions 3 to 255 take 253 bytes; the assembler then searches for a
    // start byte again and finds the next reply.
    const Bytes stream = Concat({{0xFA, 0xFF, bad}, Filler(253, 0x00), Packet(0xFF, 7, {1})});
    for (std::size_t i = 0; i < stream.size(); i += 100) {
      port->firmware().SendUnasked(
          Bytes(stream.begin() + i, stream.begin() + std::min(i + 100, stream.size())));
    }
    ASSERT_TRUE(Wait());
    EXPECT_EQ(command, 7);
    EXPECT_EQ(length, 1);
  }
}

TEST_F(LdxSerialPackets, LengthsBelowThreeAreDroppedAndTheSearchGoesOn) {
  for (std::uint8_t bad : {0, 1, 2}) {
    SCOPED_TRACE(bad);
    // A packet header with an impossible length, bytes that would look
    // like a packet of it, then a good reply.
    port->firmware().SendUnasked(
        Concat({{0xFA, 0xFF, bad, 0x02, 0x11, 0x22}, Packet(0xFF, 6, {5, 6})}));
    ASSERT_TRUE(Wait(4));
    EXPECT_EQ(command, 6);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{5, 6, 0xEE, 0xEE, 0xEE}));
  }
}

TEST_F(LdxSerialPackets, NoByteThatArrivedIsDropped) {
  // 256 bytes are there at once, one more than the ring holds: the wait asks
  // only for what fits, and the last byte, the reply's second check byte,
  // comes with the next read.
  port->firmware().SendUnasked(Concat({Filler(250), Packet(0xFF, 4)}));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 4);
  EXPECT_EQ(port->readCalls, 2);
  EXPECT_LE(port->lastReadSize, 255u);
}

TEST_F(LdxSerialPackets, HeldBytesComeAfterTheNextWaitsFirstRead) {
  // The first read brings a reply and 200 bytes of the next; the next wait
  // reads once more, then assembles the held bytes and the new ones.
  const Bytes second = Packet(0xFF, 2, Filler(200, 0x77));
  port->firmware().SendUnasked(
      Concat({Packet(0xFF, 1), Bytes(second.begin(), second.begin() + 200)}));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 1);
  port->firmware().SendUnasked(Bytes(second.begin() + 200, second.end()));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(command, 2);
  EXPECT_EQ(length, 200);
  EXPECT_EQ(theDskBoard.packet.ringHead, theDskBoard.packet.ringTail);
}

// The parallel carrier: each pass of the wait fetches one byte.
class LdxParallelWait : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshBoard();
    lpt.Install();
    board.dspVersion = 4;
    os::fake::SetTickStepPerCall(1);
  }
  DskBoard& board = theDskBoard;
  ParallelPacketRig lpt;
};

TEST_F(LdxParallelWait, ReplyInNibblesAndInWholeBytes) {
  for (bool byteMode : {false, true}) {
    lpt.firmware().SetByteMode(byteMode);
    board.port.lptMode = byteMode ? kLptByte : kLptSpp;
    const Bytes reply = Concat({{0x55}, Packet(0xFF, 2, {0xDE, 0xAD, 0xBE, 0xEF})});
    lpt.firmware().SendUnasked(Bytes(reply.begin(), reply.end()));
    lpt.replyForms.clear();
    std::uint8_t tag = 0, command = 0, length = 0;
    std::uint8_t payload[4] = {};
    ASSERT_TRUE(
        test::Ok(packet_link::WaitForPacket(board.Packet(), &tag, &command, &length, payload, 4)));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Bytes(payload, payload + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(lpt.replyForms, std::string(reply.size(), byteMode ? 'B' : 'N'));
  }
}

TEST_F(LdxParallelWait, ByteThatDoesNotComeEndsTheWaitAtOnce) {
  lpt.log = true;
  // The whole reply is there, but the board answers only the nibble
  // requests of its first three bytes.
  lpt.firmware().SendUnasked(Packet(0xFF, 4));
  lpt.handshake().answerRequests = 3 * 2;
  // The receive that gives up leaves the request asserted, and the next wait
  // writes it again: a board that takes each write as a step answers that.
  lpt.handshake().stepOnRepeatedStrobe = true;
  std::uint8_t tag = 0, command = 0;
  EXPECT_FALSE(
      test::Ok(packet_link::WaitForPacket(board.Packet(), &tag, &command, nullptr, nullptr, 0)));
  // Three bytes, then one receive that used up its budget; time had not
  // moved, so only the budget ended the wait.
  int requests = 0;
  for (const auto& a : lpt.accesses) requests += a.kind == 'W' && a.reg == 2 && a.value == 0xA1;
  EXPECT_EQ(requests, 3 * 2 + 1);
  // The partly assembled reply is continued by the next wait.
  lpt.handshake().answerRequests = -1;
  ASSERT_TRUE(
      test::Ok(packet_link::WaitForPacket(board.Packet(), &tag, &command, nullptr, nullptr, 0)));
  EXPECT_EQ(command, 4);
}

}  // namespace
}  // namespace talvec::test
