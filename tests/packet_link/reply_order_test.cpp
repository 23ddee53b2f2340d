// Replies belong to their requests: a reply that comes too late for its own
// wait, or a line that hands the host's own bytes back, never makes a later
// read succeed with words from somewhere else.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/last_failure.h"
#include "support/coff_writer.h"
#include "support/packet_boards.h"
#include "support/packet_rig.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using test::PacketRig;

// Distinct words at each address the reads below ask for.
std::uint32_t WordAt(std::uint32_t address) { return 0xA5000000u ^ (address * 2654435761u); }

TEST(ReplyOrder, LateReadReplyIsNeverTakenForTheNextRead) {
  const test::TempCoffFile program(test::TypicalProgram().Build());
  for (int variant : {3, 5}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    PacketRig rig(variant);
    ASSERT_TRUE(rig.HostSetUp(1));
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());
    ASSERT_TRUE(TALVEC_LoadCOFF(program.c_str()));
    // The first read after the load gets its reply 1200 ms after its
    // request, 200 ms after the wait gave up; every other reply is prompt.
    sim::ReplyFaults late;
    late.command = 2;
    late.count = 1;
    late.delayMs = 1200;
    rig.firmware().SetFaults(late);
    const std::uint32_t addresses[] = {0x0, 0x8400, 0x8410, 0x8420, 0x8430, 0x9000};
    for (std::uint32_t a : addresses) {
      for (std::uint32_t k = 0; k < 4; ++k) rig.memory().Preset(a + 4 * k, WordAt(a + 4 * k));
    }

    std::uint32_t words[4] = {};
    const std::uint32_t before = os::TickCount();
    EXPECT_FALSE(TALVEC_Read(addresses[0], 4, words));
    EXPECT_GE(os::TickCount() - before, 1000u);
    for (std::size_t i = 1; i < std::size(addresses); ++i) {
      SCOPED_TRACE(i);
      std::memset(words, 0, sizeof words);
      ASSERT_TRUE(TALVEC_Read(addresses[i], 4, words));
      for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(words[k], WordAt(addresses[i] + 4 * k));
    }
    // The late reply reached the host and was dropped, unread.
    EXPECT_EQ(rig.device()->board().Pending(), 0u);
  }
}

// The first word-aligned address from `from` at which a read request for
// `count` words has a second check byte of 0: cut just before that byte,
// the request is completed, valid, by the first zero that follows.
std::uint32_t AddressWithZeroCheck2(std::uint32_t from, std::uint8_t count) {
  for (std::uint32_t a = from;; a += 4) {
    const std::uint8_t request[] = {kLdxStart,
                                    kLdxHostTag,
                                    8,
                                    LDX_CMD_READ,
                                    static_cast<std::uint8_t>(a),
                                    static_cast<std::uint8_t>(a >> 8),
                                    static_cast<std::uint8_t>(a >> 16),
                                    static_cast<std::uint8_t>(a >> 24),
                                    count};
    if (ChecksFor(request, sizeof request).check2 == 0) return a;
  }
}

// The host loses a request just before its last byte although the board
// took everything up to there: on the parallel port the board's
// acknowledgement of check byte 1 goes unseen, on a serial line the write
// stops short.  The zeros that complete what the board holds then make a
// valid request of it, which the board answers (on the serial line a
// little late, as a real line carries it).  That answer must never be
// taken for a later read's: every read after it returns its own words.
TEST(ReplyOrder, ARequestCutBeforeItsLastByteNeverShiftsTheReplies) {
  constexpr std::uint8_t kCount = 11;
  const std::pair<int, std::int32_t> boards[] = {{2, LPT_SPP}, {4, LPT_BYTE}, {3, 1}, {5, 1}};
  for (const auto& [variant, setting] : boards) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    PacketRig rig(variant);
    ASSERT_TRUE(rig.HostSetUp(setting));
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());
    const std::uint32_t cut = AddressWithZeroCheck2(0x00008000, kCount);
    std::vector<std::uint32_t> addresses{cut};
    for (std::uint32_t k = 1; k <= 4; ++k) addresses.push_back(cut + 0x1000 * k);
    for (std::uint32_t a : addresses) {
      for (std::uint32_t k = 0; k < kCount; ++k) rig.memory().Preset(a + 4 * k, WordAt(a + 4 * k));
    }
    if (rig.serial()) {
      rig.device()->shortWriteCall = rig.device()->writeCalls + 1;
      rig.device()->shortWriteBytes = 10;
      sim::ReplyFaults late;
      late.command = LDX_CMD_READ;
      late.count = 1;
      late.delayMs = 20;
      rig.firmware().SetFaults(late);
    } else {
      rig.lptBoard()->handshake().unacknowledgedByte = rig.lptBoard()->bytesReceived() + 9;
    }

    std::uint32_t words[kCount] = {};
    EXPECT_FALSE(TALVEC_Read(cut, kCount, words));
    for (std::size_t i = 1; i < addresses.size(); ++i) {
      SCOPED_TRACE(i);
      std::memset(words, 0, sizeof words);
      ASSERT_TRUE(TALVEC_Read(addresses[i], kCount, words));
      for (std::uint32_t k = 0; k < kCount; ++k) {
        EXPECT_EQ(words[k], WordAt(addresses[i] + 4 * k));
      }
    }
    // The board did answer the completed request: the cut was real.
    int answeredCut = 0;
    for (const auto& r : rig.firmware().requests()) {
      if (r.executed && r.command() == LDX_CMD_READ && test::WordAt(r.bytes, 4) == cut)
        ++answeredCut;
    }
    EXPECT_EQ(answeredCut, 1);
  }
}

