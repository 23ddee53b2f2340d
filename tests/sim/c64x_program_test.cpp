// The DSK6416 recorder built by TI's tools for the C64x (record.out): its
// code decodes on a C64x core, and the core runs it from reset through the
// run-time's start-up and main's board set-up to the codec's.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "coff/coff_loader.h"
#include "sim/core/c6000_core.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {
namespace {

class RecordProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / "c64x" / "record.out";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    coff::MemoryWriter writer{this, [](void* self, std::uint32_t address, std::uint32_t bytes,
                                       const std::uint32_t* words) {
                                auto& t = *static_cast<RecordProgram*>(self);
                                for (std::uint32_t i = 0; i < bytes / 4; ++i) {
                                  t.memory.Write(address + 4 * i, words[i]);
                                }
                                if (address >= 0x200 && address < 0x1000) t.text = {address, bytes};
                                return true;
                              }};
    coff::SymbolSink sink{this, [](void*) {},
                          [](void* self, const char* name, std::size_t length, std::uint32_t v) {
                            static_cast<RecordProgram*>(self)->symbols[std::string(name, length)] =
                                v;
                            return true;
                          }};
    coff::LoadResult result;
    ASSERT_FALSE(coff::LoadFile(path.string().c_str(), writer, sink, &result));
    ASSERT_NE(text.second, 0u) << "no code section at its usual place";
  }
  std::uint32_t Symbol(const char* name) {
    EXPECT_EQ(symbols.count(name), 1u) << name;
    return symbols[name];
  }

  DspMemory memory;
  std::map<std::string, std::uint32_t> symbols;
  std::pair<std::uint32_t, std::uint32_t> text;  // address, bytes
};

TEST_F(RecordProgram, EveryCodeWordDecodesOnAC64xAndSomeOnlyThere) {
  int c64xOnly = 0;
  for (std::uint32_t a = text.first; a < text.first + text.second; a += 4) {
    Op op;
    const std::uint32_t word = memory.Read(a);
    ASSERT_NE(DecodeWord(word, a, kC64xCpu, &op), nullptr) << std::hex << a << ": " << word;
    if (DecodeWord(word, a, kC67xCpu, &op) == nullptr) ++c64xOnly;
  }
  EXPECT_GT(c64xOnly, 100);  // the run-time library is the C64x's own
}

// With plain memory behind every address (no board: the CPLD's switches
// read 0, no McBSP answers), main sets up the switches and LEDs and goes
// on to the codec's control port.
TEST_F(RecordProgram, RunsFromResetThroughStartUpToTheCodecSetUp) {
  C6000Core core{memory};
  core.SetCpu(kC64xCpu);
  int mainHits = 0;
  core.Start();
  core.SetBreakpoint(Symbol("_main"), [&] { ++mainHits; });
  for (int i = 0; i < 100 && mainHits == 0; ++i) {
    ASSERT_EQ(core.Run(100000), CoreState::Running) << core.Describe();
  }
  ASSERT_EQ(mainHits, 1) << core.Describe();
  // It goes on to write the codec's registers through McBSP1.
  const std::uint32_t rset = Symbol("_DSK6416_AIC23_rset"), rget = Symbol("_DSK6416_AIC23_rget");
  auto inCodecSetUp = [&] { return core.pc() >= rset && core.pc() < rget; };
  for (int i = 0; i < 400 && !inCodecSetUp(); ++i) {
    ASSERT_EQ(core.Run(1000000), CoreState::Running) << core.Describe();
  }
  EXPECT_TRUE(inCodecSetUp()) << core.Describe();
}

}  // namespace
}  // namespace talvec::sim
