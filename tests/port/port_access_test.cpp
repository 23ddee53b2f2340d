// Port driver binding, the four port primitives, and the parallel-port mode
// control (ECR and control register).
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "support/scripted_port.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

namespace fake = os::fake;
using test::R;
using test::W;
using test::W16;

// A port driver library whose entry points record what they are given.
struct DriverCall {
  std::string entry;
  std::uint32_t port;
  std::uint16_t value;
  bool operator==(const DriverCall&) const = default;
};
std::vector<DriverCall> driverCalls;

void TALVEC_DRIVER_CALL DrvWrite8(std::uint32_t port, std::uint8_t value) {
  driverCalls.push_back({"DlPortWritePortUchar", port, value});
}
void TALVEC_DRIVER_CALL DrvWrite16(std::uint32_t port, std::uint16_t value) {
  driverCalls.push_back({"DlPortWritePortUshort", port, value});
}
std::uint8_t TALVEC_DRIVER_CALL DrvRead8(std::uint32_t port) {
  driverCalls.push_back({"DlPortReadPortUchar", port, 0xA5});
  return 0xA5;
}
std::uint16_t TALVEC_DRIVER_CALL DrvRead16(std::uint32_t port) {
  driverCalls.push_back({"DlPortReadPortUshort", port, 0xBEEF});
  return 0xBEEF;
}

std::map<std::string, void*> AllEntryPoints() {
  return test::PortDriverExports(&DrvWrite8, &DrvWrite16, &DrvRead8, &DrvRead16);
}

const fake::Box kGetProcAddressBox{"GetProcAddress failed", "Tessaly", 0};
const fake::Box kLoadLibraryBox{
    "LoadLibrary failed - unable to load file DLPORTIO.DLL.  Make sure that you have installed "
    "the parallel port drivers (PORT95NT.EXE) for operation under Windows NT/2000/XP.",
    "Tessaly", 0x1010};

class PortAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FreshBoard();
    driverCalls.clear();
    port.InstallDirect();
  }
  test::ScriptedPort port;
};

TEST_F(PortAccessTest, OutsideTheNtFamilyNothingIsLoadedAndThePortInstructionsAreUsed) {
  fake::SetNtFamily(false);
  fake::InstallLibrary("DLPORTIO.DLL", AllEntryPoints());
  theDskBoard.port.portsDisabled = true;  // a failed binding before
  EXPECT_TRUE(TALVEC_StartUp());
  EXPECT_EQ(fake::LibraryLoads(), 0);
  EXPECT_EQ(theDskBoard.port.portDriver, nullptr);
  EXPECT_FALSE(theDskBoard.port.useDriver);
  EXPECT_FALSE(theDskBoard.port.portsDisabled);
  EXPECT_TRUE(fake::Boxes().empty());

  theDskBoard.port.WritePortByte(0x37A, 0x5A);
  theDskBoard.port.WritePortHalf(0x37C, 0x1234);
  EXPECT_TRUE(driverCalls.empty());
  EXPECT_EQ(port.log(), (std::vector{W(2, 0x5A), W16(4, 0x1234)}));
}

TEST_F(PortAccessTest, NtWithoutTheDriverFailsSilentlyAndDisablesModeChanges) {
  EXPECT_FALSE(TALVEC_StartUp());
  EXPECT_TRUE(fake::Boxes().empty());
  EXPECT_TRUE(theDskBoard.port.portsDisabled);
  EXPECT_FALSE(theDskBoard.port.useDriver);
  EXPECT_EQ(theDskBoard.port.portDriver, nullptr);

  TALVEC_setLptPort(LPT_PORT_2, LPT_EPP);
  EXPECT_EQ(theDskBoard.port.lptBase, 0x278);
  EXPECT_EQ(theDskBoard.port.lptMode, LPT_SPP);
  EXPECT_TRUE(port.log().empty());
  EXPECT_EQ(fake::DirectPortAccesses(), 0u);
}

TEST_F(PortAccessTest, NtWithoutTheDriverShowsTheLoadBoxOnlyWhenAsked) {
  EXPECT_FALSE(test::StartUp(true));
  EXPECT_EQ(fake::Boxes(), std::vector{kLoadLibraryBox});
  EXPECT_TRUE(theDskBoard.port.portsDisabled);
}

