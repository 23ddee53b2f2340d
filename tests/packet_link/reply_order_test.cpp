// Replies belong to their requests: a reply that comes too late for its own
// wait, or a line that hands the host's own bytes back, never makes a later
// read succeed with words from somewhere else.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/coff_writer.h"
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

TEST(ReplyOrder, EchoingLineNeverPassesARead) {
  for (int variant : {3, 5}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::SimHarness sim(variant);  // binds the port driver
    os::fake::SetTickStepPerCall(1);
    os::fake::AddDevice("COM1:", std::make_shared<EchoLine>());
    TALVEC_setDSP(static_cast<DSP_VERSION>(variant));
    ASSERT_TRUE(TALVEC_StartUp());
    TALVEC_setComPort(static_cast<ComPortNumbers>(1), static_cast<ComSpeeds>(1));
    // The echoed reset request looks like an answer to it: the link opens.
    ASSERT_EQ(TALVEC_ResetDsk(), 1);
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
