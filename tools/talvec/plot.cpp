#include "plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/board/wav_file.h"

namespace talvec::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMaxFftLength = 65536;

// The picture's geometry: two panels one above the other.
constexpr int kWidth = 900;
constexpr int kLeft = 80;  // room for the value labels
constexpr int kRight = 20;
constexpr int kPanelHeight = 240;
constexpr int kTimeTop = 50;
constexpr int kSpectrumTop = 370;
constexpr int kHeight = 660;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr double kFloorDb = -120;

const char* const kColours[] = {"#1f5fa8", "#c0392b", "#27864a", "#8e44ad"};

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// A label for an axis value: short, without trailing zeros.
std::string Label(double v) {
  char b[32];
  if (v != 0 && (std::fabs(v) >= 1e6 || std::fabs(v) < 1e-3)) {
    std::snprintf(b, sizeof b, "%.3g", v);
  } else {
    std::snprintf(b, sizeof b, "%.6g", v);
  }
  return b;
}

// Round tick values covering [lo, hi], about `count` of them.
std::vector<double> Ticks(double lo, double hi, int count) {
  std::vector<double> ticks;
  if (!(hi > lo)) return {lo};
  const double raw = (hi - lo) / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

// Maps data values to one panel's pixels.
struct Panel {
  int top;
  double x0, x1, y0, y1;
  double X(double x) const { return kLeft + (x - x0) / (x1 - x0) * kPlotWidth; }
  double Y(double y) const { return top + kPanelHeight - (y - y0) / (y1 - y0) * kPanelHeight; }
};

void Axes(std::string& svg, const Panel& p, const std::string& xName, const std::string& yName) {
  svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(p.top) + "\" width=\"" +
         std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kPanelHeight) +
         "\" fill=\"#fff\" stroke=\"#444\"/>\n";
  for (double t : Ticks(p.x0, p.x1, 8)) {
    const std::string x = Number(p.X(t));
    svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(p.top) + "\" x2=\"" + x + "\" y2=\"" +
           std::to_string(p.top + kPanelHeight) + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + x + "\" y=\"" + std::to_string(p.top + kPanelHeight + 16) +
           "\" text-anchor=\"middle\">" + Escaped(Label(t)) + "</text>\n";
  }
  for (double t : Ticks(p.y0, p.y1, 5)) {
    const std::string y = Number(p.Y(t));
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + y + "\" x2=\"" +
           std::to_string(kLeft + kPlotWidth) + "\" y2=\"" + y + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + y +
           "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Escaped(Label(t)) + "</text>\n";
  }
  svg += "<text x=\"" + std::to_string(kLeft + kPlotWidth / 2) + "\" y=\"" +
         std::to_string(p.top + kPanelHeight + 34) + "\" text-anchor=\"middle\">" + Escaped(xName) +
         "</text>\n";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(p.top - 8) + "\">" +
         Escaped(yName) + "</text>\n";
}

// A polyline of values at x = index * xStep, at most two points a pixel
// column (its least and its greatest value), so that a long signal keeps
// its envelope in a small file.
void Trace(std::string& svg, const Panel& p, const std::vector<double>& v, double xStep,
           const char* colour) {
  svg += "<polyline fill=\"none\" stroke=\"";
  svg += colour;
  svg += "\" stroke-width=\"1\" points=\"";
  auto point = [&](double x, double y) {
    y = std::clamp(y, p.y0, p.y1);
    svg += Number(p.X(x)) + "," + Number(p.Y(y)) + " ";
  };
  const std::size_t columns = 2 * static_cast<std::size_t>(kPlotWidth);
  if (v.size() <= columns) {
    for (std::size_t i = 0; i < v.size(); ++i) point(static_cast<double>(i) * xStep, v[i]);
  } else {
    for (std::size_t c = 0; c < columns / 2; ++c) {
      const std::size_t from = c * v.size() / (columns / 2);
      const std::size_t to = std::max(from + 1, (c + 1) * v.size() / (columns / 2));
      const auto [lo, hi] = std::minmax_element(v.begin() + from, v.begin() + to);
      const bool lowFirst = lo < hi;
      point(static_cast<double>(from) * xStep, lowFirst ? *lo : *hi);
      point(static_cast<double>(to - 1) * xStep, lowFirst ? *hi : *lo);
    }
  }
  if (svg.back() == ' ') svg.pop_back();
  svg += "\"/>\n";
}

