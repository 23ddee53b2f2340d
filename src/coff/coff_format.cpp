#include "coff/coff_format.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace talvec::coff {

namespace {

// What a byte is in a name, by its value: one look-up a character tells
// the end of the name, a character that may be recorded, and any other.
enum : unsigned char { kNameEnd, kNameCharacter, kNameOther };
constexpr auto kNameClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool name =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    table[c] = c == 0 ? kNameEnd : name ? kNameCharacter : kNameOther;
  }
  return table;
}();

unsigned char NameClass(char c) { return kNameClass[static_cast<unsigned char>(c)]; }

}  // namespace

// ---- records ----

bool IsKnownVersion(std::uint16_t versionId) {
  return versionId == kVersion0093 || versionId == kVersionCoff1 || versionId == kVersionCoff2;
}

bool HasTargetId(std::uint16_t versionId) {
  return versionId == kVersionCoff1 || versionId == kVersionCoff2;
}

std::size_t SectionHeaderSize(std::uint16_t versionId) {
  return versionId == kVersionCoff2 ? kSectionHeaderSizeCoff2 : kSectionHeaderSizeShort;
}

bool SectionHeader::IsCinit() const { return std::memcmp(name, ".cinit", 7) == 0; }

bool SectionHeader::NameInStringTable() const {
  return name[0] == 0 && name[1] == 0 && name[2] == 0 && name[3] == 0 && StringTableOffset() != 0;
}

std::uint32_t SectionHeader::StringTableOffset() const {
  return Get32(reinterpret_cast<const unsigned char*>(name) + 4);
}

std::uint32_t SymbolRecord::StringTableOffset() const {
  return Get32(reinterpret_cast<const unsigned char*>(name) + 4);
}

bool SymbolRecord::IsRecordable() const {
  return (storageClass == kClassExternal || storageClass == kClassLabel) && type != 0;
}

FileHeader DecodeFileHeader(const unsigned char* b) {
  FileHeader h;
  h.versionId = Get16(b + 0);
  h.sectionCount = Get16(b + 2);
  h.timeStamp = Get32(b + 4);
  h.symbolTableOffset = Get32(b + 8);
  h.symbolCount = static_cast<std::int32_t>(Get32(b + 12));
  h.optionalHeaderSize = Get16(b + 16);
  h.flags = Get16(b + 18);
  return h;
}

OptionalHeader DecodeOptionalHeader(const unsigned char* b) {
  OptionalHeader h;
  h.magic = Get16(b + 0);
  h.versionStamp = Get16(b + 2);
  h.codeSize = Get32(b + 4);
  h.initializedDataSize = Get32(b + 8);
  h.uninitializedDataSize = Get32(b + 12);
  h.entryPoint = Get32(b + 16);
  h.codeStart = Get32(b + 20);
  h.dataStart = Get32(b + 24);
  return h;
}

SectionHeader DecodeSectionHeader(const unsigned char* b, std::uint16_t versionId) {
  SectionHeader h;
  std::memcpy(h.name, b, sizeof h.name);
  h.physicalAddress = Get32(b + 8);
  h.virtualAddress = Get32(b + 12);
  h.size = Get32(b + 16);
  h.rawDataOffset = Get32(b + 20);
  h.relocationOffset = Get32(b + 24);
  h.lineNumberOffset = Get32(b + 28);
  if (versionId == kVersionCoff2) {
    h.relocationCount = Get32(b + 32);
    h.lineNumberCount = Get32(b + 36);
    h.flags = Get32(b + 40);
    h.reserved = Get16(b + 44);
    h.page = Get16(b + 46);
  } else {
    h.relocationCount = Get16(b + 32);
    h.lineNumberCount = Get16(b + 34);
    h.flags = Get16(b + 36);
    h.reserved = b[38];
    h.page = b[39];
  }
  return h;
}

void ShortName(const char (&field)[8], char (&out)[9]) {
  std::size_t n = 0;
  while (n < sizeof field && field[n] != 0) {
    out[n] = field[n];
    ++n;
  }
  out[n] = 0;
}

