#include "support/record_program.h"

#include <algorithm>

namespace talvec::test {

std::filesystem::path RecordProgram() {
  const auto path = std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "c64x" / "record.out";
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? path : std::filesystem::path();
}

std::vector<std::int16_t> DistinctSamples(std::size_t n) {
  std::vector<std::int16_t> samples(n);
  for (std::size_t i = 0; i < n; ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<int>(i % 60000) - 30000);
  return samples;
}

std::string CheckPlayback(const sim::WavAudio& played, const std::vector<std::int16_t>& input,
                          std::uint32_t recorded) {
  if (played.channels != 2 || played.rate != kRecordRate)
    return "not stereo at 8 kHz: " + std::to_string(played.channels) + " channels, " +
           std::to_string(played.rate) + " Hz";
  if (played.frames() != kRecordPlayed)
    return std::to_string(played.frames()) + " frames played, not " + std::to_string(kRecordPlayed);
  if (recorded == 0 || recorded > kRecordPlayed) return "recorded " + std::to_string(recorded);
  // The channel the program calls left is the one that is not silent.
  const int left = played.samples[0] != 0 ? 0 : 1;
  auto at = [&](std::size_t frame, int channel) { return played.samples[2 * frame + channel]; };
  // The first sample is the frame the port held when recording began (it
  // may have waited there since the codec started); from the second on
  // they follow the input frame by frame.
  if (recorded < 2) return "recorded " + std::to_string(recorded);
  const auto second = std::find(input.begin(), input.end(), at(1, left));
  if (second == input.end()) return "the second sample played is not the input's";
  const std::size_t k1 = static_cast<std::size_t>(second - input.begin());
  if (std::find(input.begin(), second, at(0, left)) == second)
    return "the first sample played is not an earlier one of the input";
  for (std::size_t i = 1; i < kRecordPlayed; ++i) {
    const std::size_t k = k1 + i - 1;
    const std::int16_t expected = i < recorded && k < input.size() ? input[k] : std::int16_t{0};
    if (at(i, left) != expected || at(i, 1 - left) != 0)
      return "frame " + std::to_string(i) + ": " + std::to_string(at(i, left)) + "/" +
             std::to_string(at(i, 1 - left)) + ", expected " + std::to_string(expected) +
             " (input from " + std::to_string(k1) + ", " + std::to_string(recorded) + " recorded)";
  }
  return "";
}

}  // namespace talvec::test
