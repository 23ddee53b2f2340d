// The packet firmware of the simulated variant 2-5 boards: requests in,
// commands carried out on DSP memory, reply bytes out, and the fault knobs.
#include "sim/board/packet_firmware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvec::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kResetRequest = {0xFA, 0xFF, 0x03, 0x04, 0x11, 0xEF};
const Bytes kWriteOneAt80000000 = {0xFA, 0xFF, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x80,
                                   0x01, 0x01, 0x00, 0x00, 0x00, 0x3B, 0x3D};
const Bytes kRead8At80000000 = {0xFA, 0xFF, 0x08, 0x02, 0x00, 0x00, 0x00, 0x80, 0x02, 0x73, 0x08};

Bytes Le(std::uint32_t address) {
  return {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
}

Bytes ReadPayload(std::uint32_t address, std::uint8_t count) {
  Bytes p = Le(address);
  p.push_back(count);
  return p;
}

Bytes WritePayload(std::uint32_t address, const std::vector<std::uint32_t>& words) {
  Bytes p = Le(address);
  p.push_back(static_cast<std::uint8_t>(words.size()));
  for (std::uint32_t w : words) {
    Bytes b = Le(w);
    p.insert(p.end(), b.begin(), b.end());
  }
  return p;
}

class FirmwareTest : public ::testing::Test {
 protected:
  void Send(const Bytes& bytes) { fw.Receive(bytes.data(), bytes.size()); }
  void Request(std::uint8_t command, const Bytes& payload = {}) {
    Send(BuildLdxPacket(0xFF, command, payload));
  }
  // Every reply byte queued, in order.
  Bytes Replies() {
    Bytes all;
    while (auto r = fw.TakeReply()) all.insert(all.end(), r->bytes.begin(), r->bytes.end());
    return all;
  }
  Bytes Reply(std::uint8_t command, const Bytes& payload = {}) {
    return BuildLdxPacket(0xFF, command, payload);
  }

  DspMemory memory;
  PacketFirmware fw{memory};
};

TEST(LdxPacketTest, BuildsTheKnownRequests) {
  EXPECT_EQ(BuildLdxPacket(0xFF, LDX_CMD_RESET, {}), kResetRequest);
  EXPECT_EQ(BuildLdxPacket(0xFF, LDX_CMD_WRITE, WritePayload(0x80000000, {1})),
            kWriteOneAt80000000);
  EXPECT_EQ(BuildLdxPacket(0xFF, LDX_CMD_READ, ReadPayload(0x80000000, 2)), kRead8At80000000);
  EXPECT_EQ(BuildLdxPacket(0xFF, LDX_CMD_OPEN, {}), (Bytes{0xFA, 0xFF, 0x03, 0x00, 0x19, 0xEB}));
  EXPECT_EQ(BuildLdxPacket(0xFF, LDX_CMD_RUN, {0, 0, 0, 0}),
            (Bytes{0xFA, 0xFF, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFB, 0x02}));
}

TEST(LdxPacketTest, WholePacketSumsToZeroAndAnyChangedByteBreaksIt) {
  Bytes p = kWriteOneAt80000000;
  EXPECT_TRUE(ChecksOk(p.data(), p.size()));
  for (std::size_t i = 0; i < p.size(); ++i) {
    Bytes q = p;
    q[i] ^= 0x10;
    EXPECT_FALSE(ChecksOk(q.data(), q.size())) << "byte " << i;
  }
}

TEST_F(FirmwareTest, ResetIsAnsweredWithTheSameSixBytes) {
  Send(kResetRequest);
  EXPECT_EQ(Replies(), kResetRequest);
  ASSERT_EQ(fw.requests().size(), 1u);
  EXPECT_TRUE(fw.requests()[0].checksOk);
  EXPECT_TRUE(fw.requests()[0].executed);
  EXPECT_EQ(fw.requests()[0].bytes, kResetRequest);
}

TEST_F(FirmwareTest, WriteStoresTheWordAndRepliesWithoutPayload) {
  Send(kWriteOneAt80000000);
  EXPECT_EQ(memory.Read(0x80000000), 1u);
  EXPECT_EQ(Replies(), Reply(LDX_CMD_WRITE));
}

TEST_F(FirmwareTest, ReadRepliesWithTheWordsLeastSignificantByteFirst) {
  memory.Preset(0x80000000, 0x11223344);
  memory.Preset(0x80000004, 0xA0B0C0D0);
  Send(kRead8At80000000);
  EXPECT_EQ(Replies(), Reply(LDX_CMD_READ, {0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0}));
}

TEST_F(FirmwareTest, FullBlocksRoundTrip) {
  // The largest write (61 words, 249-byte payload) and the largest read the
  // host makes (62 words, a 254-byte reply).
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < 61; ++i) words.push_back(0x01010101u * i + 0x1000u);
  Request(LDX_CMD_WRITE, WritePayload(0x00000400, words));
  EXPECT_EQ(Replies(), Reply(LDX_CMD_WRITE));
  memory.Preset(0x00000400 + 61 * 4, 0xCAFEF00D);

  Request(LDX_CMD_READ, ReadPayload(0x00000400, 62));
  Bytes reply = Replies();
  ASSERT_EQ(reply.size(), 254u);
  EXPECT_EQ(reply[2], 251);
  EXPECT_TRUE(ChecksOk(reply.data(), reply.size()));
  for (std::size_t i = 0; i < 61; ++i) {
    Bytes w = Le(words[i]);
    EXPECT_EQ(Bytes(reply.begin() + 4 + 4 * i, reply.begin() + 8 + 4 * i), w) << "word " << i;
  }
  EXPECT_EQ(Bytes(reply.begin() + 4 + 244, reply.begin() + 248 + 4), Le(0xCAFEF00D));
}

