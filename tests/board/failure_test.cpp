// The failure type: names and descriptions for every code, and the one-line
// form that programs print.
#include "failure/failure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/last_failure.h"
#include "support/board_fixture.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

TEST(Failure, EveryCodeHasItsOwnNameAndADescription) {
  std::set<std::string> names;
  int codes = 0;
#define TALVEC_COUNT_CODE(name, description)           \
  ++codes;                                             \
  names.insert(FailureName(FailureCode::name));        \
  EXPECT_STREQ(#name, FailureName(FailureCode::name)); \
  EXPECT_STRNE("an unknown failure", FailureDescription(FailureCode::name)) << #name;
  TALVEC_FAILURE_CODES(TALVEC_COUNT_CODE)
#undef TALVEC_COUNT_CODE
  EXPECT_EQ(names.size(), static_cast<std::size_t>(codes));
  EXPECT_FALSE(Succeeded().Failed());
  EXPECT_TRUE(Fail(FailureCode::ReplyTimeout).Failed());
  EXPECT_STREQ("?", FailureName(static_cast<FailureCode>(255)));
}

TEST(Failure, DescribesSubjectThenDetailOrTheCode) {
  struct Case {
    Failure failure;
    const char* line;
  } cases[] = {
      {Fail(FailureCode::DeviceOpenFailed, "COM1:", "is %s: %s", "/dev/ttyS0",
            "No such file or directory"),
       "COM1: is /dev/ttyS0: No such file or directory"},
      {Fail(FailureCode::FileNotCoff, "a.out", nullptr),
       "a.out: the file is not a TMS320C6000 COFF file"},
      {Fail(FailureCode::ReplyTimeout), "no reply came in time"},
      {Fail(FailureCode::SymbolTableCut, nullptr, "entry %d of %d", 31, 141), "entry 31 of 141"},
  };
  for (const Case& c : cases) {
    char line[400];
    DescribeFailure(c.failure, line, sizeof line);
    EXPECT_STREQ(c.line, line);
  }
}

TEST(Failure, DetailLongerThanItsRoomIsCut) {
  const std::string longName(500, 'x');
  const Failure f = Fail(FailureCode::FileOpenFailed, longName.c_str(), "%s", longName.c_str());
  EXPECT_EQ(std::string(f.subject), std::string(kFailureSubjectMax, 'x'));
  EXPECT_EQ(std::string(f.detail), std::string(kFailureDetailMax, 'x'));
}

}  // namespace
}  // namespace talvec

namespace talvec {
namespace {

// The exports keep their failure for the library's own programs; a call
// that succeeds clears it.
TEST(LastFailure, KeepsTheFailureOfTheLastExportUntilOneSucceeds) {
  test::FreshBoard();
  EXPECT_FALSE(TALVEC_LoadCOFF("/nonexistent/talvec/program.out"));
  EXPECT_EQ(api::LastFailure().code, FailureCode::FileOpenFailed);
  EXPECT_STREQ(api::LastFailure().subject, "/nonexistent/talvec/program.out");
  // The box is the loader's, shown as LoadCOFF has always shown it.
  EXPECT_EQ(test::BoxTexts(), std::vector<std::string>{"Error opening file."});

  TALVEC_setDSP(static_cast<DSP_VERSION>(7));
  EXPECT_EQ(TALVEC_ResetDsk(), 0);
  EXPECT_EQ(api::LastFailure().code, FailureCode::UnknownVariant);

  std::uint32_t word = 0;
  EXPECT_TRUE(TALVEC_Read(0, 0, &word));
  EXPECT_FALSE(api::LastFailure().Failed());
}

}  // namespace
}  // namespace talvec
