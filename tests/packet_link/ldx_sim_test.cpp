// The packet link end to end, through the exported functions, against the
// simulated packet boards: on the parallel port (variants 2 and 4, behind
// the port driver path) in every mode, and on a serial device (variants 3
// and 5) at every speed.  Time passes one millisecond with every look at
// the clock, so every wait ends without real waiting.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board_calls.h"
#include "sim/board/sim_config.h"
#include "support/board_fixture.h"
#include "support/coff_writer.h"
#include "support/fake_serial_device.h"
#include "support/packet_emif_tables.h"
#include "support/packet_rig.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using sim::RegisterWrite;
using test::BoxTexts;
using test::Emif23;
using test::First45;
using test::Join;
using test::Pll23;
using test::RandomWords;
using test::Sequence45A;
using test::Sequence45B;
using test::SimHarness;

const std::int32_t kModes[] = {LPT_SPP, LPT_BYTE, LPT_EPP, LPT_EPP_NOPOLL, LPT_EPP16};
const std::int32_t kSpeeds[] = {1, 2, 0};

using test::PacketRig;

std::vector<std::int32_t> Settings(int variant) {
  if (TraitsOf(variant).carrier == Carrier::Serial) return {std::begin(kSpeeds), std::end(kSpeeds)};
  return {std::begin(kModes), std::end(kModes)};
}

// The whole set-up as the board's register space sees it: for variants 2
// and 3, GetBoardRev opens CE1 before the EMIF, cache and PLL rows.
std::vector<RegisterWrite> Setup23(std::uint32_t sdctl) {
  return Join(Join({{0x01800000, 0x00000068}, {0x01800004, 0x02208802}}, Emif23(sdctl)), Pll23());
}

std::vector<RegisterWrite> Setup45(bool sequenceB) {
  return Join(First45(), sequenceB ? Sequence45B() : Sequence45A());
}

TEST(LdxSimEndToEnd, ResetAndRunCoffThenReadAndWrite) {
  test::TypicalProgramOptions program;
  program.hpiBlock = 0x00002000;
  const test::TempCoffFile file(test::TypicalProgram(program).Build());
  for (int variant : {2, 3, 4, 5}) {
    for (std::int32_t setting : Settings(variant)) {
      SCOPED_TRACE("variant " + std::to_string(variant) + " setting " + std::to_string(setting));
      PacketRig rig(variant);
      ASSERT_TRUE(rig.HostSetUp(setting));
      ASSERT_TRUE(TALVEC_ResetAndRunCOFF(file.c_str(), true));
      EXPECT_TRUE(os::fake::Boxes().empty()) << BoxTexts()[0];
      EXPECT_EQ(rig.memory().registerWrites(), TraitsOf(variant).link == LinkFamily::Packet23
                                                   ? Setup23(0x47115000)
                                                   : Setup45(false));
      // The reset vector branches to the entry point, where the program
      // idles.
      EXPECT_EQ(rig.core().state(), sim::CoreState::Running);
      EXPECT_GT(rig.core().cyclesRun(), 0u);
      EXPECT_GE(rig.core().pc(), program.entryPoint);
      EXPECT_LT(rig.core().pc(), program.entryPoint + 0x100);
      EXPECT_EQ(TALVEC_getHPI_BaseAddress(), 0x00002000u);
      // The program's idle loop is where the file puts it.
      EXPECT_EQ(rig.memory().Read(program.entryPoint), 0x00000010u);
      EXPECT_EQ(rig.memory().Read(program.entryPoint + 4), 0x00008000u);
      EXPECT_EQ(theDskBoard.port.lptMode, rig.serial() ? LPT_SPP : setting);

      for (std::uint32_t address : {0x00010000u, 0x80000000u + 4u * 61u}) {
        const std::size_t n = 2500 + address % 7;
        auto out = RandomWords(n, address + static_cast<std::uint32_t>(variant));
        ASSERT_TRUE(TALVEC_Write(address, static_cast<std::uint32_t>(n), out.data()));
        for (std::size_t k = 0; k < n; ++k) {
          ASSERT_EQ(rig.memory().Read(address + 4 * static_cast<std::uint32_t>(k)), out[k]) << k;
        }
        std::vector<std::uint32_t> back(n + 1, 0xDEADBEEF);
        ASSERT_TRUE(TALVEC_Read(address, static_cast<std::uint32_t>(n), back.data()));
        EXPECT_EQ(std::vector<std::uint32_t>(back.begin(), back.end() - 1), out);
        EXPECT_EQ(back.back(), 0xDEADBEEFu);
      }
      EXPECT_TRUE(os::fake::Boxes().empty());
    }
  }
}

