#include "support/coff_writer.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace talvec::test {

namespace {

void Put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void Set32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The string table as it is being built: a 4-byte length, then the names.
class StringTable {
 public:
  StringTable() : bytes_(4, 0) {}
  std::uint32_t Add(const std::string& name) {
    auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(0);
    return offset;
  }
  Bytes Finish() const {
    Bytes out = bytes_;
    Set32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
  }

 private:
  Bytes bytes_;
};

std::array<std::uint8_t, 8> NameField(const std::string& name) {
  std::array<std::uint8_t, 8> field{};
  std::memcpy(field.data(), name.data(), name.size() < 8 ? name.size() : 8);
  return field;
}

std::array<std::uint8_t, 8> OffsetField(std::uint32_t offset) {
  std::array<std::uint8_t, 8> field{};
  for (int k = 0; k < 4; ++k) field[4 + k] = static_cast<std::uint8_t>(offset >> (8 * k));
  return field;
}

}  // namespace

std::size_t CoffWriter::FileHeaderSize() const {
  return versionId_ == 0x00C1 || versionId_ == 0x00C2 ? 22 : 20;
}

std::size_t CoffWriter::SectionHeaderSize() const { return versionId_ == 0x00C2 ? 48 : 40; }

Bytes CoffWriter::Build() const {
  StringTable strings;

  // Where everything goes.
  std::size_t headersEnd =
      FileHeaderSize() + optionalHeaderSize_ + sections_.size() * SectionHeaderSize();
  std::vector<std::uint32_t> dataOffsets;
  std::size_t at = headersEnd;
  for (const CoffSection& s : sections_) {
    if (s.data.empty()) {
      dataOffsets.push_back(0);
      continue;
    }
    at += dataPadding_;
    dataOffsets.push_back(static_cast<std::uint32_t>(at));
    at += s.data.size();
  }
  std::size_t symbolsAt = at;
  std::int32_t entries = 0;
  for (const CoffSymbol& y : symbols_) entries += 1 + static_cast<std::int32_t>(y.aux.size());

  // Sizes of code, data and uninitialised data for the optional header.
  std::uint32_t codeSize = 0, dataSize = 0, bssSize = 0, codeStart = 0, dataStart = 0;
  for (const CoffSection& s : sections_) {
    std::uint32_t size = s.size.value_or(static_cast<std::uint32_t>(s.data.size()));
    if (s.flags & kStypText) {
      if (codeSize == 0) codeStart = s.physicalAddress;
      codeSize += size;
    } else if (s.flags & kStypBss) {
      bssSize += size;
    } else if (s.flags & kStypData) {
      if (dataSize == 0) dataStart = s.physicalAddress;
      dataSize += size;
    }
  }

  Bytes out;
  // File header.
  Put16(out, versionId_);
  Put16(out, sectionCount_.value_or(static_cast<std::uint16_t>(sections_.size())));
  Put32(out, 0x5B065D22);  // time and date stamp
  Put32(out, symbolTableOffset_.value_or(static_cast<std::uint32_t>(symbolsAt)));
  Put32(out, static_cast<std::uint32_t>(symbolCount_.value_or(entries)));
  Put16(out, optionalHeaderSize_);
  Put16(out, 0x1143);  // relocation info stripped, executable, little-endian
  if (FileHeaderSize() == 22) Put16(out, targetId_);

  // Optional header: the 28-byte record, cut or padded to its size field.
  Bytes optional;
  Put16(optional, 0x0108);  // magic
  Put16(optional, 0x1B5C);  // version stamp
  Put32(optional, codeSize);
  Put32(optional, dataSize);
  Put32(optional, bssSize);
  Put32(optional, entryPoint_);
  Put32(optional, codeStart);
  Put32(optional, dataStart);
  optional.resize(optionalHeaderSize_, 0);
  out.insert(out.end(), optional.begin(), optional.end());

  // Section headers.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const CoffSection& s = sections_[i];
    std::array<std::uint8_t, 8> name;
    if (s.rawName) {
      name = *s.rawName;
    } else if (s.name.size() > 8 && versionId_ == 0x00C2) {
      name = OffsetField(strings.Add(s.name));
    } else {
      name = NameField(s.name);
    }
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, s.physicalAddress);
    Put32(out, s.virtualAddress != 0 ? s.virtualAddress : s.physicalAddress);
    Put32(out, s.size.value_or(static_cast<std::uint32_t>(s.data.size())));
    Put32(out, s.rawDataOffset.value_or(dataOffsets[i]));
    Put32(out, 0);  // relocation entries
    Put32(out, 0);  // line numbers
    if (versionId_ == 0x00C2) {
      Put32(out, 0);  // relocation count
      Put32(out, 0);  // line-number count
      Put32(out, s.flags);
      Put16(out, 0);  // reserved
      Put16(out, s.page);
    } else {
      Put16(out, 0);
      Put16(out, 0);
      Put16(out, static_cast<std::uint16_t>(s.flags));
      out.push_back(0);  // reserved
      out.push_back(static_cast<std::uint8_t>(s.page));
    }
  }

  // Raw data.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (dataOffsets[i] == 0) continue;
    out.resize(dataOffsets[i], 0);
    out.insert(out.end(), sections_[i].data.begin(), sections_[i].data.end());
  }
  out.resize(symbolsAt, 0);

  // Symbol table.
  for (const CoffSymbol& y : symbols_) {
    std::array<std::uint8_t, 8> name;
    if (y.rawName) {
      name = *y.rawName;
    } else if (y.stringOffset) {
      if (y.name.size() > 8 || y.forceStringTable) strings.Add(y.name);
      name = OffsetField(*y.stringOffset);
    } else if (y.name.size() > 8 || y.forceStringTable) {
      name = OffsetField(strings.Add(y.name));
    } else {
      name = NameField(y.name);
    }
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, y.value);
    Put16(out, static_cast<std::uint16_t>(y.section));
    Put16(out, y.type);
    out.push_back(y.storageClass);
    out.push_back(y.auxCount.value_or(static_cast<std::uint8_t>(y.aux.size())));
    for (const auto& a : y.aux) out.insert(out.end(), a.begin(), a.end());
  }

  if (stringTable_) {
    Bytes table = strings.Finish();
    out.insert(out.end(), table.begin(), table.end());
  }
  return out;
}

