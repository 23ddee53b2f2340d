// What the simulated board shows besides its memory, through the built
// tool: the LED changes with the DSP's time on every variant, in text and
// JSON, and the program's console output in the JSON object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "c6000_encode.h"
#include "coff_writer.h"
#include "demo_program.h"
#include "run_tool.h"
#include "sim/board/board_wiring.h"
#include "src/board/board_map.h"

namespace talvec::test {
namespace {

// The demo program shows bits 8-11 of its millisecond count on the LEDs:
// 0x1 at 256 ms, 0x2 at 512 ms of the DSP's time.
TEST(BoardEventsRunTest, LedChangesComeWithTheDspTimeOnEveryVariant) {
  const std::regex change(R"(\{"leds": (\d+), "cycles": (\d+), "ms": ([0-9.]+)\})");
  for (int variant = 0; variant <= 5; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    const bool serial = variant == 3 || variant == 5;
    // Each board's own LED register and timer rate; times in its clock.
    const TempCoffFile program(CountingProgram(variant).Build());
    const double cyclesPerMs = static_cast<double>(sim::CyclesPerMillisecondOf(variant, 0));
    // The serial board keeps the wall clock: it gets time to spare.
    const ToolResult r = RunTool("run --json --variant " + std::to_string(variant) + " " +
                                 program.c_str() + " --wait " + (serial ? "900" : "600"));
    ASSERT_EQ(r.status, 0) << r.out;
    const auto at = r.out.find("\"leds\": [");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::smatch m;
    const std::string rest = r.out.substr(at);
    std::vector<std::pair<int, double>> seen;
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), change);
         it != std::sregex_iterator(); ++it) {
      const double ms = std::stod((*it)[3]);
      EXPECT_NEAR(ms, std::stod((*it)[2]) / cyclesPerMs, 1e-3);
      seen.emplace_back(std::stoi((*it)[1]), ms);
    }
    ASSERT_GE(seen.size(), 2u) << r.out;
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(seen[k].first, static_cast<int>(k + 1));
      EXPECT_NEAR(seen[k].second, 256.0 * (k + 1), 2.0);
    }
  }
}

// A program that puts a count on the LEDs every eight cycles: far more
// changes than anyone reads.
CoffWriter FastBlinker() {
  using namespace c6000;
  const Bytes text = Words({
      // 0x400: A6 the LED register, A5 the count
      Mvk(A(6), kCpldUserRegister),
      Mvkh(A(6), kCpldUserRegister),
      Mvk(A(5), 0),
      Nop(1),
      0,
      0,
      0,
      0,
      // 0x420: count, show, again
      L(0x02, A(5), 1, A(5)),
      LdSt(7, A(5), A(6), 0, 0x1),
      BDisp(0),
      Nop(5),
      0,
      0,
      0,
      0,
  });
  CoffWriter w;
  w.EntryPoint(0x400);
  w.AddSection(Section(".text").At(0x400).Data(text).Flags(kStypText));
  return w;
}

TEST(BoardEventsRunTest, TheFirstThousandLedChangesAreShownAndTheRestCounted) {
  const TempCoffFile program(FastBlinker().Build());
  ToolResult r = RunTool("run --json " + std::string(program.c_str()) + " --wait 1");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  EXPECT_EQ(Count(r.out, "{\"leds\": "), 1000u);
  const std::smatch m = [&] {
    std::smatch found;
    std::regex_search(r.out, found, std::regex("\"ledChangesNotShown\": (\\d+)"));
    return found;
  }();
  ASSERT_FALSE(m.empty());
  EXPECT_GT(std::stoull(m[1]), 10000u);  // a millisecond and the start: tens of thousands
  r = RunTool("run " + std::string(program.c_str()) + " --wait 1");
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nleds +[0-9]+ more changes not shown\n")))
      << r.out.substr(r.out.size() - 500);
  // Past what a board tells (a hundred thousand), the count stops there.
  r = RunTool("run --json " + std::string(program.c_str()) + " --wait 100");
  EXPECT_NE(r.out.find("\"ledChangesNotShown\": 99000"), std::string::npos)
      << r.out.substr(r.out.size() - 500);
  r = RunTool("run " + std::string(program.c_str()) + " --wait 100");
  EXPECT_NE(r.out.find("leds       99000 more changes not shown (the board tells no more than "
                       "that)\n"),
            std::string::npos)
      << r.out.substr(r.out.size() - 500);
}

