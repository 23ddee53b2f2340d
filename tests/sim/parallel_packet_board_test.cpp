// The packet board on the parallel port, driven by hand-written host access
// sequences through the simulated port: bytes to the board, nibble replies,
// whole-byte replies, and what a host that gets the handshake wrong sees.
#include "sim/board/parallel_packet_board.h"
#include "board_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "sim/board/lpt_port.h"
#include "support/board_fixture.h"

namespace talvec::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBase = 0x378;
constexpr std::uint32_t kData = kBase;
constexpr std::uint32_t kStatus = kBase + 1;
constexpr std::uint32_t kControl = kBase + 2;
constexpr std::uint32_t kEcr = kBase + 0x402;
constexpr int kBudget = 50;  // status reads a test host waits at most

const Bytes kResetRequest = {0xFA, 0xFF, 0x03, 0x04, 0x11, 0xEF};

class LptBoardTest : public ::testing::Test {
 protected:
  explicit LptBoardTest(LptHandshakeKnobs handshake = {}) : board(memory, Knobs(), handshake) {
    port.Attach(&board);
    port.Write8(kEcr, 0x00);
    port.Write8(kControl, 0x04);
  }
  static PacketBoardKnobs Knobs() {
    PacketBoardKnobs k;
    k.variant = 2;
    return k;
  }

  bool Bit7() { return (port.Read8(kStatus) & 0x80) != 0; }
  // Waits for bit 7 to be (or not be) at `level`; the number of status reads
  // it took, or nothing when the budget ran out.
  std::optional<int> WaitBit7(bool level) {
    for (int reads = 1; reads <= kBudget; ++reads) {
      if (Bit7() == level) return reads;
    }
    return std::nullopt;
  }

  // Host to board, as the host does it.  Returns the status reads it took
  // after the strobe, or nothing when the board did not answer.
  std::optional<int> SendByte(std::uint8_t value) {
    const bool ref = Bit7();
    port.Write8(kData, value);
    port.Write8(kControl, 0x05);
    std::optional<int> reads = WaitBit7(!ref);
    if (reads) port.Write8(kControl, 0x04);
    return reads;
  }
  bool Send(const Bytes& bytes) {
    for (std::uint8_t b : bytes) {
      if (!SendByte(b)) return false;
    }
    return true;
  }

  // Board to host, two nibbles over status bits 3..6.
  std::optional<std::uint8_t> ReceiveNibbles() {
    const bool ref = Bit7();
    port.Write8(kControl, 0xA1);
    if (!WaitBit7(!ref)) return std::nullopt;
    const std::uint8_t s1 = port.Read8(kStatus);
    port.Write8(kControl, 0x04);
    port.Write8(kControl, 0xA1);
    if (!WaitBit7(ref)) return std::nullopt;
    const std::uint8_t s2 = port.Read8(kStatus);
    port.Write8(kControl, 0x04);
    return static_cast<std::uint8_t>(((s1 >> 3) & 0x0F) | (((s2 >> 3) & 0x0F) << 4));
  }

  // Board to host, one whole byte over the data lines.
  std::optional<std::uint8_t> ReceiveWhole(std::uint8_t request = 0xA1) {
    const bool ref = Bit7();
    port.Write8(kControl, request);
    if (!WaitBit7(!ref)) return std::nullopt;
    const std::uint8_t value = port.Read8(kData);
    port.Write8(kControl, 0x04);
    return value;
  }

