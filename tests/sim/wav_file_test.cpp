// The WAV reader and writer: a round trip, mono and extensible files, and
// the files refused with their reason.
#include "sim/board/wav_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace talvec::sim {
namespace {

namespace fs = std::filesystem;

fs::path TempFile(const char* name) {
  return fs::temp_directory_path() /
         (std::string("talvec-wav-") +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
          std::to_string(getpid()) + "-" + name);
}

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST(WavFile, WriterAndReaderRoundTripEveryFrameAcrossBufferFlushes) {
  const fs::path path = TempFile("out.wav");
  std::vector<std::int16_t> expected;
  {
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path.string(), 8000, &error)) << error;
    writer.SetRate(44118);
    for (int i = 0; i < 5000; ++i) {  // more than one buffer
      const auto left = static_cast<std::int16_t>(i * 13 - 30000);
      const auto right = static_cast<std::int16_t>(-i);
      writer.Append(left, right);
      expected.push_back(left);
      expected.push_back(right);
    }
    EXPECT_EQ(writer.framesWritten(), 5000u);
  }
  std::string error;
  auto audio = ReadWavFile(path.string(), &error);
  ASSERT_TRUE(audio.has_value()) << error;
  EXPECT_EQ(audio->rate, 44118u);
  EXPECT_EQ(audio->channels, 2);
  EXPECT_EQ(audio->samples, expected);
  EXPECT_EQ(fs::file_size(path), 44u + 5000u * 4);
  fs::remove(path);
}

// A board with no output file still takes every frame the codec sends.
TEST(WavFile, WriterWithNoFileCountsFramesPastItsBuffer) {
  WavWriter writer;
  for (int i = 0; i < 5000; ++i) writer.Append(static_cast<std::int16_t>(i), 0);
  EXPECT_EQ(writer.framesWritten(), 5000u);
}

TEST(WavFile, AFlushWithoutCloseLeavesACompleteFile) {
  // What a signal handler does at SIGINT or SIGTERM.
  const fs::path path = TempFile("flushed.wav");
  WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path.string(), 8000, &error)) << error;
  for (int i = 0; i < 10; ++i) writer.Append(static_cast<std::int16_t>(i), 0);
  writer.Flush();
  auto audio = ReadWavFile(path.string(), &error);
  ASSERT_TRUE(audio.has_value()) << error;
  EXPECT_EQ(audio->frames(), 10u);
  EXPECT_EQ(audio->samples[18], 9);
  writer.Close();
  fs::remove(path);
}

TEST(WavFile, MonoAndExtensiblePcmAreTaken) {
  std::vector<std::uint8_t> mono = StereoWavHeader(11025, 0);
  mono[22] = 1;  // channels
  mono[32] = 2;  // block align
  for (std::int16_t s : {100, -200, 300}) {
    mono.push_back(static_cast<std::uint8_t>(s));
    mono.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  mono[40] = 6;  // data bytes
  std::string error;
  auto audio = ParseWav(mono, &error);
  ASSERT_TRUE(audio.has_value()) << error;
  EXPECT_EQ(audio->channels, 1);
  EXPECT_EQ(audio->rate, 11025u);
  EXPECT_EQ(audio->samples, (std::vector<std::int16_t>{100, -200, 300}));

  // The extensible header: a 40-byte fmt chunk naming PCM in its
  // sub-format, and an odd-sized chunk (padded) before the data.
  std::vector<std::uint8_t> ext = StereoWavHeader(48000, 1);
  ext.resize(36);
  ext[16] = 40;
  Put16(ext, 20, 0xFFFE);
  ext.insert(ext.end(), 24, 0);
  Put16(ext, 36 + 8, 1);  // sub-format: PCM
  const std::uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  ext.insert(ext.end(), std::begin(list), std::end(list));
  const std::uint8_t data[] = {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 2, 0};
  ext.insert(ext.end(), std::begin(data), std::end(data));
  audio = ParseWav(ext, &error);
  ASSERT_TRUE(audio.has_value()) << error;
  EXPECT_EQ(audio->samples, (std::vector<std::int16_t>{1, 2}));
}

TEST(WavFile, FilesThatAreNot16BitPcmAreRefusedWithTheirReason) {
  const std::vector<std::uint8_t> good = [] {
    std::vector<std::uint8_t> b = StereoWavHeader(8000, 2);
    b.resize(b.size() + 8, 0x11);
    return b;
  }();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  auto with = [&](std::size_t at, std::uint16_t v) {
    std::vector<std::uint8_t> b = good;
    Put16(b, at, v);
    return b;
  };
  const Case cases[] = {
      {"cut", std::vector<std::uint8_t>(good.begin(), good.end() - 3),
       "cut short: its data chunk says 8 bytes, the file holds 5"},
      {"float samples", with(20, 3), "not PCM (format tag 3)"},
      {"8-bit", with(34, 8), "8-bit samples; only 16-bit PCM is taken"},
      {"six channels", with(22, 6), "6 channels; only mono or stereo is taken"},
      {"not RIFF", with(0, 0x4F4D), "not a RIFF WAVE file"},
      {"empty", {}, "not a RIFF WAVE file"},
      {"no data chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + 36),
       "no data chunk"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseWav(c.bytes, &error).has_value()) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
  // From a file, the reason comes after its path.
  const fs::path path = TempFile("cut.wav");
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(good.data(), 1, good.size() - 3, f);
  std::fclose(f);
  std::string error;
  EXPECT_FALSE(ReadWavFile(path.string(), &error).has_value());
  EXPECT_EQ(error, path.string() + ": cut short: its data chunk says 8 bytes, the file holds 5");
  fs::remove(path);
  EXPECT_FALSE(ReadWavFile(path.string(), &error).has_value());
  EXPECT_EQ(error.rfind(path.string() + ": cannot be read", 0), 0u) << error;
}

}  // namespace
}  // namespace talvec::sim
