#include "sim/board/lpt_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/lpt_addresses.h"

namespace talvec::sim {
namespace {

constexpr std::uint32_t kBase = 0x278;
constexpr test::LptAddresses kPort = test::LptAt(kBase);

// Records what reaches the board's end of the cable, and answers with fixed
// values that differ from anything the port makes up itself.
class RecordingCable : public LptCable {
 public:
  void HostData(std::uint8_t v) override { calls.push_back("data " + Hex(v)); }
  void HostControl(std::uint8_t v) override { calls.push_back("control " + Hex(v)); }
  std::uint8_t Status() override {
    calls.push_back("status");
    return status;
  }
  std::uint8_t BoardData() override {
    calls.push_back("boarddata");
    return 0x3C;
  }
  void EppAddressWrite(std::uint8_t v) override { calls.push_back("eppaddr " + Hex(v)); }
  void EppDataWrite8(std::uint8_t v) override { calls.push_back("eppw8 " + Hex(v)); }
  void EppDataWrite16(std::uint16_t v) override { calls.push_back("eppw16 " + Hex(v)); }
  std::uint8_t EppDataRead8() override {
    calls.push_back("eppr8");
    return 0x5A;
  }
  std::uint16_t EppDataRead16() override {
    calls.push_back("eppr16");
    return 0x1234;
  }

  static std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
  }

