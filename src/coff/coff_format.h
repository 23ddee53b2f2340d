// The TI COFF executable format of the TMS320C6000 tools, as the loader and
// the inspection command read it.  This is the one reader of the format in
// the library: the loader (coff_loader.cpp) walks a file with it step by
// step, and ReadCoffListing gathers everything for a listing.
//
// The layout, all fields little-endian:
//   file header     20 bytes, then a 2-byte target ID in versions 0x00C1 and
//                   0x00C2 (COFF1, COFF2); version 0x0093 has none
//   optional header as many bytes as the file header says (28 in executables)
//   section headers back to back, 48 bytes each in COFF2, 40 otherwise
//   symbol table    18-byte entries at the file header's offset; the count
//                   includes auxiliary entries
//   string table    directly after the last symbol entry; long names are
//                   NUL-terminated strings at offsets from its start
//
// Every read goes through CoffStream, which knows the size of what it reads
// and never moves or reads outside it; every field taken from the file is
// treated as untrusted, and offsets are summed in 64 bits so they cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"

namespace talvec::coff {

// ---- the format's constants ----

inline constexpr std::uint16_t kVersion0093 = 0x0093;
inline constexpr std::uint16_t kVersionCoff1 = 0x00C1;
inline constexpr std::uint16_t kVersionCoff2 = 0x00C2;
inline constexpr std::uint16_t kTargetC6000 = 0x0099;

inline constexpr std::size_t kFileHeaderSize = 20;
inline constexpr std::size_t kTargetIdSize = 2;
inline constexpr std::size_t kOptionalHeaderSize = 28;
// Bytes of the optional header up to and including the entry point.
inline constexpr std::size_t kOptionalHeaderEntryEnd = 20;
inline constexpr std::size_t kSectionHeaderSizeCoff2 = 48;
inline constexpr std::size_t kSectionHeaderSizeShort = 40;
inline constexpr std::size_t kSymbolEntrySize = 18;
// Longest name read from the string table.
inline constexpr std::size_t kStringNameMax = 64;

// Section flags.
inline constexpr std::uint32_t kSectionDummy = 0x0001;   // STYP_DSECT
inline constexpr std::uint32_t kSectionNoLoad = 0x0002;  // STYP_NOLOAD
inline constexpr std::uint32_t kSectionCopy = 0x0010;    // STYP_COPY
inline constexpr std::uint32_t kSectionNotLoaded = kSectionDummy | kSectionNoLoad | kSectionCopy;

// Storage classes.
inline constexpr std::uint8_t kClassExternal = 2;
inline constexpr std::uint8_t kClassLabel = 6;

// ---- decoded records ----

struct FileHeader {
  std::uint16_t versionId = 0;
  std::uint16_t sectionCount = 0;
  std::uint32_t timeStamp = 0;
  std::uint32_t symbolTableOffset = 0;
  std::int32_t symbolCount = 0;
  std::uint16_t optionalHeaderSize = 0;
  std::uint16_t flags = 0;
  std::uint16_t targetId = 0;  // 0 in version 0x0093, which has none
};

// True for the three versions the loader accepts.
bool IsKnownVersion(std::uint16_t versionId);
// Version 0x00C1 and 0x00C2 headers carry a target ID.
bool HasTargetId(std::uint16_t versionId);
// Size of one section header in a file of this version.
std::size_t SectionHeaderSize(std::uint16_t versionId);

struct OptionalHeader {
  std::uint16_t magic = 0;
  std::uint16_t versionStamp = 0;
  std::uint32_t codeSize = 0;
  std::uint32_t initializedDataSize = 0;
  std::uint32_t uninitializedDataSize = 0;
  std::uint32_t entryPoint = 0;
  std::uint32_t codeStart = 0;
  std::uint32_t dataStart = 0;
};

struct SectionHeader {
  char name[8] = {};  // NUL-padded, not necessarily NUL-terminated
  std::uint32_t physicalAddress = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t size = 0;
  std::uint32_t rawDataOffset = 0;
  std::uint32_t relocationOffset = 0;
  std::uint32_t lineNumberOffset = 0;
  std::uint32_t relocationCount = 0;
  std::uint32_t lineNumberCount = 0;
  std::uint32_t flags = 0;  // 4 bytes in COFF2, 2 in the 40-byte form
  std::uint16_t reserved = 0;
  std::uint16_t page = 0;

