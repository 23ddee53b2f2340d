// The DSK6416 recorder (c64x/record.out, its source record.c beside it) as
// the tests run it: a mono input whose samples are all different, and the
// check of what it plays back.  The program records the codec's left
// input, one sample a frame, while switch 3 is pressed (LED 3 lit), into a
// buffer of 51201 samples, and while switch 2 is pressed (LED 2 lit) plays
// the buffer's first 51200 samples on the left channel, the right silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/wav_file.h"

namespace talvec::test {

inline constexpr std::uint32_t kRecordRate = 8000;

// A sanitized or unoptimised build: the program's start-up (some 700
// million cycles) and its 6.4 s of playback take many minutes there, so its
// runs are left to the optimised builds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALVEC_RECORD_SLOW_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
#define TALVEC_RECORD_SLOW_BUILD 1
#endif
#ifdef TALVEC_RECORD_SLOW_BUILD
inline constexpr bool kSlowBuild = true;
#else
inline constexpr bool kSlowBuild = false;
#endif
inline constexpr std::size_t kRecordPlayed = 51200;

std::filesystem::path RecordProgram();  // empty when the samples are missing
// n samples, no two alike.
std::vector<std::int16_t> DistinctSamples(std::size_t n);
// Empty when `played` is what the program plays after recording `recorded`
// samples of `input`: the first an input sample the port held when
// recording began, the others in order and without a gap from some later
// point of the input, then silence to the end; else what is wrong.
std::string CheckPlayback(const sim::WavAudio& played, const std::vector<std::int16_t>& input,
                          std::uint32_t recorded);

}  // namespace talvec::test