bool IsRecordableName(const char* name) {
  for (; *name != 0; ++name) {
    if (NameClass(*name) != kNameCharacter) return false;
  }
  return true;
}

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Eight bytes of a name, the first in the lowest bits whatever the host's
// byte order.
std::uint64_t Load8(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
  return v;
}

// For bytes below 0x80: the high bit of each byte set where it is >= lo,
// where it is <= hi, where it is zero.  No byte borrows from or carries
// into its neighbour.
std::uint64_t AtLeast(std::uint64_t v, unsigned lo) {
  return ((v | kHighBits) - lo * kEachByte) & kHighBits;
}
std::uint64_t AtMost(std::uint64_t v, unsigned hi) {
  return (((hi | 0x80u) * kEachByte) - v) & kHighBits;
}
std::uint64_t Zero(std::uint64_t v) { return ~((v + 0x7F * kEachByte) | v) & kHighBits; }

}  // namespace

std::size_t CopyRecordableName(const char* from, std::size_t max, char* out) {
  std::size_t n = 0;
  // Eight characters at a time: their classes in the high bit of each byte.
  for (; n + 8 <= max; n += 8) {
    const std::uint64_t v = Load8(from + n);
    const std::uint64_t high = v & kHighBits;
    const std::uint64_t low = v & ~kHighBits;
    const std::uint64_t folded = low | (0x20 * kEachByte);  // upper case to lower
    const std::uint64_t letter = AtLeast(folded, 'a') & AtMost(folded, 'z');
    const std::uint64_t digit = AtLeast(low, '0') & AtMost(low, '9');
    const std::uint64_t underscore = Zero(low ^ ('_' * kEachByte));
    const std::uint64_t end = Zero(low) & ~high;
    const std::uint64_t good = (letter | digit | underscore) & ~high;
    const std::uint64_t bad = ~(good | end) & kHighBits;
    if (end != 0) {
      // The name ends in these eight: only the bytes before its NUL count.
      const int length = std::countr_zero(end) / 8;
      const std::uint64_t before = (std::uint64_t{1} << (8 * length)) - 1;
      if ((bad & before) != 0) return kNotRecordable;
      // All eight fit in `out` (n + 8 <= max); the NUL then ends the name.
      std::memcpy(out + n, from + n, 8);
      out[n + length] = 0;
      return n + static_cast<std::size_t>(length);
    }
    if (bad != 0) return kNotRecordable;
    std::memcpy(out + n, from + n, 8);
  }
  for (; n < max; ++n) {
    const char c = from[n];
    const unsigned char kind = NameClass(c);
    if (kind == kNameEnd) break;
    if (kind != kNameCharacter) return kNotRecordable;
    out[n] = c;
  }
  out[n] = 0;
  return n;
}

// ---- the stream ----

bool CoffStream::Open(const char* fileName) {
  Close();
  if (fileName == nullptr) return false;
  // Read-only and shared: other processes may go on reading and writing the
  // file.  Only a regular file opens, at once.
  const os::Handle file = os::OpenFileForReading(fileName);
  if (file == os::kInvalidHandle) return false;
  std::uint64_t size = 0;
  if (!os::FileSize(file, &size)) {
    os::CloseFile(file);
    return false;
  }
  file_ = file;
  size_ = size;
  position_ = 0;
  failed_ = false;
  window_.size = 0;
  dataWindow_.size = 0;
  return true;
}

void CoffStream::OpenMemory(const void* data, std::size_t size) {
  Close();
  // A non-null pointer marks the stream open even for an empty block.
  static const unsigned char kEmpty = 0;
  memory_ = data != nullptr ? static_cast<const unsigned char*>(data) : &kEmpty;
  size_ = data != nullptr ? size : 0;
  position_ = 0;
  failed_ = false;
}

void CoffStream::Close() {
  if (file_ != 0) {
    os::CloseFile(file_);  // a failure to close changes nothing for a reader
    file_ = 0;
  }
  memory_ = nullptr;
  size_ = 0;
  position_ = 0;
  failed_ = false;
  window_.size = 0;
  dataWindow_.size = 0;
}

