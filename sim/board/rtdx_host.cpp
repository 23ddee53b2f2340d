#include "sim/board/rtdx_host.h"

#ifndef _WIN32
#include <poll.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <map>

#include "coff/coff_records.h"
#include "coff/coff_stream.h"
#include "coff/symbol_walker.h"
#include "sim/board/regular_file.h"

namespace talvec::sim {

namespace {

constexpr std::uint32_t kAnswered = 1u << 6;     // status: the program has replied
constexpr std::uint32_t kDataPending = 1u << 7;  // status: the program has data to send
constexpr std::uint32_t kGie = 1u << 0;          // CSR
constexpr std::uint32_t kNmie = 1u << 1;         // IER
constexpr int kMessageInterrupt = 3;
// The word the host sends when it only asks for data: command 0, count 1.
constexpr std::uint32_t kPollWord = 0xFE000001;
// The channel word of a read request's record.
constexpr std::uint32_t kReadRequest = 1;
// A record's size word counts itself and the channel word.
constexpr std::uint32_t kRecordHead = 8;
// The target library refuses longer messages; a header claiming more is
// not one of its records.
constexpr std::uint32_t kMaxRecordWords = (0x3FFFC + kRecordHead) / 4;

// The pipe's check byte: a command word is valid when it comes to 0.
std::uint32_t Checksum(std::uint32_t w) {
  const std::uint32_t s = (w + (w >> 16)) & 0xFFFF;
  return ~(s + (s >> 8)) & 0xFF;
}

bool ReadSymbols(const std::string& file, std::map<std::string, std::uint32_t>* symbols) {
  coff::CoffStream stream;
  if (!stream.Open(file.c_str())) return false;
  coff::FileHeader header;
  if (coff::ReadFileHeader(stream, &header) != coff::HeaderStatus::Ok) return false;
  coff::SymbolWalker walk(stream, header);
  while (walk.Next()) {
    if (walk.auxiliary()) continue;
    char name[coff::kStringNameMax + 1];
    walk.Name(name);
    symbols->emplace(name, walk.record().value);
  }
  return true;
}

// Writes all of `data`; 0, or the error that stopped it.  An output opened
// without blocking (a FIFO) gets time for its reader to take the bytes;
// a reader that takes nothing for 10 s is taken as gone.
int WriteWhole(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      constexpr int kReaderWaitMs = 10'000;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kReaderWaitMs) > 0 && (p.revents & POLLOUT) != 0) continue;
      return ETIMEDOUT;
    }
#endif
    return n == 0 ? EIO : errno;
  }
  return 0;
}

}  // namespace

bool ParseRtdxChannel(const std::string& text, bool input, RtdxChannelFile* channel) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
  *channel = {text.substr(0, equals), text.substr(equals + 1), input};
  return true;
}

std::string FormatRtdxCount(const RtdxChannelCount& count) {
  char numbers[80];
  std::snprintf(numbers, sizeof numbers, " dir=%s messages=%" PRIu64 " bytes=%" PRIu64,
                count.input ? "in" : "out", count.messages, count.bytes);
  return "rtdx=" + count.name + numbers;
}

bool ParseRtdxCount(const std::string& line, RtdxChannelCount* count) {
  if (line.rfind("rtdx=", 0) != 0) return false;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos || space == 5) return false;
  char dir[4] = {};
  RtdxChannelCount c;
  int end = -1;
  if (std::sscanf(line.c_str() + space, " dir=%3s messages=%" SCNu64 " bytes=%" SCNu64 "%n", dir,
                  &c.messages, &c.bytes, &end) != 3 ||
      end != static_cast<int>(line.size() - space)) {
    return false;
  }
  if (std::strcmp(dir, "in") != 0 && std::strcmp(dir, "out") != 0) return false;
  c.name = line.substr(5, space - 5);
  c.input = std::strcmp(dir, "in") == 0;
  *count = c;
  return true;
}

