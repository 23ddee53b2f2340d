#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actions.h"
#include "coff_check.h"
#include "coff_writer.h"
#include "messages.h"
#include "output.h"
#include "packet_link/ldx_commands.h"
#include "packet_trace.h"
#include "tools/cli/option_parser.h"

namespace talvec::tool {
namespace {

using Kind = Action::Kind;

// ---- actions ----

struct ActionCase {
  Kind kind;
  const char* text;
  const char* refusal;  // part of the reason, or null when taken
  std::uint32_t address;
  std::uint32_t count;
  const char* symbol;
};

TEST(ActionTest, AddressesCountsAndSymbols) {
  const ActionCase cases[] = {
      {Kind::Read, "0x3000", nullptr, 0x3000, 1, ""},
      {Kind::Read, "0x80000000:4", nullptr, 0x80000000, 4, ""},
      {Kind::Read, "12288:0x10", nullptr, 12288, 16, ""},
      {Kind::Read, "0xFFFFFFFC", nullptr, 0xFFFFFFFC, 1, ""},
      {Kind::Read, "_z", nullptr, 0, 1, "_z"},
      {Kind::Read, "_z:3", nullptr, 0, 3, "_z"},
      {Kind::Read, "0x100000000", "outside the 32-bit", 0, 0, ""},
      {Kind::Read, "-1", "negative", 0, 0, ""},
      {Kind::Read, "0x3001:2", "multiple of 4", 0, 0, ""},
      {Kind::Read, "0xFFFFFFFC:2", "past the end", 0, 0, ""},
      {Kind::Read, "0x3000:0", "count", 0, 0, ""},
      {Kind::Read, "0x3000:", "count", 0, 0, ""},
      {Kind::Read, "0x3000:65537", nullptr, 0x3000, 65537, ""},
      {Kind::Read, "0:0x40000000", nullptr, 0, 0x40000000, ""},
      {Kind::Read, "0:0x40000001", "count", 0, 0, ""},
      {Kind::Read, "4:0x40000000", "past the end", 0, 0, ""},
      {Kind::Read, "010", nullptr, 8, 1, ""},
      {Kind::Dump, "0x3000:100000 -", nullptr, 0x3000, 100000, ""},
      {Kind::Read, "0x30g0", "not a number", 0, 0, ""},
      {Kind::Read, "", "required", 0, 0, ""},
      {Kind::Read, "a b", "neither", 0, 0, ""},
      {Kind::Write, "0x80000000=1,2,3", nullptr, 0x80000000, 3, ""},
      {Kind::Write, "_buf=0xFF", nullptr, 0, 1, "_buf"},
      {Kind::Write, "0x80000000", "ADDR=WORD", 0, 0, ""},
      {Kind::Write, "0x80000000=1,,2", "empty word", 0, 0, ""},
      {Kind::Write, "0x80000002=1", "multiple of 4", 0, 0, ""},
      {Kind::Symbol, "_main", nullptr, 0, 1, "_main"},
      {Kind::Symbol, "0x100", "symbol name", 0, 0, ""},
      {Kind::Wait, "250", nullptr, 0, 1, ""},
      {Kind::Wait, "-5", "milliseconds", 0, 0, ""},
      {Kind::Dip, "0x0F", nullptr, 0, 1, ""},
      {Kind::Dip, "switch", "mask", 0, 0, ""},
      {Kind::Dip, "0x10", "four switches", 0, 0, ""},
      {Kind::Read, "_x:4/i16", nullptr, 0, 4, "_x"},
      {Kind::Read, "0x3000/float", nullptr, 0x3000, 1, ""},
      {Kind::Read, "0x3000:2/i32", "view after '/'", 0, 0, ""},
      {Kind::Dump, "_buf:16 out.bin", nullptr, 0, 16, "_buf"},
      {Kind::Dump, "0x3000 out.bin", "ADDR|SYM:N FILE", 0, 0, ""},
      {Kind::Dump, "0x3000:4", "ADDR|SYM:N FILE", 0, 0, ""},
      {Kind::Load, "in.bin@0x80000000", nullptr, 0x80000000, 1, ""},
      {Kind::Load, "a@b.bin@_buf", nullptr, 0, 1, "_buf"},
      {Kind::Load, "in.hex", nullptr, 0, 1, ""},  // the file's own addresses
      {Kind::Load, "@0x3000", "FILE@ADDR", 0, 0, ""},
      {Kind::Load, "in.bin@0x3002", "multiple of 4", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ActionName(c.kind)) + " " + c.text);
    Action a;
    const std::string e = ParseAction(c.kind, c.text, &a);
    if (c.refusal != nullptr) {
      EXPECT_NE(e.find(c.refusal), std::string::npos) << e;
      continue;
    }
    ASSERT_EQ(e, "");
    EXPECT_EQ(a.address, c.address);
    EXPECT_EQ(a.count, c.count);
    EXPECT_EQ(a.symbol, c.symbol);
  }
}

TEST(ActionTest, ScriptsTakeOneActionALine) {
  std::vector<Action> actions;
  ASSERT_EQ(ParseScript("# set up\nwrite 0x80000000=7  # the first word\n\n  --read "
                        "0x80000000:2\r\nwait 10#ms\nsym _main\ndip=3\ndump _z:2 z.bin # saved\n",
                        &actions),
            "");
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[0].wordTexts, std::vector<std::string>{"7"});
  EXPECT_EQ(actions[5].file, "z.bin");
  EXPECT_EQ(actions[0].kind, Kind::Write);
  EXPECT_EQ(actions[1].kind, Kind::Read);
  EXPECT_EQ(actions[1].count, 2u);
  EXPECT_EQ(actions[2].value, 10u);
  EXPECT_EQ(actions[3].symbol, "_main");
  EXPECT_EQ(actions[4].value, 3u);