TEST(LdxSimEndToEnd, RevisionsChooseTheSetUp) {
  const test::TempCoffFile file(test::TypicalProgram().Build());
  struct Case {
    int variant;
    std::uint32_t revisionWord;
    bool memorySelect;
    std::vector<RegisterWrite> expected;
  } cases[] = {
      {2, 1, false, Setup23(0x47115000)},   {3, 2, false, Setup23(0x57115000)},
      {3, 0xA, false, Setup23(0x57115000)}, {4, 5, false, Setup45(true)},
      {5, 4, true, Setup45(true)},          {4, 4, false, Setup45(false)},
      {5, 3, true, Setup45(false)},         {5, 0xFFFFFFF8, false, Setup45(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("variant " + std::to_string(c.variant) + " word " +
                 std::to_string(c.revisionWord));
    sim::PacketBoardKnobs knobs;
    knobs.revision = c.revisionWord;
    knobs.memorySelectBit = c.memorySelect;
    PacketRig rig(c.variant, knobs);
    ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 1 : LPT_BYTE));
    ASSERT_TRUE(TALVEC_ResetAndRunCOFF(file.c_str(), false));
    EXPECT_EQ(rig.memory().registerWrites(), c.expected);
  }
}

TEST(LdxSimEndToEnd, UnsupportedRevisionStopsTheBringUp) {
  const test::TempCoffFile file(test::TypicalProgram().Build());
  for (int variant : {2, 3}) {
    sim::PacketBoardKnobs knobs;
    knobs.revision = 3;
    PacketRig rig(variant, knobs);
    ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 0 : LPT_SPP));
    EXPECT_FALSE(TALVEC_ResetAndRunCOFF(file.c_str(), true));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "DSK board revision 3 is not supported by this version of Tessaly.",
                              "Error: Failed during EMIF set-up."}));
    // Only GetBoardRev's two writes reached the registers; nothing ran.
    EXPECT_EQ(rig.memory().registerWrites().size(), 2u);
    EXPECT_EQ(rig.core().state(), sim::CoreState::Idle);
  }
}

std::vector<std::uint8_t> Commands(sim::PacketFirmware& firmware) {
  std::vector<std::uint8_t> commands;
  for (const auto& r : firmware.requests()) commands.push_back(r.command());
  return commands;
}

TEST(LdxSimPostInitialize, ExchangesByVariantAndMode) {
  struct Case {
    int variant;
    std::int32_t setting;
    std::vector<std::uint8_t> commands;
    bool byteMode;
  } cases[] = {
      {2, LPT_SPP, {4}, false},
      {4, LPT_BYTE, {4, 5}, true},
      {2, LPT_EPP16, {4, 5}, true},
      {4, LPT_EPP_NOPOLL, {4, 5}, true},
      // On a serial line a one-word read follows: a reset's reply alone
      // cannot tell a board from a line that echoes.
      {5, 1, {4, 2}, false},
      {3, 0, {4, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("variant " + std::to_string(c.variant) + " setting " + std::to_string(c.setting));
    PacketRig rig(c.variant);
    ASSERT_TRUE(rig.HostSetUp(c.setting));
    ASSERT_EQ(TALVEC_ResetDsk(), 1);
    EXPECT_EQ(Commands(rig.firmware()), c.commands);
    EXPECT_EQ(rig.firmware().byteMode(), c.byteMode);
    EXPECT_EQ(theDskBoard.port.lptMode, rig.serial() ? LPT_SPP : c.setting);
    if (c.byteMode) {
      EXPECT_EQ(rig.firmware().requests()[1].payload(),
                (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    }
    // The reset exchange again, as the bring-up's ResetDSP does it.
    rig.firmware().ClearRequests();
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());
    EXPECT_EQ(rig.firmware().requests()[0].command(), 4);
    EXPECT_EQ(theDskBoard.port.lptMode, rig.serial() ? LPT_SPP : c.setting);
  }
}

TEST(LdxSimSerial, StartUpMessagesThroughTheExports) {
  struct Case {
    const char* message;
    bool test::FakeSerialDevice::Failures::*failure;
  } cases[] = {
      {"GetCommTimeouts failed.", &test::FakeSerialDevice::Failures::getTimeouts},
      {"SetCommTimeouts failed.", &test::FakeSerialDevice::Failures::setTimeouts},
      {"GetCommState failed.", &test::FakeSerialDevice::Failures::getState},
      {"SetCommState failed.", &test::FakeSerialDevice::Failures::setState},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    PacketRig rig(5);
    ASSERT_TRUE(rig.HostSetUp(1));
    rig.device()->fail.*c.failure = true;
    EXPECT_EQ(TALVEC_ResetDsk(), 0);
    EXPECT_TRUE(os::fake::Boxes().empty());
    EXPECT_FALSE(TALVEC_ResetAndOpenHPI());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.message, "InitializeDSK failed."}));
    // The second start-up closed the handle of the first.
    EXPECT_EQ(os::fake::OpenHandleCount(), 1);
  }
  // A port that does not exist.
  PacketRig rig(3);
  ASSERT_TRUE(rig.HostSetUp(2));
  TALVEC_setComPort(static_cast<ComPortNumbers>(12), static_cast<ComSpeeds>(2));
  EXPECT_EQ(TALVEC_ResetDsk(), 0);
  EXPECT_TRUE(os::fake::Boxes().empty());
  EXPECT_FALSE(TALVEC_ResetAndOpenHPI());
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"CreateFile on COM12: failed.", "InitializeDSK failed."}));
  EXPECT_EQ(theDskBoard.packet.device, 0u);
}

