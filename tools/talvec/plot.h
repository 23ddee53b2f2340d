// Pictures of a signal: its samples against time and its magnitude
// spectrum, as one self-contained SVG file (no script, no external style or
// font), for looking at what a program wrote to memory or to the codec.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "actions.h"

namespace talvec::tool {

// One or more channels of samples at one rate.
struct Signal {
  double rate = 0;  // samples a second; 0: unknown, the axes count samples
  std::vector<std::vector<double>> channels;
  std::string title;
  double fullScale = 0;  // the samples' range (32768 for 16-bit audio); 0: from the data
};

// The discrete Fourier transform, in place, of a power-of-two length.
void Fft(std::vector<std::complex<double>>& data);

// The magnitude spectrum of up to the first 65536 samples (the largest
// power of two there is), Hann-windowed: bins 0 to N/2, bin k at
// k * rate / N.  Empty for fewer than 4 samples.
std::vector<double> MagnitudeSpectrum(const std::vector<double>& samples);

// The index of the largest bin past the constant one (1 when all are
// equal); 0 for fewer than two bins.
std::size_t PeakBin(const std::vector<double>& spectrum);

// The SVG document.
std::string PlotSvg(const Signal& signal);

// Words of memory as a signal in a view: one sample per value (two per word
// for i16/u16, four for i8/u8).
Signal SignalOfWords(const std::vector<std::uint32_t>& words, View view, double rate);

// Writes the picture; empty on success, else why not.
std::string WritePlot(const Signal& signal, const std::string& path);

// A file's signal: a WAV file's channels at its rate, or a memory file's
// words (raw, ihex, srec, csv, by its name unless `format` is given) in
// `view` at `rate`.  Empty on success, else why not.
std::string ReadSignal(const std::string& path, const std::optional<MemoryFormat>& format,
                       View view, double rate, Signal* signal);

}  // namespace talvec::tool