  // Nothing to load: no bytes, or no raw data in the file.
  bool HasRawData() const { return size != 0 && rawDataOffset != 0; }
  // A dummy, no-load or copy section: never written to the DSP.
  bool IsNotLoaded() const { return (flags & kSectionNotLoaded) != 0; }
  // The name field holds ".cinit" (the first seven bytes, NUL included).
  bool IsCinit() const;
  // In COFF2 a name of more than 8 characters lives in the string table and
  // the field holds four zero bytes and the offset.
  bool NameInStringTable() const;
  std::uint32_t StringTableOffset() const;
};

struct SymbolRecord {
  char name[8] = {};  // up to 8 characters, or 4 zero bytes and an offset
  std::uint32_t value = 0;
  std::int16_t sectionNumber = 0;
  std::uint16_t type = 0;
  std::uint8_t storageClass = 0;
  std::uint8_t auxCount = 0;

  bool NameInStringTable() const { return name[0] == 0; }
  std::uint32_t StringTableOffset() const;
  // Storage class external or label with a nonzero type: a symbol the
  // loader records (when its name passes the name test).
  bool IsRecordable() const;
};

// Little-endian fields of the file's raw bytes.
inline std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Field decoders on raw bytes of exactly the record's size.
FileHeader DecodeFileHeader(const unsigned char* bytes);          // kFileHeaderSize bytes
OptionalHeader DecodeOptionalHeader(const unsigned char* bytes);  // kOptionalHeaderSize
SectionHeader DecodeSectionHeader(const unsigned char* bytes, std::uint16_t versionId);
// kSymbolEntrySize bytes; inline, as the loader decodes thousands in a row.
inline SymbolRecord DecodeSymbol(const unsigned char* b) {
  SymbolRecord s;
  std::memcpy(s.name, b, sizeof s.name);
  s.value = Get32(b + 8);
  s.sectionNumber = static_cast<std::int16_t>(Get16(b + 12));
  s.type = Get16(b + 14);
  s.storageClass = b[16];
  s.auxCount = b[17];
  return s;
}

// The name field up to its first NUL, at most 8 characters, NUL-terminated.
void ShortName(const char (&field)[8], char (&out)[9]);
// True when every character is an ASCII letter, digit or '_' (an empty name
// passes): the names the loader records.
bool IsRecordableName(const char* name);
// The name at `from`, which ends at its first NUL or after `max` bytes,
// copied to `out` (`max` + 1 bytes) and NUL-terminated, checked as
// IsRecordableName checks it in the same pass.  Returns its length, or
// kNotRecordable (and `out` holds a part of it) when the check fails.
inline constexpr std::size_t kNotRecordable = static_cast<std::size_t>(-1);
std::size_t CopyRecordableName(const char* from, std::size_t max, char* out);

// ---- reading ----

// A read-only stream over a file or a block of memory, with the failure
// rule of a C stream: a read that delivers fewer bytes than asked for, or a
// move outside the data, leaves the stream failed; a failed stream ignores
// reads and moves until ClearError.  Unlike a C stream it knows the size of
// the data, taken when it is opened: a move past the end fails at once
// instead of at the next read, and no read delivers bytes beyond that size
// (so a file that grows meanwhile cannot feed the reader more than it
// measured).
//
// A file is read through the platform layer with positioned reads: small
// reads come from a window of the file read in one go (one window for the
// headers and symbol entries, one for section data), a read at least as
// large as a window goes straight to the caller's buffer, and moving costs
// nothing.
class CoffStream {
 public:
  CoffStream() = default;
  ~CoffStream() { Close(); }
  CoffStream(const CoffStream&) = delete;
  CoffStream& operator=(const CoffStream&) = delete;

  // Opens a file for reading as raw bytes; false if it cannot be opened, is
  // not a regular file, or its size cannot be taken.  The name is only
  // passed to the open call.
  bool Open(const char* fileName);
  // Reads from memory that the caller keeps alive while the stream is used.
  void OpenMemory(const void* data, std::size_t size);
  void Close();
  bool IsOpen() const { return file_ != 0 || memory_ != nullptr; }