struct RtdxHost::Channel {
  RtdxChannelCount count;
  std::uint32_t address = 0;
  int fd = -1;
  bool ended = false;  // an input file read to its end
  std::string file;
  std::uint64_t fileBytes = 0;  // an output file's whole records
  bool failed = false;          // an output file that took a record only in part
  ~Channel() {
    if (fd >= 0) CloseFile(fd);
  }
};

RtdxHost::RtdxHost(DspMemory& memory, C6000Core& core) : memory_(memory), core_(core) {}
RtdxHost::~RtdxHost() = default;

bool FindRtdxChannels(const std::string& programFile, const std::vector<RtdxChannelFile>& channels,
                      std::vector<std::uint32_t>* addresses, std::string* error) {
  std::map<std::string, std::uint32_t> symbols;
  if (!ReadSymbols(programFile, &symbols)) {
    *error = programFile + ": its symbols cannot be read for the RTDX channels";
    return false;
  }
  addresses->clear();
  for (const RtdxChannelFile& c : channels) {
    auto at = symbols.find("_" + c.name);
    if (at == symbols.end()) at = symbols.find(c.name);
    if (at == symbols.end()) {
      *error = "the program has no RTDX channel " + c.name;
      return false;
    }
    addresses->push_back(at->second);
  }
  const auto main = symbols.find("_main");
  addresses->push_back(main != symbols.end() ? main->second : kNoMain);
  return true;
}

bool RtdxHost::Open(const std::string& programFile, const std::vector<RtdxChannelFile>& channels,
                    std::string* error) {
  std::vector<std::uint32_t> addresses;
  if (!FindRtdxChannels(programFile, channels, &addresses, error)) return false;
  std::vector<std::unique_ptr<Channel>> opened;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const RtdxChannelFile& c = channels[i];
    auto channel = std::make_unique<Channel>();
    channel->count = {c.name, c.input, 0, 0};
    channel->address = addresses[i];
    channel->file = c.file;
    std::string why;
    channel->fd = c.input ? OpenRegularForReading(c.file, &why)
                          : OpenOutputWithoutWaiting(c.file, true, &why);
    if (channel->fd < 0) {
      *error = c.file + ": " + why;
      return false;
    }
    opened.push_back(std::move(channel));
  }
  channels_ = std::move(opened);
  if (addresses.back() != kNoMain) {
    core_.SetBreakpoint(addresses.back(), [this] { EnableChannels(); });
  } else {
    EnableChannels();
  }
  SimDevice device;
  device.self = this;
  device.nextEvent = &RtdxHost::NextEvent;
  device.advance = &RtdxHost::Advance;
  device.reset = &RtdxHost::ResetDevice;
  core_.AttachDevice(device);
  return true;
}

std::vector<RtdxChannelCount> RtdxHost::Counts() const {
  std::vector<RtdxChannelCount> counts;
  for (const auto& c : channels_) counts.push_back(c->count);
  return counts;
}

std::uint64_t RtdxHost::NextEvent(void* self) { return static_cast<RtdxHost*>(self)->next_; }

void RtdxHost::Advance(void* self, std::uint64_t cycle) {
  auto* host = static_cast<RtdxHost*>(self);
  host->Exchange(cycle);
  host->next_ = cycle + kRtdxExchangeCycles;
}

void RtdxHost::ResetDevice(void* self) {
  auto* host = static_cast<RtdxHost*>(self);
  host->next_ = 0;
  host->open_ = false;
  host->wordsLeft_ = 0;
  host->record_.clear();
  host->reads_.clear();
}

void RtdxHost::EnableChannels() {
  for (const auto& c : channels_) memory_.Store32(c->address, kRtdxEnabled);
}

void RtdxHost::Exchange(std::uint64_t) {
  const std::uint32_t status = core_.control(kEmuStatus);
  if (open_) {
    if ((status & kAnswered) == 0) return;  // the monitor has not run yet
    core_.SetControl(kEmuStatus, status & ~(kEmuHostWordWaiting | kAnswered));
    open_ = false;
    TakeReply(core_.emulationReply());
    ServeReads();
    return;
  }
  ServeReads();
  // The program listens once its monitor has the message interrupt enabled;
  // it is asked only while it says it has something to send.
  const bool listening = (core_.csr() & kGie) != 0 && (core_.ier() & kNmie) != 0 &&
                         (core_.ier() & (1u << kMessageInterrupt)) != 0;
  if (!listening || (status & kDataPending) == 0) return;
  core_.SetControl(kEmuData, kPollWord);
  core_.SetControl(kEmuStatus, (status & ~kAnswered) | kEmuHostWordWaiting);
  core_.RaiseInterrupt(kMessageInterrupt);
  open_ = true;
}

