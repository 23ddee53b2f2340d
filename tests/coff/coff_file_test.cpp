// The loader's file: only a regular file is read, and opening never waits;
// a program whose names and sections are many reads the same as one that
// is small.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board_calls.h"
#include "coff/coff_format.h"
#include "coff_load_target.h"
#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "support/coff_writer.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;
using test::CoffWriter;
using test::Section;
using test::Symbol;

class ScratchDir {
 public:
  ScratchDir() {
    char path[] = "/tmp/talvec-coff-file-XXXXXX";
    dir_ = ::mkdtemp(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

TEST(CoffFile, WhatIsNotARegularFileFailsToOpenAtOnce) {
  test::CoffLoadTarget board;
  ASSERT_TRUE(board.broughtUp());
  ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  fs::create_directory(dir.Path("folder"));
  for (const std::string& name : {dir.Path("fifo"), dir.Path("folder"), std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    os::fake::ClearBoxes();
    // A FIFO without a writer would hold a blocking open for ever; the test
    // would then hang rather than fail.
    EXPECT_FALSE(test::LoadCOFF(name.c_str(), true));
    EXPECT_EQ(test::LoaderBoxes(), std::vector<std::string>{"Error opening file."});
  }
  // Nothing was taken from the FIFO: a writer finds it without a reader.
  const int writer = ::open(dir.Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_LT(writer, 0);
  if (writer >= 0) ::close(writer);
}

TEST(CoffFile, ManyLongNamesAndSectionsLoadAsTheyAreInTheFile) {
  // Names longer than eight characters live in the string table; the table
  // holds 4999 entries, and what comes after the last one is not recorded.
  test::CoffLoadTarget board;
  ASSERT_TRUE(board.broughtUp());
  CoffWriter w(0x00C2);
  w.EntryPoint(0x1000);
  for (std::uint32_t k = 0; k < 40; ++k) {
    w.AddSection(Section(".section_" + std::to_string(k))
                     .At(0x1000 + 0x1000 * k)
                     .Data(test::Pattern(200 + 12 * k, static_cast<std::uint8_t>(k))));
  }
  for (std::uint32_t k = 0; k < kSymbolCapacity + 50; ++k) {
    w.AddSymbol(Symbol("_a_symbol_with_a_long_name_" + std::to_string(k)).Value(k).Type(4));
  }
  const test::TempCoffFile file(w.Build());
  ASSERT_TRUE(test::LoadCOFF(file.c_str(), true));
  ASSERT_EQ(theDskBoard.symbolCount, kSymbolCapacity);
  // Every entry: the symbol table spans more than one of the reader's
  // windows, and an entry that straddles a window's end must come whole.
  for (std::int32_t k = 0; k < kSymbolCapacity; ++k) {
    EXPECT_EQ(std::string(theDskBoard.symbols[k].name),
              "_a_symbol_with_a_long_name_" + std::to_string(k));
    EXPECT_EQ(theDskBoard.symbols[k].value, static_cast<std::uint32_t>(k));
  }
  for (std::uint32_t k = 0; k < 40; ++k) {
    const auto data = test::PaddedWords(test::Pattern(200 + 12 * k, static_cast<std::uint8_t>(k)));
    for (std::size_t i = 0; i < data.size(); ++i) {
      ASSERT_EQ(board.memory().Read(0x1000 + 0x1000 * k + 4 * static_cast<std::uint32_t>(i)),
                data[i])
          << "section " << k << " word " << i;
    }
  }
}

TEST(CoffFile, StringTableNamesFromMemoryAreTheStreamsNames) {
  // Offsets inside, at the edge of and past the table, in a file whose
  // last name runs into its end.
  const std::vector<unsigned char> bytes = {'x', 'x', '_', 'a', 'b', 0, '_', 'c', 'd', 'e'};
  for (std::uint64_t start : {0u, 2u, 9u, 10u, 11u}) {
    coff::CoffStream stream;
    stream.OpenMemory(bytes.data(), bytes.size());
    coff::StringTable table;
    ASSERT_TRUE(table.Load(stream, start));
    for (std::uint32_t offset : {0u, 1u, 4u, 7u, 8u, 9u, 10u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(offset));
      char fromMemory[coff::kStringNameMax + 1];
      char fromStream[coff::kStringNameMax + 1];
      table.Name(stream, offset, fromMemory);
      coff::ReadStringTableName(stream, start, offset, fromStream);
      EXPECT_STREQ(fromMemory, fromStream);
      // The bytes the loader checks in place hold the same name.
      std::size_t count = 0;
      const char* inPlace = table.NameBytes(offset, &count);
      ASSERT_NE(inPlace, nullptr);
      EXPECT_EQ(std::string(inPlace, strnlen(inPlace, count)), fromStream);
    }
    EXPECT_EQ(stream.Tell(), 0u);
    EXPECT_FALSE(stream.Failed());
  }
}

}  // namespace
}  // namespace talvec
