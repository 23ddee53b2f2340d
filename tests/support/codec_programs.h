// What the three codec programs among the real samples must give, checked
// on their output WAV files wherever they ran (in-process, on the serial
// board, through the tool): sine8_buf's tone, loop_intr's loop-through,
// fir's moving average.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/wav_file.h"

namespace talvec::test {

// The folder of the codec programs; empty when the samples are absent.
std::filesystem::path CodecSamples();

// A 16-bit PCM mono file.
void WriteMonoWav(const std::string& path, std::uint32_t rate,
                  const std::vector<std::int16_t>& samples);
// A ramp that never repeats within a run, so that a delay shows.
std::vector<std::int16_t> Ramp(std::size_t n);
// A known input for the filter: a spread of values over most of the range.
std::vector<std::int16_t> Spread(std::size_t n);

// sine8_buf: one 0 (the write that starts the interrupts), then the eight
// samples of its table times its gain, on the left, the right silent.
::testing::AssertionResult IsTheTone(const sim::WavAudio& out, std::size_t minFrames);
// loop_intr: the input on the left after a delay of a few frames, the sign
// of each sample on the right, silence past the input's end.
::testing::AssertionResult IsTheLoopThrough(const sim::WavAudio& out,
                                            const std::vector<std::int16_t>& input);
// fir: the five-point moving average of the input (0.2 a tap, truncated).
::testing::AssertionResult IsTheMovingAverage(const sim::WavAudio& out,
                                              const std::vector<std::int16_t>& input);

// The tone's samples, as sine8_buf keeps them in its out_buffer too.
inline constexpr std::int16_t kSine8Tone[8] = {0, 7070, 10000, 7070, 0, -7070, -10000, -7070};

}  // namespace talvec::test
