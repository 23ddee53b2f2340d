// WAV files for the simulated codec's line input and headphone output.
//
// The reader takes 16-bit PCM, one or two channels, at any rate (format tag
// 1, or the extensible tag with the PCM sub-format), and refuses anything
// else with what is wrong; it reads a file's frames a block at a time as
// the codec takes them, so a file of any length costs one block of memory.
// Only regular files are taken (sim/board/regular_file.h).  The writer makes a
// 16-bit PCM stereo file and keeps its header true: the sizes are
// rewritten whenever the buffered frames go to the file, and once more
// when it is finished, so a run that ends by a signal still leaves a file
// every audio tool opens.  A file that cannot take more (a full disk, the
// 4 GiB that a RIFF size field counts) keeps what it holds, with a header
// that says so, and the writer says why it stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvec::sim {

struct WavAudio {
  std::uint32_t rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved, channels per frame
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Parses a whole file's bytes; on failure `error` says what is wrong.
std::optional<WavAudio> ParseWav(const std::vector<std::uint8_t>& bytes, std::string* error);
// Reads and parses all of `path`; the error then begins with the path.
std::optional<WavAudio> ReadWavFile(const std::string& path, std::string* error);

// Where a file's samples are, as its header says.
struct WavLayout {
  std::uint32_t rate = 0;
  int channels = 0;
  std::uint64_t dataOffset = 0;  // the first sample's byte
  std::uint64_t frames = 0;
};

class WavReader {
 public:
  WavReader() = default;
  ~WavReader() { Close(); }
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Opens `path` and checks its header; false with the path and what is
  // wrong in `error` (nothing is then open).
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool open() const { return fd_ >= 0; }
  const WavLayout& layout() const { return layout_; }

  // Frame k as the codec's receive word: the left sample in the upper
  // half, the right in the lower (a mono file's one sample in both); 0
  // past the end, and from a file that can no longer be read.
  std::uint32_t Frame(std::uint64_t k);
  // Up to `count` frames from frame `first`, interleaved as in the file,
  // into `out` (room for count * channels samples); the number read.
  std::size_t ReadFrames(std::uint64_t first, std::size_t count, std::int16_t* out);

 private:
  static constexpr std::size_t kBlockFrames = 4096;
  int fd_ = -1;
  WavLayout layout_;
  std::vector<std::int16_t> block_;
  std::uint64_t blockFirst_ = 0;
  std::size_t blockFrames_ = 0;
};

// The 44-byte header of a 16-bit PCM stereo file holding `frames` frames.
std::vector<std::uint8_t> StereoWavHeader(std::uint32_t rate, std::uint32_t frames);

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) the file with an empty header; false with the
  // reason in `error` when it cannot.
  bool Open(const std::string& path, std::uint32_t rate, std::string* error);
  bool open() const { return fd_ >= 0; }
  // The most frames the file takes (by default what the RIFF sizes can
  // count); a test sets a smaller one.
  void SetFrameLimit(std::uint64_t frames) { frameLimit_ = frames; }
  static constexpr std::uint64_t kRiffFrameLimit = (0xFFFFFFFFull - 36) / 4;
  void SetRate(std::uint32_t rate) { rate_ = rate; }
  void Append(std::int16_t left, std::int16_t right) {
    const std::uint32_t n = count_;
    buffer_[n * 2] = left;
    buffer_[n * 2 + 1] = right;
    count_ = n + 1;  // counted once stored: a signal's flush sees whole frames
    if (n + 1 == kBufferFrames) Flush();
  }
  // Writes the buffered frames and the header; only system calls that a
  // signal handler may make.
  void Flush();
  // Flushes and closes.
  void Close();
  // Every frame taken, whether or not the file holds it.
  std::uint64_t framesWritten() const { return framesTaken_ + count_; }
  // The frames the file holds.
  std::uint64_t framesInFile() const { return framesInFile_; }
  // Why the file stopped taking frames, with its path and what it holds;
  // empty while it takes them all.
  std::string failure() const;

 private:
  static constexpr std::uint32_t kBufferFrames = 2048;
  void WriteBuffered(std::uint32_t count);
  int fd_ = -1;
  std::string path_;
  std::uint32_t rate_ = 0;
  std::uint64_t frameLimit_ = kRiffFrameLimit;
  std::uint64_t framesTaken_ = 0;
  std::uint64_t framesInFile_ = 0;
  volatile int stopped_ = 0;  // 0, the system's error number, or kLimitReached
  static constexpr int kLimitReached = -1;
  volatile std::uint32_t count_ = 0;
  std::int16_t buffer_[kBufferFrames * 2] = {};
};

}  // namespace talvec::sim