  actions.clear();
  EXPECT_EQ(ParseScript("read 0\npoke 4\n", &actions), "line 2: unknown action 'poke'");
  EXPECT_NE(ParseScript("read 0\n\nread 0x3:1\n", &actions).find("line 3: read:"),
            std::string::npos);
}

bool Lookup(const void*, const std::string& name, std::uint32_t* value) {
  if (name == "_z") *value = 0x10F0;
  if (name == "_c") *value = 0x10F1;
  if (name == "_end") *value = 0xFFFFFFF8;
  return name == "_z" || name == "_c" || name == "_end";
}

TEST(ActionTest, SymbolsResolveAndWordsBecomeNumbers) {
  Action a;
  ASSERT_EQ(ParseAction(Kind::Write, "_z=1,-1,0xFFFFFFFF", &a), "");
  ASSERT_EQ(ResolveAction(&a, false, Lookup, nullptr), "");
  EXPECT_EQ(a.address, 0x10F0u);
  EXPECT_EQ(a.words, (std::vector<std::uint32_t>{1, 0xFFFFFFFF, 0xFFFFFFFF}));

  ASSERT_EQ(ParseAction(Kind::Write, "_z=1.5,-2", &a), "");
  ASSERT_EQ(ResolveAction(&a, true, Lookup, nullptr), "");
  EXPECT_EQ(a.words, (std::vector<std::uint32_t>{0x3FC00000, 0xC0000000}));

  const std::pair<const char*, const char*> refused[] = {
      {"_nothere", "no symbol"},   {"_c", "not a multiple of 4"},
      {"_end:3", "past the end"},  {"0x10=0x100000000", "32-bit word"},
      {"0x10=1.5", "32-bit word"},
  };
  for (const auto& [text, why] : refused) {
    SCOPED_TRACE(text);
    const bool write = std::strchr(text, '=') != nullptr;
    ASSERT_EQ(ParseAction(write ? Kind::Write : Kind::Read, text, &a), "");
    EXPECT_NE(ResolveAction(&a, false, Lookup, nullptr).find(why), std::string::npos);
  }
  // A near miss is named.
  ASSERT_EQ(ParseAction(Kind::Read, "z", &a), "");
  EXPECT_NE(ResolveAction(&a, false, Lookup, nullptr,
                          [](const void*, const std::string& name) {
                            return cli::Nearest(name, {"_c", "_z", "_end"});
                          })
                .find("no symbol 'z'; did you mean '_z'?"),
            std::string::npos);
}

const char* NameAt(const void*, std::uint32_t address) {
  return address == 0x3010 ? "_buf" : nullptr;
}

