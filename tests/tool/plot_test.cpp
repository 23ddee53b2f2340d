/*
 * Tests the path from a sample file to an SVG picture: ReadSignal fills a Signal,
 * MagnitudeSpectrum and PeakBin find its strongest frequency, and PlotSvg draws it. The transform
 * is checked against a direct sum, and the spectrum against sines of known frequency. The pictures
 * are judged by WellFormedness, a small XML checker that has a test of its own, since a checker
 * that accepted everything would make the picture tests worthless.
 */
#include "plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "sim/board/wav_file.h"

namespace talvec::tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Starts at phase zero. The product is formed in double before the division, so nothing is
// truncated: 1000 Hz at a rate of 8000 reaches its full amplitude at i = 2, a quarter period.
std::vector<double> Sine(std::size_t n, double frequency, double rate, double amplitude) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = amplitude * std::sin(2 * kPi * frequency * i / rate);
  return s;
}

TEST(PlotTest, FftMatchesTheDefinition) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> d(-1, 1);
  // Powers of two only, with 1 as the smallest case, where the transform must leave its input
  // unchanged.
  for (std::size_t n : {1u, 2u, 8u, 64u}) {
    std::vector<std::complex<double>> x(n);
    for (auto& v : x) v = {d(random), d(random)};
    // Fft works in place, so the input is kept apart for the direct sum.
    std::vector<std::complex<double>> fast = x;
    Fft(fast);
    for (std::size_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0;
      for (std::size_t t = 0; t < n; ++t) {
        // The negative exponent and the absence of a 1/n factor fix the sign and scale that Fft
        // must follow.
        sum += x[t] * std::polar(1.0, -2 * kPi * static_cast<double>(k * t) / n);
      }
      EXPECT_NEAR(std::abs(fast[k] - sum), 0, 1e-9) << "n " << n << " bin " << k;
    }
  }
}

// A sine's spectrum peaks at its frequency's bin, between bins included,
// whatever the length (only the largest power of two is taken).
TEST(PlotTest, ASinesSpectrumPeaksAtItsFrequency) {
  struct Case {
    std::size_t samples;
    double frequency, rate;
  };
  const Case cases[] = {
      {1024, 1000, 8000},     // bin 128 exactly
      {5000, 1234.5, 48000},  // 4096 taken: bin 105.3
      {100000, 440, 44100},   // 65536 taken
      {64, 0.25, 1},          // a quarter of the sample rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    const auto m = MagnitudeSpectrum(Sine(c.samples, c.frequency, c.rate, 1000));
    // Recomputes the length the spectrum should have used: 5000 samples give n = 4096, hence 2049
    // bins, from zero up to and including half the sample rate.
    std::size_t n = 1;
    while (n * 2 <= std::min<std::size_t>(c.samples, 65536)) n *= 2;
    ASSERT_EQ(m.size(), n / 2 + 1);
    // Half a bin of tolerance admits only the nearest bin: 1234.5 * 4096 / 48000 is 105.34, so 105
    // passes and 106 does not.
    EXPECT_NEAR(static_cast<double>(PeakBin(m)), c.frequency * n / c.rate, 0.5);
  }
  // Too short an input gives an empty spectrum, which callers must expect.
  EXPECT_TRUE(MagnitudeSpectrum({1, 2, 3}).empty());
}

// Tags balanced, attributes quoted, no bare '<' or '&' in text: what an
// XML parser needs to open the file.
std::string WellFormedness(const std::string& xml) {
  // Names of the elements not yet closed, innermost last.
  std::vector<std::string> open;
  std::size_t i = 0;
  bool root = false;
  if (xml.rfind("<?xml", 0) == 0) i = xml.find("?>") + 2;
  while (i < xml.size()) {
    if (xml[i] == '&') {
      const auto semi = xml.find(';', i);
      const std::string entity = xml.substr(i, semi - i + 1);
      // Only these four escapes pass. Without a ';' the substring is none of them, so the function
      // returns before semi is used to move on.
      if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;")
        return "a bare & at " + std::to_string(i);
      i = semi + 1;
      continue;
    }
    if (xml[i] != '<') {
      if (open.empty() && xml[i] != '\n' && xml[i] != ' ') return "text outside the root";
      ++i;
      continue;
    }
    const auto end = xml.find('>', i);
    if (end == std::string::npos) return "a tag without its end";
    std::string tag = xml.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag[0] == '/') {
      // A closing tag must name the innermost open element, so crossed nesting such as <a><b></a>
      // is caught here.
      if (open.empty() || open.back() != tag.substr(1)) return "</" + tag + "> closes nothing open";
      open.pop_back();
      continue;
    }
    const bool empty = tag.back() == '/';
    // The slash is removed so that the pattern sees a plain opening tag; the element is then not
    // pushed, as no closing tag will follow.
    if (empty) tag.pop_back();
    // Each attribute needs white space before it and a double-quoted value, which may not contain
    // '&', not even as an escape. Being static, the pattern is compiled once.
    static const std::regex kTag(R"(([A-Za-z][\w:-]*)(\s+[\w:-]+="[^"<&]*")*\s*)");
    std::smatch m;
    if (!std::regex_match(tag, m, kTag)) return "a malformed tag <" + tag + ">";
    if (open.empty()) {
      if (root) return "a second root element";
      root = true;
    }
    if (!empty) open.push_back(m[1]);
  }
  if (!open.empty()) return "<" + open.back() + "> is not closed";
  return root ? "" : "no root element";
}

