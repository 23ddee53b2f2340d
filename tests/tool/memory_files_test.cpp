/*
 * Tests the conversion between 32-bit words and the text or bytes of raw, Intel HEX, S-record and
 * CSV files, and the actions that place such files in memory. EncodeMemory turns an address and
 * words into file contents, and DecodeMemory turns contents back into runs, each a start address
 * with adjoining words. Both DecodeMemory and the action functions report failure as a non-empty
 * reason string, so an empty string means success. Later tests go one level up: ParseAction reads
 * the command text, then ResolveAction settles a symbol's address or LoadWords reads the file
 * named.
 */
#include "memory_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions.h"

namespace talvec::tool {
namespace {

// Each seed used here is odd, since 0x9E3779B1 is odd and the added addresses are even.
// Multiplying by an odd number modulo 2^32 keeps different k apart, and the XOR does too, so no
// two words of a ramp are equal and a lost, repeated or swapped word shows.
std::vector<std::uint32_t> Ramp(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint32_t> w(n);
  for (std::size_t k = 0; k < n; ++k) w[k] = seed * static_cast<std::uint32_t>(k + 1) ^ 0xA5u;
  return w;
}

// What every format writes it reads back, at the address written, across
// 64 KiB segment boundaries, past 64 Ki words and at the top of memory.
TEST(MemoryFilesTest, EveryFormatRoundTrips) {
  struct Case {
    std::uint32_t address;
    std::size_t words;
  };
  // At 0x0000FFF8 two words fit below 0x10000 and five lie above it. The four words at 0xFFFFFFF0
  // end exactly at 2^32, an end address that wraps to 0 in 32 bits and must still be accepted.
  const Case cases[] = {
      {0x80000000, 1},
      {0x0000FFF8, 7},        // a record crosses a 64 KiB boundary
      {0x00000000, 0x10001},  // more than 64 Ki words
      {0xFFFFFFF0, 4},        // the last words of the address space
  };
  for (MemoryFormat f :
       {MemoryFormat::Raw, MemoryFormat::IntelHex, MemoryFormat::SRecord, MemoryFormat::Csv}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(MemoryFormatName(f)) + " at " + std::to_string(c.address));
      const auto words = Ramp(c.words, 0x9E3779B1u + c.address);
      const std::string text = EncodeMemory(f, c.address, words);
      std::vector<MemoryRun> runs;
      // A raw file is placed where the load says; the others where they say.
      ASSERT_EQ(DecodeMemory(f, text, c.address, &runs), "");
      // Adjoining records have to merge into a single run, even where a format needs a new upper
      // address between them. The assertion also guards the runs[0] accesses below.
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].address, c.address);
      EXPECT_EQ(runs[0].words, words);
    }
  }
}

// Pins the byte order and checksums, which a round trip alone would miss if writer and reader
// shared a mistake. The word 0x04030201 is written lowest byte first as 01020304. The HEX data
// record sums to 04+10+01+02+03+04 = 0x1E, whose two's complement is E2; the S3 record sums to
// 0xA3, whose ones' complement is 5C.
TEST(MemoryFilesTest, KnownRecordsAreWrittenExactly) {
  const std::vector<std::uint32_t> words = {0x04030201};
  EXPECT_EQ(EncodeMemory(MemoryFormat::IntelHex, 0x80000010, words),
            ":0200000480007A\n:0400100001020304E2\n:00000001FF\n");
  EXPECT_EQ(EncodeMemory(MemoryFormat::SRecord, 0x80000010, words),
            "S009000074616C76656377\nS30980000010010203045C\nS5030001FB\nS70500000000FA\n");
  EXPECT_EQ(EncodeMemory(MemoryFormat::Csv, 0x80000010, words),
            "address,word\n0x80000010,0x04030201\n");
}

// Files made by other tools: lower-case digits, CRLF ends, S1/S2 records,
// segment addresses, gaps that make separate runs, records out of order.
TEST(MemoryFilesTest, OtherToolsFilesAreRead) {
  struct Case {
    MemoryFormat format;
    const char* text;
    std::vector<MemoryRun> runs;
  };
  // Runs are expected in address order whatever the order in the file: the S2 record at 0x10004
  // comes first but ends up second. In the CSV case decimal 16 and 0x14 adjoin and so form one
  // run, -1 becomes 0xFFFFFFFF, and the heading, blank and # lines yield no words.
  const Case cases[] = {
      {MemoryFormat::IntelHex,
       ":0400100001020304e2\r\n:04002000aabbccddce\r\n:00000001ff\r\n",
       {{0x10, {0x04030201}}, {0x20, {0xDDCCBBAA}}}},
      {MemoryFormat::IntelHex,  // segment 0x1000: base 0x10000
       ":020000021000EC\n:0400000001020304F2\n:00000001FF\n",
       {{0x10000, {0x04030201}}}},
      {MemoryFormat::SRecord,  // S1 and S2 data, out of order, an S9 end
       "S20801000405060708D8\nS107000001020304EE\nS9030000FC\n",
       {{0x0, {0x04030201}}, {0x10004, {0x08070605}}}},
      {MemoryFormat::Csv,
       "Address;Value\n16;1\n0x14;-1\n\n# gap\n0x100,\"0xFF\"\n",
       {{0x10, {1, 0xFFFFFFFF}}, {0x100, {0xFF}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<MemoryRun> runs;
    ASSERT_EQ(DecodeMemory(c.format, c.text, 0, &runs), "");
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].address, c.runs[i].address);
      EXPECT_EQ(runs[i].words, c.runs[i].words);
    }
  }
}

