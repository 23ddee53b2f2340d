// The .cinit records of a program linked for load-time initialisation, as
// the tool reads them before applying them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cinit_records.h"

namespace talvec::tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A record as the linker writes it: count, address, bytes, then zeros to
// the next multiple of 8.
Bytes Record(std::uint32_t address, const Bytes& data) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(data.size()));
  Put32(b, address);
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() % 8 != 0) b.push_back(0xEE);  // padding the reader must skip
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(CinitRecords, RecordsFollowOneAnotherOnDoubleWordBoundaries) {
  const Bytes end = {0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes section;
    std::vector<CinitRecord> expected;
  };
  const Case cases[] = {
      {"three, padded, then a zero count",
       Join({Record(0x1005, {'x'}), Record(0x1006, {'y', 'z'}),
             Record(0x80000000, {1, 2, 3, 4, 5, 6, 7, 8, 9}), end}),
       {{0x1005, {'x'}}, {0x1006, {'y', 'z'}}, {0x80000000, {1, 2, 3, 4, 5, 6, 7, 8, 9}}}},
      {"the section's end without a zero count",
       Join({Record(0x200, {0xAA, 0xBB, 0xCC, 0xDD})}),
       {{0x200, {0xAA, 0xBB, 0xCC, 0xDD}}}},
      {"a zero count first", Join({end, Record(0x200, {1})}), {}},
      {"an empty section", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::vector<CinitRecord> got = ParseCinit(c.section, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].address, c.expected[i].address) << i;
      EXPECT_EQ(got[i].data, c.expected[i].data) << i;
    }
  }
}

TEST(CinitRecords, ARecordPastTheSectionsEndIsAFault) {
  Bytes cut = Record(0x100, {1, 2, 3, 4, 5, 6});
  cut.resize(12);                     // four of its six bytes
  Bytes header = {9, 0, 0, 0, 0x10};  // a count and part of an address
  for (const Bytes& section : {Join({Record(0x300, {7}), cut}), header}) {
    std::string error;
    EXPECT_TRUE(ParseCinit(section, &error).empty());
    EXPECT_NE(error.find("runs past the section's end"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace talvec::tool
