// Port traffic of the parallel HPI link where the exact accesses are the
// point: the transfer primitives in every mode, the ready wait's budget, the
// initialisation packet, and the half-word forms of the HPI accesses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "support/scripted_port.h"

namespace talvec {
namespace {

using test::PortAccess;
using test::R;
using test::R16;
using test::W;
using test::W16;
using Traffic = std::vector<PortAccess>;

constexpr std::int64_t kData = 0, kStatus = 1, kControl = 2, kEppAddr = 3, kEppData = 4;

Traffic operator+(Traffic a, const Traffic& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LinkTrafficTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FreshBoard();
    // The port instructions themselves, as a host outside the NT family
    // may execute them.
    os::fake::SetNtFamily(false);
    port.InstallDirect();
  }
  void Mode(std::int32_t mode) { theDskBoard.port.lptMode = mode; }
  // A board whose every data read gives `byte`: whole on the data lines or
  // the EPP data register, or as two nibbles on status bits 3-6 (the low one
  // after the first 0xA0 of a read, the high one after the second), always
  // with the ready bit.
  void AnswerReadsWith(std::uint8_t byte) {
    port.SetDefault(0, byte);
    port.SetDefault(4, byte);
    port.status = [this, byte]() -> std::uint8_t {
      int inputs = 0;
      for (auto it = port.log().rbegin(); it != port.log().rend(); ++it) {
        if (!it->write || it->reg != 2) continue;
        if (it->value == 0xA0) ++inputs;
        if (it->value == 0x04 || it->value == 0x05) break;
      }
      const int nibble = inputs == 2 ? byte >> 4 : byte & 0x0F;
      return static_cast<std::uint8_t>(0x80 | (inputs ? nibble << 3 : 0));
    };
  }
  test::ScriptedPort port;
};

std::string ModeName(std::int32_t mode) { return "mode " + std::to_string(mode); }

// ---- LptAddrWrite ----

TEST_F(LinkTrafficTest, AddressWriteSendsOnlyTheLowSevenBits) {
  const Traffic spp{W(kData, 0x73), W(kControl, 0x04), W(kControl, 0x0C), W(kControl, 0x04)};
  const Traffic epp{R(kStatus, 0x80), W(kEppAddr, 0x73)};
  const struct {
    std::int32_t mode;
    Traffic traffic;
  } cases[] = {{kLptSpp, spp},   {kLptByte, spp}, {kLptEpp, epp}, {kLptEppNoPoll, epp},
               {kLptEpp16, epp}, {7, spp},        {-1, spp},      {0x7FFFFFFF, spp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ModeName(c.mode));
    Mode(c.mode);
    port.ClearLog();
    EXPECT_TRUE(hpi_parallel::LptAddrWrite(theDskBoard.Parallel(), 0xF3));
    EXPECT_EQ(port.log(), c.traffic);
  }
}

// ---- LptDataWrite (byte) ----

TEST_F(LinkTrafficTest, ByteWriteInEveryModeEndsWithTheIdleValue) {
  const Traffic spp{R(kStatus, 0x80), W(kData, 0x5A), W(kControl, 0x05), W(kControl, 0x04),
                    W(kData, 0x70)};
  const Traffic nopoll{W(kEppData, 0x5A), W(kData, 0x70)};
  const struct {
    std::int32_t mode;
    Traffic traffic;
  } cases[] = {{kLptSpp, spp},
               {kLptByte, spp},
               {kLptEpp, Traffic{R(kStatus, 0x80)} + nopoll},
               {kLptEppNoPoll, nopoll},
               {kLptEpp16, nopoll},
               {7, spp},
               {-1, spp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ModeName(c.mode));
    Mode(c.mode);
    port.ClearLog();
    EXPECT_TRUE(hpi_parallel::LptDataWrite(theDskBoard.Parallel(), std::uint8_t{0x5A}));
    EXPECT_EQ(port.log(), c.traffic);
  }
}

// ---- LptDataRead (byte) ----

TEST_F(LinkTrafficTest, NibbleReadTakesStatusBits3To6LowNibbleFirst) {
  for (std::int32_t mode : {kLptSpp, 7, -1}) {
    SCOPED_TRACE(ModeName(mode));
    Mode(mode);
    port.ClearLog();
    // The ready wait's read, then s1 and s2.
    port.Queue(kStatus, {0x80, 0xA8, 0xF8});
    std::uint8_t byte = 0;
    EXPECT_TRUE(hpi_parallel::LptDataRead(theDskBoard.Parallel(), &byte));
    EXPECT_EQ(byte, 0xF5);
    EXPECT_EQ(port.log(), (Traffic{W(kControl, 0xA0), R(kStatus, 0x80), R(kStatus, 0xA8),
                                   W(kControl, 0xA1), W(kControl, 0xA0), R(kStatus, 0xF8),
                                   W(kControl, 0xA1), W(kControl, 0x04), W(kData, 0x70)}));
  }
}

TEST_F(LinkTrafficTest, NibbleReadIgnoresStatusBitsOutsideTheNibble) {
  Mode(kLptSpp);
  // s1 = 0x87 (bits 7, 2-0 only) gives nibble 0; s2 = 0x78 gives 0xF.
  port.Queue(kStatus, {0x80, 0x87, 0x78});
  std::uint8_t byte = 0;
  EXPECT_TRUE(hpi_parallel::LptDataRead(theDskBoard.Parallel(), &byte));
  EXPECT_EQ(byte, 0xF0);
}

TEST_F(LinkTrafficTest, ByteReadInTheOtherModes) {
  const Traffic nopoll{R(kEppData, 0xC3), W(kData, 0x70)};
  const struct {
    std::int32_t mode;
    Traffic traffic;
  } cases[] = {
      {kLptByte,
       {W(kControl, 0xA0), R(kStatus, 0x80), R(kData, 0xC3), W(kControl, 0xA1), W(kControl, 0x04),
        W(kData, 0x70)}},
      {kLptEpp, Traffic{R(kStatus, 0x80)} + nopoll},
      {kLptEppNoPoll, nopoll},
      {kLptEpp16, nopoll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ModeName(c.mode));
    Mode(c.mode);
    port.ClearLog();
    port.Queue(c.mode == kLptByte ? kData : kEppData, {0xC3});
    std::uint8_t byte = 0;
    EXPECT_TRUE(hpi_parallel::LptDataRead(theDskBoard.Parallel(), &byte));
    EXPECT_EQ(byte, 0xC3);
    EXPECT_EQ(port.log(), c.traffic);
  }
}

// ---- the 16-bit forms ----

TEST_F(LinkTrafficTest, SixteenBitFormsAreSingleCyclesInEpp16) {
  Mode(kLptEpp16);
  EXPECT_TRUE(hpi_parallel::LptDataWrite(theDskBoard.Parallel(), std::uint16_t{0xBEEF}));
  port.Queue(kEppData, {0x1234});
  std::uint16_t half = 0;
  EXPECT_TRUE(hpi_parallel::LptDataRead(theDskBoard.Parallel(), &half));
  EXPECT_EQ(half, 0x1234);
  EXPECT_EQ(port.log(), (Traffic{W16(kEppData, 0xBEEF), W(kData, 0x70), R16(kEppData, 0x1234),
                                 W(kData, 0x70)}));
  EXPECT_TRUE(os::fake::Boxes().empty());
}

TEST_F(LinkTrafficTest, SixteenBitFormsOutsideEpp16TouchNoPortAndShowTheirBox) {
  const os::fake::Box readBox{"Software error: Call to LptDataRead(short) while not in EPP16 mode.",
                              "TALVEC_DLL", 0x1010};
  const os::fake::Box writeBox{
      "Software error: Call to LptDataWrite(short) while not in EPP16 mode.", "TALVEC_DLL", 0x1010};
  for (std::int32_t mode : {kLptSpp, kLptByte, kLptEpp, kLptEppNoPoll, 5, -1}) {
    SCOPED_TRACE(ModeName(mode));
    Mode(mode);
    os::fake::ClearBoxes();
    std::uint16_t half = 0x7777;
    EXPECT_FALSE(hpi_parallel::LptDataRead(theDskBoard.Parallel(), &half));
    EXPECT_EQ(half, 0x7777);
    EXPECT_FALSE(hpi_parallel::LptDataWrite(theDskBoard.Parallel(), std::uint16_t{0x1234}));
    EXPECT_EQ(os::fake::Boxes(), (std::vector{readBox, writeBox}));
  }
  EXPECT_TRUE(port.log().empty());
  EXPECT_EQ(os::fake::DirectPortAccesses(), 0u);
}

// ---- the ready wait ----

// Every primitive that waits, in every mode where it waits: with the ready
// bit never set it gives up after exactly 25000 status reads, puts nothing
// on the port after them, and leaves a read's destination alone.
TEST_F(LinkTrafficTest, ReadyWaitGivesUpAfterExactly25000StatusReads) {
  struct Case {
    const char* what;
    std::int32_t mode;
    Traffic before;  // accesses made before the wait
  };
  const Case cases[] = {
      {"address", kLptEpp, {}},
      {"address", kLptEppNoPoll, {}},
      {"address", kLptEpp16, {}},
      {"write", kLptSpp, {}},
      {"write", kLptByte, {}},
      {"write", kLptEpp, {}},
      {"write", 9, {}},
      {"read", kLptSpp, {W(kControl, 0xA0)}},
      {"read", kLptByte, {W(kControl, 0xA0)}},
      {"read", kLptEpp, {}},
      {"read", -3, {W(kControl, 0xA0)}},
  };
  port.SetDefault(kStatus, 0x7F);  // everything but the ready bit
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + ModeName(c.mode));
    Mode(c.mode);
    port.ClearLog();
    std::uint8_t byte = 0x66;
    bool ok = true;
    if (std::string(c.what) == "address")
      ok = hpi_parallel::LptAddrWrite(theDskBoard.Parallel(), 0x70);
    if (std::string(c.what) == "write")
      ok = hpi_parallel::LptDataWrite(theDskBoard.Parallel(), std::uint8_t{0x12});
    if (std::string(c.what) == "read")
      ok = hpi_parallel::LptDataRead(theDskBoard.Parallel(), &byte);
    EXPECT_FALSE(ok);
    EXPECT_EQ(byte, 0x66);
    EXPECT_EQ(port.Count(kStatus, false), 25000u);
    EXPECT_EQ(port.log().size(), c.before.size() + 25000u);
    EXPECT_EQ(port.Writes(), c.before);
  }
}