TEST(MemoryFilesTest, BadFilesAreRefusedWithTheirLine) {
  struct Case {
    MemoryFormat format;
    const char* text;
    const char* reason;
  };
  // Where a row aims at a later check its checksum is correct, so that the checksum test does not
  // refuse it first. For example the three-byte record sums to 03+10+01+02+03 = 0x19 and rightly
  // ends in E7, leaving its length as the fault. Keep this when adding rows.
  const Case cases[] = {
      {MemoryFormat::IntelHex, ":0400100001020304E3\n:00000001FF\n", "line 1: checksum mismatch"},
      {MemoryFormat::IntelHex, ":0400100001020304E2\n", "no end-of-file record"},
      {MemoryFormat::IntelHex, ":00000001FF\n:0400100001020304E2\n", "line 2: a record after"},
      {MemoryFormat::IntelHex, ":0500100001020304E2\n:00000001FF\n", "line 1: the record's byte"},
      {MemoryFormat::IntelHex, "0400100001020304E2\n", "line 1: not an Intel HEX"},
      {MemoryFormat::IntelHex, ":04001G0001020304E2\n", "line 1: a malformed"},
      {MemoryFormat::IntelHex, ":03001000010203E7\n:00000001FF\n",
       "line 1: the data at 0x00000010 (3"},
      {MemoryFormat::IntelHex, ":0400120001020304E0\n:00000001FF\n", "not whole 32-bit words"},
      {MemoryFormat::IntelHex, ":0400100001020304E2\n:0400100001020304E2\n:00000001FF\n",
       "line 2: the data at 0x00000010 is given twice"},
      {MemoryFormat::IntelHex, ":0400100601020304DC\n:00000001FF\n", "unknown record type 6"},
      {MemoryFormat::IntelHex, ":00000001FF\n", "holds no data"},
      {MemoryFormat::SRecord, "S107000001020304EF\nS9030000FC\n", "line 1: checksum mismatch"},
      {MemoryFormat::SRecord, "S107000001020304EE\n", "no end record"},
      {MemoryFormat::SRecord, "S107000001020304EE\nS5030002FA\nS9030000FC\n",
       "line 2: the count record says 2 data records, the file has 1"},
      {MemoryFormat::SRecord, "S407000001020304EE\n", "line 1: unknown record type S4"},
      {MemoryFormat::SRecord, "S108000001020304EE\nS9030000FC\n", "byte count"},
      {MemoryFormat::Csv, "0x10,1\n0x12,2\n", "line 2: '0x12' is not a multiple of 4"},
      {MemoryFormat::Csv, "0x10,1\nzz,2\n", "line 2: 'zz' is not a 32-bit address"},
      {MemoryFormat::Csv, "0x10,0x100000000\n", "line 1: '0x100000000' is not a 32-bit word"},
      {MemoryFormat::Csv, "0x10 1\n", "line 1: expected ADDRESS,WORD"},
      {MemoryFormat::Csv, "0x10,1\n0x10,2\n", "given twice"},
      {MemoryFormat::Raw, "abcde", "5 bytes, not a whole number"},
      {MemoryFormat::Raw, "", "0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<MemoryRun> runs;
    const std::string e = DecodeMemory(c.format, c.text, 0, &runs);
    // The reason is matched as a fragment, so the rest of the message may change. A file wrongly
    // accepted gives an empty string, in which no fragment is found, and fails here too.
    EXPECT_NE(e.find(c.reason), std::string::npos) << e;
  }
  // Raw words placed too near the top of memory.
  std::vector<MemoryRun> runs;
  // Eight bytes are two words: the first fills 0xFFFFFFFC, the second would start at 2^32.
  EXPECT_NE(DecodeMemory(MemoryFormat::Raw, "abcdefgh", 0xFFFFFFFC, &runs).find("past the end"),
            std::string::npos);
}

TEST(MemoryFilesTest, FormatsByNameAndByExtension) {
  // Case does not matter in an extension, and a path without one counts as raw. In "dir.hex/a" the
  // dot belongs to the directory, so it must not decide the format.
  const std::pair<const char*, MemoryFormat> byPath[] = {
      {"a.bin", MemoryFormat::Raw},      {"a", MemoryFormat::Raw},
      {"dir.hex/a", MemoryFormat::Raw},  {"A.HEX", MemoryFormat::IntelHex},
      {"a.ihx", MemoryFormat::IntelHex}, {"a.srec", MemoryFormat::SRecord},
      {"a.S37", MemoryFormat::SRecord},  {"a.mot", MemoryFormat::SRecord},
      {"a.csv", MemoryFormat::Csv},
  };
  for (const auto& [path, format] : byPath) EXPECT_EQ(MemoryFormatOfPath(path), format) << path;
  MemoryFormat f = MemoryFormat::Raw;
  EXPECT_TRUE(ParseMemoryFormat("srec", &f));
  EXPECT_EQ(f, MemoryFormat::SRecord);
  // Format names are a separate set from extensions: "hex" is refused as a name although a .hex
  // path selects Intel HEX.
  EXPECT_FALSE(ParseMemoryFormat("hex", &f));
}

// Stands in for a symbol table that knows only _buf, at 0x1000. The value is written even for an
// unknown name, so only the return value tells whether the name was found.
bool Lookup(const void*, const std::string& name, std::uint32_t* value) {
  *value = 0x1000;
  return name == "_buf";
}

TEST(MemoryFilesTest, SymbolOffsetsMoveTheAddress) {
  struct Case {
    Action::Kind kind;
    const char* text;
    const char* refusal;  // part of the reason, or null
    std::uint32_t address;
  };
  // Offsets may be decimal or hexadecimal and are in bytes: _buf+16 is 0x1010. The result must be
  // a multiple of 4 and must not wrap, so _buf-0x2000, which falls below zero, is refused.
  const Case cases[] = {
      {Action::Kind::Read, "_buf+16:2", nullptr, 0x1010},
      {Action::Kind::Read, "_buf+0x10", nullptr, 0x1010},
      {Action::Kind::Read, "_buf-4", nullptr, 0x0FFC},
      {Action::Kind::Write, "_buf+8=1", nullptr, 0x1008},
      {Action::Kind::Dump, "_buf+4:2 x.bin", nullptr, 0x1004},
      {Action::Kind::Load, "x.bin@_buf+4", nullptr, 0x1004},
      {Action::Kind::Read, "_buf+2", "not a multiple of 4", 0},
      {Action::Kind::Read, "_buf-0x2000", "outside the 32-bit", 0},
      {Action::Kind::Read, "_buf+x", "offset", 0},
      {Action::Kind::Read, "+4", "not a number", 0},
      {Action::Kind::Symbol, "_buf+4", "without an offset", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Action a;
    std::string e = ParseAction(c.kind, c.text, &a);
    // Either step may refuse. Resolution runs only on an action that parsed, and the reason kept
    // is that of the first step to fail.
    if (e.empty()) e = ResolveAction(&a, false, Lookup, nullptr);
    if (c.refusal != nullptr) {
      EXPECT_NE(e.find(c.refusal), std::string::npos) << e;
      // The address in a refusal row is only a filler, so it is not compared.
      continue;
    }
    ASSERT_EQ(e, "");
    EXPECT_EQ(a.address, c.address);
  }
}

// A load with an address moves a file that has addresses of its own; one
// without uses them, and a raw file without one is refused.
TEST(MemoryFilesTest, LoadsPlaceFilesByTheirAddressesOrTheGivenOne) {
  const auto dir = std::filesystem::temp_directory_path() / "talvec_memory_files_test";
  // An existing directory is no error, which matters because a failed ASSERT returns before the
  // removal at the end and leaves it behind.
  std::filesystem::create_directories(dir);
  const std::string hex = (dir / "w.hex").string();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before LoadWords opens it.
  std::ofstream(hex) << EncodeMemory(MemoryFormat::IntelHex, 0x80000000, {1, 2, 3});
  Action a;
  std::vector<MemoryRun> runs;
  ASSERT_EQ(ParseAction(Action::Kind::Load, hex, &a), "");
  ASSERT_EQ(LoadWords(a, &runs), "");
  EXPECT_EQ(runs.at(0).address, 0x80000000u);
  ASSERT_EQ(ParseAction(Action::Kind::Load, hex + "@0x3000", &a), "");
  ASSERT_EQ(LoadWords(a, &runs), "");
  // The vector still held the run at 0x80000000, so this also shows that a load replaces earlier
  // runs instead of appending to them.
  EXPECT_EQ(runs.at(0).address, 0x3000u);
  EXPECT_EQ(runs.at(0).words, (std::vector<std::uint32_t>{1, 2, 3}));
  // The name says HEX; --file-format says otherwise and wins.
  a.fileFormat = MemoryFormat::Raw;
  // Raw contents must be whole words, and this text is: each HEX line has 12 characters, newline
  // included, plus two per data byte, and its data byte counts are even.
  ASSERT_EQ(LoadWords(a, &runs), "");
  EXPECT_EQ(runs.at(0).words.at(0), 0x3032303Au);  // ":020", the text as bytes
  const std::string bin = (dir / "w.bin").string();
  std::ofstream(bin) << "abcd";
  ASSERT_EQ(ParseAction(Action::Kind::Load, bin, &a), "");
  // Four bytes make one whole word, so the missing address is the only ground for refusal.
  EXPECT_NE(LoadWords(a, &runs).find("holds no addresses"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvec::tool
