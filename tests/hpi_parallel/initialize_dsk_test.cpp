// Opening the parallel link: the device, the three initialisation packets,
// the link check, and the EPP retry of the SPP-style modes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "support/scripted_port.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using test::PortAccess;
using test::ScriptedPort;
using test::SimHarness;
using test::W;

std::uint8_t EcrOf(std::int32_t mode) {
  if (mode == LPT_BYTE) return 0x20;
  return IsEppMode(mode) ? 0x80 : 0x00;
}

// A board scripted at the port: it answers the initialisation packets in
// the order given (true: answered), is always ready, and reads back 0xFF or
// nibbles of 0 (so the link check always fails).  It records the command
// byte of every packet.
struct ScriptedInitAnswers {
  explicit ScriptedInitAnswers(std::vector<bool> answers) : answers(std::move(answers)) {
    port.status = [this]() -> std::uint8_t {
      const auto& log = port.log();
      const std::size_t n = log.size();
      // The read right after the command byte, which follows the preamble's
      // last byte 0x78 and its status read.
      if (n >= 3 && log[n - 1].write && log[n - 1].reg == 0 && log[n - 3] == W(0, 0x78)) {
        const std::size_t k = commands.size();
        commands.push_back(static_cast<std::uint8_t>(log[n - 1].value));
        return k < this->answers.size() && this->answers[k] ? 0x80 : 0x00;
      }
      return 0x80;
    };
    port.InstallDirect();
  }
  std::vector<bool> answers;
  std::vector<std::uint8_t> commands;
  ScriptedPort port;
};

