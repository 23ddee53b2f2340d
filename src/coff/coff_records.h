// The records of a TI COFF executable of the TMS320C6000 tools, decoded
// from their bytes, and their reads from a CoffStream.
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
// Every field taken from the file is treated as untrusted, and offsets are
// summed in 64 bits so they cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coff/coff_stream.h"

namespace talvec::coff {

// ---- constants ----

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
inline constexpr std::uint32_t kSectionText = 0x0020;    // STYP_TEXT: code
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

// Offset where the section headers begin: after the file header, the
// target ID and the optional header.
inline std::uint64_t SectionHeadersStart(const FileHeader& h) {
  return kFileHeaderSize + (HasTargetId(h.versionId) ? kTargetIdSize : 0) + h.optionalHeaderSize;
}

// ---- reading ----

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

}  // namespace talvec::coff