// Each of the four entry points missing in turn: the box is shown although
// no boxes were asked for, all four lookups still run, the library stays
// loaded until the board object is destroyed.
TEST_F(PortAccessTest, AMissingEntryPointFailsWithItsBoxWhateverShowErrorsSays) {
  for (const auto& [name, unused] : AllEntryPoints()) {
    SCOPED_TRACE(name);
    for (bool showErrors : {false, true}) {
      test::FreshBoard();
      auto exports = AllEntryPoints();
      exports.erase(name);
      fake::InstallLibrary("DLPORTIO.DLL", exports);
      EXPECT_FALSE(test::StartUp(showErrors));
      EXPECT_EQ(fake::Boxes(), std::vector{kGetProcAddressBox});
      EXPECT_FALSE(theDskBoard.port.useDriver);
      EXPECT_TRUE(theDskBoard.port.portsDisabled);
      EXPECT_EQ(fake::LibrariesHeld(), 1);
      // The entry points that exist were looked up even after the missing one.
      int found = (theDskBoard.port.portWriteUchar != nullptr) +
                  (theDskBoard.port.portWriteUshort != nullptr) +
                  (theDskBoard.port.portReadUchar != nullptr) +
                  (theDskBoard.port.portReadUshort != nullptr);
      EXPECT_EQ(found, 3);

      theDskBoard.~DskBoard();
      EXPECT_EQ(fake::LibrariesHeld(), 0);
      EXPECT_EQ(fake::LibraryFrees(), 1);
      new (&theDskBoard) DskBoard();
    }
  }
}

TEST_F(PortAccessTest, AllFourFoundBindsTheDriverAndThePrimitivesPassThroughUnchanged) {
  fake::InstallLibrary("DLPORTIO.DLL", AllEntryPoints());
  theDskBoard.port.portsDisabled = true;
  EXPECT_TRUE(TALVEC_StartUp());
  EXPECT_TRUE(fake::Boxes().empty());
  EXPECT_TRUE(theDskBoard.port.useDriver);
  EXPECT_FALSE(theDskBoard.port.portsDisabled);
  EXPECT_NE(theDskBoard.port.portDriver, nullptr);

  theDskBoard.port.WritePortByte(0x37A, 0x5A);
  theDskBoard.port.WritePortHalf(0x37C, 0xC0DE);
  EXPECT_EQ(theDskBoard.port.ReadPortByte(0x379), 0xA5);
  EXPECT_EQ(theDskBoard.port.ReadPortHalf(0x37C), 0xBEEF);
  // Addresses above 16 bits reach the driver unchanged.
  theDskBoard.port.WritePortByte(0x12345, 0x01);
  EXPECT_EQ(driverCalls, (std::vector<DriverCall>{{"DlPortWritePortUchar", 0x37A, 0x5A},
                                                  {"DlPortWritePortUshort", 0x37C, 0xC0DE},
                                                  {"DlPortReadPortUchar", 0x379, 0xA5},
                                                  {"DlPortReadPortUshort", 0x37C, 0xBEEF},
                                                  {"DlPortWritePortUchar", 0x12345, 0x01}}));
  EXPECT_EQ(fake::DirectPortAccesses(), 0u);
}

TEST_F(PortAccessTest, ARepeatedBindingThatFailsLeavesThePortInstructionsInUse) {
  fake::InstallLibrary("DLPORTIO.DLL", AllEntryPoints());
  ASSERT_TRUE(test::StartUp(false));
  fake::RemoveLibrary("DLPORTIO.DLL");
  EXPECT_FALSE(test::StartUp(false));
  EXPECT_FALSE(theDskBoard.port.useDriver);
  EXPECT_TRUE(theDskBoard.port.portsDisabled);
  theDskBoard.port.WritePortByte(0x378, 0x11);
  EXPECT_TRUE(driverCalls.empty());
  EXPECT_EQ(port.log(), std::vector{W(0, 0x11)});

  fake::InstallLibrary("DLPORTIO.DLL", AllEntryPoints());
  EXPECT_TRUE(test::StartUp(false));
  EXPECT_FALSE(theDskBoard.port.portsDisabled);
}