TEST(LdxSimSerial, SpeedsReachTheLine) {
  for (auto [speed, baud] : {std::pair{1, 921600u}, {2, 460800u}, {0, 115200u}, {-1, 115200u}}) {
    PacketRig rig(3);
    ASSERT_TRUE(rig.HostSetUp(speed));
    ASSERT_EQ(TALVEC_ResetDsk(), 1);
    EXPECT_EQ(rig.device()->state.baudRate, baud);
    EXPECT_EQ(rig.device()->timeouts.readIntervalTimeout, 0xFFFFFFFFu);
    // Never more than the receive ring can take.
    EXPECT_EQ(rig.device()->lastReadSize, 255u);
  }
}

TEST(LdxSimOutOfRange, PacketFormsReportThroughTheExports) {
  for (std::int32_t variant : {6, -1}) {
    SCOPED_TRACE(variant);
    test::FreshBoard();
    TALVEC_setDSP(static_cast<DSP_VERSION>(variant));
    EXPECT_FALSE(TALVEC_Run());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unknown DSP type in SendLdxPacket."});
    os::fake::ClearBoxes();
    std::uint32_t word = 7;
    EXPECT_FALSE(TALVEC_Read(0, 1, &word));
    EXPECT_FALSE(TALVEC_Write(0, 1, &word));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Unknown DSP type in SendLdxPacket.",
                                                    "Unknown DSP type in SendLdxPacket."}));
    os::fake::ClearBoxes();
    EXPECT_TRUE(TALVEC_Read(0, 0, &word));
    EXPECT_TRUE(TALVEC_Write(0, 0, &word));
    EXPECT_EQ(TALVEC_ResetDsk(), 0);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Error: InitializeDSK called with invalid DSP descriptor."});
  }
}

// Fault knobs: each applies to the first reply to an HPI open after the
// link is up; the exchanges that follow behave as the packet rules say.
struct FaultCase {
  const char* name;
  std::function<void(sim::ReplyFaults&)> set;
  std::vector<bool> results;  // HpiOpen results, the faulty reply first
  bool parallel = true;       // the knob applies on the parallel carrier
};

sim::ReplyFaults Once(const FaultCase& c) {
  sim::ReplyFaults f;
  f.command = 0;
  f.count = 1;
  c.set(f);
  return f;
}

const FaultCase kFaults[] = {
    {"silence", [](auto& f) { f.silence = true; }, {false, true}},
    {"bad checks", [](auto& f) { f.badChecks = true; }, {false, true}},
    {"noise",
     [](auto& f) {
       f.noise = {0x00, 0x11, 0xFF, 0x03};
     },
     {true, true}},
    // FA FF 03 arrives and the wait runs out; what came is dropped before
    // the next request.
    {"cut to 3", [](auto& f) { f.cutTo = 3; }, {false, true}},
    // The reply never starts: nothing is assembled.
    {"cut to 0", [](auto& f) { f.cutTo = 0; }, {false, true}},
    // The held reply answers the next request, whose own reply answers the
    // one after: every wait finds a correct packet.
    {"two in one read", [](auto& f) { f.holdForNext = true; }, {false, true, true}},
    // An open reply's payload is not used, so even 250 bytes are accepted,
    // also on the serial line, where the 256-byte packet is there at once,
    // one byte more than the receive ring holds.
    {"250-byte payload", [](auto& f) { f.oversize = true; }, {true, true}},
    {"length 0", [](auto& f) { f.length = 0; }, {false, true}},
    {"length 1", [](auto& f) { f.length = 1; }, {false, true}},
    {"length 2", [](auto& f) { f.length = 2; }, {false, true}},
    {"length 253", [](auto& f) { f.length = 253; }, {true, true}},
    // Never completes: the assembler passes position 255 and searches again.
    {"length 254", [](auto& f) { f.length = 254; }, {false, true}},
    {"length 255", [](auto& f) { f.length = 255; }, {false, true}},
    // Too late for its own wait; the next request waits for the line to
    // fall quiet, so the late reply is never taken for its own.
    {"late", [](auto& f) { f.delayMs = 1500; }, {false, true, true}, false},
};

