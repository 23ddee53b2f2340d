// The WAV reader and writer: a round trip, mono and extensible files, and
// the files refused with their reason.
#include "sim/board/wav_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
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

// What is not a regular file is refused at once with what it is: a
// directory's read would fail half-way, a FIFO's open would wait for a
// writer, a device such as /dev/zero would never end.
TEST(WavFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const fs::path dir = TempFile("dir.wav");
  const fs::path fifo = TempFile("fifo.wav");
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {dir.string(), "a directory, not a regular file"},
      {fifo.string(), "a FIFO, not a regular file"},
      {"/dev/zero", "a device, not a regular file"},
  };
  for (const auto& [path, kind] : cases) {
    std::string error;
    EXPECT_FALSE(ReadWavFile(path, &error).has_value()) << path;
    EXPECT_EQ(error, path + ": cannot be read (" + kind + ")");
    WavReader reader;
    EXPECT_FALSE(reader.Open(path, &error)) << path;
    EXPECT_FALSE(reader.open());
    WavWriter writer;
    EXPECT_FALSE(writer.Open(path, 8000, &error)) << path;
    EXPECT_EQ(error, path + ": cannot be written (" + kind + ")");
  }
  fs::remove(dir);
  fs::remove(fifo);
}

// A file of any length is read a block at a time: a sparse file whose data
// chunk says 3 GiB opens at once, its frames read where asked, without
// the process growing by the file's size.
TEST(WavFile, TheReaderTakesAHugeFileABlockAtATime) {
  const fs::path path = TempFile("huge.wav");
  constexpr std::uint32_t kFrames = 0xC0000000u / 4;  // 3 GiB of stereo frames
  {
    std::vector<std::uint8_t> header = StereoWavHeader(8000, kFrames);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header.data(), 1, header.size(), f);
    const std::int16_t first[2] = {1234, -1234};
    std::fwrite(first, sizeof first, 1, f);
    std::fclose(f);
    // The rest a hole; the last frame written at the very end.
    const int fd = ::open(path.c_str(), O_WRONLY);
    const std::int16_t last[2] = {-7, 7};
    ASSERT_EQ(::pwrite(fd, last, sizeof last, 44 + std::int64_t{kFrames - 1} * 4), 4);
    ::close(fd);
  }
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  WavReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path.string(), &error)) << error;
  EXPECT_EQ(reader.layout().frames, kFrames);
  EXPECT_EQ(reader.Frame(0), 0x04D2FB2Eu);
  EXPECT_EQ(reader.Frame(kFrames / 2), 0u);
  EXPECT_EQ(reader.Frame(kFrames - 1), 0xFFF90007u);
  EXPECT_EQ(reader.Frame(kFrames), 0u);  // past the end: silence
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB grown";
  reader.Close();
  fs::remove(path);
}

// Frames read block by block are the file's, mono on both channels.
TEST(WavFile, TheReaderGivesEveryFrameAcrossBlocks) {
  std::vector<std::uint8_t> mono = StereoWavHeader(8000, 0);
  mono[22] = 1;
  mono[32] = 2;
  constexpr std::uint32_t kFrames = 10000;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    mono.push_back(static_cast<std::uint8_t>(i));
    mono.push_back(static_cast<std::uint8_t>(i >> 8));
  }
  Put16(mono, 40, static_cast<std::uint16_t>(kFrames * 2));
  mono[42] = static_cast<std::uint8_t>((kFrames * 2) >> 16);
  const fs::path path = TempFile("mono.wav");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(mono.data(), 1, mono.size(), f);
  std::fclose(f);
  WavReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path.string(), &error)) << error;
  ASSERT_EQ(reader.layout().frames, kFrames);
  // Backwards too: each block is read again where it is needed.
  for (std::uint32_t i : {0u, 4095u, 4096u, 9999u, 5000u, 1u}) {
    EXPECT_EQ(reader.Frame(i), (i & 0xFFFF) << 16 | (i & 0xFFFF)) << i;
  }
  fs::remove(path);
}

// Past the most frames a RIFF header can count (4 GiB; here a small limit
// set for the test) the writer keeps what fits, with a header that counts
// exactly that, and says why it stopped.
TEST(WavFile, TheWriterStopsAtItsLimitWithATrueHeader) {
  const fs::path path = TempFile("limit.wav");
  WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path.string(), 8000, &error)) << error;
  writer.SetFrameLimit(3000);
  for (int i = 0; i < 5000; ++i) writer.Append(static_cast<std::int16_t>(i), 0);
  writer.Close();
  EXPECT_EQ(writer.framesWritten(), 5000u);
  EXPECT_EQ(writer.framesInFile(), 3000u);
  EXPECT_EQ(writer.failure(), path.string() +
                                  ": the WAV format's size fields count no more (4 GiB); the "
                                  "file holds the first 3000 frames (0 s), the rest of the run "
                                  "is not in it");
  auto audio = ReadWavFile(path.string(), &error);
  ASSERT_TRUE(audio.has_value()) << error;
  EXPECT_EQ(audio->frames(), 3000u);
  EXPECT_EQ(audio->samples[2 * 2999], 2999);
  EXPECT_EQ(fs::file_size(path), 44u + 3000u * 4);
  // The real limit: the largest data chunk whose RIFF size still fits.
  EXPECT_EQ(StereoWavHeader(8000, WavWriter::kRiffFrameLimit)[7], 0xFF);
  EXPECT_LE(36 + 4 * WavWriter::kRiffFrameLimit, 0xFFFFFFFFull);
  fs::remove(path);
}

// A file that cannot take more (a full disk; here the file-size limit of
// the process) keeps its whole frames and a header that counts them.
TEST(WavFile, AWriteThatFailsLeavesAValidFileAndItsReason) {
  const fs::path path = TempFile("full.wav");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path.string(), 8000, &error)) << error;
  rlimit small = saved;
  small.rlim_cur = 44 + 4 * 3000;  // room for one buffer of 2048 frames, not two
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  for (int i = 0; i < 6000; ++i) writer.Append(static_cast<std::int16_t>(i), 1);
  writer.Close();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(writer.framesInFile(), 2048u);
  EXPECT_EQ(writer.failure(), path.string() + ": cannot be written (" + std::strerror(EFBIG) +
                                  "); the file holds the first 2048 frames (0 s)");
  auto audio = ReadWavFile(path.string(), &error);
  ASSERT_TRUE(audio.has_value()) << error;
  EXPECT_EQ(audio->frames(), 2048u);
  EXPECT_EQ(fs::file_size(path), 44u + 2048u * 4);
  fs::remove(path);
}

}  // namespace
}  // namespace talvec::sim
