#include "coff/coff_format.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace talvec::coff {

namespace {

std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ASCII letters, digits and '_', by byte value: one look-up a character.
constexpr auto kNameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

bool IsNameCharacter(char c) { return kNameCharacters[static_cast<unsigned char>(c)]; }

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

SymbolRecord DecodeSymbol(const unsigned char* b) {
  SymbolRecord s;
  std::memcpy(s.name, b, sizeof s.name);
  s.value = Get32(b + 8);
  s.sectionNumber = static_cast<std::int16_t>(Get16(b + 12));
  s.type = Get16(b + 14);
  s.storageClass = b[16];
  s.auxCount = b[17];
  return s;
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
    if (!IsNameCharacter(*name)) return false;
  }
  return true;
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
  if (count >= kWindowSize) return FileReadAt(offset, to, count);
  if (!window.bytes) {
    window.bytes.reset(new (std::nothrow) unsigned char[kWindowSize]);
    if (!window.bytes) return FileReadAt(offset, to, count);
  }
  const std::uint64_t left = size_ - offset;
  const std::size_t fill = left < kWindowSize ? static_cast<std::size_t>(left) : kWindowSize;
  window.size = 0;
  if (!FileReadAt(offset, window.bytes.get(), fill)) return false;
  window.start = offset;
  window.size = fill;
  std::memcpy(to, window.bytes.get(), count);
  return true;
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

bool ReadSymbol(CoffStream& stream, SymbolRecord* symbol) {
  unsigned char bytes[kSymbolEntrySize];
  if (stream.Read(bytes, sizeof bytes) < sizeof bytes) return false;
  *symbol = DecodeSymbol(bytes);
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