  template <typename F>
  Bytes ReceiveN(std::size_t n, F receive) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<std::uint8_t> b = receive();
      if (!b) break;
      out.push_back(*b);
    }
    return out;
  }
  Bytes Nibbles(std::size_t n) {
    return ReceiveN(n, [&] { return ReceiveNibbles(); });
  }
  Bytes Whole(std::size_t n) {
    return ReceiveN(n, [&] { return ReceiveWhole(); });
  }

  // Reset exchange, then byte mode with the port in PS/2 byte mode.
  void EnterByteMode() {
    ASSERT_TRUE(Send(kResetRequest));
    ASSERT_EQ(Nibbles(6), kResetRequest);
    ASSERT_TRUE(Send(BuildLdxPacket(0xFF, LDX_CMD_BYTE_MODE, {0xFF, 0xFF, 0xFF, 0xFF})));
    port.Write8(kEcr, 0x20);
    port.Write8(kControl, 0x04);
    ASSERT_EQ(Whole(6), BuildLdxPacket(0xFF, LDX_CMD_BYTE_MODE, {}));
  }

  DspMemory memory;
  ParallelPacketBoard board;
  SimLptPort port{kBase};
};

TEST_F(LptBoardTest, ResetRequestAndNibbleReply) {
  ASSERT_TRUE(Send(kResetRequest));
  EXPECT_EQ(board.bytesReceived(), 6u);
  ASSERT_EQ(board.firmware().requests().size(), 1u);
  EXPECT_EQ(board.firmware().requests()[0].bytes, kResetRequest);
  EXPECT_EQ(Nibbles(6), kResetRequest);
  EXPECT_EQ(board.bytesSent(), 6u);
  EXPECT_EQ(board.bytesPending(), 0u);
  EXPECT_EQ(board.protocolErrors(), 0);
}

TEST_F(LptBoardTest, EachByteIsTakenOnTheFirstStatusReadAfterTheStrobe) {
  for (std::uint8_t b : kResetRequest) EXPECT_EQ(SendByte(b), 1);
}

TEST_F(LptBoardTest, NibblesArriveOnStatusBits3To6LowFirst) {
  memory.Preset(0x80000000, 0x000000C3);
  ASSERT_TRUE(Send(BuildLdxPacket(0xFF, LDX_CMD_READ, {0, 0, 0, 0x80, 1})));
  ASSERT_EQ(Nibbles(4), (Bytes{0xFA, 0xFF, 0x07, 0x02}));
  // The first payload byte, 0xC3, by hand: low nibble 3, then high nibble C.
  const bool ref = Bit7();
  port.Write8(kControl, 0xA1);
  ASSERT_TRUE(WaitBit7(!ref));
  EXPECT_EQ(port.Read8(kStatus) & 0x78, 0x3 << 3);
  port.Write8(kControl, 0x04);
  port.Write8(kControl, 0xA1);
  ASSERT_TRUE(WaitBit7(ref));
  EXPECT_EQ(port.Read8(kStatus) & 0x78, 0xC << 3);
  port.Write8(kControl, 0x04);
}

TEST_F(LptBoardTest, WriteThenReadBackInByteMode) {
  EnterByteMode();
  ASSERT_TRUE(Send(
      BuildLdxPacket(0xFF, LDX_CMD_WRITE,
                     {0x00, 0x01, 0x00, 0x80, 2, 0x11, 0x22, 0x33, 0x44, 0xFA, 0xFB, 0xFC, 0xFD})));
  EXPECT_EQ(Whole(6), BuildLdxPacket(0xFF, LDX_CMD_WRITE, {}));
  EXPECT_EQ(memory.Read(0x80000100), 0x44332211u);
  EXPECT_EQ(memory.Read(0x80000104), 0xFDFCFBFAu);
  ASSERT_TRUE(Send(BuildLdxPacket(0xFF, LDX_CMD_READ, {0x00, 0x01, 0x00, 0x80, 2})));
  EXPECT_EQ(Whole(14),
            BuildLdxPacket(0xFF, LDX_CMD_READ, {0x11, 0x22, 0x33, 0x44, 0xFA, 0xFB, 0xFC, 0xFD}));
  EXPECT_EQ(board.protocolErrors(), 0);
}

TEST_F(LptBoardTest, ResetGoesBackToNibbleReplies) {
  EnterByteMode();
  ASSERT_TRUE(Send(kResetRequest));
  port.Write8(kEcr, 0x00);
  port.Write8(kControl, 0x04);
  EXPECT_EQ(Nibbles(6), kResetRequest);
}

