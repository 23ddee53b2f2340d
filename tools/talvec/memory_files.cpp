#include "memory_files.h"

#include <algorithm>
#include <cstdio>

#include "tools/cli/option_parser.h"

namespace talvec::tool {

namespace {

const char* const kFormatNames[] = {"raw", "ihex", "srec", "csv"};

// Bytes at consecutive addresses, as records of a HEX or S-record file
// give them.
struct ByteRun {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t line = 0;  // where the run began, for messages
};

std::string LineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }

std::string Hex8(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(v));
  return b;
}

void AppendHexByte(std::string& out, unsigned v) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(v >> 4) & 0xF];
  out += kDigits[v & 0xF];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a record's hex digits; false when a character is not a
// hex digit or the digits are odd in number.
bool HexBytes(std::string_view digits, std::vector<std::uint8_t>* bytes) {
  if (digits.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = HexDigit(digits[i]);
    const int lo = HexDigit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

// Calls `line` for each line of `text` (its number from 1, without the
// line end, trailing blanks and a carriage return taken off) until it
// returns a message.
template <typename Line>
std::string EachLine(std::string_view text, Line line) {
  std::size_t number = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t'))
      raw.remove_suffix(1);
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
    if (auto e = line(number, raw); !e.empty()) return e;
  }
  return {};
}

void AddBytes(std::vector<ByteRun>* runs, std::uint64_t address,
              const std::vector<std::uint8_t>& bytes, std::size_t line) {
  if (bytes.empty()) return;
  if (!runs->empty()) {
    ByteRun& last = runs->back();
    if (last.address + last.bytes.size() == address) {
      last.bytes.insert(last.bytes.end(), bytes.begin(), bytes.end());
      return;
    }
  }
  runs->push_back({address, bytes, line});
}

// Byte runs to word runs: sorted, joined where they meet, refused where
// they overlap, run past 32 bits or do not hold whole aligned words.
std::string WordsOfBytes(std::vector<ByteRun> bytes, std::vector<MemoryRun>* runs) {
  std::stable_sort(bytes.begin(), bytes.end(),
                   [](const ByteRun& a, const ByteRun& b) { return a.address < b.address; });
  std::vector<ByteRun> joined;
  for (auto& b : bytes) {
    if (!joined.empty()) {
      ByteRun& last = joined.back();
      const std::uint64_t end = last.address + last.bytes.size();
      if (b.address < end) {
        return LineText(b.line) + "the data at " + Hex8(b.address) +
               " is given twice (also from line " + std::to_string(last.line) + ")";
      }
      if (b.address == end) {
        last.bytes.insert(last.bytes.end(), b.bytes.begin(), b.bytes.end());
        continue;
      }
    }
    joined.push_back(std::move(b));
  }
  if (joined.empty()) return "the file holds no data";
  runs->clear();
  for (const auto& b : joined) {
    if (b.address % 4 != 0 || b.bytes.size() % 4 != 0) {
      return LineText(b.line) + "the data at " + Hex8(b.address) + " (" +
             std::to_string(b.bytes.size()) +
             " bytes) is not whole 32-bit words at a multiple of 4";
    }
    if (b.address + b.bytes.size() > 0x100000000ull) {
      return LineText(b.line) + "the data at " + Hex8(b.address) +
             " runs past the end of the 32-bit address space";
    }
    MemoryRun run{static_cast<std::uint32_t>(b.address), {}};
    run.words.resize(b.bytes.size() / 4);
    for (std::size_t k = 0; k < run.words.size(); ++k) {
      const std::uint8_t* p = b.bytes.data() + 4 * k;
      run.words[k] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    runs->push_back(std::move(run));
  }
  return {};
}

std::vector<std::uint8_t> LittleEndianBytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(4 * words.size());
  for (auto w : words) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
  }
  return bytes;
}

// ---- Intel HEX: ":" count, 16-bit address, type, data, checksum (the
// two's complement of the other bytes' sum); type 04 gives the upper half
// of the address of the data records that follow.