bool CoffStream::FileReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t count) {
  while (count != 0) {
    const std::uint32_t part =
        count > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(count);
    std::uint32_t got = 0;
    if (!os::ReadFileAt(file_, offset, buffer, part, &got) || got != part) return false;
    offset += part;
    buffer += part;
    count -= part;
  }
  return true;
}

bool CoffStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (failed_ || !IsOpen() || !Holds(offset, count)) {
    failed_ = true;
    return false;
  }
  if (count == 0) return true;
  if (memory_ != nullptr) {
    std::memcpy(buffer, memory_ + offset, count);
    return true;
  }
  if (!WindowRead(dataWindow_, offset, buffer, count)) failed_ = true;
  return !failed_;
}

bool CoffStream::WindowRead(Window& window, std::uint64_t offset, void* buffer, std::size_t count) {
  auto* to = static_cast<unsigned char*>(buffer);
  if (offset >= window.start && offset - window.start <= window.size &&
      count <= window.size - (offset - window.start)) {
    std::memcpy(to, window.bytes.get() + (offset - window.start), count);
    return true;
  }
  if (count >= kWindowSize || !HasBytes(window)) return FileReadAt(offset, to, count);
  if (!Refill(window, offset)) return false;
  std::memcpy(to, window.bytes.get(), count);
  return true;
}

bool CoffStream::HasBytes(Window& window) {
  if (!window.bytes) window.bytes.reset(new (std::nothrow) unsigned char[kWindowSize]);
  return window.bytes != nullptr;
}

bool CoffStream::Refill(Window& window, std::uint64_t offset) {
  const std::uint64_t left = size_ - offset;
  const std::size_t fill = left < kWindowSize ? static_cast<std::size_t>(left) : kWindowSize;
  window.size = 0;
  if (!FileReadAt(offset, window.bytes.get(), fill)) return false;
  window.start = offset;
  window.size = fill;
  return true;
}

const unsigned char* CoffStream::TakeSlow(std::size_t count) {
  if (!failed_ && IsOpen() && memory_ == nullptr && count <= kTakeMax && Holds(position_, count) &&
      HasBytes(window_)) {
    // The window is refilled here, so that the records after this one come
    // from it too.
    if (!Refill(window_, position_)) {
      failed_ = true;
      return nullptr;
    }
    position_ += count;
    return window_.bytes.get();
  }
  // A short read, a failed stream, or no window: as Read would do it.
  const std::size_t want = count < kTakeMax ? count : kTakeMax;
  if (Read(taken_, want) < count) return nullptr;
  return taken_;
}

std::size_t CoffStream::Read(void* buffer, std::size_t count) {
  if (count == 0) return 0;
  if (failed_ || !IsOpen()) {
    failed_ = true;
    return 0;
  }
  // Never past the size taken at the start: a file that grows meanwhile
  // gives no more than that.
  std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
  std::size_t want = left < count ? static_cast<std::size_t>(left) : count;
  std::size_t got = 0;
  if (want != 0) {
    if (memory_ != nullptr) {
      std::memcpy(buffer, memory_ + position_, want);
      got = want;
    } else if (WindowRead(window_, position_, buffer, want)) {
      got = want;
    }
  }
  position_ += got;
  if (got < count) failed_ = true;
  return got;
}

void CoffStream::Seek(std::uint64_t position) {
  if (failed_ || !IsOpen()) {
    failed_ = true;
    return;
  }
  if (position > size_) {
    failed_ = true;
    return;
  }
  position_ = position;
}

// ---- the string table ----

bool StringTable::Load(CoffStream& stream, std::uint64_t start) {
  loaded_ = false;
  bytes_.reset();
  start_ = start;
  size_ = start < stream.Size() ? stream.Size() - start : 0;
  if (static_cast<std::uint64_t>(static_cast<std::size_t>(size_)) != size_) return false;
  if (size_ != 0) {
    bytes_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size_)]);
    if (!bytes_) return false;
    const bool wasFailed = stream.Failed();
    stream.ClearError();
    const bool ok = stream.ReadAt(start, bytes_.get(), static_cast<std::size_t>(size_));
    stream.ClearError();
    if (wasFailed) stream.MarkFailed();
    if (!ok) {
      bytes_.reset();
      return false;
    }
  }
  loaded_ = true;
  return true;
}

