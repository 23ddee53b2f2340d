// Programs run on the simulated core against what the core before its
// rewrite for speed gave for them: the cycle count, the instructions run,
// where it stands, and a digest of the registers and of the memory the
// programs use.  The core is run in uneven slices, so results in flight and
// multi-cycle NOPs cross the ends of Run() calls.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "codec_programs.h"
#include "sim/core/c6000_core.h"
#include "sim_harness.h"
#include "support/c6000_encode.h"
#include "support/demo_program.h"
#include "support/record_program.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using namespace test::c6000;
namespace fs = std::filesystem;

struct Digest {
  std::uint64_t cycles = 0, instructions = 0;
  std::uint32_t pc = 0;
  bool idle = false;
  std::uint64_t registers = 0, memory = 0;
  bool operator==(const Digest&) const = default;
};

void PrintTo(const Digest& d, std::ostream* os) {
  char text[160];
  std::snprintf(text, sizeof text, "{%lluu, %lluu, 0x%08xu, %s, 0x%016llxu, 0x%016llxu}",
                static_cast<unsigned long long>(d.cycles),
                static_cast<unsigned long long>(d.instructions), static_cast<unsigned>(d.pc),
                d.idle ? "true" : "false", static_cast<unsigned long long>(d.registers),
                static_cast<unsigned long long>(d.memory));
  *os << text;
}

std::uint64_t Mix(std::uint64_t h, std::uint32_t v) { return (h ^ v) * 0x100000001B3ull; }

Digest Take(sim::C6000Core& core, sim::DspMemory& memory) {
  Digest d;
  d.cycles = core.cyclesRun();
  d.instructions = core.instructionsRun();
  d.pc = core.pc();
  d.idle = core.idle();
  d.registers = 0xCBF29CE484222325ull;
  for (int i = 0; i < 32; ++i) d.registers = Mix(d.registers, core.reg(i / 16, i % 16));
  for (std::uint32_t v : {core.csr(), core.ier(), core.ifr()}) d.registers = Mix(d.registers, v);
  d.memory = 0xCBF29CE484222325ull;
  // Internal RAM and the first MiB of SDRAM.
  for (std::uint32_t a = 0; a < 0x40000; a += 4) d.memory = Mix(d.memory, memory.Read(a));
  for (std::uint32_t a = 0x80000000; a < 0x80100000; a += 4)
    d.memory = Mix(d.memory, memory.Read(a));
  return d;
}

// Runs in slices of uneven sizes until `cycles` have passed or the core stops.
void RunSliced(sim::C6000Core& core, std::uint64_t cycles) {
  static constexpr std::uint64_t kSlices[] = {1, 7, 100003, 3, 65536, 999, 250001};
  for (std::size_t i = 0; core.cyclesRun() < cycles; ++i) {
    const std::uint64_t slice = kSlices[i % std::size(kSlices)];
    if (core.Run(std::min(slice, cycles - core.cyclesRun())) != sim::CoreState::Running) break;
  }
}

void Place(sim::DspMemory& memory, std::uint32_t address,
           std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

// The two benchmark loops, shortened.
TEST(RecordedRuns, ComputeAndDelayLoops) {
  {
    sim::DspMemory memory;
    Place(memory, 0, {Mvk(A(1), 20000), Mvkh(A(1), 20000), Mvk(A(2), 0), Mvk(A(3), 0)});
    Place(memory, 0x20,
          {M(0x19, A(4), A(2), A(2)) | kP, D(0x13, A(1), 1, A(1)), S(0x32, A(5), 3, A(3)) | kP,
           S(0x26, A(6), 29, A(3)), If(A(1)) | BDisp(0) | kP, L(0x7F, A(5), A(5), A(6)),
           L(0x6F, A(3), A(5), A(4)) | kP, L(0x02, A(2), 1, A(2)), Nop(4), kStop});
    sim::C6000Core core(memory);
    core.Start();
    RunSliced(core, 10000000);
    EXPECT_EQ(core.state(), sim::CoreState::UnknownInstruction);
    EXPECT_EQ(Take(core, memory), (Digest{160008u, 180008u, 0x00000044u, false, 0xc7d3024c9a1bbc5bu,
                                          0x3534bf1e2ae9ea18u}));
  }
  {
    sim::DspMemory memory;
    Place(memory, 0,
          {Mvk(B(15), 0x1000), Mvk(A(3), 20000), Mvkh(A(3), 20000), Mvk(A(0), 0),
           LdSt(7, A(0), B(15), 1, 0x1)});
    Place(
        memory, 0x20,
        {LdSt(6, A(0), B(15), 1, 0x1), Nop(4), L(0x02, A(0), 1, A(0)), LdSt(7, A(0), B(15), 1, 0x1),
         L(0x57, A(1), A(0), A(3)), If(A(1)) | BDisp(0), Nop(5), kStop});
    sim::C6000Core core(memory);
    core.Start();
    RunSliced(core, 10000000);
    EXPECT_EQ(core.state(), sim::CoreState::UnknownInstruction);
    EXPECT_EQ(Take(core, memory), (Digest{280008u, 140008u, 0x0000003cu, false, 0x3fab201f2a708eceu,
                                          0xc5d32ef704438502u}));
  }
}

// The timer-driven demo program: interrupts, its service routine, an idle loop.
TEST(RecordedRuns, DemoProgram) {
  test::SimHarness h(0);
  h.Select(LPT_EPP);
  h.board().SetCyclesPerAccess(0);
  test::TempCoffFile file(test::CountingProgram().Build());
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(file.c_str(), true));
  RunSliced(h.core(), 3000000);
  EXPECT_EQ(Take(h.core(), h.memory()),
            (Digest{3000000u, 231u, 0x00000460u, true, 0x1e9ac7ee4965219du, 0x27b9a1d6af0b7570u}));
}