TEST_F(LptBoardTest, ByteReadsOfANibbleReplyGetNoReply) {
  // A host that skipped the byte-mode command and reads whole bytes: the
  // board answers in nibbles, so what the host reads is not the reply.
  port.Write8(kEcr, 0x20);
  ASSERT_TRUE(Send(kResetRequest));
  EXPECT_EQ(Whole(6), Bytes(6, 0xFF));
}

TEST_F(LptBoardTest, DataLinesAreReadOnlyWhenTurnedToInput) {
  EnterByteMode();
  ASSERT_TRUE(Send(BuildLdxPacket(0xFF, LDX_CMD_OPEN, {})));  // reply FA FF 03 00 19 EB
  port.Write8(kData, 0x5A);                                   // the host's own latch
  // Asking with the lines still driven by the host (bit 5 clear): the board
  // answers, but the data register shows the host's latch.
  EXPECT_EQ(ReceiveWhole(0x81), 0x5A);
  // The port in standard mode shows the latch whatever bit 5 says.
  port.Write8(kEcr, 0x00);
  EXPECT_EQ(ReceiveWhole(0xA1), 0x5A);
  // Back in PS/2 byte mode with the lines turned to input: the board's byte.
  port.Write8(kEcr, 0x20);
  EXPECT_EQ(ReceiveWhole(0xA1), 0x03);
}

TEST_F(LptBoardTest, BoardLetsGoOfTheDataLinesWhenTheStrobeIsReleased) {
  EnterByteMode();
  ASSERT_TRUE(Send(BuildLdxPacket(0xFF, LDX_CMD_OPEN, {})));
  const bool ref = Bit7();
  port.Write8(kControl, 0xA1);
  ASSERT_TRUE(WaitBit7(!ref));
  EXPECT_EQ(port.Read8(kData), 0xFA);
  // Strobe released but the lines left as input: nobody drives them.
  port.Write8(kControl, 0x24);
  EXPECT_EQ(port.Read8(kData), 0xFF);
  EXPECT_EQ(board.BoardData(), 0xFF);
}

TEST_F(LptBoardTest, NoNewStepWithoutReleasingTheStrobe) {
  const bool ref = Bit7();
  port.Write8(kData, 0xFA);
  port.Write8(kControl, 0x05);
  ASSERT_EQ(WaitBit7(!ref), 1);
  // Second byte without writing 0x04 in between: not taken, no toggle.
  port.Write8(kData, 0xFF);
  port.Write8(kControl, 0x05);
  EXPECT_FALSE(WaitBit7(ref));
  EXPECT_EQ(board.bytesReceived(), 1u);
  EXPECT_GE(board.protocolErrors(), 1);
}

TEST_F(LptBoardTest, NoReplyMeansNoToggle) {
  // Nothing asked, nothing to send: a request is never acknowledged.
  EXPECT_FALSE(ReceiveNibbles());
  // The host gave up with control left at 0xA1.  A byte strobed straight
  // from there (0x05 without 0x04 in between) has no strobe edge: not taken.
  EXPECT_FALSE(SendByte(0xFA));
  EXPECT_EQ(board.bytesReceived(), 0u);
  // Released first, the same request goes through and is answered.
  port.Write8(kControl, 0x04);
  ASSERT_TRUE(Send(kResetRequest));
  EXPECT_EQ(Nibbles(6), kResetRequest);
}

TEST_F(LptBoardTest, BoardWatchingWritesTakesAStrobeWithoutARelease) {
  board.handshake().stepOnRepeatedStrobe = true;
  EXPECT_FALSE(ReceiveNibbles());
  ASSERT_TRUE(Send(kResetRequest));
  EXPECT_EQ(Nibbles(6), kResetRequest);
}