constexpr std::size_t kRecordBytes = 16;

void HexRecord(std::string& out, unsigned type, unsigned address, const std::uint8_t* data,
               std::size_t n) {
  unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
  out += ':';
  AppendHexByte(out, static_cast<unsigned>(n));
  AppendHexByte(out, address >> 8);
  AppendHexByte(out, address & 0xFF);
  AppendHexByte(out, type);
  for (std::size_t i = 0; i < n; ++i) {
    AppendHexByte(out, data[i]);
    sum += data[i];
  }
  AppendHexByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
  out += '\n';
}

std::string EncodeIntelHex(std::uint32_t address, const std::vector<std::uint32_t>& words) {
  const std::vector<std::uint8_t> bytes = LittleEndianBytes(words);
  std::string out;
  std::uint64_t upper = UINT64_MAX;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::uint64_t a = address + at;
    // A record stays within one 64 KiB segment.
    const std::size_t n = std::min(
        {kRecordBytes, bytes.size() - at, static_cast<std::size_t>(0x10000 - (a & 0xFFFF))});
    if ((a >> 16) != upper) {
      upper = a >> 16;
      const std::uint8_t seg[2] = {static_cast<std::uint8_t>(upper >> 8),
                                   static_cast<std::uint8_t>(upper)};
      HexRecord(out, 0x04, 0, seg, 2);
    }
    HexRecord(out, 0x00, static_cast<unsigned>(a & 0xFFFF), bytes.data() + at, n);
    at += n;
  }
  HexRecord(out, 0x01, 0, nullptr, 0);
  return out;
}

std::string DecodeIntelHex(std::string_view text, std::vector<MemoryRun>* runs) {
  std::vector<ByteRun> bytes;
  std::uint64_t base = 0;
  std::size_t endLine = 0;
  std::vector<std::uint8_t> r;
  auto e = EachLine(text, [&](std::size_t line, std::string_view s) -> std::string {
    if (s.empty()) return {};
    const std::string where = LineText(line);
    if (endLine != 0) return where + "a record after the end-of-file record";
    if (s[0] != ':') return where + "not an Intel HEX record (no ':')";
    if (!HexBytes(s.substr(1), &r) || r.size() < 5) return where + "a malformed record";
    if (r[0] + 5u != r.size()) return where + "the record's byte count does not match its length";
    unsigned sum = 0;
    for (auto b : r) sum += b;
    if ((sum & 0xFF) != 0) return where + "checksum mismatch";
    const unsigned type = r[3];
    const std::vector<std::uint8_t> data(r.begin() + 4, r.end() - 1);
    switch (type) {
      case 0x00:
        AddBytes(&bytes, base + (r[1] << 8 | r[2]), data, line);
        return {};
      case 0x01:
        endLine = line;
        return {};
      case 0x02:
      case 0x04:
        if (data.size() != 2) return where + "an address record needs two bytes";
        base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) << (type == 0x04 ? 16 : 4);
        return {};
      case 0x03:
      case 0x05:
        return {};  // a start address: nothing to load
      default:
        return where + "unknown record type " + std::to_string(type);
    }
  });
  if (!e.empty()) return e;
  if (endLine == 0) return "no end-of-file record (:00000001FF): the file is cut short";
  return WordsOfBytes(std::move(bytes), runs);
}

// ---- S-records: "S" type, count (of the address, data and checksum
// bytes), address of 2, 3 or 4 bytes, data, checksum (the ones' complement
// of the count's, address's and data's sum).  S0 is a header, S1-S3 data,
// S5/S6 the number of data records, S7-S9 the end.