  std::uint8_t status = 0xFF;
  std::vector<std::string> calls;
};

class LptPortTest : public ::testing::Test {
 protected:
  LptPortTest() : port(kBase) { port.Attach(&cable); }
  RecordingCable cable;
  SimLptPort port;
};

TEST_F(LptPortTest, RegistersReachTheCableAndTheLogRecordsEveryAccess) {
  port.SetLogging(true);
  port.Write8(kPort.ecr, 0x80);
  port.Write8(kPort.control, 0x04);
  port.Write8(kPort.data, 0x9C);
  cable.status = 0xC7;  // bits 0-2 are not wired
  EXPECT_EQ(port.Read8(kPort.status), 0xC0);
  EXPECT_EQ(port.Read8(kPort.control), 0x04);
  EXPECT_EQ(port.Read8(kPort.ecr), 0x80);
  port.Write16(kPort.eppData, 0xBEEF);
  EXPECT_EQ(port.Read16(kPort.eppData), 0x1234);

  EXPECT_EQ(cable.calls,
            (std::vector<std::string>{"control 04", "data 9C", "status", "eppw16 BEEF", "eppr16"}));
  const std::vector<LptAccess> expected = {
      {LptReg::Ecr, 8, true, 0x80, kPort.ecr},
      {LptReg::Control, 8, true, 0x04, kPort.control},
      {LptReg::Data, 8, true, 0x9C, kPort.data},
      {LptReg::Status, 8, false, 0xC0, kPort.status},
      {LptReg::Control, 8, false, 0x04, kPort.control},
      {LptReg::Ecr, 8, false, 0x80, kPort.ecr},
      {LptReg::EppData, 16, true, 0xBEEF, kPort.eppData},
      {LptReg::EppData, 16, false, 0x1234, kPort.eppData},
  };
  EXPECT_EQ(port.log(), expected);
  EXPECT_EQ(port.accessCount(), expected.size());
}

TEST_F(LptPortTest, AccessesAreCountedWithLoggingOffAndNothingIsLogged) {
  port.Write8(kPort.data, 1);
  port.Read8(kPort.status);
  port.Read16(kPort.eppData);
  EXPECT_EQ(port.accessCount(), 3u);
  EXPECT_TRUE(port.log().empty());
  port.SetLogging(true);
  port.Read8(kPort.status);
  port.ClearLog();
  EXPECT_TRUE(port.log().empty());
  EXPECT_EQ(port.accessCount(), 4u);
}

// EPP address and data cycles reach the board only in EPP mode.
TEST_F(LptPortTest, EppCyclesOnlyInEppMode) {
  struct Case {
    std::uint8_t ecr;
    bool epp;
  };
  for (const Case c : {Case{0x00, false}, Case{0x20, false}, Case{0x60, false}, Case{0x80, true},
                       Case{0x9F, true}, Case{0xA0, false}}) {
    SCOPED_TRACE(RecordingCable::Hex(c.ecr));
    cable.calls.clear();
    port.Write8(kPort.ecr, c.ecr);
    port.Write8(kPort.eppAddress, 0x71);
    port.Write8(kPort.eppData, 0x4B);
    port.Write16(kPort.eppData, 0x0180);
    const std::uint8_t r8 = port.Read8(kPort.eppData);
    const std::uint16_t r16 = port.Read16(kPort.eppData);
    if (c.epp) {
      EXPECT_EQ(cable.calls, (std::vector<std::string>{"eppaddr 71", "eppw8 4B", "eppw16 180",
                                                       "eppr8", "eppr16"}));
      EXPECT_EQ(r8, 0x5A);
      EXPECT_EQ(r16, 0x1234);
    } else {
      EXPECT_TRUE(cable.calls.empty());
      EXPECT_EQ(r8, 0xFF);
      EXPECT_EQ(r16, 0xFFFF);
    }
  }
}

// The data register shows the board's lines only in PS/2 byte mode with the
// lines turned to input; otherwise it reads the host's latch, and while the
// lines are input a write only sets the latch.
TEST_F(LptPortTest, DataReadsTheBoardOnlyInByteModeWithLinesInput) {
  struct Case {
    std::uint8_t ecr;
    std::uint8_t control;
    bool board;
  };
  for (const Case c : {Case{0x20, 0xA0, true}, Case{0x20, 0x20, true}, Case{0x20, 0x04, false},
                       Case{0x00, 0xA0, false}, Case{0x80, 0xA0, false}}) {
    SCOPED_TRACE(RecordingCable::Hex(c.ecr) + " " + RecordingCable::Hex(c.control));
    port.Write8(kPort.ecr, 0x00);
    port.Write8(kPort.control, 0x04);
    port.Write8(kPort.data, 0x70);
    port.Write8(kPort.ecr, c.ecr);
    port.Write8(kPort.control, c.control);
    cable.calls.clear();
    port.Write8(kPort.data, 0x11);
    EXPECT_EQ(port.dataLatch(), 0x11);
    EXPECT_EQ(port.Read8(kPort.data), c.board ? 0x3C : 0x11);
    if (c.board) {
      EXPECT_EQ(cable.calls, (std::vector<std::string>{"boarddata"}));
    } else {
      EXPECT_EQ(cable.calls, (std::vector<std::string>{"data 11"}));
    }
  }
}

TEST_F(LptPortTest, StatusIsReadOnlyAndOtherAddressesTouchNothing) {
  port.SetLogging(true);
  port.Write8(kPort.status, 0x00);
  port.Write16(kPort.data, 0x1234);
  port.Write16(kPort.control, 0x0004);
  port.Write8(kBase + 5, 0x01);
  port.Write8(0x378, 0x01);  // another port's data register
  EXPECT_EQ(port.Read16(kPort.status), 0xFFFF);
  EXPECT_EQ(port.Read8(kBase + 0x401), 0xFF);
  EXPECT_EQ(port.Read8(kPort.eppAddress), 0xFF);
  EXPECT_TRUE(cable.calls.empty());
  EXPECT_EQ(port.control(), 0x00);
  EXPECT_EQ(port.dataLatch(), 0x00);
  EXPECT_EQ(port.log()[4].reg, LptReg::Other);
  EXPECT_EQ(port.log()[4].port, 0x378u);
  EXPECT_EQ(port.accessCount(), 8u);
}

TEST(LptPortNoCable, ReadsFloatingLinesAndKeepsItsLatches) {
  SimLptPort port(0x378);
  port.Write8(0x378, 0x42);
  port.Write8(0x37A, 0x24);
  port.Write8(0x378 + 0x402, 0x20);
  port.Write8(0x37C, 0x00);
  EXPECT_EQ(port.Read8(0x379), 0x78);  // BUSY floats: bit 7 reads 0
  EXPECT_EQ(port.Read8(0x378), 0x42);
  EXPECT_EQ(port.Read8(0x37A), 0x24);
  EXPECT_EQ(port.Read8(0x37C), 0xFF);
  EXPECT_TRUE(port.byteMode());
  port.SetBase(0x3BC);
  EXPECT_EQ(port.Read8(0x378), 0xFF);
  EXPECT_EQ(port.Read8(0x3BC), 0x42);
}

}  // namespace
}  // namespace talvec::sim