// A board that never answers: the reason names the port it was asked on
// and what to look at, with the variant and speed the host chose.
TEST(ReplyOrder, NoReplyNamesThePortAndWhatToCheck) {
  struct Case {
    int variant;
    std::int32_t setting;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {3, 2, {"COM3: no reply came within 1000 ms", "powered", "variant 3", "460800 baud"}},
      {5, 1, {"COM3: no reply came within 1000 ms", "variant 5", "921600 baud"}},
      {2, LPT_SPP, {"parallel port 0x378: no reply", "powered", "variant 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("variant " + std::to_string(c.variant));
    PacketRig rig(c.variant);
    ASSERT_TRUE(rig.HostSetUp(c.setting));
    rig.firmware().SetAnswerLimit(0);
    EXPECT_EQ(TALVEC_ResetDsk(), 0);
    ASSERT_EQ(api::LastFailure().code, FailureCode::ReplyTimeout);
    char line[kFailureSubjectMax + kFailureDetailMax + 8];
    DescribeFailure(api::LastFailure(), line, sizeof line);
    for (const std::string& part : c.said)
      EXPECT_NE(std::string(line).find(part), std::string::npos) << line;
  }
}

// A line that gives back what the host writes (a loopback plug, or a FIFO
// standing in for a port): every request comes back as a well-formed
// packet of its own.
class EchoLine : public os::fake::Device {
 public:
  bool Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override {
    std::uint32_t n = 0;
    auto* to = static_cast<std::uint8_t*>(buffer);
    while (n < size && !echo.empty()) {
      to[n++] = echo.front();
      echo.pop_front();
    }
    *bytesRead = n;
    return true;
  }
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override {
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    echo.insert(echo.end(), from, from + size);
    *bytesWritten = size;
    return true;
  }
  std::deque<std::uint8_t> echo;
};

TEST(ReplyOrder, EchoingLineNeverPassesForABoard) {
  for (int variant : {3, 5}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::SimHarness sim(variant);  // binds the port driver
    os::fake::SetTickStepPerCall(1);
    os::fake::AddDevice("COM1:", std::make_shared<EchoLine>());
    TALVEC_setDSP(static_cast<DSP_VERSION>(variant));
    ASSERT_TRUE(TALVEC_StartUp());
    TALVEC_setComPort(static_cast<ComPortNumbers>(1), static_cast<ComSpeeds>(1));
    // The echoed reset request is the same six bytes as a reply to it; the
    // start-up still finds that no board answers, and says why.
    EXPECT_EQ(TALVEC_ResetDsk(), 0);
    EXPECT_EQ(api::LastFailure().code, FailureCode::ReplyIsEcho);
    EXPECT_FALSE(TALVEC_ResetAndOpenHPI());
    // A write's echo carries its words, a write's reply none.
    for (std::uint32_t count : {1u, 61u, 62u}) {
      SCOPED_TRACE(count);
      const std::vector<std::uint32_t> source(count, 0x01020304);
      EXPECT_FALSE(TALVEC_Write(0x80000000, count, const_cast<std::uint32_t*>(source.data())));
      EXPECT_EQ(api::LastFailure().code, FailureCode::ReplyIsEcho) << api::LastFailure().detail;
    }
    for (std::uint32_t count : {1u, 2u, 4u, 61u, 62u, 63u}) {
      SCOPED_TRACE(count);
      std::vector<std::uint32_t> words(count + 1, 0xEEEEEEEE);
      EXPECT_FALSE(TALVEC_Read(0x12345678, count, words.data()));
      // Nothing of the echoed request lands past the first block's room.
      EXPECT_EQ(words[count], 0xEEEEEEEEu);
    }
  }
}

}  // namespace
}  // namespace talvec
