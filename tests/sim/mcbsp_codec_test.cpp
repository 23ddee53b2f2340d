// The serial ports and the codec as a program drives them: register
// accesses through the core's memory path, time by running the core over
// blank memory (NOPs), events seen in the interrupt flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/board/board_audio.h"
#include "sim/board/dsp_chip.h"
#include "sim/chip/dsp_memory.h"
#include "sim/core/c6000_core.h"

namespace talvec::sim {
namespace {

constexpr std::uint32_t kMuxHigh = 0x019C0000, kMuxLow = 0x019C0004;
constexpr std::uint32_t kUsb8k = 0x000D;  // sample-rate register: USB mode, 8 kHz

class Ports : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reset vector into the SDRAM, whose 16 MiB of blank memory last the
    // tests' whole time (the internal RAM's 256 KiB run out after 65536
    // cycles, and the core stops where no memory follows).
    const std::uint32_t vector[] = {0x0000002Au, 0x0000006Au | 0x8000u << 7, 0x00000362u};
    for (std::uint32_t i = 0; i < 3; ++i) memory.Write(4 * i, vector[i]);
    core.Start();
    audio.Reset();
    Route(false);
  }
  // Events 12-15 (XINT0, RINT0, XINT1, RINT1) to CPU interrupts 12-15, or
  // to none (event 31 is nobody's).
  void Route(bool on) {
    memory.Store32(kMuxHigh, on ? (12u << 10) | (13u << 16) | (14u << 21) | (15u << 26) : ~0u);
    memory.Store32(kMuxLow, ~0u);
  }
  std::uint32_t Reg(int port, std::uint32_t offset) {
    return memory.Load32(McBsp::kBase[port] + offset);
  }
  void Set(int port, std::uint32_t offset, std::uint32_t word) {
    memory.Store32(McBsp::kBase[port] + offset, word);
  }
  // A control word through McBSP0, as the board sends them: its own clock
  // (CLKGDV 9: 20 cycles a bit) and frame sync, 16-bit words.
  void Control(std::uint32_t word) {
    Set(0, McBsp::kPcr, McBsp::kFsxm | (1u << 9));
    Set(0, McBsp::kSrgr, 9);
    Set(0, McBsp::kXcr, 2u << 5);
    Set(0, McBsp::kSpcr, McBsp::kGrst | McBsp::kFrst | McBsp::kXrst);
    Set(0, McBsp::kDxr, word);
    Run(40 + 16 * 20);
  }
  void Run(std::uint64_t cycles) { core.Run(cycles); }
  std::uint32_t Flags() const { return core.ifr() & 0xF000; }

  DspMemory memory;
  DspChip chip{memory};
  C6000Core& core = chip.core;
  BoardAudio audio{chip};
};

// The McBSP interrupt flags (bit 13, RINT0, is not looked at here).
constexpr std::uint32_t kXint0 = 1u << 12, kXint1 = 1u << 14, kRint1 = 1u << 15;