TEST(PlotTest, TheCheckerFindsBrokenDocuments) {
  EXPECT_EQ(WellFormedness("<svg><g a=\"1\"/></svg>"), "");
  EXPECT_NE(WellFormedness("<svg><g></svg>"), "");
  EXPECT_NE(WellFormedness("<svg a=1></svg>"), "");
  EXPECT_NE(WellFormedness("<svg>a & b</svg>"), "");
  EXPECT_NE(WellFormedness("<svg></svg><svg></svg>"), "");
}

TEST(PlotTest, ThePictureIsWellFormedAndNamesTheSinesPeak) {
  Signal s;
  s.rate = 8000;
  s.title = "a <sine> & \"noise\"";  // escaped in the heading
  // The largest power of two within 20000 is 16384, at which 1500 Hz falls exactly on bin 3072 and
  // 250 Hz on bin 512, so the peaks come out as whole numbers.
  s.channels = {Sine(20000, 1500, 8000, 12000), Sine(20000, 250, 8000, 3000)};
  s.fullScale = 32768;
  const std::string svg = PlotSvg(s);
  EXPECT_EQ(WellFormedness(svg), "");
  // Without this namespace a viewer opening the file on its own would not take it for SVG.
  EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg.find("channel 1: peak at 1500 Hz"), std::string::npos);
  EXPECT_NE(svg.find("channel 2: peak at 250 Hz"), std::string::npos);
  // Nothing the picture needs comes from elsewhere.
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  // A long signal is drawn by its envelope, not point by point.
  EXPECT_LT(svg.size(), 200000u);

  // No rate, a constant, a single sample: still a picture.
  for (const auto& c : {std::vector<double>(50, 3.0), std::vector<double>{5.0}}) {
    Signal plain;
    // A constant or lone sample has equal minimum and maximum, so scaling by their difference
    // would divide by zero.
    plain.channels = {c};
    EXPECT_EQ(WellFormedness(PlotSvg(plain)), "");
  }
}

TEST(PlotTest, FilesBecomeSignals) {
  const auto dir = std::filesystem::temp_directory_path() / "talvec_plot_test";
  std::filesystem::create_directories(dir);
  // A stereo WAV: left a 1 kHz sine, right silence.
  const std::string wav = (dir / "in.wav").string();
  {
    const auto left = Sine(4096, 1000, 16000, 10000);
    std::vector<std::uint8_t> bytes = sim::StereoWavHeader(16000, 4096);
    for (double v : left) {
      const auto l = static_cast<std::int16_t>(std::lround(v));
      // Samples are interleaved, left then right, each low byte first. The cast to unsigned before
      // the shift keeps a negative sample's sign bits out of the high byte.
      for (std::int16_t x : {l, std::int16_t{0}}) {
        bytes.push_back(static_cast<std::uint8_t>(x));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(x) >> 8));
      }
    }
    std::ofstream(wav, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Signal s;
  ASSERT_EQ(ReadSignal(wav, std::nullopt, View::Dec, 0, &s), "");
  EXPECT_EQ(s.rate, 16000);
  ASSERT_EQ(s.channels.size(), 2u);
  EXPECT_EQ(s.channels[0].size(), 4096u);
  // 1000 * 4096 / 16000 is exactly 256.
  EXPECT_EQ(PeakBin(MagnitudeSpectrum(s.channels[0])), 256u);

  // Raw words as 16-bit halves: -2 and 1 from 0x0001FFFE.
  const std::string bin = (dir / "w.bin").string();
  // The explicit length is needed because the last byte is zero, where a plain C string would end.
  std::ofstream(bin, std::ios::binary) << std::string("\xFE\xFF\x01\x00", 4);
  ASSERT_EQ(ReadSignal(bin, std::nullopt, View::I16, 100, &s), "");
  EXPECT_EQ(s.channels.at(0), (std::vector<double>{-2, 1}));
  // Raw words carry no sample rate, so the one passed in is used; the WAV above was read with 0
  // and took its rate from the header.
  EXPECT_EQ(s.rate, 100);
  EXPECT_NE(ReadSignal((dir / "none.wav").string(), std::nullopt, View::Dec, 0, &s), "");
  // The parent directories do not exist, and WritePlot is expected to report that rather than
  // create them.
  EXPECT_NE(WritePlot(s, (dir / "no" / "such" / "out.svg").string()).find("cannot be written"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvec::tool