TEST_F(LinkTrafficTest, ReadyOnTheLastReadOfTheBudgetStillCounts) {
  Mode(kLptEpp);
  for (int readyAt : {1, 2, 24999, 25000, 25001}) {
    SCOPED_TRACE(readyAt);
    int reads = 0;
    port.status = [&] { return static_cast<std::uint8_t>(++reads >= readyAt ? 0x80 : 0x00); };
    port.ClearLog();
    const bool ok = hpi_parallel::LptAddrWrite(theDskBoard.Parallel(), 0x21);
    EXPECT_EQ(ok, readyAt <= 25000);
    EXPECT_EQ(reads, std::min(readyAt, 25000));
    EXPECT_EQ(port.Count(kEppAddr, true), ok ? 1u : 0u);
  }
}

TEST_F(LinkTrafficTest, NoPollModesNeverReadStatusBeforeDataCycles) {
  for (std::int32_t mode : {kLptEppNoPoll, kLptEpp16}) {
    SCOPED_TRACE(ModeName(mode));
    Mode(mode);
    port.ClearLog();
    const std::uint32_t words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
    std::uint32_t back[3] = {};
    ASSERT_TRUE(test::Ok(hpi_parallel::kOperations.writeMemory(theDskBoard.Parallel(), 0x80000000,
                                                               sizeof words, words)));
    ASSERT_TRUE(test::Ok(hpi_parallel::kOperations.readMemory(theDskBoard.Parallel(), 0x80000000,
                                                              sizeof back, back)));
    // Every status read is the wait of an address cycle that follows at once.
    const Traffic& log = port.log();
    std::size_t statusReads = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].reg != kStatus) continue;
      ++statusReads;
      ASSERT_LT(i + 1, log.size());
      EXPECT_EQ(log[i + 1].reg, kEppAddr) << "status read at " << i << " not before an address";
    }
    EXPECT_EQ(statusReads, port.Count(kEppAddr, true));
    // One HPIA load and four address cycles per word, both ways.
    EXPECT_EQ(statusReads, 2 * (4 + 3 * 4u));
  }
}