TEST_F(LptBoardTest, CutReplyStopsTheHandshake) {
  ReplyFaults f;
  f.cutTo = 2;
  board.firmware().SetFaults(f);
  ASSERT_TRUE(Send(kResetRequest));
  EXPECT_EQ(Nibbles(6), (Bytes{0xFA, 0xFF}));
  EXPECT_EQ(board.bytesPending(), 0u);
}

TEST_F(LptBoardTest, ReplyThatComesLaterIsAnsweredOnTheWaitingRequest) {
  // The host asks before the board has a reply; when one is queued the
  // waiting request is served.
  const bool ref = Bit7();
  port.Write8(kControl, 0xA1);
  EXPECT_FALSE(WaitBit7(!ref));
  board.firmware().Receive(kResetRequest.data(), kResetRequest.size());
  ASSERT_TRUE(WaitBit7(!ref));
  EXPECT_EQ((port.Read8(kStatus) >> 3) & 0x0F, 0xA);
}

TEST_F(LptBoardTest, RunCommandFiresOnRun) {
  int runs = 0;
  board.onRun = [&] { ++runs; };
  ASSERT_TRUE(Send(BuildLdxPacket(0xFF, LDX_CMD_RUN, {0, 0, 0, 0})));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Nibbles(6), BuildLdxPacket(0xFF, LDX_CMD_RUN, {}));
}

TEST_F(LptBoardTest, EppCyclesDoNothing) {
  port.Write8(kEcr, 0x80);
  port.Write8(kBase + 3, 0x12);
  port.Write8(kBase + 4, 0xFA);
  EXPECT_EQ(port.Read8(kBase + 4), 0xFF);
  EXPECT_EQ(board.bytesReceived(), 0u);
  EXPECT_EQ(board.protocolErrors(), 3);
}

class LptLevelBoardTest : public LptBoardTest {
 protected:
  LptLevelBoardTest() : LptBoardTest(LptHandshakeKnobs{0, -1, true, -1, true}) {}
};

TEST_F(LptLevelBoardTest, StrobeWrittenAgainIsANewStep) {
  std::vector<std::uint8_t> taken;
  board.onByteTaken = [&](std::uint8_t byte) { taken.push_back(byte); };
  // Three bytes, the strobe never released in between.
  for (std::uint8_t byte : {0xFA, 0xFF, 0x03}) {
    const bool before = Bit7();
    port.Write8(kData, byte);
    port.Write8(kControl, 0x05);
    EXPECT_EQ(WaitBit7(!before), 1) << int{byte};
  }
  EXPECT_EQ(taken, (std::vector<std::uint8_t>{0xFA, 0xFF, 0x03}));
  EXPECT_EQ(board.protocolErrors(), 0);
}

class LptMuteBoardTest : public LptBoardTest {
 protected:
  LptMuteBoardTest() : LptBoardTest(LptHandshakeKnobs{0, -1, true, 2}) {}
};

TEST_F(LptMuteBoardTest, AnswersOnlyItsCountOfRequests) {
  std::string forms;
  board.onReplyByte = [&](bool whole) { forms += whole ? 'B' : 'N'; };
  ASSERT_TRUE(Send(kResetRequest));
  // Two requests: the two nibbles of the first reply byte, then no more.
  EXPECT_EQ(Nibbles(6), Bytes{0xFA});
  EXPECT_EQ(forms, "N");
  EXPECT_EQ(board.bytesPending(), kResetRequest.size() - 1);
}

class LptHandshakeTest : public LptBoardTest,
                         public ::testing::WithParamInterface<LptHandshakeKnobs> {
 protected:
  LptHandshakeTest() : LptBoardTest(GetParam()) {}
};

TEST_P(LptHandshakeTest, ReplyDespiteRestingLevelAndSlowAcknowledge) {
  if (GetParam().ackAfterReads == 0) {
    EXPECT_EQ(SendByte(0xFA), 1);
  } else {
    EXPECT_EQ(SendByte(0xFA), GetParam().ackAfterReads + 1);
  }
  ASSERT_TRUE(Send(Bytes(kResetRequest.begin() + 1, kResetRequest.end())));
  EXPECT_EQ(Nibbles(6), kResetRequest);
}