TEST_F(FirmwareTest, WritesIntoRegisterSpaceAreRecorded) {
  Request(LDX_CMD_WRITE, WritePayload(0x01800000, {0x68}));
  Request(LDX_CMD_WRITE, WritePayload(0x01800004, {0x02208802}));
  EXPECT_EQ(memory.registerWrites(),
            (std::vector<RegisterWrite>{{0x01800000, 0x68}, {0x01800004, 0x02208802}}));
}

TEST_F(FirmwareTest, RunStartsTheDspAndResetStopsIt) {
  int runs = 0, resets = 0;
  fw.onRun = [&] { ++runs; };
  fw.onReset = [&] { ++resets; };
  Request(LDX_CMD_RUN, {0, 0, 0, 0});
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(fw.running());
  EXPECT_EQ(Replies(), Reply(LDX_CMD_RUN));
  Request(LDX_CMD_RESET);
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(fw.running());
  EXPECT_EQ(Replies(), Reply(LDX_CMD_RESET));
}

TEST_F(FirmwareTest, ByteModeLastsUntilReset) {
  EXPECT_FALSE(fw.byteMode());
  Request(LDX_CMD_BYTE_MODE, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(fw.byteMode());
  Request(LDX_CMD_OPEN);
  EXPECT_TRUE(fw.byteMode());
  Request(LDX_CMD_RESET);
  EXPECT_FALSE(fw.byteMode());
  EXPECT_EQ(Replies(), [&] {
    Bytes all = Reply(LDX_CMD_BYTE_MODE);
    for (std::uint8_t c : {LDX_CMD_OPEN, LDX_CMD_RESET}) {
      Bytes r = Reply(c);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }());
}

TEST_F(FirmwareTest, BadChecksGetNoReplyAndChangeNothing) {
  Bytes bad = kWriteOneAt80000000;
  bad.back() ^= 1;
  Send(bad);
  EXPECT_FALSE(fw.HasReply());
  EXPECT_FALSE(memory.Holds(0x80000000));
  EXPECT_EQ(fw.badChecks(), 1);
  ASSERT_EQ(fw.requests().size(), 1u);
  EXPECT_FALSE(fw.requests()[0].checksOk);
  // The next request is assembled from a clean start.
  Send(kResetRequest);
  EXPECT_EQ(Replies(), kResetRequest);
}

TEST_F(FirmwareTest, BytesBeforeTheStartByteAreSkipped) {
  Bytes noisy = {0x00, 0x13, 0xFF, 0x03};
  noisy.insert(noisy.end(), kResetRequest.begin(), kResetRequest.end());
  Send(noisy);
  EXPECT_EQ(Replies(), kResetRequest);
}

TEST_F(FirmwareTest, StartByteInsideAPayloadIsData) {
  Request(LDX_CMD_WRITE, WritePayload(0x800000FA, {0xFAFAFAFA}));
  EXPECT_EQ(memory.Read(0x800000F8), 0xFAFAFAFAu);
  EXPECT_EQ(Replies(), Reply(LDX_CMD_WRITE));
}

struct RefusedCase {
  const char* name;
  Bytes packet;
};

class RefusedRequestTest : public FirmwareTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, GetsNoReply) {
  Send(GetParam().packet);
  EXPECT_FALSE(fw.HasReply());
  EXPECT_EQ(fw.refused(), 1);
  EXPECT_EQ(memory.wordsHeld(), 1u);  // only the revision word
  EXPECT_FALSE(fw.byteMode());
  EXPECT_FALSE(fw.running());
  Send(kResetRequest);  // and the link carries on
  EXPECT_EQ(Replies(), kResetRequest);
}

Bytes WithLength(std::uint8_t length) {
  Bytes p = {0xFA, 0xFF, length};
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusedRequestTest,
    ::testing::Values(RefusedCase{"OpenWithPayload", BuildLdxPacket(0xFF, LDX_CMD_OPEN, {0})},
                      RefusedCase{"ResetWithPayload", BuildLdxPacket(0xFF, LDX_CMD_RESET, {0, 0})},
                      RefusedCase{"RunNotZero", BuildLdxPacket(0xFF, LDX_CMD_RUN, {0, 1, 0, 0})},
                      RefusedCase{"RunShort", BuildLdxPacket(0xFF, LDX_CMD_RUN, {0, 0, 0})},
                      RefusedCase{"ByteModeNotFF",
                                  BuildLdxPacket(0xFF, LDX_CMD_BYTE_MODE, {0xFF, 0, 0xFF, 0xFF})},
                      RefusedCase{"WriteCountMismatch",
                                  BuildLdxPacket(0xFF, LDX_CMD_WRITE,
                                                 [] {
                                                   Bytes p = WritePayload(0x80000000, {1, 2});
                                                   p[4] = 3;
                                                   return p;
                                                 }())},
                      RefusedCase{"WriteCountZero",
                                  BuildLdxPacket(0xFF, LDX_CMD_WRITE, ReadPayload(0x80000000, 0))},
                      RefusedCase{"ReadCountZero",
                                  BuildLdxPacket(0xFF, LDX_CMD_READ, ReadPayload(0x80000000, 0))},
                      RefusedCase{"ReadTooLongForAReply",
                                  BuildLdxPacket(0xFF, LDX_CMD_READ, ReadPayload(0x80000000, 64))},
                      RefusedCase{"ReadWithExtraByte",
                                  BuildLdxPacket(0xFF, LDX_CMD_READ, {0, 0, 0, 0x80, 1, 0})},
                      RefusedCase{"UnknownCommand", BuildLdxPacket(0xFF, 6, {})},
                      RefusedCase{"LengthTwo", WithLength(2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareRevisionTest, Variants2And3PresentTheRevisionAt90080004) {
  DspMemory memory;
  PacketBoardKnobs knobs;
  knobs.variant = 2;
  knobs.revision = 0xFFFFFFF5;
  PacketFirmware fw(memory, knobs);
  EXPECT_EQ(memory.Read(0x90080004), 0xFFFFFFF5u);
  EXPECT_FALSE(memory.Holds(0x60000004));
  EXPECT_TRUE(memory.registerWrites().empty());
}

TEST(FirmwareRevisionTest, Variants4And5PresentRevisionAndSelectBit) {
  for (bool select : {false, true}) {
    DspMemory memory;
    PacketBoardKnobs knobs;
    knobs.variant = 5;
    knobs.revision = 4;
    knobs.memorySelectBit = select;
    PacketFirmware fw(memory, knobs);
    const std::uint32_t expected = select ? 0x14u : 0x04u;
    // A one-word read at 0x60000006 reads the same word as 0x60000004.
    for (std::uint32_t address : {0x60000004u, 0x60000006u}) {
      fw.Receive(BuildLdxPacket(0xFF, LDX_CMD_READ, ReadPayload(address, 1)).data(), 11);
      auto reply = fw.TakeReply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->bytes, BuildLdxPacket(0xFF, LDX_CMD_READ, Le(expected))) << address;
    }
    EXPECT_FALSE(memory.Holds(0x90080004));
  }
}

TEST(FirmwareRevisionTest, PresetAgainAfterTheMemoryIsCleared) {
  DspMemory memory;
  PacketBoardKnobs knobs;
  knobs.variant = 3;
  knobs.revision = 2;
  PacketFirmware fw(memory, knobs);
  memory.Clear();
  fw.PresetRevisionWords();
  EXPECT_EQ(memory.Read(0x90080004), 2u);
}

// ---- fault knobs ----

TEST_F(FirmwareTest, SilenceStillCarriesOutTheRequest) {
  ReplyFaults f;
  f.silence = true;
  fw.SetFaults(f);
  Send(kWriteOneAt80000000);
  EXPECT_FALSE(fw.HasReply());
  EXPECT_EQ(memory.Read(0x80000000), 1u);
}

TEST_F(FirmwareTest, CutReplyKeepsOnlyTheFirstBytes) {
  for (int k : {0, 1, 3, 5}) {
    ReplyFaults f;
    f.cutTo = k;
    fw.SetFaults(f);
    Send(kResetRequest);
    EXPECT_EQ(Replies(), Bytes(kResetRequest.begin(), kResetRequest.begin() + k)) << k;
  }
}

TEST_F(FirmwareTest, BadChecksKeepTheHeaderButFailTheSums) {
  ReplyFaults f;
  f.badChecks = true;
  fw.SetFaults(f);
  memory.Preset(0x80000000, 0x12345678);
  Send(kRead8At80000000);
  Bytes reply = Replies();
  Bytes good = Reply(LDX_CMD_READ, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0});
  ASSERT_EQ(reply.size(), good.size());
  EXPECT_EQ(Bytes(reply.begin(), reply.end() - 2), Bytes(good.begin(), good.end() - 2));
  EXPECT_NE(reply[reply.size() - 2], good[good.size() - 2]);
  EXPECT_NE(reply.back(), good.back());
  EXPECT_FALSE(ChecksOk(reply.data(), reply.size()));
}

TEST_F(FirmwareTest, NoiseGoesBeforeTheStartByte) {
  ReplyFaults f;
  f.noise = {0x00, 0xFF, 0x55};
  fw.SetFaults(f);
  Send(kResetRequest);
  Bytes expected = f.noise;
  expected.insert(expected.end(), kResetRequest.begin(), kResetRequest.end());
  EXPECT_EQ(Replies(), expected);
}

TEST_F(FirmwareTest, HeldReplyGoesOutTogetherWithTheNext) {
  ReplyFaults f;
  f.holdForNext = true;
  f.count = 1;
  fw.SetFaults(f);
  Request(LDX_CMD_OPEN);
  EXPECT_FALSE(fw.HasReply());
  Send(kResetRequest);
  auto reply = fw.TakeReply();
  ASSERT_TRUE(reply);
  Bytes expected = Reply(LDX_CMD_OPEN);
  expected.insert(expected.end(), kResetRequest.begin(), kResetRequest.end());
  EXPECT_EQ(reply->bytes, expected);
  EXPECT_FALSE(fw.HasReply());
}

TEST_F(FirmwareTest, OversizeReplyHas250PayloadBytesAndValidChecks) {
  ReplyFaults f;
  f.oversize = true;
  fw.SetFaults(f);
  memory.Preset(0x80000000, 0x04030201);
  Request(LDX_CMD_READ, ReadPayload(0x80000000, 1));
  Bytes reply = Replies();
  ASSERT_EQ(reply.size(), 256u);
  EXPECT_EQ(reply[2], 253);
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 8), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(reply[8], 0xA5);
  EXPECT_TRUE(ChecksOk(reply.data(), reply.size()));
}

TEST_F(FirmwareTest, ForcedLengthByteSetsThePacketSize) {
  struct Case {
    std::uint8_t length;
    std::size_t size;
  };
  for (Case c : {Case{0, 6}, Case{1, 6}, Case{2, 6}, Case{3, 6}, Case{253, 256}, Case{254, 257},
                 Case{255, 258}}) {
    ReplyFaults f;
    f.length = c.length;
    fw.SetFaults(f);
    Request(LDX_CMD_OPEN);
    Bytes reply = Replies();
    ASSERT_EQ(reply.size(), c.size) << int{c.length};
    EXPECT_EQ(reply[0], 0xFA);
    EXPECT_EQ(reply[2], c.length);
    EXPECT_EQ(reply[3], LDX_CMD_OPEN);
    EXPECT_TRUE(ChecksOk(reply.data(), reply.size())) << int{c.length};
  }
}

TEST_F(FirmwareTest, DelayIsCarriedWithTheReply) {
  ReplyFaults f;
  f.delayMs = 1500;
  fw.SetFaults(f);
  Send(kResetRequest);
  auto reply = fw.TakeReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->delayMs, 1500u);
  EXPECT_EQ(reply->bytes, kResetRequest);
}

