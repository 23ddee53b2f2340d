// The COFF reader: field decoding of the three versions, the stream's
// bounds and failure rule, and the listing of real linker output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coff/coff_format.h"
#include "support/coff_writer.h"

namespace talvec {
namespace {

using coff::CoffListing;
using coff::CoffStream;
using coff::HeaderStatus;
using test::Bytes;
using test::CoffSection;
using test::CoffSymbol;
using test::CoffWriter;

CoffListing List(const Bytes& bytes, bool* ok = nullptr) {
  CoffStream stream;
  stream.OpenMemory(bytes.data(), bytes.size());
  CoffListing listing;
  bool result = coff::ReadCoffListing(stream, &listing);
  if (ok != nullptr) *ok = result;
  return listing;
}

// ---- the three versions ----

TEST(CoffFormat, Version0093HasNoTargetIdAndShortSectionHeaders) {
  CoffWriter w(0x0093);
  w.EntryPoint(0x00001234);
  // Flags 0x0340 in the 2-byte field; the page byte after it must not leak
  // into the flags.
  w.AddSection(test::Section(".cinit").At(0x100).Data(test::Pattern(6)).Flags(0x0340).Page(0x7F));
  Bytes bytes = w.Build();
  // Optional header right after the 20-byte file header: entry point at 36.
  ASSERT_EQ(bytes[20 + 16], 0x34);
  bool ok = false;
  CoffListing l = List(bytes, &ok);
  ASSERT_TRUE(ok) << l.error;
  EXPECT_EQ(l.header.versionId, 0x0093);
  EXPECT_EQ(l.header.targetId, 0);
  EXPECT_EQ(l.optional.entryPoint, 0x00001234u);
  ASSERT_EQ(l.sections.size(), 1u);
  EXPECT_EQ(l.sections[0].name, ".cinit");
  EXPECT_EQ(l.sections[0].header.flags, 0x0340u);
  EXPECT_EQ(l.sections[0].header.page, 0x7F);
  EXPECT_EQ(l.sections[0].header.rawDataOffset, 20u + 28u + 40u);
  EXPECT_TRUE(l.sections[0].header.IsCinit());
}

TEST(CoffFormat, Coff2HasTargetIdAndFourByteFlagsAtOffset40) {
  CoffWriter w(0x00C2);
  w.EntryPoint(0x80000000);
  w.AddSection(test::Section(".text").At(0x200).Data(test::Pattern(8)).Flags(0x00010520));
  Bytes bytes = w.Build();
  ASSERT_EQ(bytes[20], 0x99);
  // Section header at 22 + 28; its flags field at offset 40 holds all four bytes.
  ASSERT_EQ(bytes[22 + 28 + 40 + 2], 0x01);
  bool ok = false;
  CoffListing l = List(bytes, &ok);
  ASSERT_TRUE(ok) << l.error;
  EXPECT_EQ(l.header.targetId, 0x0099);
  EXPECT_EQ(l.optional.entryPoint, 0x80000000u);
  ASSERT_EQ(l.sections.size(), 1u);
  EXPECT_EQ(l.sections[0].header.flags, 0x00010520u);
  EXPECT_EQ(l.sections[0].header.rawDataOffset, 22u + 28u + 48u);
}

TEST(CoffFormat, Coff1UsesFortyByteHeadersAfterTheTargetId) {
  CoffWriter w(0x00C1);
  w.AddSection(test::Section(".a").At(4).Data(test::Pattern(4)).Flags(0x0020));
  w.AddSection(test::Section(".b").At(8).Data(test::Pattern(4)).Flags(0x0010));
  bool ok = false;
  CoffListing l = List(w.Build(), &ok);
  ASSERT_TRUE(ok) << l.error;
  ASSERT_EQ(l.sections.size(), 2u);
  EXPECT_EQ(l.sections[1].name, ".b");
  EXPECT_EQ(l.sections[1].header.physicalAddress, 8u);
  EXPECT_EQ(l.sections[1].header.flags, 0x0010u);
  EXPECT_EQ(l.sections[0].header.rawDataOffset, 22u + 28u + 2 * 40u);
}

// ---- the file header ----

struct HeaderCase {
  const char* what;
  Bytes bytes;
  HeaderStatus expected;
};

Bytes Header(std::uint16_t version, std::size_t length, std::uint16_t target = 0x0099) {
  Bytes b = CoffWriter(version).TargetId(target).Build();
  b.resize(length);
  return b;
}

TEST(CoffFormat, FileHeaderIsJudgedOnlyOnBytesThatWereRead) {
  const HeaderCase cases[] = {
      {"empty file", {}, HeaderStatus::ShortRead},
      {"one byte of the version", {0x93}, HeaderStatus::ShortRead},
      {"unknown version", Header(0x0092, 20), HeaderStatus::NotValid},
      {"unknown version, cut short", Header(0x00C3, 4), HeaderStatus::NotValid},
      {"0x0093 cut inside the header", Header(0x0093, 19), HeaderStatus::ShortRead},
      {"0x0093, 20 bytes", Header(0x0093, 20), HeaderStatus::Ok},
      {"0x00C1 without its target ID", Header(0x00C1, 20), HeaderStatus::ShortRead},
      {"0x00C2 with half a target ID", Header(0x00C2, 21), HeaderStatus::ShortRead},
      {"0x00C1, target 0x0098", Header(0x00C1, 22, 0x0098), HeaderStatus::NotValid},
      {"0x00C2, target 0x0199", Header(0x00C2, 22, 0x0199), HeaderStatus::NotValid},
      {"0x00C1, target 0x0099", Header(0x00C1, 22), HeaderStatus::Ok},
      {"0x00C2, target 0x0099", Header(0x00C2, 22), HeaderStatus::Ok},
  };
  for (const HeaderCase& c : cases) {
    CoffStream stream;
    stream.OpenMemory(c.bytes.data(), c.bytes.size());
    coff::FileHeader h;
    EXPECT_EQ(coff::ReadFileHeader(stream, &h), c.expected) << c.what;
    if (c.expected == HeaderStatus::Ok) {
      EXPECT_EQ(stream.Tell(), c.bytes.size()) << c.what;
      EXPECT_FALSE(stream.Failed()) << c.what;
    }
  }
}

// ---- the optional header ----

TEST(CoffFormat, OptionalHeaderKeepsTwentyEightBytesAndSkipsTheRest) {
  struct Case {
    std::uint16_t size;
    std::uint32_t entry;  // expected entry point
    std::uint32_t start;  // expected code start (past the 20-byte mark)
  };
  const Case cases[] = {{28, 0xA0B0C0D0, 0x220}, {40, 0xA0B0C0D0, 0x220}, {20, 0xA0B0C0D0, 0}};
  for (const Case& c : cases) {
    CoffWriter w;
    w.EntryPoint(0xA0B0C0D0).OptionalHeaderSize(c.size);
    w.AddSection(test::Section(".text").At(0x220).Data(test::Pattern(4)).Flags(0x20));
    Bytes bytes = w.Build();
    CoffStream stream;
    stream.OpenMemory(bytes.data(), bytes.size());
    coff::FileHeader h;
    ASSERT_EQ(coff::ReadFileHeader(stream, &h), HeaderStatus::Ok);
    coff::OptionalHeader o;
    ASSERT_TRUE(coff::ReadOptionalHeader(stream, h.optionalHeaderSize, &o)) << c.size;
    EXPECT_EQ(o.entryPoint, c.entry) << c.size;
    EXPECT_EQ(o.codeStart, c.start) << c.size;
    EXPECT_EQ(stream.Tell(), 22u + c.size) << c.size;
    // The section header comes next, whatever the optional header's size.
    coff::SectionHeader s;
    ASSERT_TRUE(coff::ReadSectionHeader(stream, h.versionId, &s));
    EXPECT_EQ(s.physicalAddress, 0x220u) << c.size;
  }
}

TEST(CoffFormat, OptionalHeaderCutShortFailsAlsoInItsSkippedPart) {
  for (std::size_t keep : {30u, 40u, 60u}) {
    Bytes bytes = CoffWriter().OptionalHeaderSize(64).Build();
    ASSERT_GT(bytes.size(), keep);
    bytes.resize(keep);
    CoffStream stream;
    stream.OpenMemory(bytes.data(), bytes.size());
    coff::FileHeader h;
    ASSERT_EQ(coff::ReadFileHeader(stream, &h), HeaderStatus::Ok);
    coff::OptionalHeader o;
    EXPECT_FALSE(coff::ReadOptionalHeader(stream, h.optionalHeaderSize, &o)) << keep;
  }
}

// ---- the stream ----

TEST(CoffStream, MovesOutsideTheDataFailAndAFailedStreamIgnoresReadsUntilCleared) {
  const unsigned char data[] = {1, 2, 3, 4, 5, 6};
  CoffStream s;
  s.OpenMemory(data, sizeof data);
  s.Seek(6);  // the end itself is a valid position
  EXPECT_FALSE(s.Failed());
  s.Seek(7);
  EXPECT_TRUE(s.Failed());
  EXPECT_EQ(s.Tell(), 6u);
  s.ClearError();
  s.Seek(2);
  unsigned char out[4] = {};
  EXPECT_EQ(s.Read(out, 2), 2u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(s.Read(out, 4), 2u) << "short read delivers what is there";
  EXPECT_TRUE(s.Failed());
  s.Seek(0);
  EXPECT_EQ(s.Tell(), 6u) << "a failed stream does not move";
  EXPECT_EQ(s.Read(out, 1), 0u);
  s.ClearError();
  s.Seek(0);
  EXPECT_EQ(s.Read(out, 1), 1u);
  EXPECT_EQ(out[0], 1);
}

TEST(CoffStream, ADeviceWithoutEndDoesNotOpen) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  CoffStream s;
  EXPECT_FALSE(s.Open("/dev/zero"));
  EXPECT_FALSE(s.IsOpen());
  unsigned char out[20];
  EXPECT_EQ(s.Read(out, sizeof out), 0u);
  EXPECT_TRUE(s.Failed());
}

TEST(CoffStream, HoldsDoesNotWrapOnHugeOffsetsAndSizes) {
  const unsigned char data[16] = {};
  CoffStream s;
  s.OpenMemory(data, sizeof data);
  EXPECT_TRUE(s.Holds(0, 16));
  EXPECT_TRUE(s.Holds(16, 0));
  EXPECT_FALSE(s.Holds(1, 16));
  EXPECT_FALSE(s.Holds(8, 0xFFFFFFFFFFFFFFFFull));
  EXPECT_FALSE(s.Holds(0xFFFFFFFFFFFFFFF8ull, 0x10));
  EXPECT_FALSE(s.Holds(17, 0));
}

TEST(CoffStream, OpensFilesForReadingOnly) {
  test::TempCoffFile file(Bytes{9, 8, 7});
  std::error_code ec;
  auto before = std::filesystem::last_write_time(file.path(), ec);
  {
    CoffStream s;
    ASSERT_TRUE(s.Open(file.c_str()));
    EXPECT_EQ(s.Size(), 3u);
    unsigned char out[3];
    EXPECT_EQ(s.Read(out, 3), 3u);
    EXPECT_EQ(out[2], 7);
  }
  EXPECT_EQ(test::ReadFileBytes(file.path()), (Bytes{9, 8, 7}));
  EXPECT_EQ(std::filesystem::last_write_time(file.path(), ec), before);
  CoffStream missing;
  EXPECT_FALSE(missing.Open("/nonexistent/talvec/none.out"));
  EXPECT_FALSE(missing.Open(nullptr));
  EXPECT_FALSE(missing.IsOpen());
}

// ---- section data ----

TEST(CoffFormat, SectionDataPadsTheLastWordWithZerosAndReturnsToWhereItWas) {
  Bytes file = test::Pattern(64, 0x40);
  CoffStream s;
  s.OpenMemory(file.data(), file.size());
  s.Seek(10);
  coff::SectionHeader h;
  h.size = 5;
  h.rawDataOffset = 33;
  std::uint32_t words[2] = {0xAAAAAAAA, 0xAAAAAAAA};
  ASSERT_TRUE(coff::ReadSectionData(s, h, words));
  Bytes expect(file.begin() + 33, file.begin() + 38);
  EXPECT_EQ(words[0], test::PaddedWords(expect)[0]);
  EXPECT_EQ(words[1], file[37]) << "bytes 1 to 3 of the last word are zero";
  EXPECT_EQ(s.Tell(), 10u);
  EXPECT_FALSE(s.Failed());
}

TEST(CoffFormat, SectionDataOutsideTheFileIsNotReadAtAll) {
  Bytes file = test::Pattern(64);
  struct Case {
    std::uint32_t offset, size;
  };
  for (Case c : {Case{60, 5}, Case{65, 1}, Case{1, 0xFFFFFFFF}, Case{0xFFFFFFFF, 4}}) {
    CoffStream s;
    s.OpenMemory(file.data(), file.size());
    coff::SectionHeader h;
    h.size = c.size;
    h.rawDataOffset = c.offset;
    std::uint32_t words[2] = {0x55555555, 0x55555555};
    EXPECT_FALSE(coff::ReadSectionData(s, h, words)) << c.offset;
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(words[0], 0x55555555u);
    EXPECT_EQ(words[1], 0x55555555u);
  }
}

TEST(CoffFormat, SectionWordCountAndByteCountDoNotWrap) {
  EXPECT_EQ(coff::SectionWords(5), 2u);
  EXPECT_EQ(coff::SectionWords(8), 2u);
  EXPECT_EQ(coff::SectionWords(0xFFFFFFFF), 0x40000000u);
  EXPECT_TRUE(coff::SectionByteCountFits(0xFFFFFFFC));
  EXPECT_FALSE(coff::SectionByteCountFits(0xFFFFFFFD));
}

// ---- names ----

TEST(CoffFormat, StringTableNamesAreCutAt64AndMayEndWithTheFile) {
  std::string name70(70, 'x');
  name70[0] = '_';
  CoffWriter w;
  w.AddSymbol(test::Symbol(name70).Value(1).Type(4));
  w.AddSymbol(test::Symbol("_tail_of_the_file").Value(2).Type(4));
  Bytes bytes = w.Build();
  bytes.pop_back();  // the tail name's NUL: the file ends inside the name
  bool ok = false;
  CoffListing l = List(bytes, &ok);
  ASSERT_TRUE(ok) << l.error;
  ASSERT_EQ(l.symbols.size(), 2u);
  EXPECT_EQ(l.symbols[0].name, name70.substr(0, 64));
  EXPECT_EQ(l.symbols[1].name, "_tail_of_the_file");
}

TEST(CoffFormat, StringTableOffsetOutsideTheFileGivesAnEmptyNameAndAHealthyStream) {
  CoffWriter w;
  w.AddSymbol(test::Symbol("_far_away").Value(1).Type(4).StringOffset(0xFFFFFF00));
  Bytes bytes = w.Build();
  CoffStream s;
  s.OpenMemory(bytes.data(), bytes.size());
  coff::FileHeader h;
  ASSERT_EQ(coff::ReadFileHeader(s, &h), HeaderStatus::Ok);
  s.Seek(h.symbolTableOffset);
  coff::SymbolRecord y;
  ASSERT_TRUE(coff::ReadSymbol(s, &y));
  ASSERT_TRUE(y.NameInStringTable());
  char name[coff::kStringNameMax + 1];
  std::memset(name, 'z', sizeof name);
  coff::SymbolName(s, y, coff::StringTableStart(h), name);
  EXPECT_STREQ(name, "");
  EXPECT_FALSE(s.Failed());
  EXPECT_EQ(s.Tell(), h.symbolTableOffset + 18u);
}

TEST(CoffFormat, StringTableStartDoesNotWrapAtTheTopOfTheAddressSpace) {
  coff::FileHeader h;
  h.symbolTableOffset = 0xFFFFFFF0;
  h.symbolCount = 0x7FFFFFFF;
  EXPECT_EQ(coff::StringTableStart(h), 0xFFFFFFF0ull + 18ull * 0x7FFFFFFFull);
  h.symbolCount = -5;
  EXPECT_EQ(coff::StringTableStart(h), 0xFFFFFFF0ull);
}

TEST(CoffFormat, EightCharacterNamesUseTheWholeFieldWithoutANul) {
  CoffWriter w;
  w.AddSymbol(test::Symbol("_abcdefg").Value(1).Type(4));
  w.AddSymbol(test::Symbol("_ab").Value(2).Type(4));
  CoffListing l = List(w.Build());
  ASSERT_EQ(l.symbols.size(), 2u);
  EXPECT_EQ(l.symbols[0].name, "_abcdefg");
  EXPECT_EQ(l.symbols[1].name, "_ab");
}

TEST(CoffFormat, RecordableNamesAreLettersDigitsAndUnderscores) {
  EXPECT_TRUE(coff::IsRecordableName(""));
  EXPECT_TRUE(coff::IsRecordableName("_c_int00"));
  EXPECT_TRUE(coff::IsRecordableName("HPI_Link"));
  EXPECT_FALSE(coff::IsRecordableName(".text"));
  EXPECT_FALSE(coff::IsRecordableName("$C$L1"));
  EXPECT_FALSE(coff::IsRecordableName("a b"));
  EXPECT_FALSE(coff::IsRecordableName("\xC3\xA9t\xC3\xA9"));
  EXPECT_FALSE(coff::IsRecordableName("x\x7F"));
}

// The copy that checks as it goes (eight characters at a time where it
// can) must agree with IsRecordableName on every byte value at every
// position: before, at and after an eight-byte boundary, at the last byte
// allowed, and past it (where the byte is not part of the name).
TEST(CoffFormat, CopyingANameChecksItAsIsRecordableNameDoes) {
  const std::string base = "abcdefghijklmnopqrstuvwxyz_ABC0123";
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string from = base;
      from[at] = static_cast<char>(c);
      for (std::size_t max : {at, at + 1, std::size_t{16}, base.size()}) {
        const std::string name = std::string(from.c_str(), strnlen(from.c_str(), max));
        char out[64] = {};
        const std::size_t got = coff::CopyRecordableName(from.data(), max, out);
        SCOPED_TRACE("byte " + std::to_string(c) + " at " + std::to_string(at) + ", max " +
                     std::to_string(max));
        if (coff::IsRecordableName(name.c_str())) {
          ASSERT_EQ(got, name.size());
          ASSERT_EQ(std::string(out), name);
        } else {
          ASSERT_EQ(got, coff::kNotRecordable);
        }
      }
    }
  }
}

