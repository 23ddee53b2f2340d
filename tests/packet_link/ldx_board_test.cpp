// The packet-link board operations against scripted boards: the requests
// each operation sends, block splitting, the serial start-up with its
// messages and settings, and the reset exchange on both carriers.
#include <gtest/gtest.h>

#include "board_calls.h"
#include "support/board_fixture.h"
#include "support/coff_writer.h"
#include "support/packet_boards.h"

namespace talvec::test {
namespace {

using os::fake::Boxes;
using os::fake::DeviceEvent;
using os::fake::DeviceEvents;

class LdxSerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshBoard();
    port = AddSerialPacketBoard("COM3:");
    board.dspVersion = 3;
    board.packet.device = os::OpenDevice("COM3:");
    os::fake::SetTickStepPerCall(1);
  }
  DskBoard& board = theDskBoard;
  std::shared_ptr<FakeSerialDevice> port;
};

TEST_F(LdxSerialLink, EachOperationSendsItsRequest) {
  const std::uint32_t one = 1;
  std::uint32_t two[2] = {};
  struct Case {
    const char* name;
    std::function<bool()> op;
    std::vector<Bytes> wire;
  } cases[] = {
      {"HpiOpen",
       [&] { return test::Ok(board.HpiOpen()); },
       {{0xFA, 0xFF, 0x03, 0x00, 0x19, 0xEB}}},
      {"Run",
       [&] { return test::Ok(board.Run()); },
       {{0xFA, 0xFF, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFB, 0x02}}},
      {"WriteMemory",
       [&] { return test::Ok(board.WriteMemory(0x80000000, 4, &one)); },
       {{0xFA, 0xFF, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x80, 0x01, 0x01, 0x00, 0x00, 0x00, 0x3B,
         0x3D}}},
      {"ReadMemory",
       [&] { return test::Ok(board.ReadMemory(0x80000000, 8, two)); },
       {{0xFA, 0xFF, 0x08, 0x02, 0x00, 0x00, 0x00, 0x80, 0x02, 0x73, 0x08}}},
      {"PostInitialize", [&] { return test::Ok(board.PostInitialize()); }, {Packet(0xFF, 4)}},
      {"ResetDSP true", [&] { return test::Ok(board.ResetDSP(true)); }, {Packet(0xFF, 4)}},
      {"ResetDSP false", [&] { return test::Ok(board.ResetDSP(false)); }, {Packet(0xFF, 4)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    port->writes.clear();
    ASSERT_TRUE(c.op());
    EXPECT_EQ(port->writes, c.wire);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LdxSerialLink, WithoutAReplyEveryOperationFails) {
  port->firmware().SetAnswerLimit(0);
  std::uint32_t word = 5;
  EXPECT_FALSE(test::Ok(board.HpiOpen()));
  EXPECT_FALSE(test::Ok(board.Run()));
  EXPECT_FALSE(test::Ok(board.PostInitialize()));
  EXPECT_FALSE(test::Ok(board.ResetDSP(true)));
  EXPECT_FALSE(test::Ok(board.WriteMemory(0, 4, &word)));
  EXPECT_FALSE(test::Ok(board.ReadMemory(0, 4, &word)));
  EXPECT_EQ(word, 5u);
  // Six requests; before each but the first, 255 zeros complete whatever
  // part of a request the board may hold.
  ASSERT_EQ(port->writes.size(), 11u);
  for (std::size_t i = 0; i < port->writes.size(); ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(port->writes[i][0], 0xFA) << i;
    } else {
      EXPECT_EQ(port->writes[i], Bytes(255, 0x00)) << i;
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LdxSerialLink, HpiOpenTakesAnyCorrectReply) {
  port->firmware().replyHook = [](const Bytes&) { return Packet(0x01, 0x77, Bytes(100, 0x3C)); };
  EXPECT_TRUE(test::Ok(board.HpiOpen()));
  Bytes bad = Packet(0xFF, 0);
  bad.back() ^= 0x80;
  port->firmware().replyHook = [&](const Bytes&) { return bad; };
  EXPECT_FALSE(test::Ok(board.HpiOpen()));
}

struct WriteSplit {
  std::uint32_t byteCount;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // address offset, words
};

class LdxWriteSplit : public LdxSerialLink, public ::testing::WithParamInterface<WriteSplit> {};

TEST_P(LdxWriteSplit, BlocksOf61Words) {
  std::vector<std::uint32_t> source(200);
  for (std::uint32_t i = 0; i < source.size(); ++i) source[i] = 0x01020304u * (i + 1);
  const std::uint32_t address = 0x80001000;
  ASSERT_TRUE(test::Ok(board.WriteMemory(address, GetParam().byteCount, source.data())));
  ASSERT_EQ(port->writes.size(), GetParam().blocks.size());
  std::uint32_t word = 0;
  for (std::size_t b = 0; b < GetParam().blocks.size(); ++b) {
    const Bytes& p = port->writes[b];
    const auto [offset, count] = GetParam().blocks[b];
    EXPECT_EQ(p[3], 1);
    EXPECT_EQ(p.size(), 6 + 5 + 4 * count);
    EXPECT_EQ(WordAt(p, 4), address + offset);
    EXPECT_EQ(p[8], count);
    for (std::uint32_t k = 0; k < count; ++k) EXPECT_EQ(WordAt(p, 9 + 4 * k), source[word++]);
  }
  const std::uint32_t words = GetParam().byteCount / 4;
  EXPECT_EQ(WordWrites(port->firmware()).size(), words);
  for (std::uint32_t k = 0; k < words; ++k) {
    EXPECT_EQ(WordWrites(port->firmware())[k], (WordWrite{address + 4 * k, source[k]}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LdxWriteSplit,
    ::testing::Values(WriteSplit{0, {}}, WriteSplit{3, {}}, WriteSplit{6, {{0, 1}}},
                      WriteSplit{7, {{0, 1}}}, WriteSplit{244, {{0, 61}}},
                      WriteSplit{247, {{0, 61}}}, WriteSplit{248, {{0, 61}, {244, 1}}},
                      WriteSplit{4 * 122, {{0, 61}, {244, 61}}},
                      WriteSplit{4 * 123 + 2, {{0, 61}, {244, 61}, {488, 1}}}));

struct ReadSplit {
  std::uint32_t byteCount;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // address offset, words
};

class LdxReadSplit : public LdxSerialLink, public ::testing::WithParamInterface<ReadSplit> {};

TEST_P(LdxReadSplit, BlocksOf62WordsStoredInPlace) {
  const std::uint32_t address = 0x00010000;
  for (std::uint32_t k = 0; k < 200; ++k) port->memory().Preset(address + 4 * k, 0xC0DE0000 + k);
  std::vector<std::uint32_t> destination(201, 0xEEEEEEEE);
  ASSERT_TRUE(test::Ok(board.ReadMemory(address, GetParam().byteCount, destination.data())));
  ASSERT_EQ(port->writes.size(), GetParam().blocks.size());
  for (std::size_t b = 0; b < GetParam().blocks.size(); ++b) {
    const Bytes& p = port->writes[b];
    EXPECT_EQ(p.size(), 11u);
    EXPECT_EQ(p[3], 2);
    EXPECT_EQ(WordAt(p, 4), address + GetParam().blocks[b].first);
    EXPECT_EQ(p[8], GetParam().blocks[b].second);
  }
  const std::uint32_t words = GetParam().byteCount / 4;
  for (std::uint32_t k = 0; k < words; ++k) EXPECT_EQ(destination[k], 0xC0DE0000 + k);
  EXPECT_EQ(destination[words], 0xEEEEEEEE);
}

INSTANTIATE_TEST_SUITE_P(Counts, LdxReadSplit,
                         ::testing::Values(ReadSplit{0, {}}, ReadSplit{2, {}},
                                           ReadSplit{5, {{0, 1}}}, ReadSplit{248, {{0, 62}}},
                                           ReadSplit{251, {{0, 62}}},
                                           ReadSplit{252, {{0, 62}, {248, 1}}},
                                           ReadSplit{4 * 125, {{0, 62}, {248, 62}, {496, 1}}}));

TEST_F(LdxSerialLink, ReadReplyOfAnyOtherLengthFailsTheRead) {
  // Two blocks; the board's replies to the first carry 4 bytes fewer or
  // more than 62 words.  Either is no answer to the request: the read fails
  // and the second block is not asked for.
  for (int delta : {-4, -1, +1, +4}) {
    SCOPED_TRACE(delta);
    SetUp();  // each case on a fresh link
    port->firmware().replyHook = [&](const Bytes& request) -> std::optional<Bytes> {
      if (request[3] != 2 || WordAt(request, 4) != 0x2000) return std::nullopt;
      return Packet(0xFF, 2, Bytes(248 + delta, 0x11));
    };
    std::vector<std::uint32_t> destination(64, 0xEEEEEEEE);
    EXPECT_FALSE(test::Ok(board.ReadMemory(0x2000, 4 * 63, destination.data())));
    EXPECT_EQ(port->writes.size(), 1u);
    // Nothing lands past the block asked for.
    for (std::size_t k = 62; k < destination.size(); ++k) EXPECT_EQ(destination[k], 0xEEEEEEEEu);
    if (delta > 0) {
      // A reply longer than the block is not stored at all.
      for (auto w : destination) EXPECT_EQ(w, 0xEEEEEEEEu);
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LdxSerialLink, FailingBlockLeavesTheBlocksBefore) {
  port->firmware().replyHook = [](const Bytes& request) -> std::optional<Bytes> {
    if (request[8] == 61 && WordAt(request, 4) == 0x3000 + 244) return Bytes{};
    return std::nullopt;
  };
  std::vector<std::uint32_t> source(130, 0xAB);
  EXPECT_FALSE(test::Ok(board.WriteMemory(0x3000, 4 * 130, source.data())));
  EXPECT_EQ(port->writes.size(), 2u);
  EXPECT_EQ(WordWrites(port->firmware()).size(), 122u);
}

TEST_F(LdxSerialLink, TheLoaderWritesEachSectionWithOneWriteOfWholeWords) {
  // Each section is one WriteMemory of size + 3 bytes, so the write requests
  // show it: 5 bytes are 2 words in one request, 300 bytes 75 words in
  // blocks of 61 and 14; then the reset vector's 8 words at 0.
  test::CoffWriter w(0x00C2);
  w.EntryPoint(0x00000400);
  w.AddSection(test::Section(".text").At(0x400).Data(test::Pattern(5)).Flags(test::kStypText));
  w.AddSection(test::Section(".const").At(0x2000).Data(test::Pattern(300)).Flags(test::kStypData));
  const test::TempCoffFile file(w.Build());
  ASSERT_TRUE(test::LoadCOFF(file.c_str(), true));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;  // address, words
  for (const Bytes& p : port->writes) {
    ASSERT_EQ(p[3], 1);
    requests.emplace_back(WordAt(p, 4), p[8]);
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0x400, 2}, {0x2000, 61}, {0x2000 + 244, 14}, {0, 8}};
  EXPECT_EQ(requests, expected);
  EXPECT_TRUE(Boxes().empty());
}

// Serial start-up: each step's failure, its message and the handle left.
struct StartupFailure {
  const char* message;
  bool FakeSerialDevice::Failures::*failure;
};

TEST(LdxSerialStartup, EachFailingStepWithAndWithoutMessages) {
  const StartupFailure cases[] = {
      {"GetCommTimeouts failed.", &FakeSerialDevice::Failures::getTimeouts},
      {"SetCommTimeouts failed.", &FakeSerialDevice::Failures::setTimeouts},
      {"GetCommState failed.", &FakeSerialDevice::Failures::getState},
      {"SetCommState failed.", &FakeSerialDevice::Failures::setState},
  };
  for (std::int32_t variant : {3, 5}) {
    for (const auto& c : cases) {
      for (bool showErrors : {true, false}) {
        SCOPED_TRACE(std::string(c.message) + (showErrors ? " shown" : " quiet"));
        FreshBoard();
        auto port = AddSerialPacketBoard("COM3:");
        port->fail.*c.failure = true;
        theDskBoard.dspVersion = variant;
        theDskBoard.packet.comPort = 3;
        theDskBoard.packet.comBaudRate = 115200;
        EXPECT_FALSE(test::InitializeDSK(showErrors));
        EXPECT_EQ(BoxTexts(),
                  showErrors ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        // The port stays open, its handle held.
        EXPECT_NE(theDskBoard.packet.device, 0u);
        EXPECT_EQ(os::fake::DeviceOf(theDskBoard.packet.device), port.get());
        EXPECT_TRUE(port->writes.empty());
      }
    }
  }
}

TEST(LdxSerialStartup, DeviceThatDoesNotOpen) {
  for (bool showErrors : {true, false}) {
    FreshBoard();
    theDskBoard.dspVersion = 5;
    theDskBoard.packet.comPort = 12;
    EXPECT_FALSE(test::InitializeDSK(showErrors));
    EXPECT_EQ(BoxTexts(), showErrors ? std::vector<std::string>{"CreateFile on COM12: failed."}
                                     : std::vector<std::string>{});
    if (showErrors) {
      EXPECT_EQ(Boxes()[0].caption, "TALVEC_DLL");
      EXPECT_EQ(Boxes()[0].flags, 0x1010u);
    }
    EXPECT_EQ(theDskBoard.packet.device, 0u);
    ASSERT_EQ(DeviceEvents().size(), 1u);
    EXPECT_EQ(DeviceEvents()[0].kind, DeviceEvent::OpenFailed);
    EXPECT_EQ(DeviceEvents()[0].name, "COM12:");
  }
}

TEST(LdxSerialStartup, DeviceNameSettingsAndResetExchange) {
  struct Case {
    std::int32_t comPort;
    const char* name;
    std::uint32_t baud;
  } cases[] = {{3, "COM3:", 921600}, {12, "COM12:", 460800}, {1, "COM1:", 115200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    auto port = AddSerialPacketBoard(c.name);
    port->timeouts = {7, 8, 9, 10, 11};
    port->state.baudRate = 9600;
    port->state.byteSize = 7;
    port->state.parity = 2;
    port->state.stopBits = 2;
    for (std::size_t i = 0; i < sizeof port->state.native; ++i) {
      port->state.native[i] = static_cast<unsigned char>(i + 1);
    }
    theDskBoard.dspVersion = 3;
    theDskBoard.packet.comPort = c.comPort;
    theDskBoard.packet.comBaudRate = c.baud;
    ASSERT_TRUE(test::InitializeDSK(true));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(DeviceEvents().size(), 1u);
    EXPECT_EQ(DeviceEvents()[0].name, c.name);
    EXPECT_EQ(theDskBoard.packet.device, DeviceEvents()[0].handle);
    // Reads return at once with what has arrived; a write may take as long
    // as a reply.
    EXPECT_EQ(port->setTimeoutsCalls, 1);
    EXPECT_EQ(port->timeouts.readIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(port->timeouts.readTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(port->timeouts.readTotalTimeoutConstant, 0u);
    EXPECT_EQ(port->timeouts.writeTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(port->timeouts.writeTotalTimeoutConstant, 1000u);
    // 8N1 at the chosen speed; the rest of the port's record unchanged.
    EXPECT_EQ(port->setStateCalls, 1);
    EXPECT_EQ(port->state.baudRate, c.baud);
    EXPECT_EQ(port->state.byteSize, 8);
    EXPECT_EQ(port->state.parity, 0);
    EXPECT_EQ(port->state.stopBits, 0);
    for (std::size_t i = 0; i < sizeof port->state.native; ++i) {
      ASSERT_EQ(port->state.native[i], static_cast<unsigned char>(i + 1));
    }
    // Then one reset exchange and nothing else.
    EXPECT_EQ(port->writes, std::vector<Bytes>{Packet(0xFF, 4)});
    EXPECT_EQ(theDskBoard.port.lptMode, kLptSpp);
  }
}

TEST(LdxSerialStartup, BeforeSetComPortTheNameIsCom0AndTheBaudRate0) {
  FreshBoard();
  auto port = AddSerialPacketBoard("COM0:");
  theDskBoard.dspVersion = 5;
  ASSERT_TRUE(test::InitializeDSK(false));
  EXPECT_EQ(DeviceEvents()[0].name, "COM0:");
  EXPECT_EQ(port->state.baudRate, 0u);
}

TEST(LdxSerialStartup, SecondStartUpClosesTheFirstHandle) {
  FreshBoard();
  os::fake::SetTickStepPerCall(1);
  auto port = AddSerialPacketBoard("COM3:");
  theDskBoard.dspVersion = 3;
  theDskBoard.packet.comPort = 3;
  theDskBoard.packet.comBaudRate = 115200;
  // The first start-up fails after the open; the second closes that handle
  // and opens the port again (sharing is refused, so the open would fail
  // otherwise); the third closes the second's.
  port->fail.setState = true;
  EXPECT_FALSE(test::InitializeDSK(false));
  const os::Handle first = theDskBoard.packet.device;
  port->fail.setState = false;
  ASSERT_TRUE(test::InitializeDSK(false));
  const os::Handle second = theDskBoard.packet.device;
  ASSERT_TRUE(test::InitializeDSK(false));
  const std::vector<std::pair<DeviceEvent::Kind, os::Handle>> expected = {
      {DeviceEvent::Opened, first},
      {DeviceEvent::Closed, first},
      {DeviceEvent::Opened, second},
      {DeviceEvent::Closed, second},
      {DeviceEvent::Opened, theDskBoard.packet.device}};
  std::vector<std::pair<DeviceEvent::Kind, os::Handle>> events;
  for (const auto& e : DeviceEvents()) events.emplace_back(e.kind, e.handle);
  EXPECT_EQ(events, expected);
  EXPECT_EQ(os::fake::OpenHandleCount(), 1);
}

TEST(LdxSerialStartup, FailedResetExchangeFailsTheStartUpWithoutAMessage) {
  FreshBoard();
  os::fake::SetTickStepPerCall(1);
  auto port = AddSerialPacketBoard("COM3:");
  port->firmware().SetAnswerLimit(0);
  theDskBoard.dspVersion = 3;
  theDskBoard.packet.comPort = 3;
  EXPECT_FALSE(test::InitializeDSK(true));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_NE(theDskBoard.packet.device, 0u);
}

// A program that asks for the opening without a reset (the tool's
// --attach) gets the line set as ever, then one read of the word at 0
// instead of the reset exchange.  A board left holding part of a request
// answers the second read, sent after the drain and the zeros that end
// the held request; one that never answers fails the opening, still
// without a reset.  A host that does not ask gets the reset exchange.
TEST(LdxSerialStartup, OpeningWithoutResetReadsOneWordInstead) {
  const Bytes readAtZero = Packet(0xFF, 2, {0x00, 0x00, 0x00, 0x00, 0x01});
  const Bytes reset = Packet(0xFF, 4);
  const Bytes zeros(255, 0x00);
  struct Case {
    const char* name;
    bool withoutReset;
    Bytes heldPart;  // what the board took of a request before the opening
    long answers;    // -1: every request
    bool opens;
    std::vector<Bytes> writes;
  } cases[] = {
      {"board in step", true, {}, -1, true, {readAtZero}},
      {"board holding part of a request",
       true,
       {0xFA, 0xFF, 0x08, 0x02},
       -1,
       true,
       {readAtZero, zeros, readAtZero}},
      {"board that does not answer", true, {}, 0, false, {readAtZero, zeros, readAtZero}},
      {"host that does not ask", false, {}, -1, true, {reset}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshBoard();
    os::fake::SetTickStepPerCall(1);
    os::fake::SetOpenWithoutReset(c.withoutReset);
    auto port = AddSerialPacketBoard("COM3:");
    if (!c.heldPart.empty()) port->firmware().Receive(c.heldPart.data(), c.heldPart.size());
    port->firmware().SetAnswerLimit(c.answers);
    theDskBoard.dspVersion = 3;
    theDskBoard.packet.comPort = 3;
    theDskBoard.packet.comBaudRate = 921600;
    EXPECT_EQ(test::InitializeDSK(true), c.opens);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(port->setStateCalls, 1);
    EXPECT_EQ(port->state.baudRate, 921600u);
    EXPECT_EQ(port->writes, c.writes);
  }
}

// The parallel carrier.
class LdxParallelLink : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshBoard();
    lpt.Install();
    os::fake::SetTickStepPerCall(1);
  }
  static std::vector<std::uint8_t> EcrWrites(const ParallelPacketRig& lpt) {
    std::vector<std::uint8_t> ecr;
    for (const auto& a : lpt.accesses) {
      if (a.kind == 'W' && a.reg == 0x402) ecr.push_back(a.value);
    }
    return ecr;
  }
  DskBoard& board = theDskBoard;
  ParallelPacketRig lpt;
};

TEST_F(LdxParallelLink, StartUpReappliesTheModeAndTouchesNoDevice) {
  for (std::int32_t variant : {2, 4}) {
    SCOPED_TRACE(variant);
    FreshBoard();
    ParallelPacketRig round;  // a board of its own for each round
    round.Install();
    os::fake::SetTickStepPerCall(1);
    auto port = AddSerialPacketBoard("COM1:");
    board.dspVersion = variant;
    board.port.lptMode = kLptSpp;
    board.packet.device = os::OpenDevice("COM1:");
    const os::Handle held = board.packet.device;
    round.log = true;
    ASSERT_TRUE(test::InitializeDSK(true));
    // The recorded mode first (ECR, then idle control), before the request.
    ASSERT_GE(round.accesses.size(), 2u);
    EXPECT_EQ(round.accesses[0], (HandshakeAccess{'W', 0x402, 0x00}));
    EXPECT_EQ(round.accesses[1], (HandshakeAccess{'W', 2, 0x04}));
    EXPECT_EQ(board.packet.device, held);
    EXPECT_EQ(DeviceEvents().size(), 1u);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_TRUE(Boxes().empty());

    round.firmware().SetAnswerLimit(0);
    EXPECT_FALSE(test::InitializeDSK(true));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(board.packet.device, held);
  }
}

TEST_F(LdxParallelLink, PostInitializeInSppIsOneResetExchange) {
  board.dspVersion = 2;
  board.port.lptMode = kLptSpp;
  lpt.log = true;
  ASSERT_TRUE(test::Ok(board.PostInitialize()));
  EXPECT_EQ(Commands(lpt.firmware()), std::vector<std::uint8_t>{4});
  EXPECT_EQ(EcrWrites(lpt), std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(lpt.replyForms, "NNNNNN");
  EXPECT_EQ(board.port.lptMode, kLptSpp);
}

TEST_F(LdxParallelLink, PostInitializeInByteModeSwitchesTheBoardToWholeBytes) {
  for (std::int32_t mode : {kLptByte, kLptEpp, kLptEppNoPoll, kLptEpp16}) {
    SCOPED_TRACE(mode);
    lpt.accesses.clear();
    lpt.firmware().ClearRequests();
    lpt.replyForms.clear();
    lpt.incoming.clear();
    board.dspVersion = 4;
    board.port.lptMode = mode;
    lpt.log = true;
    ASSERT_TRUE(test::Ok(board.PostInitialize()));
    EXPECT_EQ(Commands(lpt.firmware()), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(lpt.firmware().requests()[1].bytes, Packet(0xFF, 5, {0xFF, 0xFF, 0xFF, 0xFF}));
    // To standard mode for the nibble reply, back to byte mode (the ECR
    // value for variants 2 and 4) for the whole-byte one.
    EXPECT_EQ(EcrWrites(lpt), (std::vector<std::uint8_t>{0x00, 0x20}));
    EXPECT_EQ(lpt.replyForms, "NNNNNNBBBBBB");
    EXPECT_EQ(board.port.lptMode, mode);
    // The byte-mode request went out after the switch to standard mode and
    // before the switch back.
    std::size_t ecrBack = 0, lastStrobe = 0;
    for (std::size_t i = 0; i < lpt.accesses.size(); ++i) {
      const auto& a = lpt.accesses[i];
      if (a.kind == 'W' && a.reg == 0x402 && a.value == 0x20) ecrBack = i;
      if (a.kind == 'W' && a.reg == 2 && a.value == 0x05) lastStrobe = i;
    }
    EXPECT_LT(lastStrobe, ecrBack);
  }
}

TEST_F(LdxParallelLink, FailuresLeaveTheModeAsTheyFoundIt) {
  board.dspVersion = 4;
  // No reset reply: lptMode stays at LPT_SPP.
  board.port.lptMode = kLptByte;
  lpt.firmware().SetAnswerLimit(0);
  EXPECT_FALSE(test::Ok(board.PostInitialize()));
  EXPECT_EQ(board.port.lptMode, kLptSpp);
  EXPECT_EQ(Commands(lpt.firmware()), std::vector<std::uint8_t>{4});

  // No byte-mode reply: lptMode is back at the chosen mode.
  FreshBoard();
  ParallelPacketRig quiet;
  quiet.Install();
  os::fake::SetTickStepPerCall(1);
  quiet.firmware().replyHook = [](const Bytes& r) -> std::optional<Bytes> {
    if (r[3] == 5) return Bytes{};
    return std::nullopt;
  };
  board.dspVersion = 4;
  board.port.lptMode = kLptEpp;
  EXPECT_FALSE(test::Ok(board.PostInitialize()));
  EXPECT_EQ(board.port.lptMode, kLptEpp);
  EXPECT_EQ(Commands(quiet.firmware()), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LdxParallelLink, ARequestTheBoardDoesNotTakeLeavesTheModeOfThatMoment) {
  struct Case {
    const char* what;
    int strobesLeft;  // the board takes this many request bytes, then no more
    std::int32_t modeAfter;
    std::vector<std::uint8_t> ecrWrites;
  } cases[] = {
      // The reset request is not taken: the port was never switched.
      {"reset request", 0, kLptEpp16, {}},
      // The reset exchange is done, the byte-mode request is not taken: the
      // port stays in standard mode.
      {"byte-mode request", 6, kLptSpp, {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    ParallelPacketRig round;  // a board of its own for each round
    round.Install();
    os::fake::SetTickStepPerCall(1);
    round.log = true;
    round.handshake().takeBytes = c.strobesLeft;
    board.dspVersion = 4;
    board.port.lptMode = kLptEpp16;
    EXPECT_FALSE(test::Ok(board.PostInitialize()));
    EXPECT_EQ(board.port.lptMode, c.modeAfter);
    EXPECT_EQ(EcrWrites(round), c.ecrWrites);
    EXPECT_EQ(round.incoming.size(), static_cast<std::size_t>(c.strobesLeft));
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST(LdxOutOfRange, PacketFormsRefuseInTheTransport) {
  for (std::int32_t variant : {6, -1}) {
    SCOPED_TRACE(variant);
    FreshBoard();
    theDskBoard.dspVersion = variant;
    std::uint32_t word = 0;
    struct Case {
      const char* name;
      std::function<bool()> op;
    } ops[] = {
        {"HpiOpen", [] { return test::Ok(theDskBoard.HpiOpen()); }},
        {"Run", [] { return test::Ok(theDskBoard.Run()); }},
        {"PostInitialize", [] { return test::Ok(theDskBoard.PostInitialize()); }},
        {"ResetDSP", [] { return test::Ok(theDskBoard.ResetDSP(true)); }},
        {"WriteMemory", [&] { return test::Ok(theDskBoard.WriteMemory(0, 4, &word)); }},
        {"ReadMemory", [&] { return test::Ok(theDskBoard.ReadMemory(0, 4, &word)); }},
    };
    for (auto& op : ops) {
      SCOPED_TRACE(op.name);
      os::fake::ClearBoxes();
      EXPECT_FALSE(op.op());
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unknown DSP type in SendLdxPacket."});
    }
    // Nothing to send: nothing refused.
    os::fake::ClearBoxes();
    EXPECT_TRUE(test::Ok(theDskBoard.WriteMemory(0, 3, &word)));
    EXPECT_TRUE(test::Ok(theDskBoard.ReadMemory(0, 3, &word)));
    EXPECT_TRUE(Boxes().empty());
  }
}

}  // namespace
}  // namespace talvec::test