TEST_F(Ports, ResetsAndReadyBits) {
  struct Case {
    const char* what;
    int port;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // offset, word
    std::uint32_t spcr;                                           // SPCR read afterwards
    std::uint32_t events;                                         // interrupt flags raised
  };
  const Case cases[] = {
      {"after reset everything reads 0", 0, {}, 0, 0},
      {"transmitter out of reset: DXR empty, XRDY up, XINT",
       0,
       {{McBsp::kSpcr, McBsp::kXrst}},
       McBsp::kXrst | McBsp::kXrdy,
       kXint0},
      {"McBSP1's transmitter raises XINT1",
       1,
       {{McBsp::kSpcr, McBsp::kXrst}},
       McBsp::kXrst | McBsp::kXrdy,
       kXint1},
      {"a DXR write takes XRDY down until the copy",
       1,
       {{McBsp::kSpcr, McBsp::kXrst}, {McBsp::kDxr, 5}},
       McBsp::kXrst,
       kXint1},
      {"receiver out of reset: nothing received yet",
       1,
       {{McBsp::kSpcr, McBsp::kRrst}},
       McBsp::kRrst,
       0},
      {"back into reset: ready bits down",
       0,
       {{McBsp::kSpcr, McBsp::kXrst | McBsp::kGrst}, {McBsp::kSpcr, McBsp::kGrst}},
       McBsp::kGrst,
       kXint0},
      {"XINTM 3 (sync error): no XINT on XRDY",
       0,
       {{McBsp::kSpcr, McBsp::kXrst | (3u << 20)}},
       McBsp::kXrst | McBsp::kXrdy | (3u << 20),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Route(true);
    for (const auto& [offset, word] : c.writes) Set(c.port, offset, word);
    EXPECT_EQ(Reg(c.port, McBsp::kSpcr), c.spcr);
    EXPECT_EQ(Flags(), c.events);
    // Reset brings every register back to 0.
    core.Reset();
    audio.Reset();
  }
}

TEST_F(Ports, ControlWordsShiftOutAtTheGeneratorsClockAndReachTheCodec) {
  // As Control() drives it.
  Set(0, McBsp::kPcr, McBsp::kFsxm | (1u << 9));
  Set(0, McBsp::kSrgr, 9);
  Set(0, McBsp::kXcr, 2u << 5);
  Set(0, McBsp::kSpcr, McBsp::kGrst | McBsp::kFrst | McBsp::kXrst);
  Set(0, McBsp::kDxr, (4u << 9) | 0x011);  // analog path: line input, DAC
  EXPECT_EQ(Reg(0, McBsp::kSpcr) & (McBsp::kXrdy | McBsp::kXempty), 0u);
  Run(40);  // two bit clocks: the word moves to the shift register
  EXPECT_EQ(Reg(0, McBsp::kSpcr) & (McBsp::kXrdy | McBsp::kXempty), McBsp::kXrdy | McBsp::kXempty);
  Set(0, McBsp::kDxr, (9u << 9) | 1);  // waits in DXR behind it
  EXPECT_EQ(Reg(0, McBsp::kSpcr) & McBsp::kXrdy, 0u);
  EXPECT_EQ(audio.codec().reg(4), Aic23Codec::kDefaults[4]);
  Run(16 * 20);
  EXPECT_EQ(audio.codec().reg(4), 0x011);
  EXPECT_FALSE(audio.codec().active());
  EXPECT_NE(Reg(0, McBsp::kSpcr) & McBsp::kXrdy, 0u);  // the second word moved on at once
  Run(16 * 20);
  EXPECT_TRUE(audio.codec().active());
  EXPECT_EQ(Reg(0, McBsp::kSpcr) & McBsp::kXempty, 0u);

  // With the generator in reset the word waits in the shift register, and
  // goes once the generator runs.
  Set(0, McBsp::kSpcr, McBsp::kXrst);
  Set(0, McBsp::kDxr, 15u << 9);  // the codec's reset
  Run(40 + 16 * 20 * 2);
  EXPECT_TRUE(audio.codec().active());
  Set(0, McBsp::kSpcr, McBsp::kXrst | McBsp::kGrst);
  Run(16 * 20 + 1);
  EXPECT_FALSE(audio.codec().active());
}

TEST_F(Ports, McBsp1FramesOncePerSamplePeriodBothWays) {
  Set(1, McBsp::kSpcr, McBsp::kXrst | McBsp::kRrst);
  Set(1, McBsp::kDxr, 0x11112222);
  Run(100);  // copied to the shift register
  Set(1, McBsp::kDxr, 0x33334444);
  Control((8u << 9) | kUsb8k);
  Control((9u << 9) | 1);  // active: frames every 28125 cycles from here
  const std::uint64_t start = audio.codec().nextFrame() - 28125;
  ASSERT_LE(start, core.cyclesRun());
  Route(true);
  Run(28125 - 1 - (core.cyclesRun() - start));
  EXPECT_EQ(Reg(1, McBsp::kSpcr) & McBsp::kRrdy, 0u);
  EXPECT_EQ(Flags(), 0u);
  Run(1);
  // Frame 1: a (silent) word in, the first word out, the second moved on.
  EXPECT_EQ(Reg(1, McBsp::kSpcr) & (McBsp::kRrdy | McBsp::kXrdy), McBsp::kRrdy | McBsp::kXrdy);
  EXPECT_EQ(Flags(), kRint1 | kXint1);
  // A loop polling DRR now changes RRDY: not an idle loop; SPCR alone is.
  EXPECT_FALSE(audio.port(1).StableRead(McBsp::kDrr));
  EXPECT_TRUE(audio.port(1).StableRead(McBsp::kSpcr));
  EXPECT_EQ(Reg(1, McBsp::kDrr), 0u);
  EXPECT_EQ(Reg(1, McBsp::kSpcr) & McBsp::kRrdy, 0u);  // the read took it
  EXPECT_TRUE(audio.port(1).StableRead(McBsp::kDrr));
  // Frame 2 not read, frame 3 finds RRDY up: lost, RFULL.
  Run(2 * 28125);
  EXPECT_NE(Reg(1, McBsp::kSpcr) & McBsp::kRfull, 0u);
  EXPECT_EQ(audio.codec().framesDone(), 3u);
}

TEST(Aic23, RegistersDefaultsAndReset) {
  Aic23Codec codec;
  for (int r = 0; r < Aic23Codec::kRegisters; ++r)
    EXPECT_EQ(codec.reg(r), Aic23Codec::kDefaults[r]);
  codec.Control((7u << 9) | 0x043, 0);
  codec.Control((4u << 9) | 0x1FF, 0);
  codec.Control((12u << 9) | 0x1FF, 0);  // no register there
  EXPECT_EQ(codec.reg(7), 0x043);
  EXPECT_EQ(codec.reg(4), 0x1FF);
  codec.Control((9u << 9) | 1, 100);
  EXPECT_TRUE(codec.active());
  codec.Control(15u << 9, 200);  // the reset register
  EXPECT_EQ(codec.reg(7), Aic23Codec::kDefaults[7]);
  EXPECT_EQ(codec.reg(4), Aic23Codec::kDefaults[4]);
  EXPECT_FALSE(codec.active());
  EXPECT_EQ(codec.nextFrame(), UINT64_MAX);
}

TEST(Aic23, SampleRatesFromTheTwelveMegahertzClock) {
  struct Case {
    std::uint16_t reg8;
    std::uint32_t rate;
  };
  // USB mode (bit 0) as the board runs it; SR in bits 5-2, BOSR bit 1.
  const Case cases[] = {
      {0x001, 48000}, {0x003, 44118}, {0x00D, 8000},  {0x00F, 8021},  {0x019, 32000},
      {0x01D, 96000}, {0x023, 44118}, {0x03F, 88235}, {0x081, 48000},  // CLKOUT alone: same rate
      {0x005, 8000},  // ADC 48 kHz, DAC 8 kHz: the output's rate
  };
  for (const Case& c : cases) {
    Aic23Codec codec;
    codec.Control((8u << 9) | c.reg8, 0);
    EXPECT_EQ(codec.rate(), c.rate) << "register 8 = 0x" << std::hex << c.reg8;
  }
}

TEST(Aic23, FramesKeepExactTimeAtFortyEightKilohertz) {
  Aic23Codec codec;
  codec.Control((8u << 9) | 0x001, 0);
  codec.Control((9u << 9) | 1, 1000);
  // 225 MHz / 48 kHz = 4687.5 cycles: the frames alternate 4687 and 4688.
  std::vector<std::uint64_t> at;
  for (int i = 0; i < 4; ++i) {
    at.push_back(codec.nextFrame());
    codec.FrameDone();
  }
  EXPECT_EQ(at, (std::vector<std::uint64_t>{1000 + 4687, 1000 + 9375, 1000 + 14062, 1000 + 18750}));
  // Power down (register 6 bit 7): no more frames.
  codec.Control((6u << 9) | 0x080, 20000);
  EXPECT_EQ(codec.nextFrame(), UINT64_MAX);
}

}  // namespace
}  // namespace talvec::sim
