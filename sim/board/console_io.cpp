/*
 * Carries out the console requests a DSP program leaves in its run-time buffer. ReadConsoleSymbols
 * takes the addresses of the I/O label and the buffer from the program file, and a ConsoleServer
 * works on one such buffer address. Serve copies the request out of DSP memory, acts on it and
 * puts the answer over it through Answer, so whatever a command needs from the request has to be
 * read before that.
 */
#include "sim/board/console_io.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "coff/coff_records.h"
#include "coff/coff_stream.h"
#include "coff/symbol_walker.h"

namespace talvec::sim {

namespace {

// A request has 4 length bytes, 1 command byte and 8 parameter bytes before its data, which makes
// 13; an answer has no command byte, which makes 12.
constexpr std::uint32_t kRequestData = 13;
constexpr std::uint32_t kAnswerData = 12;
// The run-time's buffer holds at most this much data.
constexpr std::uint32_t kMaxData = 256;

}  // namespace

std::optional<ConsoleSymbols> ReadConsoleSymbols(const char* fileName) {
  coff::CoffStream stream;
  if (fileName == nullptr || !stream.Open(fileName)) return std::nullopt;
  coff::FileHeader header;
  if (coff::ReadFileHeader(stream, &header) != coff::HeaderStatus::Ok) return std::nullopt;
  // Whatever their names' characters: neither is one the loader records.
  std::optional<std::uint32_t> label, buffer;
  coff::SymbolWalker walk(stream, header);
  while (walk.Next()) {
    // Auxiliary entries only extend the symbol before them, so their bytes must not be taken for a
    // name.
    if (walk.auxiliary()) continue;
    char name[coff::kStringNameMax + 1];
    walk.Name(name);
    if (std::strcmp(name, "C$$IO$$") == 0) label = walk.record().value;
    if (std::strcmp(name, "__CIOBUF_") == 0) buffer = walk.record().value;
  }
  if (!label || !buffer) return std::nullopt;
  return ConsoleSymbols{*label, *buffer};
}

ConsoleServer::ConsoleServer(DspMemory& memory, std::uint32_t buffer, Sink sink, Source source)
    : memory_(memory), buffer_(buffer), sink_(std::move(sink)), source_(std::move(source)) {}

std::size_t ReadStandardInputLine(char* data, std::size_t max) {
  std::size_t n = 0;
  while (n < max) {
    const int c = std::getc(stdin);
    if (c == EOF) break;
    data[n++] = static_cast<char>(c);
    // The newline is stored before this test, so an empty line counts 1 and is not mistaken for
    // the end of the input.
    if (c == '\n') break;
  }
  return n;
}

void ConsoleServer::ReadBytes(std::uint32_t offset, std::uint8_t* out, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(memory_.Load8(buffer_ + offset + i));
}

void ConsoleServer::WriteBytes(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i) memory_.Store8(buffer_ + offset + i, data[i]);
}

// The size may be at most kMaxData, or the local array overflows; with size 0 the data pointer may
// be null.
void ConsoleServer::Answer(const std::uint8_t (&parameters)[8], const std::uint8_t* data,
                           std::uint32_t size) {
  std::uint8_t answer[kAnswerData + kMaxData];
  for (std::uint32_t i = 0; i < 4; ++i) answer[i] = (size >> (8 * i)) & 0xFF;
  std::memcpy(answer + 4, parameters, 8);
  if (size > 0) std::memcpy(answer + kAnswerData, data, size);
  WriteBytes(0, answer, kAnswerData + size);
}

void ConsoleServer::Serve() {
  std::uint8_t request[kRequestData];
  ReadBytes(0, request, kRequestData);
  std::uint32_t length = 0;
  for (std::uint32_t i = 0; i < 4; ++i) length |= std::uint32_t{request[i]} << (8 * i);
  if (length > kMaxData) length = kMaxData;  // never past the buffer
  const std::uint8_t command = request[4];
  const std::uint8_t* in = request + 5;
  // Parameter word k, low byte first: bytes 0x00 0x01 at in[2] and in[3] make word(1) 256.
  auto word = [in](int k) { return static_cast<std::uint16_t>(in[2 * k] | in[2 * k + 1] << 8); };

  std::uint8_t out[8] = {};
  auto put16 = [&out](int k, std::uint32_t v) {
    out[2 * k] = v & 0xFF;
    out[2 * k + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = (v >> (8 * i)) & 0xFF;
  };
  switch (command) {
    case kOpen:
      // The program names its own descriptor; it is kept.
      put16(0, word(0));
      break;
    case kWrite: {
      std::uint32_t count = word(1);
      // Both the count parameter and the length field bound the write: a count of 300 with a
      // length of 20 passes on 20 bytes, and the answer reports 20.
      if (count > length) count = length;
      std::uint8_t data[kMaxData];
      ReadBytes(kRequestData, data, count);
      if (sink_ && count > 0) sink_(word(0), reinterpret_cast<const char*>(data), count);
      put16(0, count);
      break;
    }
    case kRead: {
      // Standard input from the source, a line at a time; every other
      // descriptor, or no source, is at its end.
      std::uint32_t count = word(1) < kMaxData ? word(1) : kMaxData;
      char data[kMaxData];
      if (word(0) != 0 || !source_) count = 0;
      if (count > 0) count = static_cast<std::uint32_t>(source_(data, count));
      put16(0, count);
      // A read is the one command whose answer carries data, so it answers here and skips the
      // common answer below.
      Answer(out, reinterpret_cast<const std::uint8_t*>(data), count);
      return;
    }
    case kClose:
    case kUnlink:
    case kRename:
      put16(0, 0);
      break;
    case kSeek:
      // The 32-bit offset follows the 16-bit word 0, in parameter bytes 2 to 5, and goes back as
      // the position.
      put32(static_cast<std::uint32_t>(in[2] | in[3] << 8 | in[4] << 16 | in[5] << 24));
      break;
    case kGetEnv:  // no variable is set
      break;
    case kGetTime:
      put32(static_cast<std::uint32_t>(std::time(nullptr)));
      break;
    case kGetClock:
      put32(0);
      break;
    default:
      put16(0, 0xFFFF);  // -1: not done
      break;
  }
  Answer(out, nullptr, 0);
}

}  // namespace talvec::sim