void RtdxHost::TakeReply(std::uint32_t word) {
  if (wordsLeft_ > 0) {
    record_.push_back(word);
    if (--wordsLeft_ == 0) TakeRecord();
    return;
  }
  // Between records: 0 when the program has nothing, else the header of
  // the record that follows.
  const std::uint32_t count = word & 0xFFFF;
  if (word == 0 || Checksum(word) != 0 || ((word >> 16) & 0xFF) != 0) return;
  if (count < 2 || count > kMaxRecordWords) return;
  record_.clear();
  record_.reserve(count);
  wordsLeft_ = count;
}

void RtdxHost::TakeRecord() {
  const std::uint32_t size = record_[0];
  if (size < kRecordHead || size > 4 * record_.size()) return;
  if (record_[1] == kReadRequest) {
    if (record_.size() >= 5) reads_.push_back({record_[2], record_[3], record_[4]});
    return;
  }
  Channel* channel = ChannelAt(record_[1]);
  if (channel == nullptr || channel->count.input) return;  // no host client for it
  const std::uint32_t bytes = size - kRecordHead;
  // One buffer for every record: it grows to the longest and stays.
  std::vector<std::uint8_t>& out = out_;
  out.resize(4 + bytes);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = (bytes >> (8 * i)) & 0xFF;
  for (std::uint32_t i = 0; i < bytes; ++i)
    out[4 + i] = (record_[2 + i / 4] >> (8 * (i % 4))) & 0xFF;
  if (channel->failed) return;
  if (const int error = WriteWhole(channel->fd, out.data(), out.size()); error != 0) {
    // A record cut part-way would make every later length word wrong: the
    // file keeps its whole records, and the channel takes no more.
    if (::ftruncate(channel->fd, static_cast<off_t>(channel->fileBytes)) != 0) {
      // A pipe keeps what its reader got; nothing to cut back there.
    }
    channel->failed = true;
    if (failure_.empty()) {
      failure_ = channel->file + ": cannot be written (" + std::strerror(error) +
                 "); the file holds the first " + std::to_string(channel->count.messages) +
                 " messages of RTDX channel " + channel->count.name;
    }
    return;
  }
  channel->fileBytes += out.size();
  ++channel->count.messages;
  channel->count.bytes += bytes;
  if (onCount) onCount(channel->count);
}

void RtdxHost::ServeReads() {
  for (auto r = reads_.begin(); r != reads_.end();) {
    Channel* channel = ChannelAt(r->channel);
    std::uint8_t data[4096];
    ssize_t got = 0;
    if (channel != nullptr && channel->count.input && !channel->ended && r->bytes != 0) {
      got = ::read(channel->fd, data, std::min<std::size_t>(r->bytes, sizeof data));
      if (got <= 0) channel->ended = true;
    }
    if (got <= 0) {
      ++r;  // waits for data that no host sends
      continue;
    }
    const auto bytes = static_cast<std::uint32_t>(got);
    for (std::uint32_t i = 0; i < bytes; ++i) memory_.Store8(r->buffer + i, data[i]);
    memory_.Store32(r->channel + 4, bytes);
    memory_.Store32(r->channel + 8, 0);  // not busy: RTDX_read returns
    ++channel->count.messages;
    channel->count.bytes += bytes;
    if (onCount) onCount(channel->count);
    r = reads_.erase(r);
  }
}

RtdxHost::Channel* RtdxHost::ChannelAt(std::uint32_t address) {
  for (const auto& c : channels_) {
    if (c->address == address) return c.get();
  }
  return nullptr;
}

}  // namespace talvec::sim
