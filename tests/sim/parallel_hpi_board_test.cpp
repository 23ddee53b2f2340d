#include "sim/board/parallel_hpi_board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/board/lpt_port.h"
#include "sim/board/sim_board.h"
#include "support/lpt_addresses.h"

namespace talvec::sim {
namespace {

constexpr std::uint32_t kBase = 0x378;
constexpr test::LptAddresses kPort = test::LptAt(kBase);

// How the host side moves bytes in a test: the port's hardware mode and the
// link's transfer style, as a host sets them up.
enum class Wire { Nibble, Byte, Epp8, Epp16 };

const char* Name(Wire w) {
  switch (w) {
    case Wire::Nibble:
      return "nibble";
    case Wire::Byte:
      return "byte";
    case Wire::Epp8:
      return "epp8";
    case Wire::Epp16:
      return "epp16";
  }
  return "?";
}

// The host's access sequences, one short function per bus cycle, written
// out access by access the way a host must drive the port.  None of them
// waits: the tests look at the ready line themselves.
class Host {
 public:
  explicit Host(SimLptPort& port) : p(port) {}

  void SetEcr(std::uint8_t ecr) {
    p.Write8(p.base() + 0x402, ecr);
    p.Write8(p.base() + 2, 0x04);
  }
  bool Ready() { return p.Read8(p.base() + 1) & 0x80; }

  // One initialisation packet; the status read while the command byte is on
  // the lines is the answer.
  bool InitPacket(std::uint8_t cmd) {
    p.Write8(p.base() + 0, 0x00);
    p.Write8(p.base() + 2, 0x04);
    p.Read8(p.base() + 1);
    p.Write8(p.base() + 2, 0x04);
    p.Read8(p.base() + 1);
    for (std::uint8_t b : {0xAA, 0x55, 0x00, 0xFF, 0x87, 0x78}) {
      p.Write8(p.base() + 0, b);
      p.Read8(p.base() + 1);
    }
    p.Write8(p.base() + 0, cmd);
    const bool answered = p.Read8(p.base() + 1) & 0x80;
    p.Write8(p.base() + 2, 0x05);
    p.Read8(p.base() + 1);
    p.Write8(p.base() + 2, 0x04);
    p.Read8(p.base() + 1);
    p.Write8(p.base() + 0, 0xFF);
    return answered;
  }
  // The three packets; the number of packets answered.
  int Init(std::uint8_t third) {
    int answered = 0;
    for (std::uint8_t cmd : {std::uint8_t{0x30}, std::uint8_t{0x00}, third}) {
      if (!InitPacket(cmd)) break;
      ++answered;
    }
    return answered;
  }
  // Port mode and link style for a wire, link up.
  void BringUp(Wire w) {
    const bool epp = w == Wire::Epp8 || w == Wire::Epp16;
    SetEcr(epp ? 0x80 : w == Wire::Byte ? 0x20 : 0x00);
    ASSERT_EQ(Init(epp ? 0x20 : 0xE0), 3);
    if (w == Wire::Byte) WriteLink(Wire::Byte, 0x0F, 0x01);
  }

  // SPP style.
  void SppAddr(std::uint8_t a) {
    p.Write8(p.base() + 0, a);
    p.Write8(p.base() + 2, 0x04);
    p.Write8(p.base() + 2, 0x0C);
    p.Write8(p.base() + 2, 0x04);
  }
  void SppWrite(std::uint8_t v) {
    p.Write8(p.base() + 0, v);
    p.Write8(p.base() + 2, 0x05);
    p.Write8(p.base() + 2, 0x04);
    p.Write8(p.base() + 0, 0x70);
  }
  std::uint8_t NibbleRead() {
    p.Write8(p.base() + 2, 0xA0);
    const std::uint8_t s1 = p.Read8(p.base() + 1);
    p.Write8(p.base() + 2, 0xA1);
    p.Write8(p.base() + 2, 0xA0);
    const std::uint8_t s2 = p.Read8(p.base() + 1);
    p.Write8(p.base() + 2, 0xA1);
    p.Write8(p.base() + 2, 0x04);
    p.Write8(p.base() + 0, 0x70);
    return static_cast<std::uint8_t>(((s1 >> 3) & 0x0F) | (((s2 >> 3) & 0x0F) << 4));
  }
  std::uint8_t ByteRead() {
    p.Write8(p.base() + 2, 0xA0);
    const std::uint8_t v = p.Read8(p.base() + 0);
    p.Write8(p.base() + 2, 0xA1);
    p.Write8(p.base() + 2, 0x04);
    p.Write8(p.base() + 0, 0x70);
    return v;
  }

