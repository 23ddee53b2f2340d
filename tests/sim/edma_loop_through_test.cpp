// An EDMA ping-pong loop-through on the simulated board, as TI's board demo
// moves its audio: the receive channel (REVT1) fills buffer A then B, the
// transmit channel (XEVT1) plays B then A, each linked round for ever; the
// CPU only sets the transfers up and waits in an idle loop.  The output
// file must be the input file sample for sample, after a fixed delay.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_programs.h"
#include "console_programs.h"
#include "sim/board/sim_board.h"
#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

namespace fs = std::filesystem;
using namespace test::c6000;

constexpr std::uint32_t kEntry = 0x400, kBufferA = 0x8000, kBufferB = 0x9000;
constexpr std::uint32_t kBlock = 64;  // words a buffer
constexpr std::uint32_t kMcbsp1 = c6000::kMcbspBase[1], kMcbsp0 = c6000::kMcbspBase[0];
constexpr std::uint32_t kPort1 = c6000::kMcbspDataPort[1];

constexpr std::uint32_t Entry(int n) { return c6000::kEdmaParamBase + c6000::kEdmaEntryBytes * n; }

void StoreEntry(test::ProgramText& t, std::uint32_t at,
                std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t w : words) {
    t.Store(at, w);
    at += 4;
  }
}

std::vector<std::uint32_t> LoopThroughProgram() {
  const std::uint32_t high = 1u << 29, link = Edma::kLink,
                      dstUp = Edma::kIncrement << Edma::kDumShift,
                      srcUp = Edma::kIncrement << Edma::kSumShift;
  const std::uint32_t rx = high | dstUp | link, tx = high | srcUp | link;  // 32-bit, element sync
  const std::uint32_t rxA = Entry(20), rxB = Entry(21), txA = Entry(22), txB = Entry(23);
  auto to = [](std::uint32_t entry) { return entry & 0xFFFF; };
  test::ProgramText t(kEntry);
  StoreEntry(t, Entry(15), {rx, kPort1, kBlock, kBufferA, 0, to(rxB)});
  StoreEntry(t, rxB, {rx, kPort1, kBlock, kBufferB, 0, to(rxA)});
  StoreEntry(t, rxA, {rx, kPort1, kBlock, kBufferA, 0, to(rxB)});
  StoreEntry(t, Entry(14), {tx, kBufferB, kBlock, kPort1, 0, to(txA)});
  StoreEntry(t, txA, {tx, kBufferA, kBlock, kPort1, 0, to(txB)});
  StoreEntry(t, txB, {tx, kBufferB, kBlock, kPort1, 0, to(txA)});
  t.Store(c6000::kEdmaEer, 1u << 14 | 1u << 15);
  // McBSP1 behind the codec: clocks and frames from it, both sides out of
  // reset, then one word written to make the first transmit event.
  t.Store(kMcbsp1 + c6000::kMcbspPcr, 0x3);
  t.Store(kMcbsp1 + c6000::kMcbspSpcr, McBsp::kRrst | McBsp::kXrst);
  t.Store(kMcbsp1 + c6000::kMcbspDxr, 0);
  // The codec's interface activated through McBSP0 (register 9 = 1).
  t.Store(kMcbsp0 + c6000::kMcbspPcr, 0x0A0A);
  t.Store(kMcbsp0 + c6000::kMcbspSrgr, 0x20001363);
  t.Store(kMcbsp0 + c6000::kMcbspSpcr, 0x1000 | McBsp::kXrst | McBsp::kGrst | McBsp::kFrst);
  t.Store(kMcbsp0 + c6000::kMcbspDxr, 9u << 9 | 1);
  t.Align();
  const int idle = t.NewLabel();
  t.Place(idle);
  t.Branch(idle);
  return t.Words();
}

TEST(EdmaLoopThrough, TheOutputIsTheInputAfterAFixedDelay) {
  const fs::path dir =
      fs::temp_directory_path() / ("talvec-edma-loop-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<std::int16_t> input = test::Ramp(5 * kBlock + 17);
  SimBoardConfig config;
  config.audio.in = (dir / "in.wav").string();
  config.audio.out = (dir / "out.wav").string();
  test::WriteMonoWav(config.audio.in, Aic23Codec().rate(), input);
  std::uint64_t frames = 0;
  {
    SimBoard board(config);
    ASSERT_EQ(board.audioError(), "");
    const std::vector<std::uint32_t> program = LoopThroughProgram();
    for (std::size_t i = 0; i < program.size(); ++i)
      board.memory().Write(kEntry + 4 * static_cast<std::uint32_t>(i), program[i]);
    board.core().Start();
    board.core().SetPc(kEntry);
    // Past the input's end, so the delayed tail comes out too.
    const std::uint64_t period = kCyclesPerMillisecond * 1000 / Aic23Codec().rate() + 1;
    EXPECT_EQ(board.core().Run(period * (input.size() + 4 * kBlock)), CoreState::Running)
        << board.core().Describe();
    EXPECT_TRUE(board.audio().codec().active());
    frames = board.audio().codec().framesDone();
  }
  std::string error;
  const auto out = ReadWavFile(config.audio.out, &error);
  ASSERT_TRUE(out.has_value()) << error;
  ASSERT_EQ(out->channels, 2);
  EXPECT_GE(frames, input.size() + 2 * kBlock);
  // The delay: where the input's first sample comes out.
  std::size_t delay = 0;
  while (delay < out->frames() && out->samples[2 * delay] != input[0]) ++delay;
  for (std::size_t k = 0; k < delay; ++k) ASSERT_EQ(out->samples[2 * k], 0) << k;
  // One buffer of zeros: taking the transmitter out of reset raises XRDY,
  // whose event already puts B's first word in DXR, and the word the
  // program writes then takes its place; so the first frame sends that
  // word, the next 63 the rest of B, and A's first word follows.
  EXPECT_EQ(delay, kBlock);
  ASSERT_GE(out->frames(), delay + input.size());
  for (std::size_t k = 0; k < input.size(); ++k) {
    ASSERT_EQ(out->samples[2 * (delay + k)], input[k]) << "left, sample " << k;
    ASSERT_EQ(out->samples[2 * (delay + k) + 1], input[k]) << "right, sample " << k;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace talvec::sim
