#include "sim/board/wav_file.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace talvec::sim {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes at an offset with a system call a signal handler may make.
bool WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
#ifdef _WIN32
  if (::_lseeki64(fd, offset, SEEK_SET) != offset) return false;
  return ::_write(fd, data, static_cast<unsigned>(size)) == static_cast<int>(size);
#else
  return ::pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
#endif
}

constexpr std::uint16_t kFormatPcm = 1;

// The 44-byte header of a 16-bit PCM stereo file, built in place (no
// allocation: a signal handler finishes the file with it).
void FillStereoHeader(std::uint8_t* h, std::uint32_t rate, std::uint32_t frames) {
  const std::uint32_t dataBytes = frames * 4;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  Put32(h + 28, rate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct Format {
  std::uint16_t tag = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
};

// The fmt chunk's meaning, or the reason it cannot be read.
bool ReadFormat(const std::uint8_t* p, std::uint32_t size, Format* f, std::string* error) {
  if (size < 16) {
    *error = "its fmt chunk is " + std::to_string(size) + " bytes, too short";
    return false;
  }
  f->tag = Le16(p);
  f->channels = Le16(p + 2);
  f->rate = Le32(p + 4);
  f->bits = Le16(p + 14);
  // The extensible format names its real format in the first two bytes of
  // its sub-format identifier.
  if (f->tag == kFormatExtensible && size >= 26) f->tag = Le16(p + 24);
  if (f->tag != kFormatPcm) {
    *error = "not PCM (format tag " + std::to_string(f->tag) + ")";
  } else if (f->bits != 16) {
    *error = std::to_string(f->bits) + "-bit samples; only 16-bit PCM is taken";
  } else if (f->channels != 1 && f->channels != 2) {
    *error = std::to_string(f->channels) + " channels; only mono or stereo is taken";
  } else if (f->rate == 0) {
    *error = "a sample rate of 0";
  } else {
    return true;
  }
  return false;
}

}  // namespace

std::optional<WavAudio> ParseWav(const std::vector<std::uint8_t>& bytes, std::string* error) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return std::nullopt;
  }
  std::optional<Format> format;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + at;
    const std::uint32_t size = Le32(chunk + 4);
    const std::size_t left = bytes.size() - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      Format f;
      if (size > left) {
        *error = "cut short in its fmt chunk";
        return std::nullopt;
      }
      if (!ReadFormat(chunk + 8, size, &f, error)) return std::nullopt;
      format = f;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format) {
        *error = "its data chunk comes before any fmt chunk";
        return std::nullopt;
      }
      if (size > left) {
        *error = "cut short: its data chunk says " + std::to_string(size) +
                 " bytes, the file holds " + std::to_string(left);
        return std::nullopt;
      }
      WavAudio audio;
      audio.rate = format->rate;
      audio.channels = format->channels;
      const std::size_t frameBytes = 2u * format->channels;
      audio.samples.resize(size / frameBytes * format->channels);
      for (std::size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = static_cast<std::int16_t>(Le16(chunk + 8 + 2 * i));
      return audio;
    }
    at += 8 + std::size_t{size} + (size & 1);  // chunks are padded to even sizes
  }
  *error = format ? "no data chunk" : "no fmt chunk";
  return std::nullopt;
}

std::optional<WavAudio> ReadWavFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  std::string why;
  auto audio = ParseWav(bytes, &why);
  if (!audio) *error = path + ": " + why;
  return audio;
}

std::vector<std::uint8_t> StereoWavHeader(std::uint32_t rate, std::uint32_t frames) {
  std::vector<std::uint8_t> h(44);
  FillStereoHeader(h.data(), rate, frames);
  return h;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, std::uint32_t rate, std::string* error) {
  Close();
#ifdef _WIN32
  fd_ = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
  if (fd_ < 0) {
    *error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  rate_ = rate;
  framesWritten_ = 0;
  count_ = 0;
  Flush();
  return true;
}

void WavWriter::Flush() {
  if (fd_ < 0) {
    // No file: the frames are counted and dropped, so the buffer never
    // fills past its end however long the codec runs.
    framesWritten_ += count_;
    count_ = 0;
    return;
  }
  const std::uint32_t count = count_;
  if (count != 0) {
    // Little-endian samples, as the host keeps them on every platform the
    // simulator builds for.
    if (WriteAt(fd_, buffer_, std::size_t{count} * 4, 44 + std::int64_t{framesWritten_} * 4))
      framesWritten_ += count;
    count_ = 0;
  }
  std::uint8_t header[44];
  FillStereoHeader(header, rate_, framesWritten_);
  WriteAt(fd_, header, sizeof header, 0);
}

void WavWriter::Close() {
  if (fd_ < 0) return;
  Flush();
#ifdef _WIN32
  ::_close(fd_);
#else
  ::close(fd_);
#endif
  fd_ = -1;
}

}  // namespace talvec::sim