  // Reads up to `count` bytes at the current position and returns how many
  // came; fewer than asked (or a failed stream) leaves the stream failed.
  std::size_t Read(void* buffer, std::size_t count);
  // As Read of `count` bytes (at most kTakeMax), but the bytes are not
  // copied: the result points at them, valid until the stream is next used.
  // Null when fewer than `count` came (the stream is then failed).
  static constexpr std::size_t kTakeMax = 64;
  const unsigned char* Take(std::size_t count) {
    if (!failed_ && Holds(position_, count)) {
      if (memory_ != nullptr) {
        const unsigned char* at = memory_ + position_;
        position_ += count;
        return at;
      }
      if (position_ >= window_.start && position_ - window_.start <= window_.size &&
          count <= window_.size - (position_ - window_.start)) {
        const unsigned char* at = window_.bytes.get() + (position_ - window_.start);
        position_ += count;
        return at;
      }
    }
    return TakeSlow(count);
  }
  // Reads `count` bytes at `offset` into `buffer` with at most one
  // positioned read, leaving the position as it was.
  // False, and the stream failed, when they do not all lie in the data or
  // the read fails (or the stream had failed already).
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  // Moves to an absolute position; past the end of the data the stream fails
  // and the position is left as it was.
  void Seek(std::uint64_t position);
  void Skip(std::uint64_t count) { Seek(position_ + count); }
  std::uint64_t Tell() const { return position_; }
  std::uint64_t Size() const { return size_; }
  bool Failed() const { return failed_; }
  void ClearError() { failed_ = false; }
  void MarkFailed() { failed_ = true; }
  // True when [offset, offset + count) lies inside the data.
  bool Holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

 private:
  static constexpr std::size_t kWindowSize = 64 * 1024;
  // A stretch of the file read in one go.
  struct Window {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t start = 0;
    std::size_t size = 0;
  };
  // Fills `buffer` with `count` bytes at `offset`, all of which lie in the
  // file: from the window when it holds them, else a read that refills the
  // window there (a read as large as the window goes straight to the
  // buffer).  False on a read error.
  bool WindowRead(Window& window, std::uint64_t offset, void* buffer, std::size_t count);
  // The window's bytes, taken when first wanted; false when there was no
  // memory for them.
  static bool HasBytes(Window& window);
  // Reads the window full at `offset` (up to the end of the file), which
  // lies in the file.  False on a read error, the window then empty.
  bool Refill(Window& window, std::uint64_t offset);
  // Take when the bytes are not in the window: refills it there, or reads
  // into `taken_`.
  const unsigned char* TakeSlow(std::size_t count);
  // `count` bytes at `offset`, all in the file, with positioned reads.
  bool FileReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t count);

  os::Handle file_ = 0;  // 0: no file
  const unsigned char* memory_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  bool failed_ = false;
  // One window for the reads in order (headers, symbol entries), one for
  // ReadAt (section data, which lies together elsewhere in the file).
  Window window_;
  Window dataWindow_;
  // Take's bytes when no window could be had.
  unsigned char taken_[kTakeMax] = {};
};