struct SampleCase {
  const char* file;
  std::uint64_t cycles;
  Digest expected;
  // Instructions run when polling loops are idle, or 0 when none is.
  std::uint64_t instructionsPollingIdle = 0;
};

TEST(RecordedRuns, RealPrograms) {
  if (!std::filesystem::is_directory(TALVEC_COFF_SAMPLES_DIR)) {
    GTEST_SKIP() << "no COFF samples at " << TALVEC_COFF_SAMPLES_DIR;
  }
  const SampleCase cases[] = {
      {"lab1.out",
       2000000,
       {2000000u, 393u, 0x00001084u, true, 0x00065ca613ec2f31u, 0x66aa41ecccea0013u}},
      {"dotp4.out",
       5000000,
       {5000000u, 10415u, 0x00007c64u, true, 0x71f658d27fd05d43u, 0x158eda8f77122aeau}},
      {"emif.out",
       5000000,
       {5000000u, 461u, 0x00000678u, true, 0x280be69506b54e41u, 0x39adf3c1722c7a32u}},
      // It opens the codec: before the serial ports it polled at 0x150C
      // for ever; now it gets past and waits idle for its interrupts.
      // (A polling round that sees a device event runs: 166338 instructions
      // with polling idle when such a round was taken as waiting.)
      {"practica1-release.out",
       20000000,
       {20000000u, 182620u, 0x00001f98u, true, 0xc79215198e75d0b4u, 0x14e9986d4ad6eec0u},
       166408},
  };
  // Run with polling loops idle (rounds over several landings found or not)
  // and without: the same cycles, registers and memory; only the
  // instructions run (and the idle flag) differ.
  for (const SampleCase& c : cases) {
    for (const int mode : {0, 1, 2}) {
      const bool pollingIdle = mode != 0;
      SCOPED_TRACE(std::string(c.file) + (pollingIdle ? ", polling idle" : "") +
                   (mode == 2 ? ", long rounds" : ""));
      test::SimHarness h(0);
      h.Select(LPT_EPP);
      h.board().SetCyclesPerAccess(0);
      h.core().SetPollingIdle(pollingIdle);
      h.core().SetLongPollingRounds(mode == 2);
      const std::string path = (std::filesystem::path(TALVEC_COFF_SAMPLES_DIR) / c.file).string();
      ASSERT_TRUE(TALVEC_ResetAndRunCOFF(path.c_str(), false));
      RunSliced(h.core(), c.cycles);
      Digest expected = c.expected;
      if (pollingIdle && c.instructionsPollingIdle != 0) {
        expected.instructions = c.instructionsPollingIdle;
        expected.idle = true;
      }
      EXPECT_EQ(Take(h.core(), h.memory()), expected);
    }
  }
}

// The output WAV of one way of running a program: the first way's is the
// reference (and must hold at least `atLeast` samples), the others equal it.
void ExpectSameOutput(const std::string& path, bool first, std::size_t atLeast,
                      std::vector<std::int16_t>* reference) {
  std::string error;
  const auto out = sim::ReadWavFile(path, &error);
  ASSERT_TRUE(out.has_value()) << error;
  if (first) {
    *reference = out->samples;
    EXPECT_GT(reference->size(), atLeast) << "the program sent too little to compare";
  }
  EXPECT_EQ(out->samples, *reference);
}

