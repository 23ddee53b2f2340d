#include "sim/board/wav_file.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/board/regular_file.h"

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

// Writes at an offset with system calls a signal handler may make; a
// write cut short is carried on, so that a failure leaves the system's
// reason in errno.
bool WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
#ifdef _WIN32
    if (::_lseeki64(fd, offset, SEEK_SET) != offset) return false;
    const int n = ::_write(fd, p, static_cast<unsigned>(size));
#else
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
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

// Walks the chunks to the data chunk, reading through `readAt(offset, n,
// out)` (true when all n bytes were read) a file of `size` bytes.
template <typename ReadAt>
bool FindData(std::uint64_t size, ReadAt readAt, WavLayout* layout, std::string* error) {
  std::uint8_t riff[12];
  if (size < 12 || !readAt(0, 12, riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  std::optional<Format> format;
  std::uint64_t at = 12;
  std::uint8_t chunk[8];
  while (at + 8 <= size && readAt(at, 8, chunk)) {
    const std::uint32_t chunkSize = Le32(chunk + 4);
    const std::uint64_t left = size - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // Only the first 26 bytes mean anything here (the extensible form's
      // sub-format included).
      std::uint8_t fmt[26] = {};
      Format f;
      if (chunkSize > left || !readAt(at + 8, std::min<std::uint32_t>(chunkSize, 26), fmt)) {
        *error = "cut short in its fmt chunk";
        return false;
      }
      if (!ReadFormat(fmt, chunkSize, &f, error)) return false;
      format = f;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format) {
        *error = "its data chunk comes before any fmt chunk";
        return false;
      }
      if (chunkSize > left) {
        *error = "cut short: its data chunk says " + std::to_string(chunkSize) +
                 " bytes, the file holds " + std::to_string(left);
        return false;
      }
      layout->rate = format->rate;
      layout->channels = format->channels;
      layout->dataOffset = at + 8;
      layout->frames = chunkSize / (2u * format->channels);
      return true;
    }
    at += 8 + std::uint64_t{chunkSize} + (chunkSize & 1);  // chunks are padded to even sizes
  }
  *error = format ? "no data chunk" : "no fmt chunk";
  return false;
}

// Reads all n bytes at an offset (short only at the end of the file or on
// an error).
bool ReadAt(int fd, std::uint64_t offset, std::size_t n, void* out) {
  auto* p = static_cast<std::uint8_t*>(out);
  while (n > 0) {
#ifdef _WIN32
    if (::_lseeki64(fd, static_cast<std::int64_t>(offset), SEEK_SET) < 0) return false;
    const int got = ::_read(fd, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 20)));
#else
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
#endif
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::uint64_t FileSize(int fd) {
#ifdef _WIN32
  const std::int64_t end = ::_lseeki64(fd, 0, SEEK_END);
#else
  const off_t end = ::lseek(fd, 0, SEEK_END);
#endif
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

}  // namespace

std::optional<WavAudio> ParseWav(const std::vector<std::uint8_t>& bytes, std::string* error) {
  auto fromMemory = [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
    if (at > bytes.size() || n > bytes.size() - at) return false;
    std::memcpy(out, bytes.data() + at, n);
    return true;
  };
  WavLayout layout;
  if (!FindData(bytes.size(), fromMemory, &layout, error)) return std::nullopt;
  WavAudio audio;
  audio.rate = layout.rate;
  audio.channels = layout.channels;
  audio.samples.resize(static_cast<std::size_t>(layout.frames) * layout.channels);
  const std::uint8_t* data = bytes.data() + layout.dataOffset;
  for (std::size_t i = 0; i < audio.samples.size(); ++i)
    audio.samples[i] = static_cast<std::int16_t>(Le16(data + 2 * i));
  return audio;
}

std::optional<WavAudio> ReadWavFile(const std::string& path, std::string* error) {
  WavReader reader;
  if (!reader.Open(path, error)) return std::nullopt;
  WavAudio audio;
  audio.rate = reader.layout().rate;
  audio.channels = reader.layout().channels;
  audio.samples.resize(static_cast<std::size_t>(reader.layout().frames) * audio.channels);
  const std::size_t frames = audio.frames();
  if (reader.ReadFrames(0, frames, audio.samples.data()) != frames) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  return audio;
}

bool WavReader::Open(const std::string& path, std::string* error) {
  Close();
  std::string why;
  const int fd = OpenRegularForReading(path, &why);
  if (fd < 0) {
    *error = path + ": cannot be read (" + why + ")";
    return false;
  }
  auto fromFile = [fd](std::uint64_t at, std::size_t n, std::uint8_t* out) {
    return ReadAt(fd, at, n, out);
  };
  WavLayout layout;
  if (!FindData(FileSize(fd), fromFile, &layout, &why)) {
    CloseFile(fd);
    *error = path + ": " + why;
    return false;
  }
  fd_ = fd;
  layout_ = layout;
  block_.assign(kBlockFrames * static_cast<std::size_t>(layout.channels), 0);
  blockFirst_ = 0;
  blockFrames_ = 0;
  return true;
}