TEST_F(FirmwareTest, ReadDeltaMakesShortAndLongReadReplies) {
  memory.Preset(0x80000000, 0x44332211);
  memory.Preset(0x80000004, 0x88776655);
  memory.Preset(0x80000008, 0xCCBBAA99);
  struct Case {
    int delta;
    Bytes payload;
  };
  for (const Case& c :
       {Case{-8, {}}, Case{-3, {0x11, 0x22, 0x33, 0x44, 0x55}},
        Case{0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        Case{2, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}}, Case{-100, {}}}) {
    ReplyFaults f;
    f.readDelta = c.delta;
    fw.SetFaults(f);
    Send(kRead8At80000000);
    EXPECT_EQ(Replies(), Reply(LDX_CMD_READ, c.payload)) << c.delta;
  }
  // Never beyond what a length byte can describe.
  ReplyFaults f;
  f.readDelta = 100;
  fw.SetFaults(f);
  Request(LDX_CMD_READ, ReadPayload(0x80000000, 62));
  Bytes reply = Replies();
  ASSERT_EQ(reply.size(), 258u);
  EXPECT_EQ(reply[2], 255);
}

TEST_F(FirmwareTest, ReadDeltaLeavesOtherRepliesAlone) {
  ReplyFaults f;
  f.readDelta = 4;
  fw.SetFaults(f);
  Send(kResetRequest);
  EXPECT_EQ(Replies(), kResetRequest);
}