TEST(ActionTest, ReadsPrintFourWordsALineInTheirView) {
  EXPECT_EQ(FormatWords(0x3000, {1, 2, 3, 4, 0xDEADBEEF}, View::Hex),
            "0x00003000  00000001 00000002 00000003 00000004\n0x00003010  DEADBEEF\n");
  EXPECT_EQ(FormatWords(0x3000, {1, 2, 3, 4, 0xDEADBEEF}, View::Hex, NameAt),
            "0x00003000  00000001 00000002 00000003 00000004\n0x00003010  DEADBEEF  <_buf>\n");
  EXPECT_EQ(FormatWords(0x10, {0x3FC00000, 0xC0000000}, View::Float), "0x00000010  1.5 -2\n");
  // Halves and bytes in the order the little-endian DSP keeps them.
  const std::pair<View, const char*> views[] = {
      {View::Dec, "0x00000010           -2         300\n"},
      {View::I16, "0x00000010      -2     -1    300      0\n"},
      {View::U16, "0x00000010  65534 65535   300     0\n"},
      {View::I8, "0x00000010    -2   -1   -1   -1   44    1    0    0\n"},
      {View::U8, "0x00000010  254 255 255 255  44   1   0   0\n"},
  };
  for (const auto& [view, text] : views) {
    SCOPED_TRACE(ViewName(view));
    EXPECT_EQ(FormatWords(0x10, {0xFFFFFFFE, 300}, view), text);
  }
}

TEST(ActionTest, JsonValuesAreNumbersOrNullWithTheText) {
  std::vector<std::string> texts;
  // 1.5, NaN, +infinity, -infinity
  EXPECT_EQ(JsonValues({0x3FC00000, 0x7FC00000, 0x7F800000, 0xFF800000}, View::Float, &texts),
            (std::vector<std::string>{"1.5", "null", "null", "null"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"1.5", "nan", "inf", "-inf"}));
  texts.clear();
  EXPECT_EQ(JsonValues({0xFFFFFFFE}, View::I16, &texts), (std::vector<std::string>{"-2", "-1"}));
  EXPECT_EQ(JsonValues({0xFFFFFFFE}, View::Hex, &texts), (std::vector<std::string>{"4294967294"}));
  EXPECT_TRUE(texts.empty());
}

TEST(ActionTest, ALoadTakesWholeLittleEndianWordsFromItsFile) {
  const auto path = std::filesystem::temp_directory_path() / "talvec_tool_test_load.bin";
  Action a;
  ASSERT_EQ(ParseAction(Kind::Load, path.string() + "@_z", &a), "");
  ASSERT_EQ(ResolveAction(&a, false, Lookup, nullptr), "");
  EXPECT_EQ(a.address, 0x10F0u);
  std::vector<MemoryRun> words;
  EXPECT_NE(LoadWords(a, &words).find("No such file"), std::string::npos);
  std::ofstream(path, std::ios::binary) << std::string("\x01\x02\x03\x04\xAA\xBB\xCC\xDD", 8);
  ASSERT_EQ(LoadWords(a, &words), "");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].address, 0x10F0u);
  EXPECT_EQ(words[0].words, (std::vector<std::uint32_t>{0x04030201, 0xDDCCBBAA}));
  std::ofstream(path, std::ios::binary) << "abcde";
  EXPECT_NE(LoadWords(a, &words).find("5 bytes, not a whole number"), std::string::npos);
  std::ofstream(path, std::ios::binary) << "abcdefgh";
  a.address = 0xFFFFFFFC;
  EXPECT_NE(LoadWords(a, &words).find("past the end"), std::string::npos);
  std::filesystem::remove(path);
}

// ---- the shared option parser ----