void StringTable::Name(CoffStream& stream, std::uint32_t offset,
                       char (&name)[kStringNameMax + 1]) const {
  if (!loaded_) {
    ReadStringTableName(stream, start_, offset, name);
    return;
  }
  std::memset(name, 0, sizeof name);
  // A name in the last 64 bytes of the file is followed by fewer than 64;
  // an offset outside the file gives an empty name.
  if (offset >= size_) return;
  const std::uint64_t left = size_ - offset;
  std::memcpy(name, bytes_.get() + offset, left < kStringNameMax ? left : kStringNameMax);
}

// ---- format reads ----

HeaderStatus ReadFileHeader(CoffStream& stream, FileHeader* header) {
  unsigned char bytes[kFileHeaderSize] = {};
  std::size_t got = stream.Read(bytes, sizeof bytes);
  if (got < 2) return HeaderStatus::ShortRead;  // not even the version ID
  FileHeader h = DecodeFileHeader(bytes);
  if (!IsKnownVersion(h.versionId)) return HeaderStatus::NotValid;
  if (HasTargetId(h.versionId)) {
    if (got < sizeof bytes) return HeaderStatus::ShortRead;
    unsigned char target[kTargetIdSize] = {};
    if (stream.Read(target, sizeof target) < sizeof target) return HeaderStatus::ShortRead;
    h.targetId = Get16(target);
    if (h.targetId != kTargetC6000) return HeaderStatus::NotValid;
  }
  if (got < sizeof bytes) return HeaderStatus::ShortRead;
  *header = h;
  return HeaderStatus::Ok;
}

bool ReadOptionalHeader(CoffStream& stream, std::uint16_t size, OptionalHeader* header) {
  unsigned char bytes[kOptionalHeaderSize] = {};
  std::size_t keep = size < sizeof bytes ? size : sizeof bytes;
  stream.Read(bytes, keep);
  if (size > keep) stream.Skip(size - keep);
  if (stream.Failed()) return false;
  *header = DecodeOptionalHeader(bytes);
  return true;
}

bool ReadSectionHeader(CoffStream& stream, std::uint16_t versionId, SectionHeader* header) {
  unsigned char bytes[kSectionHeaderSizeCoff2];
  std::size_t size = SectionHeaderSize(versionId);
  if (stream.Read(bytes, size) < size) return false;
  *header = DecodeSectionHeader(bytes, versionId);
  return true;
}

bool ReadSectionData(CoffStream& stream, const SectionHeader& header, std::uint32_t* words) {
  if (!stream.Holds(header.rawDataOffset, header.size)) {
    stream.MarkFailed();  // as a short read would
    return false;
  }
  std::uint64_t wordCount = SectionWords(header.size);
  if (wordCount == 0) return true;
  words[wordCount - 1] = 0;  // the bytes that pad the last word
  if (!stream.ReadAt(header.rawDataOffset, words, header.size)) return false;
  if constexpr (std::endian::native == std::endian::big) {
    for (std::uint64_t k = 0; k < wordCount; ++k) {
      words[k] = Get32(reinterpret_cast<const unsigned char*>(words + k));
    }
  }
  return true;
}

void ReadStringTableName(CoffStream& stream, std::uint64_t stringTableStart, std::uint32_t offset,
                         char (&name)[kStringNameMax + 1]) {
  std::memset(name, 0, sizeof name);
  std::uint64_t back = stream.Tell();
  stream.Seek(stringTableStart + offset);
  stream.Read(name, kStringNameMax);
  name[kStringNameMax] = 0;
  // A name in the last 64 bytes of the file is followed by fewer than 64;
  // an offset outside the file reads nothing and leaves the name empty.
  stream.ClearError();
  stream.Seek(back);
}