  // Any wire.
  void Addr(Wire w, std::uint8_t a) {
    if (w == Wire::Nibble || w == Wire::Byte) {
      SppAddr(a);
    } else {
      p.Write8(p.base() + 3, a);
    }
  }
  void WriteByte(Wire w, std::uint8_t v) {
    if (w == Wire::Nibble || w == Wire::Byte) {
      SppWrite(v);
    } else {
      p.Write8(p.base() + 4, v);
      p.Write8(p.base() + 0, 0x70);
    }
  }
  std::uint8_t ReadByte(Wire w) {
    if (w == Wire::Nibble) return NibbleRead();
    if (w == Wire::Byte) return ByteRead();
    const std::uint8_t v = p.Read8(p.base() + 4);
    p.Write8(p.base() + 0, 0x70);
    return v;
  }
  void WriteLink(Wire w, int n, std::uint8_t v) {
    Addr(w, static_cast<std::uint8_t>(0x70 + n));
    WriteByte(w, v);
  }
  std::uint8_t ReadLink(Wire w, int n) {
    Addr(w, static_cast<std::uint8_t>(0x30 + n));
    return ReadByte(w);
  }
  void WriteHalf(Wire w, std::uint16_t h) {
    Addr(w, 0x60);
    if (w == Wire::Epp16) {
      p.Write16(p.base() + 4, h);
      p.Write8(p.base() + 0, 0x70);
    } else {
      WriteByte(w, static_cast<std::uint8_t>(h));
      WriteByte(w, static_cast<std::uint8_t>(h >> 8));
    }
  }
  std::uint16_t ReadHalf(Wire w) {
    Addr(w, 0x20);
    if (w == Wire::Epp16) {
      const std::uint16_t h = p.Read16(p.base() + 4);
      p.Write8(p.base() + 0, 0x70);
      return h;
    }
    const std::uint8_t low = ReadByte(w);
    return static_cast<std::uint16_t>(low | (ReadByte(w) << 8));
  }
  // A 32-bit HPI register write: select `sel` with the first half-word, then
  // sel | 2 with the second.
  void WriteHpi(Wire w, std::uint8_t sel, std::uint16_t first, std::uint16_t second) {
    WriteLink(w, 0x00, sel);
    WriteHalf(w, first);
    WriteLink(w, 0x00, static_cast<std::uint8_t>(sel | 2));
    WriteHalf(w, second);
  }
  void WriteHpi32(Wire w, std::uint8_t sel, std::uint32_t v) {
    WriteHpi(w, sel, static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16));
  }
  std::uint32_t ReadHpid(Wire w) {
    WriteLink(w, 0x00, 0x09);
    const std::uint16_t low = ReadHalf(w);
    WriteLink(w, 0x00, 0x0B);
    return low | (std::uint32_t{ReadHalf(w)} << 16);
  }

  SimLptPort& p;
};

class ParallelHpiBoardTest : public ::testing::Test {
 protected:
  void Build(const HpiLinkKnobs& knobs = {}) {
    board = std::make_unique<ParallelHpiBoard>(memory, knobs);
    board->onDspInt = [this] { ++dspInts; };
    board->onDspReset = [this] { ++dspResets; };
    port.Attach(board.get());
  }
  void SetUp() override { Build(); }