int SRecordAddressBytes(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

void SRecord(std::string& out, char type, std::uint32_t address, const std::uint8_t* data,
             std::size_t n) {
  const int ab = SRecordAddressBytes(type);
  unsigned sum = static_cast<unsigned>(n + ab + 1);
  out += 'S';
  out += type;
  AppendHexByte(out, static_cast<unsigned>(n + ab + 1));
  for (int k = ab - 1; k >= 0; --k) {
    const unsigned b = (address >> (8 * k)) & 0xFF;
    AppendHexByte(out, b);
    sum += b;
  }
  for (std::size_t i = 0; i < n; ++i) {
    AppendHexByte(out, data[i]);
    sum += data[i];
  }
  AppendHexByte(out, ~sum & 0xFF);
  out += '\n';
}

std::string EncodeSRecords(std::uint32_t address, const std::vector<std::uint32_t>& words) {
  const std::vector<std::uint8_t> bytes = LittleEndianBytes(words);
  std::string out;
  static const std::uint8_t kHeader[] = {'t', 'a', 'l', 'v', 'e', 'c'};
  SRecord(out, '0', 0, kHeader, sizeof kHeader);
  std::uint32_t records = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kRecordBytes, ++records) {
    SRecord(out, '3', static_cast<std::uint32_t>(address + at), bytes.data() + at,
            std::min(kRecordBytes, bytes.size() - at));
  }
  // The count record holds at most 24 bits; a longer file goes without.
  if (records <= 0xFFFF)
    SRecord(out, '5', records, nullptr, 0);
  else if (records <= 0xFFFFFF)
    SRecord(out, '6', records, nullptr, 0);
  SRecord(out, '7', 0, nullptr, 0);
  return out;
}

std::string DecodeSRecords(std::string_view text, std::vector<MemoryRun>* runs) {
  std::vector<ByteRun> bytes;
  std::size_t endLine = 0;
  std::uint64_t dataRecords = 0;
  std::vector<std::uint8_t> r;
  auto e = EachLine(text, [&](std::size_t line, std::string_view s) -> std::string {
    if (s.empty()) return {};
    const std::string where = LineText(line);
    if (endLine != 0) return where + "a record after the end record";
    if (s.size() < 2 || s[0] != 'S') return where + "not an S-record (no 'S')";
    const int ab = SRecordAddressBytes(s[1]);
    if (ab == 0) return where + "unknown record type S" + std::string(1, s[1]);
    if (!HexBytes(s.substr(2), &r) || r.size() < static_cast<std::size_t>(ab) + 2)
      return where + "a malformed record";
    if (r[0] + 1u != r.size()) return where + "the record's byte count does not match its length";
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i) sum += r[i];
    if ((~sum & 0xFF) != r.back()) return where + "checksum mismatch";
    std::uint64_t address = 0;
    for (int k = 0; k < ab; ++k) address = address << 8 | r[1 + k];
    const std::vector<std::uint8_t> data(r.begin() + 1 + ab, r.end() - 1);
    switch (s[1]) {
      case '1':
      case '2':
      case '3':
        ++dataRecords;
        AddBytes(&bytes, address, data, line);
        return {};
      case '5':
      case '6':
        if (address != (dataRecords & (ab == 2 ? 0xFFFF : 0xFFFFFF))) {
          return where + "the count record says " + std::to_string(address) +
                 " data records, the file has " + std::to_string(dataRecords);
        }
        return {};
      case '7':
      case '8':
      case '9':
        endLine = line;
        return {};
      default:
        return {};  // S0: the header
    }
  });
  if (!e.empty()) return e;
  if (endLine == 0) return "no end record (S7, S8 or S9): the file is cut short";
  return WordsOfBytes(std::move(bytes), runs);
}

// ---- CSV: a header line "address,word", then one word a line.

std::string EncodeCsv(std::uint32_t address, const std::vector<std::uint32_t>& words) {
  std::string out = "address,word\n";
  char b[32];
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::snprintf(b, sizeof b, "0x%08X,0x%08X\n", static_cast<std::uint32_t>(address + 4 * k),
                  words[k]);
    out += b;
  }
  return out;
}

std::string_view Field(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"')) s.remove_suffix(1);
  return s;
}