void SymbolName(CoffStream& stream, const SymbolRecord& symbol, const StringTable& strings,
                char (&name)[kStringNameMax + 1]) {
  if (symbol.NameInStringTable()) {
    strings.Name(stream, symbol.StringTableOffset(), name);
    return;
  }
  char shortName[9];
  ShortName(symbol.name, shortName);
  std::memcpy(name, shortName, sizeof shortName);
}

std::size_t RecordableSymbolName(CoffStream& stream, const SymbolRecord& symbol,
                                 const StringTable& strings, char (&name)[kStringNameMax + 1]) {
  if (!symbol.NameInStringTable()) {
    return CopyRecordableName(symbol.name, sizeof symbol.name, name);
  }
  std::size_t count = 0;
  if (const char* bytes = strings.NameBytes(symbol.StringTableOffset(), &count)) {
    return CopyRecordableName(bytes, count, name);
  }
  char fetched[kStringNameMax + 1];
  strings.Name(stream, symbol.StringTableOffset(), fetched);
  return CopyRecordableName(fetched, kStringNameMax, name);
}

void SymbolName(CoffStream& stream, const SymbolRecord& symbol, std::uint64_t stringTableStart,
                char (&name)[kStringNameMax + 1]) {
  if (symbol.NameInStringTable()) {
    ReadStringTableName(stream, stringTableStart, symbol.StringTableOffset(), name);
    return;
  }
  char shortName[9];
  ShortName(symbol.name, shortName);
  std::memcpy(name, shortName, sizeof shortName);
}

// ---- listing ----

bool ReadCoffListing(CoffStream& stream, CoffListing* listing) {
  *listing = CoffListing{};
  switch (ReadFileHeader(stream, &listing->header)) {
    case HeaderStatus::Ok:
      break;
    case HeaderStatus::NotValid:
      listing->error = "Not valid COFF file.";
      return false;
    case HeaderStatus::ShortRead:
      listing->error = "Error reading file.";
      return false;
  }
  const FileHeader& h = listing->header;
  if (h.optionalHeaderSize != 0) {
    if (!ReadOptionalHeader(stream, h.optionalHeaderSize, &listing->optional)) {
      listing->error = "Error reading file.";
      return false;
    }
    listing->hasOptionalHeader = true;
  }
  std::uint64_t strings = StringTableStart(h);
  for (std::uint16_t i = 0; i < h.sectionCount; ++i) {
    ListedSection s;
    if (!ReadSectionHeader(stream, h.versionId, &s.header)) {
      listing->error = "Error reading file.";
      return false;
    }
    if (s.header.NameInStringTable()) {
      char longName[kStringNameMax + 1];
      ReadStringTableName(stream, strings, s.header.StringTableOffset(), longName);
      s.name = longName;
    } else {
      char shortName[9];
      ShortName(s.header.name, shortName);
      s.name = shortName;
    }
    s.dataInFile = stream.Holds(s.header.rawDataOffset, s.header.size);
    listing->sections.push_back(std::move(s));
  }
  if (h.symbolCount <= 0) return true;
  stream.Seek(h.symbolTableOffset);
  for (std::int32_t i = 0; i < h.symbolCount; ++i) {
    ListedSymbol s;
    s.index = i;
    if (!ReadSymbol(stream, &s.record)) {
      listing->error = "Error reading file.";
      return false;
    }
    char name[kStringNameMax + 1];
    SymbolName(stream, s.record, strings, name);
    s.name = name;
    s.recorded = s.record.auxCount == 0 && s.record.IsRecordable() && IsRecordableName(name);
    bool hasAux = s.record.auxCount != 0;
    listing->symbols.push_back(std::move(s));
    // Like the loader, take exactly one auxiliary entry whatever the count
    // says (the C6000 tools never write more than one).
    if (hasAux && i + 1 < h.symbolCount) {
      ++i;
      ListedSymbol x;
      x.index = i;
      x.auxiliary = true;
      if (!ReadSymbol(stream, &x.record)) {
        listing->error = "Error reading file.";
        return false;
      }
      listing->symbols.push_back(std::move(x));
    }
  }
  return true;
}

}  // namespace talvec::coff