// ---- SendInitPacket ----

Traffic InitPacket(std::uint8_t cmd, std::uint8_t other, std::uint8_t kept) {
  return {W(kData, 0x00),    W(kControl, 0x04), R(kStatus, other), W(kControl, 0x04),
          R(kStatus, other), W(kData, 0xAA),    R(kStatus, other), W(kData, 0x55),
          R(kStatus, other), W(kData, 0x00),    R(kStatus, other), W(kData, 0xFF),
          R(kStatus, other), W(kData, 0x87),    R(kStatus, other), W(kData, 0x78),
          R(kStatus, other), W(kData, cmd),     R(kStatus, kept),  W(kControl, 0x05),
          R(kStatus, other), W(kControl, 0x04), R(kStatus, other), W(kData, 0xFF)};
}

TEST_F(LinkTrafficTest,
       InitPacketIsTheSame24AccessesInEveryModeAndAnswersOnTheStatusReadAfterTheCommand) {
  struct Case {
    std::uint8_t other;  // every status read but the kept one
    std::uint8_t kept;
    bool answered;
  };
  const Case cases[] = {
      {0x00, 0x80, true}, {0x7F, 0xFF, true}, {0xFF, 0x7F, false}, {0x80, 0x00, false}};
  for (std::int32_t mode : {kLptSpp, kLptByte, kLptEpp, kLptEppNoPoll, kLptEpp16, 5, -1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ModeName(mode) + " kept " + std::to_string(c.kept));
      Mode(mode);
      port.ClearLog();
      int read = 0;
      port.status = [&] { return ++read == 9 ? c.kept : c.other; };
      EXPECT_EQ(hpi_parallel::SendInitPacket(theDskBoard.Parallel(), 0xE0), c.answered);
      EXPECT_EQ(port.log(), InitPacket(0xE0, c.other, c.kept));
    }
  }
}