std::string DecodeCsv(std::string_view text, std::vector<MemoryRun>* runs) {
  std::vector<ByteRun> bytes;
  bool first = true;
  auto e = EachLine(text, [&](std::size_t line, std::string_view s) -> std::string {
    const bool header = first;
    first = false;
    if (s.empty() || s[0] == '#') return {};
    const std::string where = LineText(line);
    const auto comma = s.find_first_of(",;");
    if (comma == std::string_view::npos) return where + "expected ADDRESS,WORD";
    const std::string_view a = Field(s.substr(0, comma));
    const std::string_view w = Field(s.substr(comma + 1));
    std::uint64_t address = 0;
    std::int64_t word = 0;
    if (!cli::ParseUnsigned(a, 0xFFFFFFFFu, &address)) {
      if (header) return {};  // column names
      return where + cli::Quoted(a) + " is not a 32-bit address";
    }
    if (address % 4 != 0) return where + cli::Quoted(a) + " is not a multiple of 4";
    if (!cli::ParseSigned(w, INT32_MIN, UINT32_MAX, &word))
      return where + cli::Quoted(w) + " is not a 32-bit word";
    const auto v = static_cast<std::uint32_t>(word);
    AddBytes(&bytes, address,
             {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)},
             line);
    return {};
  });
  if (!e.empty()) return e;
  return WordsOfBytes(std::move(bytes), runs);
}

bool EndsWith(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = s[s.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

}  // namespace

const char* MemoryFormatName(MemoryFormat format) { return kFormatNames[static_cast<int>(format)]; }

bool ParseMemoryFormat(std::string_view name, MemoryFormat* format) {
  for (int i = 0; i < 4; ++i) {
    if (name == kFormatNames[i]) {
      *format = static_cast<MemoryFormat>(i);
      return true;
    }
  }
  return false;
}

MemoryFormat MemoryFormatOfPath(std::string_view path) {
  for (const char* e : {".hex", ".ihex", ".ihx"}) {
    if (EndsWith(path, e)) return MemoryFormat::IntelHex;
  }
  for (const char* e : {".srec", ".s19", ".s28", ".s37", ".mot"}) {
    if (EndsWith(path, e)) return MemoryFormat::SRecord;
  }
  if (EndsWith(path, ".csv")) return MemoryFormat::Csv;
  return MemoryFormat::Raw;
}

bool CarriesAddresses(MemoryFormat format) { return format != MemoryFormat::Raw; }

std::string EncodeMemory(MemoryFormat format, std::uint32_t address,
                         const std::vector<std::uint32_t>& words) {
  switch (format) {
    case MemoryFormat::Raw: {
      const std::vector<std::uint8_t> bytes = LittleEndianBytes(words);
      return std::string(bytes.begin(), bytes.end());
    }
    case MemoryFormat::IntelHex:
      return EncodeIntelHex(address, words);
    case MemoryFormat::SRecord:
      return EncodeSRecords(address, words);
    case MemoryFormat::Csv:
      return EncodeCsv(address, words);
  }
  return {};
}

std::string DecodeMemory(MemoryFormat format, std::string_view contents, std::uint32_t rawAddress,
                         std::vector<MemoryRun>* runs) {
  switch (format) {
    case MemoryFormat::Raw: {
      if (contents.empty() || contents.size() % 4 != 0) {
        return std::to_string(contents.size()) +
               " bytes, not a whole number of 32-bit words (at least one)";
      }
      std::vector<ByteRun> bytes{{rawAddress, {contents.begin(), contents.end()}, 1}};
      return WordsOfBytes(std::move(bytes), runs);
    }
    case MemoryFormat::IntelHex:
      return DecodeIntelHex(contents, runs);
    case MemoryFormat::SRecord:
      return DecodeSRecords(contents, runs);
    case MemoryFormat::Csv:
      return DecodeCsv(contents, runs);
  }
  return "unknown format";
}

}  // namespace talvec::tool