INSTANTIATE_TEST_SUITE_P(Levels, LptHandshakeTest,
                         ::testing::Values(LptHandshakeKnobs{0, -1, true},
                                           LptHandshakeKnobs{0, -1, false},
                                           LptHandshakeKnobs{3, -1, true},
                                           LptHandshakeKnobs{kBudget - 1, -1, false}));

class LptDeafBoardTest : public LptBoardTest {
 protected:
  LptDeafBoardTest() : LptBoardTest(LptHandshakeKnobs{0, 2, true}) {}
};

TEST_F(LptDeafBoardTest, StopsTakingBytesAfterItsLimit) {
  EXPECT_TRUE(SendByte(0xFA));
  EXPECT_TRUE(SendByte(0xFF));
  const bool ref = Bit7();
  port.Write8(kData, 0x03);
  port.Write8(kControl, 0x05);
  EXPECT_FALSE(WaitBit7(!ref));
  EXPECT_EQ(board.bytesReceived(), 2u);
}

// The library's parallel packet link against the simulated board, end to
// end, through the direct port instructions of the platform layer.
class LptBoardLibraryTest : public ::testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override {
    test::FreshBoard();
    port.Attach(&board);
    os::fake::SetDirectPorts({
        [this](std::uint32_t p, std::uint8_t v) { port.Write8(p, v); },
        [this](std::uint32_t p, std::uint16_t v) { port.Write16(p, v); },
        [this](std::uint32_t p) { return port.Read8(p); },
        [this](std::uint32_t p) { return port.Read16(p); },
    });
    theDskBoard.dspVersion = 4;
    theDskBoard.SetLptMode(GetParam());
  }
  void TearDown() override { test::FreshBoard(); }
  static PacketBoardKnobs Knobs() {
    PacketBoardKnobs k;
    k.variant = 4;
    k.revision = 5;  // picks the second memory set-up
    return k;
  }

  DspMemory memory;
  ParallelPacketBoard board{memory, Knobs()};
  SimLptPort port{kBase};
};

TEST_P(LptBoardLibraryTest, BringUpWriteAndRead) {
  ASSERT_TRUE(test::ResetAndOpenHPI(true));
  EXPECT_TRUE(os::fake::Boxes().empty());
  EXPECT_EQ(theDskBoard.port.lptMode, GetParam());
  EXPECT_EQ(board.firmware().byteMode(), GetParam() != 0);
  EXPECT_EQ(board.protocolErrors(), 0);
  // Three EMIFB writes, then sequence B (seven rows).
  ASSERT_EQ(memory.registerWrites().size(), 3u + 7u);
  EXPECT_EQ(memory.registerWrites()[5], (RegisterWrite{0x01800010, 0x23228C22}));

  std::vector<std::uint32_t> words(130);
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = 0x9E3779B9u * (i + 1);
  ASSERT_TRUE(test::Ok(theDskBoard.WriteMemory(0x80000000, 4 * 130, words.data())));
  std::vector<std::uint32_t> back(130);
  ASSERT_TRUE(test::Ok(theDskBoard.ReadMemory(0x80000000, 4 * 130, back.data())));
  EXPECT_EQ(back, words);
  EXPECT_EQ(board.bytesPending(), 0u);
}

TEST_P(LptBoardLibraryTest, SilentBoardFailsTheWaitWithoutAMessage) {
  ASSERT_TRUE(test::InitializeDSK(true));
  ReplyFaults f;
  f.silence = true;
  board.firmware().SetFaults(f);
  EXPECT_FALSE(test::Ok(theDskBoard.HpiOpen()));
  EXPECT_TRUE(os::fake::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, LptBoardLibraryTest,
                         ::testing::Values(0 /* LPT_SPP */, 1 /* LPT_BYTE */, 4 /* LPT_EPP16 */));

}  // namespace
}  // namespace talvec::sim