// ---- link register and HPI accesses ----

Traffic SppAddr(std::uint8_t a) {
  return {W(kData, a), W(kControl, 0x04), W(kControl, 0x0C), W(kControl, 0x04)};
}
Traffic SppData(std::uint8_t v) {
  return {R(kStatus, 0x80), W(kData, v), W(kControl, 0x05), W(kControl, 0x04), W(kData, 0x70)};
}
Traffic EppAddr(std::uint8_t a) { return {R(kStatus, 0x80), W(kEppAddr, a)}; }
Traffic EppData(std::uint8_t v) { return {W(kEppData, v), W(kData, 0x70)}; }
Traffic Epp16Data(std::uint16_t v) { return {W16(kEppData, v), W(kData, 0x70)}; }

TEST_F(LinkTrafficTest, HpiaLoadInSppSendsHalfWordsLowByteFirst) {
  Mode(kLptSpp);
  EXPECT_TRUE(hpi_parallel::WriteHPIA(theDskBoard.Parallel(), 0x01800018));
  EXPECT_EQ(port.log(), SppAddr(0x70) + SppData(0x04) + SppAddr(0x60) + SppData(0x18) +
                            SppData(0x00) + SppAddr(0x70) + SppData(0x06) + SppAddr(0x60) +
                            SppData(0x80) + SppData(0x01));
}