TEST_F(FirmwareTest, RawReplacesTheReply) {
  ReplyFaults f;
  f.raw = {0xFA, 0xFF, 0x02, 0x06, 0x07};
  fw.SetFaults(f);
  Send(kResetRequest);
  EXPECT_EQ(Replies(), f.raw);
}

TEST_F(FirmwareTest, FaultSelectionByCommandSkipAndCount) {
  // Silence the second and third write replies; everything else answers.
  ReplyFaults f;
  f.command = LDX_CMD_WRITE;
  f.skip = 1;
  f.count = 2;
  f.silence = true;
  fw.SetFaults(f);
  std::vector<bool> answered;
  for (int i = 0; i < 5; ++i) {
    Send(kResetRequest);
    EXPECT_EQ(Replies(), kResetRequest) << i;
    Send(kWriteOneAt80000000);
    answered.push_back(!Replies().empty());
  }
  EXPECT_EQ(answered, (std::vector<bool>{true, false, false, true, true}));

  // Setting the faults again starts the selection afresh.
  fw.SetFaults(f);
  Send(kWriteOneAt80000000);
  EXPECT_FALSE(Replies().empty());
  Send(kWriteOneAt80000000);
  EXPECT_TRUE(Replies().empty());
}

TEST_F(FirmwareTest, DropPendingForgetsRepliesAndAPartRequest) {
  ReplyFaults f;
  f.holdForNext = true;
  f.count = 1;
  fw.SetFaults(f);
  Send(kResetRequest);  // held
  Send(kResetRequest);  // queued with the held one
  Send(Bytes(kWriteOneAt80000000.begin(), kWriteOneAt80000000.begin() + 7));
  fw.DropPending();
  EXPECT_FALSE(fw.HasReply());
  // The rest of the cut request is noise now; a fresh request is answered
  // alone.
  Send(Bytes(kWriteOneAt80000000.begin() + 7, kWriteOneAt80000000.end()));
  EXPECT_FALSE(fw.HasReply());
  Send(kResetRequest);
  EXPECT_EQ(Replies(), kResetRequest);
}