// The busy samples poll the codec through calls for every sample, so their
// waits are rounds over several landings.  Run with the codec fed, every way
// the core can wait or not, in blocks or packet by packet: the same cycles,
// registers, memory and output.
TEST(RecordedRuns, BusyProgramsAlikeEveryWay) {
  const fs::path dir = fs::path(TALVEC_COFF_SAMPLES_DIR) / "busy";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no busy samples at " << dir;
  const fs::path temp = fs::temp_directory_path() / ("talvec-busy-" + std::to_string(getpid()));
  fs::create_directories(temp);
  const std::vector<std::int16_t> input = test::Spread(4000);
  test::WriteMonoWav((temp / "in.wav").string(), 8000, input);
  struct Mode {
    const char* what;
    bool pollingIdle, longRounds, blocks;
  };
  const Mode modes[] = {{"running every round", false, false, true},
                        {"polling idle", true, false, true},
                        {"long rounds", true, true, true},
                        {"long rounds, packet by packet", true, true, false}};
  for (const char* program : {"FFTr4.out", "loop_poll.out"}) {
    Digest reference;
    std::vector<std::int16_t> referenceOut;
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(program) + ", " + mode.what);
      sim::SimBoardConfig config;
      config.audio.in = (temp / "in.wav").string();
      config.audio.out = (temp / "out.wav").string();
      {
        test::SimHarness h(config);
        h.Select(LPT_EPP);
        h.board().SetCyclesPerAccess(0);
        h.core().SetPollingIdle(mode.pollingIdle);
        h.core().SetLongPollingRounds(mode.longRounds);
        h.core().SetBlocks(mode.blocks);
        ASSERT_TRUE(TALVEC_ResetAndRunCOFF((dir / program).string().c_str(), false));
        RunSliced(h.core(), 200 * sim::kCyclesPerMillisecond);
        Digest d = Take(h.core(), h.memory());
        d.instructions = 0;
        d.idle = false;
        if (&mode == &modes[0]) reference = d;
        EXPECT_EQ(d, reference);
      }
      ExpectSameOutput(config.audio.out, &mode == &modes[0], 2000, &referenceOut);
    }
  }
  std::error_code ec;
  fs::remove_all(temp, ec);
}

// The C64x board's recorder: its start-up (double-precision arithmetic of
// the run-time library, C64x branches throughout), then its loop polling
// the DIP switches through calls with no switch pressed, recording while
// switch 3 is, and playing while switch 2 is, every way the core can wait
// or not, in blocks or packet by packet: the same cycles, 64 registers,
// memory and output.
TEST(RecordedRuns, C64xRecorderAlikeEveryWay) {
  if (test::RecordProgram().empty()) GTEST_SKIP() << "no c64x/record.out";
  if (test::kSlowBuild) GTEST_SKIP() << "the program's start-up takes minutes in this build";
  const fs::path temp = fs::temp_directory_path() / ("talvec-c64x-" + std::to_string(getpid()));
  fs::create_directories(temp);
  test::WriteMonoWav((temp / "in.wav").string(), test::kRecordRate, test::DistinctSamples(20000));
  struct Mode {
    const char* what;
    bool pollingIdle, longRounds, blocks;
  };
  const Mode modes[] = {{"running every round", false, false, true},
                        {"polling idle", true, false, true},
                        {"long rounds", true, true, true},
                        {"long rounds, packet by packet", true, true, false},
                        {"running every round, packet by packet", false, false, false}};
  // The switches pressed from each time on (ms of DSP time), to the end.
  struct Phase {
    std::uint32_t untilMs, pressed;
  };
  const Phase phases[] = {{1300, 0}, {1400, 1u << 3}, {1450, 0}, {1650, 1u << 2}};
  Digest reference;
  std::vector<std::int16_t> referenceOut;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    sim::SimBoardConfig config;
    config.variant = 4;
    config.cyclesPerAccess = 0;
    config.audio.in = (temp / "in.wav").string();
    config.audio.out = (temp / "out.wav").string();
    {
      test::SimHarness h(config);
      h.Select(LPT_BYTE);
      h.core().SetPollingIdle(mode.pollingIdle);
      h.core().SetLongPollingRounds(mode.longRounds);
      h.core().SetBlocks(mode.blocks);
      ASSERT_TRUE(TALVEC_ResetAndRunCOFF(test::RecordProgram().string().c_str(), false));
      for (const Phase& phase : phases) {
        h.board().SetDipSwitches(phase.pressed);
        RunSliced(h.core(), phase.untilMs * h.board().cyclesPerMillisecond());
      }
      Digest d = Take(h.core(), h.memory());
      for (int i = 16; i < 32; ++i) {  // A16-A31, B16-B31
        d.registers = Mix(d.registers, h.core().reg(0, i));
        d.registers = Mix(d.registers, h.core().reg(1, i));
      }
      d.instructions = 0;
      d.idle = false;
      if (&mode == &modes[0]) reference = d;
      EXPECT_EQ(d, reference);
    }
    ExpectSameOutput(config.audio.out, &mode == &modes[0], 1000, &referenceOut);
  }
  std::error_code ec;
  fs::remove_all(temp, ec);
}

}  // namespace
}  // namespace talvec