TEST_F(LinkTrafficTest, HpidWriteTravelsAsTwoByteCyclesInNoPollAndOne16BitCycleInEpp16) {
  Mode(kLptEppNoPoll);
  EXPECT_TRUE(hpi_parallel::WriteHPID(theDskBoard.Parallel(), 0xDEADBEEF));
  EXPECT_EQ(port.log(), EppAddr(0x70) + EppData(0x08) + EppAddr(0x60) + EppData(0xEF) +
                            EppData(0xBE) + EppAddr(0x70) + EppData(0x0A) + EppAddr(0x60) +
                            EppData(0xAD) + EppData(0xDE));
  Mode(kLptEpp16);
  port.ClearLog();
  EXPECT_TRUE(hpi_parallel::WriteHPID(theDskBoard.Parallel(), 0xDEADBEEF));
  EXPECT_EQ(port.log(), EppAddr(0x70) + EppData(0x08) + EppAddr(0x60) + Epp16Data(0xBEEF) +
                            EppAddr(0x70) + EppData(0x0A) + EppAddr(0x60) + Epp16Data(0xDEAD));
}

TEST_F(LinkTrafficTest, HpidReadInEpp16SelectsEachHalfThenReadsOne16BitCycle) {
  Mode(kLptEpp16);
  port.Queue(kEppData, {0x5678, 0x1234});
  std::uint32_t word = 0;
  EXPECT_TRUE(hpi_parallel::ReadHPID(theDskBoard.Parallel(), &word));
  EXPECT_EQ(word, 0x12345678u);
  const Traffic low{R16(kEppData, 0x5678), W(kData, 0x70)};
  const Traffic high{R16(kEppData, 0x1234), W(kData, 0x70)};
  EXPECT_EQ(port.log(), EppAddr(0x70) + EppData(0x09) + EppAddr(0x20) + low + EppAddr(0x70) +
                            EppData(0x0B) + EppAddr(0x20) + high);
}

TEST_F(LinkTrafficTest, HpidReadInEppCombinesLowThenHighBytes) {
  Mode(kLptEpp);
  port.Queue(kEppData, {0x78, 0x56, 0x34, 0x12});
  std::uint32_t word = 0;
  EXPECT_TRUE(hpi_parallel::ReadHPID(theDskBoard.Parallel(), &word));
  EXPECT_EQ(word, 0x12345678u);
}

TEST_F(LinkTrafficTest, MemoryTransferLoadsHpiaOnceAndMovesWholeWordsOnly) {
  Mode(kLptEpp16);
  const std::uint32_t words[3] = {1, 2, 3};
  for (std::uint32_t bytes : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 10u, 12u}) {
    SCOPED_TRACE(bytes);
    port.ClearLog();
    EXPECT_TRUE(test::Ok(
        hpi_parallel::kOperations.writeMemory(theDskBoard.Parallel(), 0x00000102, bytes, words)));
    // The half-words sent: HPIA (unchanged, unaligned), then two per whole word.
    std::vector<std::uint16_t> halves;
    for (const PortAccess& w : port.Writes()) {
      if (w.width == 16) halves.push_back(w.value);
    }
    std::vector<std::uint16_t> expected{0x0102, 0x0000};
    for (std::uint32_t i = 0; i < bytes / 4; ++i) {
      expected.push_back(static_cast<std::uint16_t>(words[i]));
      expected.push_back(0);
    }
    EXPECT_EQ(halves, expected);
  }
}