TEST(LdxSimFaults, EveryKnobEndsInTimeAndTheNextExchangesFollow) {
  for (int variant : {2, 3, 4, 5}) {
    for (const auto& c : kFaults) {
      const bool serial = TraitsOf(variant).carrier == Carrier::Serial;
      if (!serial && !c.parallel) continue;
      SCOPED_TRACE(std::string(c.name) + " variant " + std::to_string(variant));
      PacketRig rig(variant);
      ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 1 : LPT_BYTE));
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      rig.firmware().SetFaults(Once(c));
      const auto& expected = c.results;
      std::vector<bool> results;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint32_t before = os::TickCount();
        results.push_back(test::Ok(theDskBoard.HpiOpen()));
        // Nothing waits longer than the 1000 ms of one wait, but for a call
        // after a failed one: it first lets the line fall quiet for as long
        // (after the late reply, if one is still to come).
        const std::uint32_t bound = i != 0 && !results[i - 1] ? 2010 + Once(c).delayMs : 1010;
        EXPECT_LE(os::TickCount() - before, bound) << i;
      }
      EXPECT_EQ(results, expected);
      EXPECT_TRUE(os::fake::Boxes().empty());
    }
  }
}

TEST(LdxSimFaults, WrongChecksFailWithoutWaitingForTheTimeOut) {
  for (int variant : {2, 3}) {
    PacketRig rig(variant);
    ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 1 : LPT_SPP));
    ASSERT_EQ(TALVEC_ResetDsk(), 1);
    sim::ReplyFaults f;
    f.badChecks = true;
    f.count = 1;
    rig.firmware().SetFaults(f);
    const std::uint32_t before = os::TickCount();
    EXPECT_FALSE(test::Ok(theDskBoard.HpiOpen()));
    EXPECT_LT(os::TickCount() - before, 100u);
  }
}

TEST(LdxSimFaults, ReadRepliesOfTheWrongLength) {
  for (int variant : {2, 3, 4, 5}) {
    for (int delta : {-4, -1, 1, 4, 8}) {
      SCOPED_TRACE("variant " + std::to_string(variant) + " delta " + std::to_string(delta));
      PacketRig rig(variant);
      ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 1 : LPT_BYTE));
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      for (std::uint32_t k = 0; k < 70; ++k) rig.memory().Preset(0x4000 + 4 * k, 0x1000 + k);
      sim::ReplyFaults f;
      f.command = 2;
      f.count = 1;
      f.readDelta = delta;
      rig.firmware().SetFaults(f);
      std::vector<std::uint32_t> back(66, 0xEEEEEEEE);
      const bool ok = TALVEC_Read(0x4000, 64, back.data());
      if (delta < 0) {
        // A short block is no answer to the request: the read fails, and
        // the second block is not asked for.
        EXPECT_FALSE(ok);
        EXPECT_EQ(back[62], 0xEEEEEEEEu);
        EXPECT_EQ(back[63], 0xEEEEEEEEu);
      } else {
        // Longer than the block: the read fails and nothing of the reply is
        // stored, so the words after the caller's buffer are safe.
        EXPECT_FALSE(ok);
        EXPECT_EQ(back[0], 0xEEEEEEEEu);
      }
      EXPECT_EQ(back[64], 0xEEEEEEEEu);
      EXPECT_EQ(back[65], 0xEEEEEEEEu);
      // The next exchange is clean.
      std::vector<std::uint32_t> again(64);
      ASSERT_TRUE(TALVEC_Read(0x4000, 64, again.data()));
      EXPECT_EQ(again[63], 0x1000u + 63);
    }
  }
}

TEST(LdxSimFaults, NoiseBeforeEveryWholeBlockReply) {
  // A 62-word reply is 254 bytes; with two noise bytes before it, 256 bytes
  // wait on the line at once, one more than the receive ring holds.
  for (int variant : {3, 5}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    PacketRig rig(variant);
    ASSERT_TRUE(rig.HostSetUp(1));
    ASSERT_EQ(TALVEC_ResetDsk(), 1);
    for (std::uint32_t k = 0; k < 124; ++k) rig.memory().Preset(0x4000 + 4 * k, 0x2000 + k);
    sim::ReplyFaults f;
    f.command = 2;
    f.noise = {0x00, 0x13};
    rig.firmware().SetFaults(f);
    std::vector<std::uint32_t> back(124);
    ASSERT_TRUE(TALVEC_Read(0x4000, 124, back.data()));
    for (std::uint32_t k = 0; k < 124; ++k) EXPECT_EQ(back[k], 0x2000 + k) << k;
  }
}

