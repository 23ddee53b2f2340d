// Real programs built by TI's C6000 tools, loaded through the library over
// the parallel HPI link and run to their end on the simulated board.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/board/console_io.h"
#include "sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

std::filesystem::path Sample(const char* name) {
  return std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / name;
}

// Loads and starts a sample on a variant 0 board; false (with a skip
// message set) when the samples are absent.
class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(TALVEC_COFF_SAMPLES_DIR)) {
      GTEST_SKIP() << "no COFF samples at " << TALVEC_COFF_SAMPLES_DIR;
    }
    h.Select(LPT_EPP);
  }
  void Load(const char* name, bool serveConsole) {
    const std::string path = Sample(name).string();
    if (serveConsole) {
      auto symbols = sim::ReadConsoleSymbols(path.c_str());
      ASSERT_TRUE(symbols.has_value());
      h.board().ServeConsole(*symbols, [this](int stream, const char* data, std::size_t size) {
        if (stream == 1) console.append(data, size);
      });
    }
    ASSERT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), false));
  }
  std::uint32_t Word(const char* symbol) {
    std::uint32_t address = 0, value = 0;
    EXPECT_TRUE(TALVEC_GetSymbolValue(symbol, &address)) << symbol;
    EXPECT_TRUE(TALVEC_Read(address, 1, &value));
    return value;
  }

  test::SimHarness h{0};
  std::string console;
};

TEST_F(RealProgram, Lab1LeavesTheSumInZAndIdlesInAbort) {
  Load("lab1.out", false);
  EXPECT_EQ(h.core().Run(2000000), sim::CoreState::Running) << h.core().Describe();
  EXPECT_TRUE(h.core().idle()) << h.core().Describe();
  EXPECT_EQ(Word("_z"), 300u);
}

TEST_F(RealProgram, Dotp4PrintsItsResultThroughTheConsole) {
  Load("dotp4.out", true);
  EXPECT_EQ(h.core().Run(20000000), sim::CoreState::Running) << h.core().Describe();
  EXPECT_TRUE(h.core().idle()) << h.core().Describe();
  EXPECT_EQ(console, "result = 40 (decimal) \n");
}

TEST_F(RealProgram, Dotp4RunsOnWhenNoOneServesItsConsole) {
  Load("dotp4.out", false);
  EXPECT_EQ(h.core().Run(20000000), sim::CoreState::Running) << h.core().Describe();
  EXPECT_TRUE(h.core().idle()) << h.core().Describe();
}

}  // namespace
}  // namespace talvec
