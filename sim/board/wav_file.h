// WAV files for the simulated codec's line input and headphone output.
//
// The reader takes 16-bit PCM, one or two channels, at any rate (format tag
// 1, or the extensible tag with the PCM sub-format), and refuses anything
// else with what is wrong.  The writer makes a 16-bit PCM stereo file and
// keeps its header true: the sizes are rewritten whenever the buffered
// frames go to the file, and once more when it is finished, so a run that
// ends by a signal still leaves a file every audio tool opens.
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
// Reads and parses `path`; the error then begins with the path.
std::optional<WavAudio> ReadWavFile(const std::string& path, std::string* error);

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
  std::uint32_t framesWritten() const { return framesWritten_ + count_; }

 private:
  static constexpr std::uint32_t kBufferFrames = 2048;
  int fd_ = -1;
  std::uint32_t rate_ = 0;
  std::uint32_t framesWritten_ = 0;
  volatile std::uint32_t count_ = 0;
  std::int16_t buffer_[kBufferFrames * 2] = {};
};

}  // namespace talvec::sim
