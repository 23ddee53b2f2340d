// The symbol table: capacity, name length, exact first-match lookup and the
// bounded copy-out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board_fixture.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

class SymbolTableTest : public ::testing::Test {
 protected:
  void SetUp() override { test::FreshBoard(); }
  DskBoard& b = theDskBoard;
};

TEST_F(SymbolTableTest, HoldsAtMost4999Entries) {
  for (int i = 0; i < kSymbolCapacity; ++i) {
    // Appended, not "s" + std::to_string(i): GCC 12 at -O3 takes that insert
    // at the front for an overlapping memcpy (a false -Wrestrict).
    std::string name = "s";
    name += std::to_string(i);
    ASSERT_TRUE(b.AddSymbol(name.c_str(), static_cast<uint32_t>(i)));
  }
  EXPECT_FALSE(b.AddSymbol("one_more", 1));
  EXPECT_EQ(b.symbolCount, 4999);
  EXPECT_EQ(b.symbols[4999].name[0], '\0');  // the last slot is never filled
  EXPECT_EQ(b.FindSymbolIndex("one_more"), -1);
  uint32_t v = 0;
  EXPECT_TRUE(b.GetSymbolValue("s4998", &v));
  EXPECT_EQ(v, 4998u);
}

TEST_F(SymbolTableTest, NamesAreCutAt64Characters) {
  const std::string n64(64, 'a');
  const std::string n70 = std::string(64, 'b') + "cdefgh";
  ASSERT_TRUE(b.AddSymbol(n64.c_str(), 64));
  ASSERT_TRUE(b.AddSymbol(n70.c_str(), 70));
  EXPECT_EQ(std::string(b.symbols[0].name), n64);
  EXPECT_EQ(std::string(b.symbols[1].name), n70.substr(0, 64));
  uint32_t v = 0;
  EXPECT_FALSE(b.GetSymbolValue(n70.c_str(), &v));
  EXPECT_TRUE(b.GetSymbolValue(n70.substr(0, 64).c_str(), &v));
  EXPECT_EQ(v, 70u);
}

TEST_F(SymbolTableTest, LookupIsExactAndFirstMatchWins) {
  b.AddSymbol("_main", 1);
  b.AddSymbol("_MAIN", 2);
  b.AddSymbol("_main", 3);
  b.AddSymbol("", 4);
  struct Case {
    const char* name;
    int32_t index;
  };
  for (Case c : {Case{"_main", 0}, Case{"_MAIN", 1}, Case{"_Main", -1}, Case{"_mai", -1},
                 Case{"_main_", -1}, Case{"", 3}}) {
    EXPECT_EQ(b.FindSymbolIndex(c.name), c.index) << '"' << c.name << '"';
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(b.GetSymbolValue(c.name, &v), c.index >= 0) << c.name;
    EXPECT_EQ(v, c.index >= 0 ? b.symbols[c.index].value : 0xDEADBEEF) << c.name;
  }
}

TEST_F(SymbolTableTest, GetSymbolEntryRefusesBadIndexesAndSmallBuffersUntouched) {
  char name[80];
  uint32_t v = 7;
  EXPECT_FALSE(b.GetSymbolEntry(0, name, sizeof name, &v));  // empty table
  b.AddSymbol("_HPI_Block", 0x1234);
  for (int32_t index : {-1, 1, 5000, 0x7FFFFFFF, -5000}) {
    std::memset(name, 'x', sizeof name);
    EXPECT_FALSE(b.GetSymbolEntry(index, name, sizeof name, &v)) << index;
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(v, 7u);
  }
  // "_HPI_Block" needs 11 bytes with its NUL.
  std::memset(name, 'x', sizeof name);
  EXPECT_FALSE(b.GetSymbolEntry(0, name, 10, &v));
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(b.GetSymbolEntry(0, name, 11, &v));
  EXPECT_STREQ(name, "_HPI_Block");
  EXPECT_EQ(name[11], 'x');  // nothing past the name and its NUL
  EXPECT_EQ(v, 0x1234u);
}

TEST_F(SymbolTableTest, ClearEmptiesTheTable) {
  b.AddSymbol("_c_int00", 0x100);
  b.ClearSymbols();
  char name[80];
  uint32_t v = 0;
  EXPECT_EQ(b.symbolCount, 0);
  EXPECT_EQ(b.FindSymbolIndex("_c_int00"), -1);
  EXPECT_FALSE(b.GetSymbolEntry(0, name, sizeof name, &v));
  EXPECT_FALSE(TALVEC_GetSymbolValue("_c_int00", &v));
}

TEST_F(SymbolTableTest, ClearEmptiesEveryNameAndLeavesTheValues) {
  b.AddSymbol("_a", 0x11);
  b.AddSymbol("_b", 0x22);
  // A slot past the count that holds a name from elsewhere.
  std::strcpy(b.symbols[4999].name, "_stale");
  b.ClearSymbols();
  for (int i = 0; i < kSymbolSlots; ++i) ASSERT_EQ(b.symbols[i].name[0], '\0') << i;
  EXPECT_EQ(b.symbols[0].value, 0x11u);
  EXPECT_EQ(b.symbols[1].value, 0x22u);
  // The next symbol goes into slot 0 again.
  ASSERT_TRUE(b.AddSymbol("_c", 0x33));
  EXPECT_EQ(b.FindSymbolIndex("_c"), 0);
  EXPECT_EQ(b.FindSymbolIndex("_b"), -1);
}

TEST_F(SymbolTableTest, ExportedLookupAnswersFromTheTable) {
  b.AddSymbol("HPI_Link", 0x80001000);
  uint32_t v = 0;
  EXPECT_TRUE(TALVEC_GetSymbolValue("HPI_Link", &v));
  EXPECT_EQ(v, 0x80001000u);
}

}  // namespace
}  // namespace talvec