TEST(BoardEventsRunTest, TextRunsShowTheLedsAndTheDspLineWithoutARegister) {
  const TempCoffFile program(CountingProgram().Build());
  const ToolResult r = RunTool("run " + std::string(program.c_str()) + " --wait 300");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("leds       0x1 at 256.0"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("DSP +running at 0x[0-9a-f]{8}, \\d+ cycles\n")))
      << r.out;
  EXPECT_EQ(r.out.find("B0"), std::string::npos) << r.out;
}

TEST(BoardEventsRunTest, TheConsoleOutputIsInTheJson) {
  const auto dotp4 = std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "dotp4.out";
  if (!std::filesystem::exists(dotp4)) GTEST_SKIP() << "no " << dotp4;
  for (const char* variant : {"0", "3"}) {
    SCOPED_TRACE(variant);
    const ToolResult r = RunTool("run --json --variant " + std::string(variant) + " " +
                                 dotp4.string() + " --wait 300");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"console\": \"result = 40 (decimal) \\u000A\""), std::string::npos)
        << r.out;
  }
  // A program without console I/O has none to show.
  const TempCoffFile program(CountingProgram().Build());
  const ToolResult r = RunTool("run --json " + std::string(program.c_str()));
  EXPECT_EQ(r.out.find("\"console\""), std::string::npos) << r.out;
}

// A program that never starts the codec leaves a header alone: said, with
// the rate the header holds, on standard error and in the JSON object's
// warnings; one that does is not warned about.
TEST(BoardEventsRunTest, AnAudioOutWithoutAudioIsWarnedAbout) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("talvec_audio_warning_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const TempCoffFile counting(CountingProgram().Build());
  const TempCoffFile tone(ToneProgram().Build());
  const std::string warning =
      "--audio-out .*silent[03]\\.wav: the program never started the codec; the file holds no "
      "audio \\(its header says [0-9]+ Hz, the codec's power-on rate\\)";
  for (const char* variant : {"0", "3"}) {
    SCOPED_TRACE(variant);
    const std::string silent = (dir / (std::string("silent") + variant + ".wav")).string();
    const std::string run = "run --variant " + std::string(variant) + " --audio-out " + silent;
    ToolResult r = RunTool(run + " " + counting.c_str() + " --wait 100", true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("talvec: warning: " + warning + "\n")))
        << r.out;
    r = RunTool("run --json --variant " + std::string(variant) + " --audio-out " + silent + " " +
                counting.c_str() + " --wait 100");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\"warnings\": \\[\"" + warning + "\"\\]")))
        << r.out;
    // As every warning, not with -q.
    r = RunTool("run -q" + run.substr(3) + " " + counting.c_str() + " --wait 100", true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    const std::string sound = (dir / (std::string("tone") + variant + ".wav")).string();
    r = RunTool("run --json --variant " + std::string(variant) + " --audio-out " + sound + " " +
                    tone.c_str() + " --wait 400",
                true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"warnings\": []"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning:"), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(dir);
}

// --pace: the serial line carries ten bits a byte at its baud rate, so a
// read of 4096 words (16 KiB back, and the load before it) takes at least
// that long; unpaced it need not.
TEST(BoardEventsRunTest, APacedSerialLineTakesItsBaudRatesTime) {
  const TempCoffFile program(CountingProgram().Build());
  const auto start = std::chrono::steady_clock::now();
  const ToolResult r = RunTool("run -q --pace --variant 3 --baud 460800 " +
                               std::string(program.c_str()) + " --read 0x80000000:4096");
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::microseconds(4096 * 4 * 10 * 1000000ull / 460800));
}

}  // namespace
}  // namespace talvec::test