std::vector<std::uint32_t> PaddedWords(const Bytes& bytes) {
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    words[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
  }
  return words;
}

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  }
  return out;
}

std::array<std::uint8_t, 18> FileAux(const std::string& fileName) {
  std::array<std::uint8_t, 18> aux{};
  std::memcpy(aux.data(), fileName.data(), fileName.size() < 14 ? fileName.size() : 14);
  return aux;
}

// ---- the typical program ----

Bytes Words(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  for (std::uint32_t w : words) Put32(out, w);
  return out;
}

namespace {

constexpr std::uint32_t kFarAddress = 0x00008000;

}  // namespace

CoffWriter TypicalProgram(const TypicalProgramOptions& o) {
  const std::uint32_t entry = o.entryPoint;
  CoffWriter w(o.versionId);
  w.EntryPoint(entry).DataPadding(2);

  // The interrupt vectors at 0, as the board support library links them;
  // the loader's reset vector takes the first fetch packet afterwards.
  w.AddSection(Section("vectors").At(0).Data(Pattern(0x40, 0x51)).Flags(kStypText));
  // .text: _c_int00 at the entry point is an idle loop (B $, NOP 5), then
  // _main and the rest of the code.
  Bytes text = Words({0x00000010, 0x00008000, 0, 0, 0, 0, 0, 0});
  Bytes more = Pattern(0x46, 0x11);
  text.insert(text.end(), more.begin(), more.end());
  w.AddSection(Section(".text").At(entry).Data(text).Flags(kStypText));
  w.AddSection(
      Section(".cinit").At(entry + 0x1000).Data(Pattern(0x2C, 0x21)).Flags(kCinitLoadedFlags));
  w.AddSection(Section(".const").At(entry + 0x1100).Data(Pattern(0x13, 0x31)).Flags(kStypData));
  w.AddSection(Section(".switch").At(entry + 0x1200).Data(Pattern(0x10, 0x41)).Flags(kStypData));
  // Zero-size with a raw-data offset, as the linker leaves an empty .data.
  w.AddSection(Section(".data").At(entry + 0x1300).Size(0).RawAt(0x100).Flags(kStypData));
  if (o.hpiLink) {
    w.AddSection(
        Section(".hpidata").At(*o.hpiLink).Data(Words({o.hpiLinkTarget})).Flags(kStypData));
  }
  // Uninitialised sections: no raw data.
  w.AddSection(Section(".far").At(kFarAddress).Size(0x100).Flags(kStypBss));
  w.AddSection(Section(".bss").At(kFarAddress + 0x100).Size(0x40).Flags(kStypBss));
  w.AddSection(Section(".stack").At(kFarAddress + 0x200).Size(0x400).Flags(kStypBss));
  w.AddSection(Section(".sysmem").At(kFarAddress + 0x600).Size(0x400).Flags(kStypBss));
  // Debug information: copy sections that carry data, never loaded.
  w.AddSection(Section(".debug_info").At(0).Data(Pattern(0x30, 0x61)).Flags(kStypCopy));
  w.AddSection(Section(".debug_line").At(0).Data(Pattern(0x18, 0x71)).Flags(kStypCopy));
  // A dummy and a no-load section with data at addresses that must stay
  // untouched.
  w.AddSection(Section(".dsect").At(0x00010000).Data(Pattern(8, 0x81)).Flags(kStypDsect));
  w.AddSection(Section(".noload").At(0x00011000).Data(Pattern(8, 0x91)).Flags(kStypNoload));

  w.AddSymbol(Symbol(".file").InSection(-2).Class(kCFile).Aux(FileAux("main.c")));
  w.AddSymbol(Symbol("_main").Value(entry + 0x20).Type(kTypeFunction));
  w.AddSymbol(Symbol(".text").Value(entry).Class(kCStat).Aux());
  w.AddSymbol(
      Symbol("_counter").Value(kFarAddress + 0x10).InSection(6).Type(kTypeInt).Class(kCStat));
  w.AddSymbol(Symbol("_c_int00").Value(entry).Type(kTypeFunction));
  w.AddSymbol(Symbol("$C$L1").Value(entry + 0x40).Type(kTypeInt).Class(kCLabel));
  w.AddSymbol(Symbol("_sum_ab8").Value(entry + 0x44).Type(kTypeFunction));
  w.AddSymbol(Symbol("__STACK_SIZE").Value(0x400).InSection(-1).Type(0));
  w.AddSymbol(Symbol("_buffer").Value(kFarAddress + 0x20).InSection(6).Type(kTypeInt));
  w.AddSymbol(Symbol("_process_audio_frame_with_filter").Value(entry + 0x48).Type(kTypeFunction));
  w.AddSymbol(Symbol("loop_top").Value(entry + 0x4C).Type(kTypeInt).Class(kCLabel));
  if (o.hpiBlock) {
    w.AddSymbol(Symbol("_HPI_Block").Value(*o.hpiBlock).InSection(6).Type(kTypeInt));
  }
  if (o.hpiLink) {
    w.AddSymbol(Symbol("HPI_Link").Value(*o.hpiLink).InSection(7).Type(kTypeInt));
  }
  return w;
}