  DspMemory memory;
  SimLptPort port{kBase};
  std::unique_ptr<ParallelHpiBoard> board;
  Host host{port};
  int dspInts = 0;
  int dspResets = 0;
};

TEST_F(ParallelHpiBoardTest, ThreePacketsInOrderBringTheInterfaceUpInTheChosenStyle) {
  EXPECT_FALSE(host.Ready());
  EXPECT_EQ(host.Init(0xE0), 3);
  EXPECT_TRUE(host.Ready());
  EXPECT_EQ(board->style(), ParallelHpiBoard::Style::Spp);
  EXPECT_EQ(board->initPackets(), (std::vector<std::uint8_t>{0x30, 0x00, 0xE0}));

  // A new first packet takes the interface down until the sequence ends.
  EXPECT_TRUE(host.InitPacket(0x30));
  EXPECT_FALSE(host.Ready());
  EXPECT_TRUE(host.InitPacket(0x00));
  EXPECT_TRUE(host.InitPacket(0x20));
  EXPECT_TRUE(host.Ready());
  EXPECT_EQ(board->style(), ParallelHpiBoard::Style::Epp);
}

TEST_F(ParallelHpiBoardTest, PacketsOutOfOrderOrWithABrokenPreambleAreNotAnswered) {
  EXPECT_FALSE(host.InitPacket(0x00));  // second packet first
  EXPECT_FALSE(host.InitPacket(0xE0));
  EXPECT_TRUE(host.InitPacket(0x30));
  EXPECT_FALSE(host.InitPacket(0xE0));  // skips the second packet
  EXPECT_FALSE(host.InitPacket(0x00));  // the sequence was broken
  EXPECT_TRUE(host.InitPacket(0x30));
  EXPECT_FALSE(host.InitPacket(0x41));  // unknown command

  // A control write inside the preamble breaks it.
  port.Write8(kPort.data, 0xAA);
  port.Write8(kPort.data, 0x55);
  port.Write8(kPort.control, 0x04);
  for (std::uint8_t b : {0x00, 0xFF, 0x87, 0x78, 0x30}) port.Write8(kPort.data, b);
  EXPECT_FALSE(port.Read8(kPort.status) & 0x80);
  // The whole preamble again, but the command is withdrawn before its strobe.
  for (std::uint8_t b : {0xAA, 0x55, 0x00, 0xFF, 0x87, 0x78, 0x30}) port.Write8(kPort.data, b);
  EXPECT_TRUE(port.Read8(kPort.status) & 0x80);
  port.Write8(kPort.data, 0x00);
  port.Write8(kPort.control, 0x05);
  port.Write8(kPort.control, 0x04);
  EXPECT_EQ(board->initPackets(), (std::vector<std::uint8_t>{0x30, 0x30}));
  EXPECT_FALSE(board->linkUp());
}

TEST_F(ParallelHpiBoardTest, NoAnswerKnobSilencesOnePacket) {
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    HpiLinkKnobs knobs;
    knobs.noAnswerPacket = n;
    Build(knobs);
    EXPECT_EQ(host.Init(0xE0), n - 1);
    EXPECT_FALSE(board->linkUp());
    EXPECT_FALSE(host.Ready());
    EXPECT_EQ(board->initPackets().size(), static_cast<std::size_t>(n - 1));
  }
}

class HpiLinkWireTest : public ParallelHpiBoardTest, public ::testing::WithParamInterface<Wire> {};

TEST_P(HpiLinkWireTest, LinkRegistersReadBackWhatWasWritten) {
  const Wire w = GetParam();
  host.BringUp(w);
  host.WriteLink(w, 0x0C, 0x4B);
  host.WriteLink(w, 0x09, 0xA5);
  host.WriteLink(w, 0x02, 0x12);
  host.WriteLink(w, 0x02, 0x00);
  EXPECT_EQ(host.ReadLink(w, 0x0C), 0x4B);
  EXPECT_EQ(host.ReadLink(w, 0x09), 0xA5);
  EXPECT_EQ(board->linkReg(0x0C), 0x4B);
  EXPECT_EQ(board->boardControlLog(), (std::vector<std::uint8_t>{0x12, 0x00}));
}

TEST_P(HpiLinkWireTest, HpidWritesAndReadsAutoIncrementOneWordPerAccess) {
  const Wire w = GetParam();
  host.BringUp(w);
  host.WriteHpi32(w, 0x00, 0x00090009);  // HWOB: first half-word is the low one
  EXPECT_TRUE(board->hwob());
  host.WriteHpi32(w, 0x04, 0x80000100);
  EXPECT_EQ(board->hpia(), 0x80000100u);
  const std::uint32_t words[3] = {0x11223344, 0xDEADBEEF, 0x0000FFFF};
  for (std::uint32_t word : words) host.WriteHpi32(w, 0x08, word);
  EXPECT_EQ(board->hpia(), 0x8000010Cu);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(memory.Read(0x80000100 + 4 * i), words[i]) << i;

  host.WriteHpi32(w, 0x04, 0x80000100);
  for (std::uint32_t word : words) EXPECT_EQ(host.ReadHpid(w), word);
  EXPECT_EQ(board->hpia(), 0x8000010Cu);
  EXPECT_EQ(dspInts, 0);
}