// One row of the start-up's failure table, on either a simulated board
// (knobs) or a scripted one (packet answers).
struct Row {
  const char* name;
  std::int32_t mode;
  std::int32_t base = 0x378;
  const char* missingDevice = nullptr;
  sim::HpiLinkKnobs knobs{};
  std::vector<bool> scriptedAnswers{};  // non-empty: a scripted board
  std::vector<std::string> boxes{};     // with showErrors true
  bool result = false;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

sim::HpiLinkKnobs NoAnswer(int packet) {
  sim::HpiLinkKnobs k;
  k.noAnswerPacket = packet;
  return k;
}
sim::HpiLinkKnobs BadReadback() {
  sim::HpiLinkKnobs k;
  k.badLinkRegReadback = true;
  return k;
}
sim::HpiLinkKnobs NeverReady() {
  sim::HpiLinkKnobs k;
  k.readyNever = true;
  return k;
}
sim::HpiLinkKnobs EppRetryOnly() {
  sim::HpiLinkKnobs k;
  k.eppRetryOnly = true;
  return k;
}

const char* const kIncorrect = "Incorrect data returned from DSK.";
const char* const kMapRetry = "DSK did not respond to MAP packet on EPP retry.";

std::vector<Row> Rows() {
  const std::vector<bool> t3{true, true, true};
  auto answered = [](int n, std::vector<bool> tail) {
    std::vector<bool> v(n, true);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  return {
      {"device missing", LPT_EPP, 0x378, "LPT1:", {}, {}, {"CreateFile on LPT1: failed."}},
      {"device missing at 0x3BC", LPT_SPP, 0x3BC, "LPT3:", {}, {}, {"CreateFile on LPT3: failed."}},
      {"device missing at 0x278",
       LPT_BYTE,
       0x278,
       "LPT2:",
       {},
       {},
       {"CreateFile on LPT2: failed."}},
      {"packet 1",
       LPT_SPP,
       0x378,
       nullptr,
       NoAnswer(1),
       {},
       {"DSK did not respond to initialization packets."}},
      {"packet 2", LPT_EPP, 0x378, nullptr, NoAnswer(2), {}, {"DSK did not respond to packet 2."}},
      {"packet 3", LPT_BYTE, 0x378, nullptr, NoAnswer(3), {}, {"DSK did not respond to packet 3."}},
      {"check EPP16", LPT_EPP16, 0x378, nullptr, BadReadback(), {}, {kIncorrect}},
      {"check EPP", LPT_EPP, 0x378, nullptr, BadReadback(), {}, {kIncorrect}},
      {"check NOPOLL not ready",
       LPT_EPP_NOPOLL,
       0x378,
       nullptr,
       NeverReady(),
       {},
       {"Error reading DSK."}},
      {"check out-of-range mode", 7, 0x378, nullptr, BadReadback(), {}, {kIncorrect}},
      {"check mode -1", -1, 0x378, nullptr, BadReadback(), {}, {kIncorrect}},
      {"retry: EPP packet 1",
       LPT_SPP,
       0x378,
       nullptr,
       {},
       answered(3, {false}),
       {kIncorrect, kMapRetry}},
      {"retry: EPP packet 3",
       LPT_BYTE,
       0x378,
       nullptr,
       {},
       answered(5, {false}),
       {kIncorrect, kMapRetry}},
      {"retry: packet 1 back in SPP",
       LPT_SPP,
       0x378,
       nullptr,
       {},
       answered(6, {false}),
       {kIncorrect, kMapRetry}},
      {"retry: packet 3 back in BYTE",
       LPT_BYTE,
       0x378,
       nullptr,
       {},
       answered(8, {false}),
       {kIncorrect, kMapRetry}},
      {"retry: check fails again",
       LPT_SPP,
       0x378,
       nullptr,
       BadReadback(),
       {},
       {kIncorrect, kIncorrect, "DSK did not initialize on SPP retry."}},
      {"retry: never ready",
       LPT_BYTE,
       0x378,
       nullptr,
       NeverReady(),
       {},
       {"Error reading DSK.", "Error reading DSK.", "DSK did not initialize on SPP retry."}},
      {"retry succeeds in SPP",
       LPT_SPP,
       0x378,
       nullptr,
       EppRetryOnly(),
       {},
       {"Error reading DSK."},
       true},
      {"retry succeeds in BYTE",
       LPT_BYTE,
       0x378,
       nullptr,
       EppRetryOnly(),
       {},
       {"Error reading DSK."},
       true},
      {"all answered", LPT_EPP16, 0x378, nullptr, {}, {}, {}, true},
  };
}

class InitializeDskTest : public ::testing::TestWithParam<Row> {};

TEST_P(InitializeDskTest, SameResultWithAndWithoutBoxesAndTheRecordedModeKept) {
  const Row& row = GetParam();
  for (bool showErrors : {true, false}) {
    SCOPED_TRACE(showErrors ? "showErrors" : "quiet");
    std::optional<SimHarness> sim;
    std::optional<ScriptedInitAnswers> scripted;
    if (row.scriptedAnswers.empty()) {
      sim::SimBoardConfig config;
      config.base = static_cast<std::uint32_t>(row.base);
      config.hpiLink = row.knobs;
      sim.emplace(config);
      sim->Select(row.mode);
      sim->port().SetLogging(true);
    } else {
      test::FreshBoard();
      os::fake::AddDevice("LPT1:", std::make_shared<os::fake::Device>());
      scripted.emplace(row.scriptedAnswers);
      theDskBoard.port.lptBase = row.base;
      theDskBoard.SetLptMode(row.mode);
      scripted->port.ClearLog();
    }
    if (row.missingDevice) os::fake::RemoveDevice(row.missingDevice);

    EXPECT_EQ(test::InitializeDSK(showErrors), row.result);

    std::vector<std::string> boxes;
    for (const auto& box : os::fake::Boxes()) {
      EXPECT_EQ(box.caption, "TALVEC_DLL");
      EXPECT_EQ(box.flags, 0x1010u);
      boxes.push_back(box.text);
    }
    EXPECT_EQ(boxes, showErrors ? row.boxes : std::vector<std::string>{});
    EXPECT_EQ(theDskBoard.port.lptMode, row.mode);

    const std::vector<sim::LptAccess>* simLog = sim ? &sim->port().log() : nullptr;
    if (row.missingDevice) {
      // No handle is held, and nothing went to the port.
      EXPECT_EQ(theDskBoard.parallel.device, 0u);
      EXPECT_EQ(os::fake::OpenHandleCount(), 0);
      EXPECT_TRUE(simLog->empty());
    } else {
      // The handle stays open whatever happened after the open.
      EXPECT_NE(theDskBoard.parallel.device, 0u);
      EXPECT_EQ(os::fake::OpenHandleCount(), 1);
    }
    // The port is left programmed for the recorded mode.
    if (simLog && !simLog->empty()) {
      EXPECT_EQ(sim->port().ecr(), EcrOf(row.mode));
    }
    if (scripted) {
      std::vector<PortAccess> ecrWrites;
      for (const auto& a : scripted->port.Writes()) {
        if (a.reg == 0x402) ecrWrites.push_back(a);
      }
      EXPECT_EQ(ecrWrites, (std::vector{W(0x402, 0x80), W(0x402, EcrOf(row.mode))}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FailureTable, InitializeDskTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(InitializeDskDeviceTest, TheDeviceIsChosenByTheBaseAddress) {
  const struct {
    std::int32_t base;
    const char* device;
  } cases[] = {{0x378, "LPT1:"}, {0x278, "LPT2:"}, {0x3BC, "LPT3:"},
               {0x000, "LPT1:"}, {0x2BC, "LPT1:"}, {-1, "LPT1:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    SimHarness sim(0);
    theDskBoard.port.lptBase = c.base;
    test::InitializeDSK(false);
    ASSERT_FALSE(os::fake::DeviceEvents().empty());
    EXPECT_EQ(os::fake::DeviceEvents()[0].name, c.device);
    EXPECT_EQ(os::fake::DeviceEvents()[0].kind, os::fake::DeviceEvent::Opened);
  }
}

TEST(InitializeDskDeviceTest, TheMessageIsFormattedWithTheDeviceName) {
  SimHarness sim(0);
  os::fake::RemoveDevice("LPT3:");
  TALVEC_setLptPort(LPT_PORT_3, LPT_EPP);
  EXPECT_FALSE(test::InitializeDSK(true));
  ASSERT_EQ(os::fake::Boxes().size(), 1u);
  EXPECT_EQ(os::fake::Boxes()[0].text, "CreateFile on LPT3: failed.");
  // TALVEC_ResetDsk shows nothing.
  os::fake::ClearBoxes();
  EXPECT_EQ(TALVEC_ResetDsk(), 0);
  EXPECT_TRUE(os::fake::Boxes().empty());
}

// Packets: 0x30, 0x00, then 0x20 in the EPP modes, 0xE0 in every other.
TEST(InitializeDskPacketTest, ThirdPacketAndNoRetryOutsideSppAndByte) {
  for (std::int32_t mode : {std::int32_t{LPT_EPP}, std::int32_t{LPT_EPP_NOPOLL},
                            std::int32_t{LPT_EPP16}, 5, -1, 0x40000000}) {
    SCOPED_TRACE(mode);
    SimHarness sim(0, BadReadback());
    sim.Select(mode);
    sim.port().SetLogging(true);
    EXPECT_FALSE(test::InitializeDSK(false));
    const std::uint8_t third = IsEppMode(mode) ? 0x20 : 0xE0;
    EXPECT_EQ(sim.hpiLink()->initPackets(), (std::vector<std::uint8_t>{0x30, 0x00, third}));
    for (const auto& a : sim.port().log()) {
      EXPECT_NE(a.reg, sim::LptReg::Ecr) << "the mode was switched";
    }
  }
}

// The successful retry: mapped through EPP, link register 0x02 cleared with
// bit 4 clear although the port runs EPP cycles, mapped again in the
// recorded mode, checked, then PostInitialize.
TEST(InitializeDskPacketTest, SuccessfulRetryMapsThroughEppAndBack) {
  for (std::int32_t mode : {LPT_SPP, LPT_BYTE}) {
    SCOPED_TRACE(mode);
    SimHarness sim(0, EppRetryOnly());
    sim.Select(mode);
    sim.port().SetLogging(true);
    EXPECT_EQ(TALVEC_ResetDsk(), 1);
    EXPECT_TRUE(os::fake::Boxes().empty());
    EXPECT_EQ(sim.hpiLink()->initPackets(),
              (std::vector<std::uint8_t>{0x30, 0x00, 0xE0, 0x30, 0x00, 0x20, 0x30, 0x00, 0xE0}));
    // The first check's writes never reached the unready board.
    EXPECT_EQ(sim.hpiLink()->boardControlLog(),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x20, 0x00, 0x40, 0x00}));
    EXPECT_EQ(sim.hpiLink()->style(), sim::ParallelHpiBoard::Style::Spp);
    std::vector<std::uint8_t> ecr;
    for (const auto& a : sim.port().log()) {
      if (a.reg == sim::LptReg::Ecr) ecr.push_back(static_cast<std::uint8_t>(a.value));
    }
    EXPECT_EQ(ecr, (std::vector<std::uint8_t>{0x80, EcrOf(mode)}));
    EXPECT_EQ(theDskBoard.port.lptMode, mode);
  }
}

}  // namespace
}  // namespace talvec