TEST_F(FirmwareTest, ReplyHookReplacesTheReplyOrLeavesIt) {
  const Bytes scripted = {0x01, 0x02, 0x03};
  struct Case {
    const char* name;
    Bytes request;
    bool replace;
    Bytes expected;
  } cases[] = {
      {"kept", kResetRequest, false, kResetRequest},
      {"replaced", kResetRequest, true, scripted},
      // A request the firmware refuses gets the hook's reply all the same.
      {"refused", BuildLdxPacket(0xFF, 9, {}), true, scripted},
      {"refused, kept", BuildLdxPacket(0xFF, 9, {}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes seen;
    fw.replyHook = [&](const Bytes& request) -> std::optional<Bytes> {
      seen = request;
      if (c.replace) return scripted;
      return std::nullopt;
    };
    Send(c.request);
    EXPECT_EQ(seen, c.request);
    EXPECT_EQ(Replies(), c.expected);
  }
}

TEST_F(FirmwareTest, AnswerLimitSilencesLaterRepliesButNotTheirRequests) {
  fw.SetAnswerLimit(1);
  Request(LDX_CMD_WRITE, WritePayload(0x80000000, {0x11}));
  Request(LDX_CMD_WRITE, WritePayload(0x80000004, {0x22}));
  fw.replyHook = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0x55}; };
  Request(LDX_CMD_OPEN);
  EXPECT_EQ(Replies(), Reply(LDX_CMD_WRITE));
  EXPECT_EQ(memory.Read(0x80000004), 0x22u);
  EXPECT_EQ(fw.requests().size(), 3u);
  fw.SetAnswerLimit(-1);
  Request(LDX_CMD_OPEN);
  EXPECT_EQ(Replies(), Bytes{0x55});
}