INSTANTIATE_TEST_SUITE_P(Wires, HpiLinkWireTest,
                         ::testing::Values(Wire::Nibble, Wire::Byte, Wire::Epp8, Wire::Epp16),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST_F(ParallelHpiBoardTest, HalfWordOrderFollowsHwob) {
  host.BringUp(Wire::Epp8);
  host.WriteHpi(Wire::Epp8, 0x00, 0x0008, 0x0008);  // HWOB = 0: first is the high half
  EXPECT_FALSE(board->hwob());
  host.WriteHpi(Wire::Epp8, 0x04, 0x8000, 0x0040);
  EXPECT_EQ(board->hpia(), 0x80000040u);
  host.WriteHpi(Wire::Epp8, 0x08, 0x1234, 0x5678);
  EXPECT_EQ(memory.Read(0x80000040), 0x12345678u);
  // A write with the select's read bit set goes nowhere.
  host.WriteHpi(Wire::Epp8, 0x09, 0xFFFF, 0xFFFF);
  EXPECT_EQ(memory.Read(0x80000044), 0u);
  EXPECT_FALSE(memory.Holds(0x80000044));
}

TEST_F(ParallelHpiBoardTest, DspIntStartsTheDspOncePerHpicWrite) {
  host.BringUp(Wire::Nibble);
  host.WriteHpi32(Wire::Nibble, 0x00, 0x00090009);
  EXPECT_EQ(dspInts, 0);
  host.WriteHpi32(Wire::Nibble, 0x00, 0x000B000B);
  EXPECT_EQ(dspInts, 1);
  EXPECT_EQ(board->dspIntCount(), 1);
  EXPECT_TRUE(board->hwob());
  // DSPINT is not kept: the next HPIC write without it does nothing.
  host.WriteHpi32(Wire::Nibble, 0x00, 0x00090009);
  EXPECT_EQ(dspInts, 1);
}

TEST_F(ParallelHpiBoardTest, BoardControlResetBitClearsTheHpiAndResetsTheDsp) {
  host.BringUp(Wire::Epp16);
  host.WriteHpi32(Wire::Epp16, 0x00, 0x00090009);
  host.WriteHpi32(Wire::Epp16, 0x04, 0x00001000);
  for (std::uint8_t v : {0x18, 0x58, 0x18, 0x1A, 0x12}) host.WriteLink(Wire::Epp16, 0x02, v);
  EXPECT_EQ(dspResets, 4);
  EXPECT_FALSE(board->hwob());
  EXPECT_EQ(board->hpia(), 0u);
  EXPECT_EQ(board->boardControlLog(), (std::vector<std::uint8_t>{0x18, 0x58, 0x18, 0x1A, 0x12}));
}

TEST_F(ParallelHpiBoardTest, ReadyNeverKnobAnswersPacketsButTakesNoTransfer) {
  HpiLinkKnobs knobs;
  knobs.readyNever = true;
  Build(knobs);
  EXPECT_EQ(host.Init(0xE0), 3);
  EXPECT_FALSE(host.Ready());
  host.WriteLink(Wire::Nibble, 0x0C, 0x4B);
  EXPECT_EQ(board->linkReg(0x0C), 0x00);
}

TEST_F(ParallelHpiBoardTest, ReadyStopsAfterTheGivenNumberOfAccesses) {
  HpiLinkKnobs knobs;
  knobs.readyStopsAfter = 100;
  Build(knobs);
  host.SetEcr(0x80);
  EXPECT_EQ(host.Init(0x20), 3);  // the control write and 3 x 24 accesses
  EXPECT_EQ(board->accessCount(), 73u);
  host.WriteLink(Wire::Epp8, 0x0C, 0x4B);  // accesses 74-76
  EXPECT_EQ(board->linkReg(0x0C), 0x4B);
  while (board->accessCount() < 99) port.Read8(kPort.status);
  EXPECT_TRUE(host.Ready());   // access 100
  EXPECT_FALSE(host.Ready());  // access 101
  host.WriteLink(Wire::Epp8, 0x0C, 0x77);
  EXPECT_EQ(board->linkReg(0x0C), 0x4B);
  EXPECT_EQ(host.ReadLink(Wire::Epp8, 0x0C), 0xFF);
}

TEST_F(ParallelHpiBoardTest, BadLinkRegKnobCorruptsOnlyTheCheckRegister) {
  HpiLinkKnobs knobs;
  knobs.badLinkRegReadback = true;
  Build(knobs);
  host.BringUp(Wire::Nibble);
  host.WriteLink(Wire::Nibble, 0x0C, 0x4B);
  host.WriteLink(Wire::Nibble, 0x04, 0x4B);
  EXPECT_NE(host.ReadLink(Wire::Nibble, 0x0C), 0x4B);
  EXPECT_EQ(host.ReadLink(Wire::Nibble, 0x04), 0x4B);
}

TEST_F(ParallelHpiBoardTest, EppRetryOnlyKnobNeedsAnEppStartWithBoardControlWrite) {
  HpiLinkKnobs knobs;
  knobs.eppRetryOnly = true;
  Build(knobs);
  EXPECT_EQ(host.Init(0xE0), 3);  // answered, but the interface stays down
  EXPECT_FALSE(board->linkUp());
  EXPECT_FALSE(host.Ready());

  // EPP start-up alone is not enough.
  host.SetEcr(0x80);
  EXPECT_EQ(host.Init(0x20), 3);
  EXPECT_TRUE(host.Ready());
  host.SetEcr(0x00);
  EXPECT_EQ(host.Init(0xE0), 3);
  EXPECT_FALSE(board->linkUp());

  // With link register 0x02 written over EPP, SPP style comes up.
  host.SetEcr(0x80);
  EXPECT_EQ(host.Init(0x20), 3);
  host.WriteLink(Wire::Epp8, 0x02, 0x00);
  host.SetEcr(0x00);
  EXPECT_EQ(host.Init(0xE0), 3);
  EXPECT_EQ(board->style(), ParallelHpiBoard::Style::Spp);
  host.WriteLink(Wire::Nibble, 0x0C, 0x4B);
  EXPECT_EQ(host.ReadLink(Wire::Nibble, 0x0C), 0x4B);
}

TEST_F(ParallelHpiBoardTest, RevisionKnobPresetsTheRevisionWords) {
  EXPECT_FALSE(memory.Holds(ParallelHpiBoard::kRevisionAddress));
  for (int r : {0, 3, 7}) {
    SCOPED_TRACE(r);
    memory.Clear();
    HpiLinkKnobs knobs;
    knobs.revision = r;
    Build(knobs);
    EXPECT_TRUE(memory.Holds(0x9007FFFC));
    EXPECT_EQ(memory.Read(0x90080000) >> 29, static_cast<std::uint32_t>(r));
    EXPECT_TRUE(memory.registerWrites().empty());
  }
}

// Each style takes only its own cycles, and a host that reads whole bytes
// needs its port in byte mode with the lines turned to input.
TEST_F(ParallelHpiBoardTest, CyclesOfTheOtherStyleAndWrongAddressesAreIgnored) {
  host.BringUp(Wire::Epp8);
  host.SppAddr(0x7C);
  host.SppWrite(0x4B);
  EXPECT_EQ(board->linkReg(0x0C), 0x00);

  host.SetEcr(0x00);
  ASSERT_EQ(host.Init(0xE0), 3);
  port.Write8(kPort.ecr, 0x80);
  host.Addr(Wire::Epp8, 0x7C);
  host.WriteByte(Wire::Epp8, 0x4B);
  EXPECT_EQ(board->linkReg(0x0C), 0x00);
  port.Write8(kPort.ecr, 0x00);

  host.WriteLink(Wire::Nibble, 0x0C, 0x4B);
  host.SppAddr(0xFC);  // bit 7 set: selects nothing
  host.SppWrite(0x99);
  EXPECT_EQ(host.NibbleRead(), 0xFF);
  EXPECT_EQ(board->linkReg(0x0C), 0x4B);
  host.SppAddr(0x7C);  // a write address cannot be read
  EXPECT_EQ(host.NibbleRead(), 0xFF);
  EXPECT_EQ(host.ReadLink(Wire::Nibble, 0x0C), 0x4B);

  // Byte-wide reads: the board drives the data lines, which the port shows
  // only in byte mode.
  host.WriteLink(Wire::Nibble, 0x0F, 0x01);
  host.SppAddr(0x3C);
  EXPECT_EQ(host.ByteRead(), 0x3C);  // standard mode: the host's latch, the address byte
  host.SetEcr(0x20);
  EXPECT_EQ(host.ReadLink(Wire::Byte, 0x0C), 0x4B);
}

TEST_F(ParallelHpiBoardTest, RandomTrafficNeverBreaksTheBoard) {
  std::mt19937 rng(12345);
  const std::uint32_t ports[] = {kPort.data,       kPort.status,  kPort.control,
                                 kPort.eppAddress, kPort.eppData, kPort.ecr};
  const std::uint8_t likely[] = {0x04, 0x05, 0x0C, 0xA0, 0xA1, 0x20, 0x30, 0x00,
                                 0x60, 0x70, 0x80, 0xE0, 0xAA, 0x55, 0x87, 0x78};
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t r = rng();
    const std::uint32_t p = ports[r % 6];
    const std::uint8_t v =
        (r >> 8) & 1 ? likely[(r >> 9) % 16] : static_cast<std::uint8_t>(r >> 16);
    switch ((r >> 24) % 4) {
      case 0:
        port.Write8(p, v);
        break;
      case 1:
        port.Read8(p);
        break;
      case 2:
        port.Write16(p, static_cast<std::uint16_t>(r));
        break;
      case 3:
        port.Read16(p);
        break;
    }
  }
  // A proper start-up afterwards still works.
  host.BringUp(Wire::Nibble);
  host.WriteLink(Wire::Nibble, 0x0C, 0x4B);
  EXPECT_EQ(host.ReadLink(Wire::Nibble, 0x0C), 0x4B);
}