TEST(OptionParserTest, NumbersAreStrict) {
  struct Case {
    const char* text;
    std::uint64_t max;
    bool ok;
    std::uint64_t value;
  } cases[] = {{"0", 10, true, 0},
               {"10", 10, true, 10},
               {"11", 10, false, 0},
               {"6", 5, false, 0},
               {"0xF", 9, false, 0},
               {"0x1F", 31, true, 31},
               {"0X1f", 31, true, 31},
               {"0x", 99, false, 0},
               {"", 99, false, 0},
               {" 1", 99, false, 0},
               {"1 ", 99, false, 0},
               {"+1", 99, false, 0},
               {"-1", 99, false, 0},
               {"1e3", 9999, false, 0},
               {"010", 99, true, 8},
               {"0777", 511, true, 511},
               {"00", 9, true, 0},
               {"08", 99, false, 0},
               {"0x010", 99, true, 16},
               {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, true, UINT64_MAX},
               {"18446744073709551616", UINT64_MAX, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint64_t v = 12345;
    EXPECT_EQ(cli::ParseUnsigned(c.text, c.max, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  std::int64_t s = 0;
  EXPECT_TRUE(cli::ParseSigned("-1024", -1024, 1024, &s));
  EXPECT_EQ(s, -1024);
  EXPECT_FALSE(cli::ParseSigned("-1025", -1024, 1024, &s));
  EXPECT_FALSE(cli::ParseSigned("-1", 0, 10, &s));
  EXPECT_TRUE(cli::ParseSigned("0x7FFFFFFF", INT32_MIN, INT32_MAX, &s));
  EXPECT_TRUE(cli::ParseSigned("-9223372036854775808", INT64_MIN, INT64_MAX, &s));
  EXPECT_EQ(s, INT64_MIN);
}

TEST(OptionParserTest, OptionsInOrderAmongOperands) {
  cli::OptionParser parser({{"read", "A", "read", 256}, {"quiet", nullptr, "quiet", 257, 'q'}});
  std::vector<std::string> args = {"talvec", "run", "--read", "4", "file.out", "-q", "--read=8"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::vector<std::string> seen, operands;
  ASSERT_TRUE(parser.Parse(
      static_cast<int>(argv.size()), argv.data(), 2,
      [&](int id, const char* v) {
        seen.push_back(std::to_string(id) + (v ? std::string("=") + v : ""));
        return std::string();
      },
      &operands));
  EXPECT_EQ(seen, (std::vector<std::string>{"256=4", "257", "256=8"}));
  EXPECT_EQ(operands, (std::vector<std::string>{"file.out"}));

  const std::pair<std::vector<std::string>, const char*> bad[] = {
      {{"talvec", "run", "--read"}, "--read needs a value"},
      {{"talvec", "run", "--bogus"}, "unknown option '--bogus'"},
      {{"talvec", "run", "--read", "x"}, "--read: no x"},
  };
  for (auto [words, why] : bad) {
    std::vector<char*> v;
    for (auto& w : words) v.push_back(w.data());
    std::vector<std::string> ops;
    EXPECT_FALSE(parser.Parse(
        static_cast<int>(v.size()), v.data(), 2,
        [](int, const char* value) { return value && std::string(value) == "x" ? "no x" : ""; },
        &ops));
    EXPECT_EQ(parser.error(), why);
  }
  EXPECT_NE(parser.Help().find("-q, --quiet"), std::string::npos);
}

TEST(OptionParserTest, NearMissesAreNamedAndTwoValueOptionsTakeTheNextArgument) {
  EXPECT_EQ(cli::Nearest("varient", {"variant", "verify", "revision"}), "variant");
  EXPECT_EQ(cli::Nearest("z", {"_z", "_x"}), "_z");
  EXPECT_EQ(cli::Nearest("bogus", {"variant", "verify"}), "");
  cli::OptionParser parser({{"variant", "N", "variant", 256},
                            {"dump", "A F", "dump", 257, 0, true},
                            {"hidden", nullptr, nullptr, 258}});
  std::vector<std::string> ops;
  auto run = [&](std::vector<std::string> words, std::string* seen) {
    std::vector<char*> v;
    for (auto& w : words) v.push_back(w.data());
    ops.clear();
    return parser.Parse(
        static_cast<int>(v.size()), v.data(), 2,
        [&](int id, const char* value) {
          *seen +=
              std::to_string(id) + "=" + value + (parser.second() ? parser.second() : "") + ";";
          return std::string();
        },
        &ops);
  };
  std::string seen;
  EXPECT_FALSE(run({"t", "run", "--varient", "1"}, &seen));
  EXPECT_EQ(parser.error(), "unknown option '--varient' (did you mean --variant?)");
  EXPECT_FALSE(run({"t", "run", "--hiden"}, &seen));
  EXPECT_EQ(parser.error(), "unknown option '--hiden'");  // options kept out of the help
  ASSERT_TRUE(run({"t", "run", "--dump", "_x:4", "x.bin", "f.out", "--variant", "2"}, &seen));
  EXPECT_EQ(seen, "257=_x:4x.bin;256=2;");
  EXPECT_EQ(ops, std::vector<std::string>{"f.out"});
  EXPECT_FALSE(run({"t", "run", "--dump", "_x:4"}, &seen));
  EXPECT_EQ(parser.error(), "--dump needs two values (A F)");
}

// ---- files cut short, inspected with the loader's reader ----

TEST(CoffCheckTest, CutFilesSayWhatIsWrongAndWhere) {
  const std::string sample = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  std::ifstream in(sample, std::ios::binary);
  if (!in) GTEST_SKIP() << "no " << sample;
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(bytes.size(), 20520u);  // the layout below is this file's
  struct Case {
    std::size_t size;
    bool stopsLoad;
    const char* says;
  } cases[] = {
      {10, true, "ends inside the file header"},
      {40, true, "ends inside the optional header"},
      {600, true, "gives 16 sections, but the file ends after 11 section headers"},
      {2000, true, "section .text: its 1664 bytes of data at 0x356 run past the end"},
      {18000, true, "symbol table cut short: entry 31 of 141"},
      {20000, false, "string table cut short"},
  };
  // A name of this process's own: other builds' suites share the folder.
  const auto path = std::filesystem::temp_directory_path() /
                    ("talvec_tool_test_cut-" + std::to_string(::getpid()) + ".out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(c.size));
    const CoffInspection r = InspectCoff(path.c_str());
    ASSERT_TRUE(r.opened);
    ASSERT_FALSE(r.faults.empty());
    const FileFault* found = nullptr;
    for (const auto& f : r.faults) {
      if (f.text.find(c.says) != std::string::npos) found = &f;
    }
    ASSERT_NE(found, nullptr) << r.faults[0].text;
    EXPECT_EQ(found->stopsLoad, c.stopsLoad);
    bool anyStops = false;
    for (const auto& f : r.faults) anyStops = anyStops || f.stopsLoad;
    EXPECT_EQ(anyStops, c.stopsLoad);
  }
  std::filesystem::remove(path);
  const CoffInspection whole = InspectCoff(sample.c_str());
  EXPECT_TRUE(whole.faults.empty()) << whole.faults[0].text;
  std::uint32_t z = 0;
  EXPECT_TRUE(whole.FindRecorded("_z", &z));
  EXPECT_EQ(z, 0x10F0u);
  EXPECT_EQ(whole.Loaded().size(), 3u);
  EXPECT_FALSE(whole.Defines("HPI_Link"));
}

TEST(CoffCheckTest, AFileOfAnotherKindIsNamedSo) {
  const auto path = std::filesystem::temp_directory_path() / "talvec_tool_test_zeros.out";
  std::ofstream(path, std::ios::binary) << std::string(100, '\0');
  const CoffInspection r = InspectCoff(path.c_str());
  std::filesystem::remove(path);
  ASSERT_EQ(r.faults.size(), 1u);
  EXPECT_TRUE(r.faults[0].stopsLoad);
  EXPECT_NE(r.faults[0].text.find("not a C6000 COFF file"), std::string::npos);
}

TEST(CoffCheckTest, AnElfFileIsNamedSo) {
  const auto path = std::filesystem::temp_directory_path() / "talvec_tool_test_elf.out";
  std::ofstream(path, std::ios::binary) << std::string(
                                               "\x7F"
                                               "ELF\x01\x01\x01",
                                               7)
                                        << std::string(100, '\0');
  const CoffInspection r = InspectCoff(path.c_str());
  std::filesystem::remove(path);
  ASSERT_EQ(r.faults.size(), 1u);
  EXPECT_TRUE(r.faults[0].stopsLoad);
  EXPECT_NE(r.faults[0].text.find("an ELF file, not a TI COFF file"), std::string::npos);
}

TEST(CoffCheckTest, SymbolsTheLibrarysTableCannotKeepAreCounted) {
  auto program = test::TypicalProgram();
  const std::size_t typical = test::TypicalProgramSymbols().size();
  const std::string longName = "_" + std::string(70, 'a');
  program.AddSymbol(test::Symbol(longName + "1").Value(0x100).Type(test::kTypeInt));
  program.AddSymbol(test::Symbol(longName + "2").Value(0x104).Type(test::kTypeInt));
  program.AddSymbol(test::Symbol(longName + "3").Value(0x108).Type(test::kTypeInt));
  const test::TempCoffFile file(program.Build());
  const CoffInspection r = InspectCoff(file.c_str());
  ASSERT_TRUE(r.faults.empty());
  const std::size_t recorded = typical + 3;
  ASSERT_EQ(r.RecordedSymbols(), recorded);
  EXPECT_TRUE(SymbolTableLimits(r, recorded, 71).empty());
  const auto cut = SymbolTableLimits(r, recorded, 64);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("2 symbol names are the same as an earlier one's in their first 64"),
            std::string::npos)
      << cut[0];
  const auto full = SymbolTableLimits(r, recorded - 2, 71);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_NE(full[0].find("has " + std::to_string(recorded) +
                         " symbols to record; the library's "
                         "table keeps the first " +
                         std::to_string(recorded - 2) + ", so 2 "),
            std::string::npos)
      << full[0];
}

TEST(CoffCheckTest, OnlyRegularFilesAreOpened) {
  EXPECT_EQ(NotARegularFile("/dev/zero"), "a device, not a regular file");
  EXPECT_EQ(NotARegularFile("/"), "a directory, not a COFF file");
  EXPECT_EQ(NotARegularFile("/no/such/file"), "No such file or directory");
}

// ---- JSON text ----

TEST(JsonTest, StringsAreValidWhateverTheirBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"lab1.out", "\"lab1.out\""},
      {"a\"b\\c\n\x7F", "\"a\\\"b\\\\c\\u000A\\u007F\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong form, a
      // surrogate's encoding; each byte escaped as U+DC80 + byte.
      {"caf\xE9", "\"caf\\uDCE9\""},
      {"\xE2\x82", "\"\\uDCE2\\uDC82\""},
      {"\xC0\xAF", "\"\\uDCC0\\uDCAF\""},
      {"\xED\xA0\x80", "\"\\uDCED\\uDCA0\\uDC80\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json);
}

// ---- messages: a device name as the library resolves it ----

TEST(ProgressTest, TheLineShowsPerCentRateAndTimeLeft) {
  struct Case {
    ProgressView view;
    std::vector<const char*> parts;  // each in the line
    const char* absent;              // not in it
  } cases[] = {
      {{"loading a.out", 4096, 2048, "bytes", true, 1.0, 0, 0},
       {"loading a.out [############------------]", " 50%", "2.0 KB/s", "1 s left"},
       "estimated"},
      {{"waiting", 1000, 200, "ms", true, 1.0, 0, 0}, {" 20%", "200.0 ms/s", "4 s left"}, "KB"},
      // The library loads in one call: the time against the expected.
      {{"loading a.out", 8192, 0, "bytes", false, 1.0, 4.0, 0},
       {" 25%", "2.0 KB/s", "3 s left", "(estimated)"},
       nullptr},
      // Past the expected time the bar stops short of full.
      {{"loading a.out", 8192, 0, "bytes", false, 9.0, 4.0, 0}, {" 99%"}, "100%"},
      // Neither known: a block moves, the size and time so far.
      {{"loading a.out", 1764, 0, "bytes", false, 0.6, 0, 2},
       {"[--####------------------] 1764 bytes, 0.6 s"},
       "%"},
  };
  for (const auto& c : cases) {
    const std::string line = ProgressLine(c.view);
    SCOPED_TRACE(line);
    for (const char* part : c.parts) EXPECT_NE(line.find(part), std::string::npos) << part;
    if (c.absent != nullptr) {
      EXPECT_EQ(line.find(c.absent), std::string::npos);
    }
  }
}

TEST(ProgressTest, AShortStepOnATerminalEndsWithoutWaitingForARedraw) {
  // Standard error on a pseudo-terminal, as a user's would be.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  int timedWakes = -1;
  bool drawing = false, drawingWhenOff = true;
  for (int step = 0; step < 20; ++step) {
    Progress progress("reading 0x80000000", 4096, true);
    drawing = progress.drawing();
    progress.Advance(4096);
    progress.Finish();
    timedWakes = std::max(timedWakes, progress.timedWakes());
  }
  drawingWhenOff = Progress("reading", 4, false).drawing();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(slave);
  ::close(master);
  EXPECT_TRUE(drawing);
  EXPECT_FALSE(drawingWhenOff);
  // The drawing thread was woken by the step's end, never by its clock: no
  // step waited for the tenth of a second between redraws.
  EXPECT_EQ(timedWakes, 0);
}

TEST(MessagesTest, DeviceNamesResolveAsTheLibraryResolvesThem) {
  const auto dir = std::filesystem::temp_directory_path() / "talvec_tool_test_devices";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "com2").put('x');
  std::ofstream(dir / "com4") << "rfc2217://127.0.0.1:4000\n";
  struct Case {
    const char* deviceDir;  // null: unset
    const char* name;
    std::string says;
  } cases[] = {
      {dir.c_str(), "COM1:", "COM1: is " + (dir / "com1").string() + ": No such file or directory"},
      {dir.c_str(), "COM2:", "COM2: is " + (dir / "com2").string() + " (present and accessible"},
      {dir.c_str(), "LPT3:", "LPT3: is " + (dir / "lpt3").string() + ": No such file"},
      {dir.c_str(), "COM4:", "COM4: is the network port rfc2217://127.0.0.1:4000 ("},
      {nullptr, "LPT1:", "LPT1: is /dev/parport0"},
      {nullptr, "COM12:", "COM12: is /dev/ttyS11"},
      {"", "COM3:", "COM3: is /dev/ttyS2"},
      {nullptr, "COM0:", "COM0: names no device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.deviceDir != nullptr) {
      ::setenv("TALVEC_DEVICE_DIR", c.deviceDir, 1);
    } else {
      ::unsetenv("TALVEC_DEVICE_DIR");
    }
    const std::string text = ExplainDevice(c.name);
    EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
  }
  ::unsetenv("TALVEC_DEVICE_DIR");
  std::filesystem::remove_all(dir);
}

TEST(MessagesTest, ADriverThatCannotBeLoadedIsNamedWithTheLoadersReason) {
  const std::string text = ExplainDriver("/no/such/libdriver.so");
  EXPECT_EQ(text.rfind("the port driver library /no/such/libdriver.so cannot be loaded: "
                       "/no/such/libdriver.so: cannot open shared object file",
                       0),
            0u)
      << text;
  EXPECT_NE(ExplainDriver("libc.so.6").find("lacks DlPortWritePortUchar, DlPortWritePortUshort"),
            std::string::npos);
}

// ---- the packet decoder of the traces ----

std::vector<std::uint8_t> Packet(std::uint8_t command, std::vector<std::uint8_t> payload) {
  std::vector<std::uint8_t> p = {kLdxStart, kLdxHostTag,
                                 static_cast<std::uint8_t>(payload.size() + 3), command};
  for (auto b : payload) p.push_back(b);
  LdxSums sums;
  for (auto b : p) sums.Add(b);
  p.push_back(static_cast<std::uint8_t>(-(sums.a + sums.b)));
  p.push_back(sums.b);
  return p;
}

TEST(PacketTraceTest, OneLineAPacketWithItsChecks) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    PacketTrace trace(out);
    for (auto b : Packet(LDX_CMD_RESET, {})) trace.FromHost(b);
    trace.FromBoard(0x13);  // noise before the start byte
    for (auto b : Packet(LDX_CMD_RESET, {})) trace.FromBoard(b);
    for (auto b : Packet(LDX_CMD_WRITE, {0x20, 0x0A, 0x00, 0x80, 2, 1, 0, 0, 0, 2, 0, 0, 0})) {
      trace.FromHost(b);
    }
    auto bad = Packet(LDX_CMD_READ, {1, 2, 3, 4, 5, 6, 7, 8});
    bad.back() ^= 0x40;
    for (auto b : bad) trace.FromBoard(b);
  }
  std::rewind(out);
  char buffer[1024] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, n),
            "host>board RESET tag FF length 3 checks good\n"
            "board>host RESET tag FF length 3 checks good\n"
            "host>board WRITE address 0x80000A20 count 2 tag FF length 16 checks good\n"
            "board>host READ 2 words tag FF length 11 checks bad\n");
}

}  // namespace
}  // namespace talvec::tool