TEST_F(PortAccessTest, BindingAgainHoldsOneLoadOfTheDriverWhichDestructionReleases) {
  fake::InstallLibrary("DLPORTIO.DLL", AllEntryPoints());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(TALVEC_StartUp());
  EXPECT_EQ(fake::LibraryLoads(), 3);
  EXPECT_EQ(fake::LibrariesHeld(), 1);
  theDskBoard.port.WritePortByte(0x378, 0x01);
  EXPECT_EQ(driverCalls.size(), 1u);
  theDskBoard.~DskBoard();
  EXPECT_EQ(fake::LibrariesHeld(), 0);
  new (&theDskBoard) DskBoard();
}

TEST_F(PortAccessTest, PortInstructionsTakeTheLow16BitsOfTheAddress) {
  theDskBoard.port.WritePortByte(0x1037A, 0x42);
  theDskBoard.port.WritePortHalf(0x1037C, 0x4243);
  EXPECT_EQ(theDskBoard.port.ReadPortByte(0x10379), 0x80);  // the script's ready status
  EXPECT_EQ(port.log(), (std::vector{W(2, 0x42), W16(4, 0x4243), R(1, 0x80)}));
}

// ---- setLptMode ----

struct EcrCase {
  std::int32_t dspVersion;
  std::int32_t mode;
  std::uint8_t ecr;
};

class EcrTest : public PortAccessTest, public ::testing::WithParamInterface<EcrCase> {};

TEST_P(EcrTest, WritesTheEcrThenTheIdleControlValueAndRecordsTheMode) {
  const EcrCase c = GetParam();
  theDskBoard.dspVersion = c.dspVersion;
  for (std::uint32_t base : {0x378u, 0x278u, 0x3BCu}) {
    test::ScriptedPort p(base);
    p.InstallDirect();
    TALVEC_setLptPort(static_cast<PrinterPortNumbers>(base), static_cast<PrinterPortModes>(c.mode));
    EXPECT_EQ(theDskBoard.port.lptMode, c.mode);
    EXPECT_EQ(theDskBoard.port.lptBase, static_cast<std::int32_t>(base));
    EXPECT_EQ(p.log(), (std::vector{W(0x402, c.ecr), W(2, 0x04)}));
    // The mode already recorded is programmed again.
    p.ClearLog();
    theDskBoard.SetLptMode(c.mode);
    EXPECT_EQ(p.log(), (std::vector{W(0x402, c.ecr), W(2, 0x04)}));
  }
}

std::vector<EcrCase> EcrCases() {
  std::vector<EcrCase> cases;
  for (std::int32_t v : {0, 1, 2, 3, 4, 5, 6, -1}) {
    const bool packetOnLpt = TraitsOf(v).carrier == Carrier::LptHandshake;
    for (std::int32_t mode : {0, 1, 2, 3, 4, 5, 7, -1, 0x7FFFFFFF}) {
      std::uint8_t ecr = 0x00;
      if (mode == 1) ecr = 0x20;
      if (IsEppMode(mode)) ecr = packetOnLpt ? 0x20 : 0x80;
      cases.push_back({v, mode, ecr});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ByVariantAndMode, EcrTest, ::testing::ValuesIn(EcrCases()),
                         [](const auto& info) {
                           // Appended piece by piece: GCC 12 at -O3 takes a
                           // literal + std::string&& for an overlapping
                           // memcpy (a false -Wrestrict).
                           auto name = [](std::string& out, std::int32_t x) {
                             if (x < 0) out += 'm';
                             out += std::to_string(x < 0 ? -static_cast<std::int64_t>(x) : x);
                           };
                           std::string text = "variant";
                           name(text, info.param.dspVersion);
                           text += "_mode";
                           name(text, info.param.mode);
                           return text;
                         });

TEST_F(PortAccessTest, ModeChangesAreIgnoredWhilePortsAreDisabled) {
  theDskBoard.port.lptMode = LPT_BYTE;
  theDskBoard.port.portsDisabled = true;
  for (std::int32_t mode : {0, 2, 4, 7}) theDskBoard.SetLptMode(mode);
  EXPECT_EQ(theDskBoard.port.lptMode, LPT_BYTE);
  EXPECT_TRUE(port.log().empty());
}

}  // namespace
}  // namespace talvec