// The string table held in memory, read once: a loader with many long names
// then fetches each without touching the file.
class StringTable {
 public:
  // Takes the bytes from `start` to the end of the data (none when `start`
  // lies outside it).  False when there was no memory for them or the read
  // failed; names then come from the stream, one read each.  The stream's
  // position and error state are left as they were.
  bool Load(CoffStream& stream, std::uint64_t start);
  // As ReadStringTableName, from memory when loaded.
  void Name(CoffStream& stream, std::uint32_t offset, char (&name)[kStringNameMax + 1]) const;
  // The bytes of a name in memory: from `offset` on, at most kStringNameMax
  // of them and none past the table's end (`*count` says how many).  Null
  // when the table was not loaded.
  const char* NameBytes(std::uint32_t offset, std::size_t* count) const {
    if (!loaded_) return nullptr;
    *count = 0;
    if (offset >= size_) return "";
    const std::uint64_t left = size_ - offset;
    *count = left < kStringNameMax ? static_cast<std::size_t>(left) : kStringNameMax;
    return reinterpret_cast<const char*>(bytes_.get()) + offset;
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
  bool loaded_ = false;
};

enum class HeaderStatus {
  Ok,
  NotValid,   // version not accepted, or target ID not the C6000's
  ShortRead,  // the file ends inside the file header or the target ID
};

// Reads the file header and, for COFF1 and COFF2, the target ID.  The version
// and the target are judged only on bytes that were actually read: a file
// that ends before a field was read whole is ShortRead, not NotValid.
HeaderStatus ReadFileHeader(CoffStream& stream, FileHeader* header);

// Reads an optional header of `size` bytes into the 28-byte record: the first
// 28 bytes are kept, a shorter header leaves the rest of the record zero, a
// longer one is skipped past.  False when the file ends inside it.
bool ReadOptionalHeader(CoffStream& stream, std::uint16_t size, OptionalHeader* header);

// Reads one section header at the current position.  False when cut short.
bool ReadSectionHeader(CoffStream& stream, std::uint16_t versionId, SectionHeader* header);

// Words of host buffer that hold a section: its size rounded up to whole
// 32-bit words (up to 2^30 for a 32-bit size; computed without wrapping).
inline std::uint64_t SectionWords(std::uint32_t size) {
  return (static_cast<std::uint64_t>(size) + 3) / 4;
}
// The loader hands WriteMemory a byte count of size + 3, which must fit in
// 32 bits.
inline bool SectionByteCountFits(std::uint32_t size) { return size <= 0xFFFFFFFCu; }

// Reads a section's raw data into `words` (SectionWords(size) words): moves
// to the raw-data offset, reads `size` bytes, zeroes the bytes that pad the
// last word and moves back to where it was.  Word k holds bytes 4k to 4k+3,
// the first least significant, whatever the host's byte order.  False (the
// stream failed) when the data does not lie wholly inside the file; then
// nothing is read.
bool ReadSectionData(CoffStream& stream, const SectionHeader& header, std::uint32_t* words);

// Reads one 18-byte symbol entry at the current position.  False when cut
// short; the record is then left as it was.
inline bool ReadSymbol(CoffStream& stream, SymbolRecord* symbol) {
  const unsigned char* bytes = stream.Take(kSymbolEntrySize);
  if (bytes == nullptr) return false;
  *symbol = DecodeSymbol(bytes);
  return true;
}

// Start of the string table: right after the last symbol entry.
inline std::uint64_t StringTableStart(const FileHeader& header) {
  std::uint64_t count = header.symbolCount > 0 ? static_cast<std::uint64_t>(header.symbolCount) : 0;
  return header.symbolTableOffset + kSymbolEntrySize * count;
}

// Reads a name of at most 64 characters from the string table at `offset`
// from its start, and returns to the current position.  A name near the end
// of the file ends where the file does; an offset outside the file gives an
// empty name.  Clears the stream's error state, as a short read is expected
// there.
void ReadStringTableName(CoffStream& stream, std::uint64_t stringTableStart, std::uint32_t offset,
                         char (&name)[kStringNameMax + 1]);

// The name of a symbol: the 8-byte field, or its string-table name.
void SymbolName(CoffStream& stream, const SymbolRecord& symbol, std::uint64_t stringTableStart,
                char (&name)[kStringNameMax + 1]);
void SymbolName(CoffStream& stream, const SymbolRecord& symbol, const StringTable& strings,
                char (&name)[kStringNameMax + 1]);
// The name of a symbol as SymbolName gives it, copied and checked in one pass
// as CopyRecordableName does; its length, or kNotRecordable.
std::size_t RecordableSymbolName(CoffStream& stream, const SymbolRecord& symbol,
                                 const StringTable& strings, char (&name)[kStringNameMax + 1]);

// ---- listing (the inspection command) ----

struct ListedSection {
  SectionHeader header;
  std::string name;         // the 8-byte field, or the string-table name
  bool dataInFile = false;  // raw data lies wholly inside the file
};

struct ListedSymbol {
  std::int32_t index = 0;  // position in the symbol table
  SymbolRecord record;
  std::string name;
  bool auxiliary = false;  // an auxiliary entry (its raw fields are not a symbol)
  bool recorded = false;   // what the loader keeps: class, type and name tests
};

struct CoffListing {
  FileHeader header;
  bool hasOptionalHeader = false;
  OptionalHeader optional;
  std::vector<ListedSection> sections;
  std::vector<ListedSymbol> symbols;
  // Empty when the file was read to the end of its symbol table; otherwise
  // what stopped the listing ("Not valid COFF file.", "Error reading file.").
  std::string error;
};

// Reads headers, sections and symbols for a listing.  Stops at the first
// fault and says which in `error`; what was read before it stays listed.
// The symbol entries listed are bounded by what the file holds.
bool ReadCoffListing(CoffStream& stream, CoffListing* listing);

}  // namespace talvec::coff