TEST_F(FirmwareTest, UnaskedBytesQueueBehindTheReplies) {
  Send(kResetRequest);
  fw.SendUnasked({0xFA, 0x00});
  EXPECT_EQ(fw.ReplyBytesQueued(), kResetRequest.size() + 2);
  Bytes expected = kResetRequest;
  expected.insert(expected.end(), {0xFA, 0x00});
  EXPECT_EQ(Replies(), expected);
}

TEST_F(FirmwareTest, RequestLogStaysWithinItsLimit) {
  for (std::size_t i = 0; i < PacketFirmware::kRequestLogLimit + 3; ++i) {
    Send(kResetRequest);
    fw.TakeReply();
  }
  EXPECT_EQ(fw.requests().size(), PacketFirmware::kRequestLogLimit);
  EXPECT_EQ(fw.requestsNotLogged(), 3u);
  fw.ClearRequests();
  Send(kResetRequest);
  EXPECT_EQ(fw.requests().size(), 1u);
  EXPECT_EQ(fw.requestsNotLogged(), 0u);
}

TEST_F(FirmwareTest, LoggingCanBeTurnedOff) {
  fw.SetRequestLogging(false);
  Send(kResetRequest);
  EXPECT_TRUE(fw.requests().empty());
  EXPECT_EQ(Replies(), kResetRequest);
}

}  // namespace
}  // namespace talvec::sim