void TimePanel(std::string& svg, const Signal& s) {
  std::size_t n = 0;
  double lo = 0, hi = 0;
  for (const auto& c : s.channels) {
    n = std::max(n, c.size());
    for (double v : c) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (s.fullScale > 0) {
    lo = std::min(lo, -s.fullScale);
    hi = std::max(hi, s.fullScale);
  }
  if (hi <= lo) hi = lo + 1;
  const double margin = (hi - lo) * 0.05;
  // Seconds, or milliseconds for a short signal; samples without a rate.
  const double seconds = s.rate > 0 ? static_cast<double>(n) / s.rate : 0;
  const double unit = s.rate <= 0 ? 1 : seconds < 1 ? 1e-3 : 1;
  const double xStep = s.rate > 0 ? 1 / s.rate / unit : 1;
  const std::string xName = s.rate <= 0 ? "sample" : unit < 1 ? "time (ms)" : "time (s)";
  const double xEnd = std::max(1.0, static_cast<double>(n > 0 ? n - 1 : 0) * xStep);
  const Panel p{kTimeTop, 0, xEnd, lo - margin, hi + margin};
  Axes(svg, p, xName, "value");
  for (std::size_t k = 0; k < s.channels.size(); ++k) {
    Trace(svg, p, s.channels[k], xStep, kColours[k % 4]);
  }
}

void SpectrumPanel(std::string& svg, const Signal& s) {
  const double nyquist = s.rate > 0 ? s.rate / 2 : 0.5;
  const Panel p{kSpectrumTop, 0, nyquist, kFloorDb, 0};
  Axes(svg, p, s.rate > 0 ? "frequency (Hz)" : "frequency (cycles a sample)",
       "magnitude (dB of the largest)");
  double top = 0;
  std::vector<std::vector<double>> spectra;
  for (const auto& c : s.channels) {
    spectra.push_back(MagnitudeSpectrum(c));
    for (double m : spectra.back()) top = std::max(top, m);
  }
  for (std::size_t k = 0; k < spectra.size(); ++k) {
    const auto& m = spectra[k];
    if (m.size() < 2) continue;
    std::vector<double> db(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      db[i] = top > 0 && m[i] > 0 ? std::max(kFloorDb, 20 * std::log10(m[i] / top)) : kFloorDb;
    }
    const double binStep = nyquist / static_cast<double>(m.size() - 1);
    Trace(svg, p, db, binStep, kColours[k % 4]);
    const std::size_t peak = PeakBin(m);
    const double f = static_cast<double>(peak) * binStep;
    svg += "<circle cx=\"" + Number(p.X(f)) + "\" cy=\"" + Number(p.Y(db[peak])) +
           "\" r=\"3\" fill=\"" + kColours[k % 4] + "\"/>\n";
    svg += "<text class=\"peak\" x=\"" + std::to_string(kLeft + kPlotWidth - 4) + "\" y=\"" +
           std::to_string(kSpectrumTop + 16 + 16 * static_cast<int>(k)) +
           "\" text-anchor=\"end\" fill=\"" + kColours[k % 4] + "\">channel " +
           std::to_string(k + 1) + ": peak at " + Escaped(Label(f)) + (s.rate > 0 ? " Hz" : "") +
           " (bin " + std::to_string(peak) + ")</text>\n";
  }
}

bool IsWavPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".wav";
}

}  // namespace

void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Bit-reversed order, then butterflies of growing span.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * kPi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

std::vector<double> MagnitudeSpectrum(const std::vector<double>& samples) {
  std::size_t n = 1;
  while (n * 2 <= std::min(samples.size(), kMaxFftLength)) n *= 2;
  if (n < 4) return {};
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / (n - 1));
    a[i] = samples[i] * hann;
  }
  Fft(a);
  std::vector<double> m(n / 2 + 1);
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::abs(a[k]) / static_cast<double>(n);
  return m;
}

std::size_t PeakBin(const std::vector<double>& m) {
  if (m.size() < 2) return 0;
  return static_cast<std::size_t>(std::max_element(m.begin() + 1, m.end()) - m.begin());
}

std::string PlotSvg(const Signal& s) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
      std::to_string(kWidth) + " " + std::to_string(kHeight) +
      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#f7f7f7\"/>\n";
  std::size_t n = 0;
  for (const auto& c : s.channels) n = std::max(n, c.size());
  std::string heading = s.title + ": " + std::to_string(n) + " samples";
  if (s.channels.size() > 1) heading += ", " + std::to_string(s.channels.size()) + " channels";
  if (s.rate > 0) heading += " at " + Label(s.rate) + " Hz";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"22\" font-size=\"15\">" + Escaped(heading) +
         "</text>\n";
  TimePanel(svg, s);
  SpectrumPanel(svg, s);
  svg += "</svg>\n";
  return svg;
}

Signal SignalOfWords(const std::vector<std::uint32_t>& words, View view, double rate) {
  // The view's values as a read prints them in JSON: one place decodes them.
  std::vector<std::string> texts;
  const std::vector<std::string> values = JsonValues(words, view, &texts);
  Signal s;
  s.rate = rate;
  s.channels.emplace_back();
  s.channels[0].reserve(values.size());
  for (const auto& v : values)
    s.channels[0].push_back(v == "null" ? 0 : std::strtod(v.c_str(), nullptr));
  return s;
}

std::string WritePlot(const Signal& signal, const std::string& path) {
  const std::string svg = PlotSvg(signal);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return path + ": cannot be written (" + std::strerror(errno) + ")";
  const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  const int why = errno;
  if (std::fclose(f) != 0 || !written) {
    return path + ": cannot be written (" + std::strerror(written ? errno : why) + ")";
  }
  return {};
}

std::string ReadSignal(const std::string& path, const std::optional<MemoryFormat>& format,
                       View view, double rate, Signal* signal) {
  *signal = Signal{};
  if (!format && IsWavPath(path)) {
    std::string error;
    auto wav = sim::ReadWavFile(path, &error);
    if (!wav) return error;
    signal->rate = wav->rate;
    signal->fullScale = 32768;
    signal->channels.assign(static_cast<std::size_t>(wav->channels), {});
    for (std::size_t i = 0; i < wav->samples.size(); ++i) {
      signal->channels[i % signal->channels.size()].push_back(wav->samples[i]);
    }
    signal->title = path;
    return {};
  }
  Action load;
  load.kind = Action::Kind::Load;
  load.file = path;
  load.fileFormat = format;
  load.addressFromFile = CarriesAddresses(FileFormatOf(load));
  std::vector<MemoryRun> runs;
  if (auto e = LoadWords(load, &runs); !e.empty()) return e;
  std::vector<std::uint32_t> words;
  for (const auto& r : runs) words.insert(words.end(), r.words.begin(), r.words.end());
  *signal = SignalOfWords(words, view, rate);
  signal->title = path;
  return {};
}

}  // namespace talvec::tool