std::vector<std::pair<std::string, std::uint32_t>> TypicalProgramSymbols(
    const TypicalProgramOptions& o) {
  const std::uint32_t entry = o.entryPoint;
  std::vector<std::pair<std::string, std::uint32_t>> out = {
      {"_main", entry + 0x20},
      {"_c_int00", entry},
      {"_sum_ab8", entry + 0x44},
      {"_buffer", kFarAddress + 0x20},
      {"_process_audio_frame_with_filter", entry + 0x48},
      {"loop_top", entry + 0x4C},
  };
  if (o.hpiBlock) out.emplace_back("_HPI_Block", *o.hpiBlock);
  if (o.hpiLink) out.emplace_back("HPI_Link", *o.hpiLink);
  return out;
}

// ---- files ----

bool WriteFileBytes(const std::string& path, const Bytes& contents) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok =
      contents.empty() || std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
  return std::fclose(f) == 0 && ok;
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  unsigned char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    out.insert(out.end(), chunk, chunk + got);
  std::fclose(f);
  return out;
}

TempCoffFile::TempCoffFile(const Bytes& contents) {
  static std::atomic<unsigned> counter{0};
  path_ = (std::filesystem::temp_directory_path() /
           ("talvec-coff-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".out"))
              .string();
  WriteFileBytes(path_, contents);
}

TempCoffFile::~TempCoffFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace talvec::test