// The simulator's environment faults on the packet board of variants 2 and
// 4, as a host of the stand-in driver meets them.
TEST(LdxSimFaults, EnvironmentFaultsReachTheParallelPacketBoard) {
  for (int variant : {2, 4}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    const auto fromEnvironment = [variant](const char* name, const char* value) {
      const std::string v = std::to_string(variant);
      return sim::ParseSimConfig([&](const char* n) -> const char* {
               if (std::string(n) == "TALVEC_SIM_VARIANT") return v.c_str();
               return std::string(n) == name ? value : nullptr;
             })
          .config;
    };
    std::uint64_t bringUp = 0;  // board accesses a clean start takes
    {
      PacketRig rig(variant);
      ASSERT_TRUE(rig.HostSetUp(LPT_BYTE));
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      bringUp = rig.lptBoard()->accessCount();
    }
    {
      const sim::SimBoardConfig c = fromEnvironment("TALVEC_SIM_READY", "never");
      PacketRig rig(variant, c.packetLink, c.packetHandshake);
      ASSERT_TRUE(rig.HostSetUp(LPT_BYTE));
      EXPECT_EQ(TALVEC_ResetDsk(), 0);
      EXPECT_EQ(rig.lptBoard()->bytesReceived(), 0u);
    }
    {
      const std::string after = "after:" + std::to_string(bringUp);
      const sim::SimBoardConfig c = fromEnvironment("TALVEC_SIM_READY", after.c_str());
      PacketRig rig(variant, c.packetLink, c.packetHandshake);
      ASSERT_TRUE(rig.HostSetUp(LPT_BYTE));
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      std::uint32_t word = 0;
      EXPECT_FALSE(TALVEC_Read(0x4000, 1, &word));
    }
    {
      // The first request is carried out but not answered; the next start
      // is answered throughout.
      const sim::SimBoardConfig c = fromEnvironment("TALVEC_SIM_NO_ANSWER", "1");
      PacketRig rig(variant, c.packetLink, c.packetHandshake);
      ASSERT_TRUE(rig.HostSetUp(LPT_BYTE));
      EXPECT_EQ(TALVEC_ResetDsk(), 0);
      EXPECT_EQ(TALVEC_ResetDsk(), 1);
    }
  }
}

TEST(LdxSimFaults, ParallelBoardThatStopsTakingBytesOrAnswering) {
  for (int variant : {2, 4}) {
    for (std::int32_t mode : kModes) {
      SCOPED_TRACE("variant " + std::to_string(variant) + " mode " + std::to_string(mode));
      PacketRig rig(variant);
      ASSERT_TRUE(rig.HostSetUp(mode));
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      std::uint32_t word = 1;
      ASSERT_TRUE(TALVEC_Write(0x100, 1, &word));
      // A board that takes no byte: each request ends on the send budget.
      rig.lptBoard()->handshake().takeBytes = 0;
      const std::uint32_t before = os::TickCount();
      EXPECT_FALSE(TALVEC_Write(0x100, 1, &word));
      EXPECT_FALSE(TALVEC_Run());
      EXPECT_EQ(rig.core().state(), sim::CoreState::Idle);
      // A board that takes requests and never answers: each wait ends on
      // the receive budget of its first byte.
      rig.lptBoard()->handshake().takeBytes = -1;
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      sim::ReplyFaults f;
      f.silence = true;
      rig.firmware().SetFaults(f);
      EXPECT_FALSE(TALVEC_Write(0x100, 1, &word));
      EXPECT_FALSE(TALVEC_Run());
      // The clock hardly moved: the poll budgets, not the 1000 ms, ended
      // the waits.
      EXPECT_LT(os::TickCount() - before, 50u);
      // Once the board answers again, starting the link over brings it back.
      rig.firmware().SetFaults({});
      ASSERT_EQ(TALVEC_ResetDsk(), 1);
      word = 0x600DF00D;
      ASSERT_TRUE(TALVEC_Write(0x100, 1, &word));
      EXPECT_EQ(rig.memory().Read(0x100), 0x600DF00Du);
      EXPECT_TRUE(os::fake::Boxes().empty());
    }
  }
}

}  // namespace
}  // namespace talvec