TEST_F(LinkTrafficTest, ApplyEppBitSetsBit4ExactlyInTheEppModes) {
  const struct {
    std::int32_t mode;
    std::uint8_t in, out;
  } cases[] = {{kLptEpp, 0x48, 0x58},   {kLptEppNoPoll, 0x48, 0x58},
               {kLptEpp16, 0x48, 0x58}, {kLptSpp, 0x48, 0x48},
               {kLptByte, 0x48, 0x48},  {kLptSpp, 0x10, 0x00},
               {kLptByte, 0xFF, 0xEF},  {kLptEpp, 0x00, 0x10},
               {kLptEpp16, 0x10, 0x10}, {7, 0x5A, 0x4A},
               {-1, 0x10, 0x00}};
  for (const auto& c : cases) {
    Mode(c.mode);
    EXPECT_EQ(hpi_parallel::ApplyEppBit(theDskBoard.Parallel(), c.in), c.out)
        << ModeName(c.mode) << " in " << int(c.in);
  }
}

// ---- link register writes, decoded from the traffic ----

struct RegWrite {
  std::uint8_t reg, value;
  bool operator==(const RegWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
  return os << "reg " << int(w.reg) << " = " << int(w.value);
}

// Address bytes are EPP address cycles or a data-line byte latched by the
// nSelectIn pulse; data bytes are EPP data cycles or a data-line byte latched
// by nStrobe.  A data byte after address 0x70 + n writes link register n.
std::vector<RegWrite> LinkRegWrites(const Traffic& log) {
  std::vector<RegWrite> writes;
  int address = -1;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const PortAccess& a = log[i];
    if (!a.write) continue;
    int data = -1;
    if (a.reg == kEppAddr) address = a.value;
    if (a.reg == kEppData && a.width == 8) data = a.value;
    if (a.reg == kData && i + 2 < log.size()) {
      if (log[i + 1] == W(kControl, 0x04) && log[i + 2] == W(kControl, 0x0C)) address = a.value;
      if (log[i + 1] == W(kControl, 0x05)) data = a.value;
    }
    if (data >= 0 && address >= 0x70 && address <= 0x7F) {
      writes.push_back(
          {static_cast<std::uint8_t>(address - 0x70), static_cast<std::uint8_t>(data)});
    }
  }
  return writes;
}