void WavReader::Close() {
  CloseFile(fd_);
  fd_ = -1;
  layout_ = {};
  blockFrames_ = 0;
}

std::size_t WavReader::ReadFrames(std::uint64_t first, std::size_t count, std::int16_t* out) {
  if (fd_ < 0 || first >= layout_.frames) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, layout_.frames - first));
  const std::size_t frameBytes = 2u * static_cast<std::size_t>(layout_.channels);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  if (!ReadAt(fd_, layout_.dataOffset + first * frameBytes, count * frameBytes, bytes)) return 0;
  // The file's samples are little-endian; so is every host the simulator
  // builds for, but the bytes are put together all the same.
  for (std::size_t i = 0; i < count * layout_.channels; ++i)
    out[i] = static_cast<std::int16_t>(Le16(bytes + 2 * i));
  return count;
}

std::uint32_t WavReader::Frame(std::uint64_t k) {
  if (k >= layout_.frames) return 0;
  if (k < blockFirst_ || k >= blockFirst_ + blockFrames_) {
    blockFirst_ = k;
    blockFrames_ = ReadFrames(k, kBlockFrames, block_.data());
    if (blockFrames_ == 0) {
      // The file went short or unreadable under the run: silence from here.
      layout_.frames = k;
      return 0;
    }
  }
  const std::size_t at = static_cast<std::size_t>(k - blockFirst_) * layout_.channels;
  const auto left = static_cast<std::uint16_t>(block_[at]);
  const auto right = static_cast<std::uint16_t>(block_[at + layout_.channels - 1]);
  return std::uint32_t{left} << 16 | right;
}

std::vector<std::uint8_t> StereoWavHeader(std::uint32_t rate, std::uint32_t frames) {
  std::vector<std::uint8_t> h(44);
  FillStereoHeader(h.data(), rate, frames);
  return h;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, std::uint32_t rate, std::string* error) {
  Close();
  std::string why;
  fd_ = OpenRegularForWriting(path, true, &why);
  if (fd_ < 0) {
    *error = path + ": cannot be written (" + why + ")";
    return false;
  }
  path_ = path;
  rate_ = rate;
  framesTaken_ = framesInFile_ = 0;
  stopped_ = 0;
  count_ = 0;
  Flush();
  return true;
}

void WavWriter::WriteBuffered(std::uint32_t count) {
  // Past the limit the frames are counted and dropped, as when the file
  // could not take them.
  const std::uint64_t room = frameLimit_ > framesInFile_ ? frameLimit_ - framesInFile_ : 0;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
  const std::int64_t end = 44 + static_cast<std::int64_t>(framesInFile_) * 4;
  // Little-endian samples, as the host keeps them on every platform the
  // simulator builds for.
  if (n != 0 && !WriteAt(fd_, buffer_, std::size_t{n} * 4, end)) {
    stopped_ = errno;
    // A part written is taken away again: the file ends with its last
    // whole frame, where its header says.
#ifdef _WIN32
    ::_chsize_s(fd_, end);
#else
    if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) {
    }
#endif
    return;
  }
  framesInFile_ += n;
  if (n < count) stopped_ = kLimitReached;
}

void WavWriter::Flush() {
  // A signal handler calls this: the interrupted code's errno is kept.
  const int savedErrno = errno;
  const std::uint32_t count = count_;
  if (fd_ >= 0 && stopped_ == 0 && count != 0) WriteBuffered(count);
  // Without a file (or one that takes no more) the frames are counted and
  // dropped, so the buffer never fills past its end however long the codec
  // runs.
  framesTaken_ += count;
  count_ = 0;
  if (fd_ >= 0) {
    std::uint8_t header[44];
    FillStereoHeader(header, rate_, static_cast<std::uint32_t>(framesInFile_));
    WriteAt(fd_, header, sizeof header, 0);
  }
  errno = savedErrno;
}

std::string WavWriter::failure() const {
  const int stopped = stopped_;
  if (stopped == 0) return {};
  const std::string holds =
      "; the file holds the first " + std::to_string(framesInFile_) + " frames" +
      (rate_ != 0 ? " (" + std::to_string(framesInFile_ / rate_) + " s)" : std::string());
  if (stopped == kLimitReached) {
    return path_ + ": the WAV format's size fields count no more (4 GiB)" + holds +
           ", the rest of the run is not in it";
  }
  return path_ + ": cannot be written (" + std::strerror(stopped) + ")" + holds;
}

void WavWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  CloseFile(fd_);
  fd_ = -1;
}

}  // namespace talvec::sim
