// Builds TI COFF files for the C6000 the way its compiler and linker lay
// them out, for tests, fixtures, fuzz seeds and benchmarks: any of the three
// versions, sections with any flags, sizes and raw-data placement, symbols
// with auxiliary entries, storage classes, types and names in the 8-byte
// field or the string table, and a chosen entry point.  Every field can be
// overridden so that a test can build a broken or hostile file on purpose.
//
// Layout of a built file (the order the C6000 linker uses):
//   file header (20 bytes, + 2-byte target ID in 0x00C1/0x00C2)
//   optional header (28 bytes unless overridden)
//   section headers (48 bytes in 0x00C2, 40 otherwise)
//   raw data of each section with data, in section order
//   symbol table (18 bytes an entry, auxiliary entries included)
//   string table (4-byte length, then NUL-terminated names)
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace talvec::test {

using Bytes = std::vector<std::uint8_t>;

// Section flags of the C6000 tools.
inline constexpr std::uint32_t kStypDsect = 0x0001;
inline constexpr std::uint32_t kStypNoload = 0x0002;
inline constexpr std::uint32_t kStypCopy = 0x0010;
inline constexpr std::uint32_t kStypText = 0x0020;
inline constexpr std::uint32_t kStypData = 0x0040;
inline constexpr std::uint32_t kStypBss = 0x0080;
// .cinit as the linker marks it when it is loaded (flags 0x340 in real files).
inline constexpr std::uint32_t kCinitLoadedFlags = 0x0340;

// Storage classes.
inline constexpr std::uint8_t kCExt = 2;
inline constexpr std::uint8_t kCStat = 3;
inline constexpr std::uint8_t kCLabel = 6;
inline constexpr std::uint8_t kCFile = 103;

// Symbol types the compiler writes: a function returning int, an int.
inline constexpr std::uint16_t kTypeFunction = 0x0024;
inline constexpr std::uint16_t kTypeInt = 0x0004;

struct CoffSection {
  std::string name;  // more than 8 characters: in the string table (0x00C2)
  std::uint32_t physicalAddress = 0;
  std::uint32_t virtualAddress = 0;
  Bytes data;  // written to the file as the section's raw data
  // Size field; default data.size().  May differ from the data on purpose.
  std::optional<std::uint32_t> size;
  // Raw-data offset field; default: where the writer puts `data`, or 0 when
  // there is none.
  std::optional<std::uint32_t> rawDataOffset;
  std::uint32_t flags = 0;
  std::uint16_t page = 0;
  // The 8-byte name field exactly, instead of `name`.
  std::optional<std::array<std::uint8_t, 8>> rawName;

  // Setters for building a section in one expression.
  CoffSection& At(std::uint32_t address) {
    physicalAddress = address;
    return *this;
  }
  CoffSection& RunAt(std::uint32_t address) {
    virtualAddress = address;
    return *this;
  }
  CoffSection& Data(Bytes bytes) {
    data = std::move(bytes);
    return *this;
  }
  CoffSection& Size(std::uint32_t bytes) {
    size = bytes;
    return *this;
  }
  CoffSection& RawAt(std::uint32_t offset) {
    rawDataOffset = offset;
    return *this;
  }
  CoffSection& Flags(std::uint32_t value) {
    flags = value;
    return *this;
  }
  CoffSection& Page(std::uint16_t value) {
    page = value;
    return *this;
  }
  CoffSection& RawName(std::array<std::uint8_t, 8> field) {
    rawName = field;
    return *this;
  }
};

inline CoffSection Section(std::string name) {
  CoffSection s;
  s.name = std::move(name);
  return s;
}

struct CoffSymbol {
  std::string name;  // more than 8 characters (or forceStringTable): string table
  std::uint32_t value = 0;
  std::int16_t section = 1;
  std::uint16_t type = 0;
  std::uint8_t storageClass = kCExt;
  std::vector<std::array<std::uint8_t, 18>> aux;  // auxiliary entries after it
  std::optional<std::uint8_t> auxCount;           // default aux.size()
  bool forceStringTable = false;
  // Offset field into the string table, instead of the name's real offset.
  std::optional<std::uint32_t> stringOffset;
  // The 8-byte name field exactly, instead of `name`.
  std::optional<std::array<std::uint8_t, 8>> rawName;

  CoffSymbol& Value(std::uint32_t v) {
    value = v;
    return *this;
  }
  CoffSymbol& InSection(std::int16_t number) {
    section = number;
    return *this;
  }
  CoffSymbol& Type(std::uint16_t t) {
    type = t;
    return *this;
  }
  CoffSymbol& Class(std::uint8_t c) {
    storageClass = c;
    return *this;
  }
  // Appends one auxiliary entry.
  CoffSymbol& Aux(std::array<std::uint8_t, 18> entry = {}) {
    aux.push_back(entry);
    return *this;
  }
  CoffSymbol& AuxCount(std::uint8_t count) {
    auxCount = count;
    return *this;
  }
  CoffSymbol& InStringTable() {
    forceStringTable = true;
    return *this;
  }
  CoffSymbol& StringOffset(std::uint32_t offset) {
    stringOffset = offset;
    return *this;
  }
  CoffSymbol& RawName(std::array<std::uint8_t, 8> field) {
    rawName = field;
    return *this;
  }
};

// A symbol of storage class 2 (external) in section 1, type 0 until set.
inline CoffSymbol Symbol(std::string name) {
  CoffSymbol s;
  s.name = std::move(name);
  return s;
}

class CoffWriter {
 public:
  explicit CoffWriter(std::uint16_t versionId = 0x00C2) : versionId_(versionId) {}

  CoffWriter& TargetId(std::uint16_t id) {
    targetId_ = id;
    return *this;
  }
  CoffWriter& EntryPoint(std::uint32_t address) {
    entryPoint_ = address;
    return *this;
  }
  // The optional header's size field; the header written is the 28-byte
  // record cut or zero-padded to that size.  0: an object file.
  CoffWriter& OptionalHeaderSize(std::uint16_t size) {
    optionalHeaderSize_ = size;
    return *this;
  }
  // Bytes of padding before each section's raw data, so that offsets are not
  // word aligned (the linker does this).
  CoffWriter& DataPadding(std::uint32_t bytes) {
    dataPadding_ = bytes;
    return *this;
  }
  CoffWriter& SymbolTableOffset(std::uint32_t offset) {
    symbolTableOffset_ = offset;
    return *this;
  }
  CoffWriter& SymbolCount(std::int32_t count) {
    symbolCount_ = count;
    return *this;
  }
  CoffWriter& SectionCount(std::uint16_t count) {
    sectionCount_ = count;
    return *this;
  }
  // Leaves the string table out (a symbol table with nothing after it).
  CoffWriter& NoStringTable() {
    stringTable_ = false;
    return *this;
  }

  CoffWriter& AddSection(CoffSection section) {
    sections_.push_back(std::move(section));
    return *this;
  }
  CoffWriter& AddSymbol(CoffSymbol symbol) {
    symbols_.push_back(std::move(symbol));
    return *this;
  }

  std::uint16_t versionId() const { return versionId_; }
  std::uint32_t entryPoint() const { return entryPoint_; }
  const std::vector<CoffSection>& sections() const { return sections_; }
  const std::vector<CoffSymbol>& symbols() const { return symbols_; }

  Bytes Build() const;
  // Header sizes of this version.
  std::size_t FileHeaderSize() const;
  std::size_t SectionHeaderSize() const;

 private:
  std::uint16_t versionId_;
  std::uint16_t targetId_ = 0x0099;
  std::uint32_t entryPoint_ = 0;
  std::uint16_t optionalHeaderSize_ = 28;
  std::uint32_t dataPadding_ = 0;
  std::optional<std::uint32_t> symbolTableOffset_;
  std::optional<std::int32_t> symbolCount_;
  std::optional<std::uint16_t> sectionCount_;
  bool stringTable_ = true;
  std::vector<CoffSection> sections_;
  std::vector<CoffSymbol> symbols_;
};

// Bytes as little-endian 32-bit words, the last one zero-padded: what the
// loader hands WriteMemory for a section of these bytes.
std::vector<std::uint32_t> PaddedWords(const Bytes& bytes);
// Bytes counting up from `seed` (so that words are distinguishable).
Bytes Pattern(std::size_t size, std::uint8_t seed = 1);
// 32-bit words as little-endian bytes.
Bytes Words(std::initializer_list<std::uint32_t> words);
// An auxiliary entry holding a file name (as a .file symbol's).
std::array<std::uint8_t, 18> FileAux(const std::string& fileName);

// What a C6000 program linked with -c looks like.  Code and data go to
// internal memory, the entry point _c_int00 heads an idle loop the simulated
// core can run (B $ with its delay slots).
struct TypicalProgramOptions {
  std::uint32_t entryPoint = 0x00000400;
  // "_HPI_Block" as a symbol whose value is the block's address.
  std::optional<std::uint32_t> hpiBlock;
  // "HPI_Link": a word in .const at this address that holds `hpiLinkTarget`.
  std::optional<std::uint32_t> hpiLink;
  std::uint32_t hpiLinkTarget = 0;
  std::uint16_t versionId = 0x00C2;
};

// The sections: .text (code at the entry point), .cinit (loaded, no copy
// flag), .const, .switch, vectors at 0 (overwritten by the reset vector),
// .far, .bss, .stack, .sysmem without raw data, a zero-size .data with a
// raw-data offset, .debug_info and .debug_line (copy sections with data) and
// a dummy section.  The symbols: a .file symbol (class 103, one auxiliary
// entry), section symbols and a static of class 3, _c_int00, _main and
// globals of class 2, a label $C$L1 of class 6, and a long name in the
// string table.
CoffWriter TypicalProgram(const TypicalProgramOptions& options = {});

// The symbols a load of TypicalProgram(options) keeps, in order.
std::vector<std::pair<std::string, std::uint32_t>> TypicalProgramSymbols(
    const TypicalProgramOptions& options = {});

// A COFF file in the temporary folder, removed again when this goes.
class TempCoffFile {
 public:
  explicit TempCoffFile(const Bytes& contents);
  ~TempCoffFile();
  TempCoffFile(const TempCoffFile&) = delete;
  TempCoffFile& operator=(const TempCoffFile&) = delete;
  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Writes bytes to a file; false on failure.
bool WriteFileBytes(const std::string& path, const Bytes& contents);
// Reads a whole file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

}  // namespace talvec::test
