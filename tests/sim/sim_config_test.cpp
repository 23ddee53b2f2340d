#include "sim/board/sim_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace talvec::sim {
namespace {

using Env = std::map<std::string, std::string>;

SimConfigResult Parse(const Env& env) {
  return ParseSimConfig([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(SimConfigTest, NothingSetGivesTheDefaults) {
  for (const Env& env : {Env{}, Env{{"TALVEC_SIM_VARIANT", ""}, {"TALVEC_SIM_READY", ""}}}) {
    const SimConfigResult r = Parse(env);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.config.variant, 0);
    EXPECT_EQ(r.config.base, 0x378u);
    EXPECT_FALSE(r.config.hpiLink.readyNever);
    EXPECT_FALSE(r.config.hpiLink.readyStopsAfter.has_value());
    EXPECT_EQ(r.config.hpiLink.noAnswerPacket, 0);
    EXPECT_FALSE(r.config.hpiLink.badLinkRegReadback);
    EXPECT_FALSE(r.config.hpiLink.eppRetryOnly);
    EXPECT_FALSE(r.config.hpiLink.revision.has_value());
  }
}

TEST(SimConfigTest, EveryVariableIsRead) {
  const SimConfigResult r = Parse({{"TALVEC_SIM_VARIANT", "1"},
                                   {"TALVEC_SIM_BASE", "0x3BC"},
                                   {"TALVEC_SIM_READY", "after:12345"},
                                   {"TALVEC_SIM_NO_ANSWER", "2"},
                                   {"TALVEC_SIM_BAD_LINKREG", "1"},
                                   {"TALVEC_SIM_EPP_RETRY_ONLY", "1"},
                                   {"TALVEC_SIM_REVISION", "7"}});
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.config.variant, 1);
  EXPECT_EQ(r.config.base, 0x3BCu);
  EXPECT_EQ(r.config.hpiLink.readyStopsAfter, 12345u);
  EXPECT_FALSE(r.config.hpiLink.readyNever);
  EXPECT_EQ(r.config.hpiLink.noAnswerPacket, 2);
  EXPECT_TRUE(r.config.hpiLink.badLinkRegReadback);
  EXPECT_TRUE(r.config.hpiLink.eppRetryOnly);
  EXPECT_EQ(r.config.hpiLink.revision, 7);

  EXPECT_TRUE(Parse({{"TALVEC_SIM_READY", "never"}}).config.hpiLink.readyNever);
  EXPECT_EQ(Parse({{"TALVEC_SIM_BASE", "632"}}).config.base, 0x278u);
  EXPECT_EQ(Parse({{"TALVEC_SIM_BASE", "0x278"}}).config.base, 0x278u);
  EXPECT_EQ(Parse({{"TALVEC_SIM_REVISION", "0"}}).config.hpiLink.revision, 0);
  EXPECT_EQ(Parse({{"TALVEC_SIM_VARIANT", "5"}}).config.variant, 5);
  EXPECT_EQ(Parse({{"TALVEC_SIM_CORRUPT", "0x80000010"}}).config.flawedWord, 0x80000010u);
  EXPECT_FALSE(Parse({}).config.flawedWord.has_value());
}

// The flawed word: writes to it (by a host or by the core) come back with
// one bit wrong, every other word and a preset stay as written.
TEST(SimConfigTest, AFlawedWordStoresWritesWithOneBitWrong) {
  SimBoardConfig config;
  config.flawedWord = 0x00001000;
  SimBoard board(config);
  board.memory().Write(0x00001000, 0x12345678);
  board.memory().Write(0x00001004, 0x12345678);
  board.memory().Write(0x00000FFC, 0x12345678);
  EXPECT_EQ(board.memory().Read(0x00001000), 0x12345678u ^ kFlawedWordFlip);
  EXPECT_EQ(board.memory().Read(0x00001004), 0x12345678u);
  EXPECT_EQ(board.memory().Read(0x00000FFC), 0x12345678u);
  board.memory().SetFlawedWord(0x00001000, 0);
  board.memory().Write(0x00001000, 0xCAFEF00D);
  EXPECT_EQ(board.memory().Read(0x00001000), 0xCAFEF00Du);
}

TEST(SimConfigTest, TheDspVariablesAreRead) {
  const SimConfigResult defaults = Parse({});
  EXPECT_EQ(defaults.config.dipPressed, 0u);
  EXPECT_EQ(defaults.config.cyclesPerAccess, 225u);
  EXPECT_TRUE(defaults.config.programFile.empty());
  EXPECT_TRUE(defaults.config.consoleFile.empty());
  EXPECT_TRUE(defaults.config.eventsFile.empty());
  EXPECT_EQ(defaults.config.accessNanoseconds, 0u);
  EXPECT_FALSE(defaults.config.consoleInput);
  EXPECT_TRUE(defaults.config.audio.in.empty() && defaults.config.audio.out.empty());
  const SimConfigResult r = Parse({{"TALVEC_SIM_DIP", "0x9"},
                                   {"TALVEC_SIM_CYCLES_PER_ACCESS", "0"},
                                   {"TALVEC_SIM_PROGRAM", "/tmp/p.out"},
                                   {"TALVEC_SIM_CONSOLE", "console.txt"},
                                   {"TALVEC_SIM_EVENTS", "leds.txt"},
                                   {"TALVEC_SIM_ACCESS_NS", "1000"},
                                   {"TALVEC_SIM_CONSOLE_INPUT", "1"},
                                   {"TALVEC_SIM_AUDIO_IN", "in.wav"},
                                   {"TALVEC_SIM_AUDIO_OUT", "/tmp/out.wav"}});
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.config.dipPressed, 9u);
  EXPECT_EQ(r.config.cyclesPerAccess, 0u);
  EXPECT_EQ(r.config.programFile, "/tmp/p.out");
  EXPECT_EQ(r.config.consoleFile, "console.txt");
  EXPECT_EQ(r.config.eventsFile, "leds.txt");
  EXPECT_EQ(r.config.accessNanoseconds, 1000u);
  EXPECT_TRUE(r.config.consoleInput);
  EXPECT_EQ(r.config.audio.in, "in.wav");
  EXPECT_EQ(r.config.audio.out, "/tmp/out.wav");
}

// A value that does not parse is reported, by name, and the default stays.
TEST(SimConfigTest, HpiLinkFaultsTakeThePacketBoardsMeaningOnVariantsTwoAndFour) {
  for (const char* variant : {"2", "4"}) {
    SCOPED_TRACE(variant);
    const SimConfigResult never =
        Parse({{"TALVEC_SIM_VARIANT", variant}, {"TALVEC_SIM_READY", "never"}});
    EXPECT_TRUE(never.problems.empty());
    EXPECT_EQ(never.config.packetHandshake.takeBytes, 0);
    EXPECT_EQ(never.config.packetHandshake.answerRequests, 0);
    const SimConfigResult after = Parse({{"TALVEC_SIM_VARIANT", variant},
                                         {"TALVEC_SIM_READY", "after:500"},
                                         {"TALVEC_SIM_NO_ANSWER", "3"}});
    EXPECT_TRUE(after.problems.empty());
    EXPECT_EQ(after.config.packetHandshake.handshakeStopsAfter, 500u);
    EXPECT_TRUE(after.config.packetLink.faults.silence);
    EXPECT_EQ(after.config.packetLink.faults.skip, 2);
    EXPECT_EQ(after.config.packetLink.faults.count, 1);
    // The board has no link registers and no EPP-style interface: refused.
    const SimConfigResult refused = Parse({{"TALVEC_SIM_VARIANT", variant},
                                           {"TALVEC_SIM_BAD_LINKREG", "1"},
                                           {"TALVEC_SIM_EPP_RETRY_ONLY", "1"}});
    ASSERT_EQ(refused.problems.size(), 2u);
    EXPECT_NE(refused.problems[0].find("TALVEC_SIM_BAD_LINKREG"), std::string::npos);
    EXPECT_NE(refused.problems[0].find("refused"), std::string::npos);
    EXPECT_NE(refused.problems[1].find("TALVEC_SIM_EPP_RETRY_ONLY"), std::string::npos);
  }
  // Variants 0 and 1 keep them as they are, and the packet board's are
  // left alone.
  const SimConfigResult hpi = Parse({{"TALVEC_SIM_READY", "never"}});
  EXPECT_EQ(hpi.config.packetHandshake.takeBytes, -1);
  EXPECT_TRUE(Parse({{"TALVEC_SIM_BAD_LINKREG", "1"}}).problems.empty());
}

TEST(SimConfigTest, BadValuesAreReportedAndIgnored) {
  const std::pair<const char*, const char*> cases[] = {
      {"TALVEC_SIM_VARIANT", "6"},       {"TALVEC_SIM_VARIANT", "-1"},
      {"TALVEC_SIM_VARIANT", "1x"},      {"TALVEC_SIM_BASE", "0x"},
      {"TALVEC_SIM_BASE", "0x10000"},    {"TALVEC_SIM_BASE", " 0x378"},
      {"TALVEC_SIM_BASE", "378h"},       {"TALVEC_SIM_READY", "always"},
      {"TALVEC_SIM_READY", "after:"},    {"TALVEC_SIM_READY", "after:-5"},
      {"TALVEC_SIM_READY", "Never"},     {"TALVEC_SIM_NO_ANSWER", "4"},
      {"TALVEC_SIM_BAD_LINKREG", "yes"}, {"TALVEC_SIM_EPP_RETRY_ONLY", "2"},
      {"TALVEC_SIM_REVISION", "8"},      {"TALVEC_SIM_REVISION", "99999999999999999999999"},
      {"TALVEC_SIM_DIP", "16"},          {"TALVEC_SIM_CYCLES_PER_ACCESS", "fast"},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    const SimConfigResult r = Parse({{name, value}});
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find(name), std::string::npos);
    EXPECT_EQ(r.config.variant, 0);
    EXPECT_EQ(r.config.base, 0x378u);
    EXPECT_FALSE(r.config.hpiLink.readyNever);
    EXPECT_FALSE(r.config.hpiLink.readyStopsAfter.has_value());
    EXPECT_EQ(r.config.hpiLink.noAnswerPacket, 0);
    EXPECT_FALSE(r.config.hpiLink.badLinkRegReadback);
    EXPECT_FALSE(r.config.hpiLink.eppRetryOnly);
    EXPECT_FALSE(r.config.hpiLink.revision.has_value());
  }
}

}  // namespace
}  // namespace talvec::sim