// The bundle: variant 0 and 1 boards carry the HPI link at the configured
// base, DSPINT runs the core from address 0, the reset bit resets it.
TEST(SimBoardTest, HpiLinkVariantsStartTheCoreOnDspIntAndResetIt) {
  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    SimBoardConfig config;
    config.variant = variant;
    config.base = 0x278;
    config.hpiLink.revision = 2;
    SimBoard sim(config);
    ASSERT_NE(sim.hpiLink(), nullptr);
    EXPECT_EQ(sim.cable(), sim.hpiLink());
    EXPECT_EQ(sim.port().base(), 0x278u);
    EXPECT_EQ(sim.memory().Read(0x90080000) >> 29, 2u);
    sim.memory().Write(0, 0xFFFFFFFF);  // no instruction: the core stops at once

    Host host(sim.port());
    host.BringUp(Wire::Epp16);
    host.WriteHpi32(Wire::Epp16, 0x00, 0x00090009);
    EXPECT_EQ(sim.core().state(), CoreState::Idle);
    host.WriteHpi32(Wire::Epp16, 0x00, 0x000B000B);
    EXPECT_EQ(sim.core().state(), CoreState::UnknownInstruction);
    EXPECT_EQ(sim.core().stopWord(), 0xFFFFFFFFu);
    // Holding the DSP in reset puts the core back to idle.
    host.WriteLink(Wire::Epp16, 0x02, 0x18);
    EXPECT_EQ(sim.core().state(), CoreState::Idle);
  }
}

TEST(SimBoardTest, OtherVariantsHaveNoHpiLink) {
  for (int variant : {3, 5}) {
    SimBoardConfig config;
    config.variant = variant;
    SimBoard sim(config);
    EXPECT_EQ(sim.hpiLink(), nullptr);
    EXPECT_EQ(sim.Read8(0x379), 0x78);  // nothing on the cable
  }
}

}  // namespace
}  // namespace talvec::sim