TEST_F(LinkTrafficTest, VerifyLinkProgramsTheInterfaceForTheMode) {
  const std::vector<RegWrite> common{
      {0x01, 0x80}, {0x04, 0x01}, {0x0C, 0x4B}, {0x08, 0x02}, {0x09, 0x00}};
  auto with = [&](std::vector<RegWrite> head, RegWrite tail) {
    head.insert(head.end(), common.begin(), common.end());
    head.push_back(tail);
    return head;
  };
  const struct {
    std::int32_t mode;
    std::vector<RegWrite> writes;
  } cases[] = {
      {kLptSpp, with({{0x01, 0x80}, {0x0F, 0x00}}, {0x02, 0x00})},
      {kLptByte, with({{0x01, 0x80}, {0x0F, 0x01}}, {0x02, 0x00})},
      {kLptEpp, with({{0x0F, 0x00}}, {0x02, 0x10})},
      {kLptEppNoPoll, with({{0x0F, 0x00}}, {0x02, 0x10})},
      {kLptEpp16, with({{0x0F, 0x00}}, {0x02, 0x10})},
      {6, with({{0x0F, 0x00}}, {0x02, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ModeName(c.mode));
    Mode(c.mode);
    port.ClearLog();
    AnswerReadsWith(0x4B);
    EXPECT_TRUE(test::VerifyLink(0x4B, true));
    EXPECT_EQ(LinkRegWrites(port.log()), c.writes);
    EXPECT_TRUE(os::fake::Boxes().empty());
  }
}

TEST_F(LinkTrafficTest, VerifyLinkRefusesAWrongReadBackWithItsBoxOnlyWhenAsked) {
  for (std::int32_t mode : {kLptSpp, kLptByte, kLptEpp, kLptEpp16}) {
    for (bool showErrors : {false, true}) {
      SCOPED_TRACE(ModeName(mode) + (showErrors ? " boxes" : " quiet"));
      Mode(mode);
      os::fake::ClearBoxes();
      AnswerReadsWith(0xB4);
      EXPECT_FALSE(test::VerifyLink(0x4B, showErrors));
      EXPECT_EQ(os::fake::Boxes().size(), showErrors ? 1u : 0u);
      if (showErrors) {
        EXPECT_EQ(os::fake::Boxes()[0].text, "Incorrect data returned from DSK.");
      }
    }
  }
}

// Link register 0x02 carries bit 4 exactly in the EPP modes; the other bits
// follow each operation's fixed sequence.
TEST_F(LinkTrafficTest, BoardOperationsWriteTheirBoardControlSequences) {
  const struct {
    const char* name;
    bool (*op)();
    std::vector<std::uint8_t> values;
  } ops[] = {
      {"HpiOpen",
       [] { return test::Ok(hpi_parallel::kOperations.hpiOpen(theDskBoard.Parallel())); },
       {0x02}},
      {"Run",
       [] { return test::Ok(hpi_parallel::kOperations.run(theDskBoard.Parallel())); },
       {0x02}},
      {"PostInitialize",
       [] { return test::Ok(hpi_parallel::kOperations.postInitialize(theDskBoard.Parallel())); },
       {0x20, 0x00, 0x40, 0x00}},
      {"ResetDSP",
       [] { return test::Ok(hpi_parallel::kOperations.resetDsp(theDskBoard.Parallel(), true)); },
       {0x08, 0x48, 0x08, 0x0A, 0x02}},
  };
  for (std::int32_t mode : {kLptSpp, kLptByte, kLptEpp, kLptEppNoPoll, kLptEpp16, 8}) {
    const bool epp = IsEppMode(mode);
    for (const auto& o : ops) {
      SCOPED_TRACE(std::string(o.name) + " " + ModeName(mode));
      Mode(mode);
      port.ClearLog();
      EXPECT_TRUE(o.op());
      std::vector<std::uint8_t> control;
      for (const RegWrite& w : LinkRegWrites(port.log())) {
        if (w.reg == 0x02) control.push_back(w.value);
      }
      std::vector<std::uint8_t> expected = o.values;
      for (auto& v : expected) v = static_cast<std::uint8_t>(epp ? v | 0x10 : v);
      EXPECT_EQ(control, expected);
    }
  }
}

// HpiOpen and Run differ only in the HPIC value: Run adds DSPINT.
TEST_F(LinkTrafficTest, RunDiffersFromHpiOpenOnlyInTheHpicValue) {
  Mode(kLptEpp);
  ASSERT_TRUE(test::Ok(hpi_parallel::kOperations.hpiOpen(theDskBoard.Parallel())));
  const Traffic open = port.log();
  port.ClearLog();
  ASSERT_TRUE(test::Ok(hpi_parallel::kOperations.run(theDskBoard.Parallel())));
  const Traffic run = port.log();
  ASSERT_EQ(open.size(), run.size());
  std::vector<std::pair<std::uint16_t, std::uint16_t>> differences;
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (!(open[i] == run[i])) differences.push_back({open[i].value, run[i].value});
  }
  // The low byte of each HPIC half-word: 0x09 against 0x0B.
  using P = std::pair<std::uint16_t, std::uint16_t>;
  EXPECT_EQ(differences, (std::vector<P>{{0x09, 0x0B}, {0x09, 0x0B}}));
  const std::vector<RegWrite> expected{{0x02, 0x12}, {0x0C, 0x4B}, {0x00, 0x00}, {0x00, 0x02}};
  EXPECT_EQ(LinkRegWrites(open), expected);
}

}  // namespace
}  // namespace talvec