// ---- listing ----

TEST(CoffFormat, ListingMarksWhatTheLoaderWouldRecord) {
  test::TypicalProgramOptions options;
  options.hpiBlock = 0x3000;
  bool ok = false;
  CoffListing l = List(test::TypicalProgram(options).Build(), &ok);
  ASSERT_TRUE(ok) << l.error;
  std::vector<std::pair<std::string, std::uint32_t>> recorded;
  int auxiliary = 0;
  for (const auto& y : l.symbols) {
    if (y.recorded) recorded.emplace_back(y.name, y.record.value);
    auxiliary += y.auxiliary;
  }
  EXPECT_EQ(recorded, test::TypicalProgramSymbols(options));
  EXPECT_EQ(auxiliary, 2);
  // Long section names come from the string table.
  bool sawDebugInfo = false;
  for (const auto& s : l.sections) sawDebugInfo |= s.name == ".debug_info";
  EXPECT_TRUE(sawDebugInfo);
}

TEST(CoffFormat, ListingStopsAtASymbolTableCutShort) {
  CoffWriter w = test::TypicalProgram();
  bool ok = true;
  CoffListing l = List(w.SymbolCount(100).Build(), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(l.error, "Error reading file.");
  EXPECT_FALSE(l.symbols.empty());
  EXPECT_LT(l.symbols.size(), 100u);
}

// ---- real linker output ----

struct SampleFacts {
  const char* file;
  std::uint32_t entryPoint;
  std::size_t sections;
  std::vector<std::string> loaded;  // non-copy, non-dummy, non-noload, with data
  std::size_t recordedSymbols;
};

const std::vector<SampleFacts>& Samples() {
  static const std::vector<SampleFacts> samples = {
      {"lab1.out", 0x00000F80, 16, {".text", ".cinit", "vectors"}, 16},
      {"practica1-release.out", 0x00001E40, 29, {".vecs", ".text", ".const", ".cinit"}, 72},
      {"emif.out", 0x00000780, 13, {".text", ".cinit"}, 15},
  };
  return samples;
}

TEST(CoffFormat, RealLinkerOutputIsListedWhole) {
  const std::filesystem::path dir = TALVEC_COFF_SAMPLES_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no COFF samples at " << dir;
  for (const SampleFacts& f : Samples()) {
    CoffStream s;
    ASSERT_TRUE(s.Open((dir / f.file).string().c_str())) << f.file;
    CoffListing l;
    ASSERT_TRUE(coff::ReadCoffListing(s, &l)) << f.file << ": " << l.error;
    EXPECT_EQ(l.header.versionId, 0x00C2) << f.file;
    EXPECT_EQ(l.header.targetId, 0x0099) << f.file;
    EXPECT_EQ(l.header.optionalHeaderSize, 28) << f.file;
    EXPECT_EQ(l.optional.entryPoint, f.entryPoint) << f.file;
    EXPECT_EQ(l.sections.size(), f.sections) << f.file;
    std::vector<std::string> loaded;
    for (const auto& x : l.sections) {
      if (x.header.HasRawData()) {
        EXPECT_TRUE(x.dataInFile) << f.file << " " << x.name;
        if (!x.header.IsNotLoaded()) loaded.push_back(x.name);
      }
      if (x.header.IsCinit()) {
        EXPECT_EQ(x.header.flags, 0x340u) << f.file;
      }
    }
    EXPECT_EQ(loaded, f.loaded) << f.file;
    std::size_t recorded = 0;
    std::uint32_t cInt00 = 0;
    for (const auto& y : l.symbols) {
      if (!y.recorded) continue;
      ++recorded;
      if (y.name == "_c_int00") cInt00 = y.record.value;
      EXPECT_NE(y.name, "_HPI_Block");
      EXPECT_NE(y.name, "HPI_Link");
    }
    EXPECT_EQ(recorded, f.recordedSymbols) << f.file;
    EXPECT_EQ(cInt00, f.entryPoint) << f.file;
  }
}

}  // namespace
}  // namespace talvec
