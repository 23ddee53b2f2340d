// The port-driver stand-in library as the command-line tool uses it: the
// library's port primitives bound to its four entry points, and its two
// extra entry points letting the DSP run and setting the DIP switches.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "board_fixture.h"
#include "support/demo_program.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

TEST(StandInLibrary, RunsTheDspAndSetsTheSwitchesForTheTool) {
  void* lib = dlopen(TALVEC_PORTIO_SIM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto runDsp = reinterpret_cast<int (*)(std::uint32_t)>(dlsym(lib, "TalvecSimRunDsp"));
  auto setDip = reinterpret_cast<void (*)(std::uint32_t)>(dlsym(lib, "TalvecSimSetDipSwitches"));
  ASSERT_NE(runDsp, nullptr);
  ASSERT_NE(setDip, nullptr);

  test::FreshBoard();
  os::fake::InstallLibrary("DLPORTIO.DLL",
                           {{"DlPortWritePortUchar", dlsym(lib, "DlPortWritePortUchar")},
                            {"DlPortWritePortUshort", dlsym(lib, "DlPortWritePortUshort")},
                            {"DlPortReadPortUchar", dlsym(lib, "DlPortReadPortUchar")},
                            {"DlPortReadPortUshort", dlsym(lib, "DlPortReadPortUshort")}});
  os::fake::AddDevice("LPT1:", std::make_shared<os::fake::Device>());
  ASSERT_TRUE(test::StartUp(false));
  TALVEC_setDSP(DSP_VERSION_0);
  TALVEC_setLptPort(LPT_PORT_1, LPT_EPP);

  EXPECT_NE(runDsp(1), 0) << "a DSP never started is not running";
  test::TempCoffFile file(test::CountingProgram().Build());
  ASSERT_TRUE(TALVEC_ResetAndRunCOFF(file.c_str(), true));
  setDip(0x6);
  EXPECT_EQ(runDsp(5), 0);
  std::uint32_t block[2] = {};
  ASSERT_TRUE(TALVEC_Read(test::kDemoHpiBlock, 2, block));
  EXPECT_GE(block[0], 5u);
  EXPECT_EQ(block[1], 0x6u);
  test::FreshBoard();
  dlclose(lib);
}

// A host that calls TALVEC_StartUp again unloads the driver library and
// loads it afresh; with a device folder the new copy must still find the
// simulated port its own, not held by the copy that went.
TEST(StandInLibrary, ALoadAfterAnUnloadInTheSameProcessHoldsThePortAgain) {
  const std::string dir =
      ::testing::TempDir() + "talvec-standin-reload-" + std::to_string(getpid());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ::setenv("TALVEC_DEVICE_DIR", dir.c_str(), 1);
  for (int load = 0; load < 3; ++load) {
    void* lib = dlopen(TALVEC_PORTIO_SIM_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto write =
        reinterpret_cast<void (*)(std::uint32_t, std::uint8_t)>(dlsym(lib, "DlPortWritePortUchar"));
    auto read =
        reinterpret_cast<std::uint8_t (*)(std::uint32_t)>(dlsym(lib, "DlPortReadPortUchar"));
    ASSERT_NE(write, nullptr);
    ASSERT_NE(read, nullptr);
    // The data register reads back what was written, on a port that is
    // there; a refused one reads all ones.
    write(0x378, 0x5A);
    EXPECT_EQ(read(0x378), 0x5A) << "load " << load;
    dlclose(lib);
  }
  ::unsetenv("TALVEC_DEVICE_DIR");
  ::rmdir(dir.c_str());
}

// An audio input that cannot be read (a directory, a FIFO, /dev/zero) is
// told once and the board runs with a silent input: the host that loaded
// the stand-in goes on (it used to end by an exception from the read).
TEST(StandInLibrary, AnAudioInputThatIsNoFileLeavesTheHostRunning) {
  const std::string dir = ::testing::TempDir() + "talvec-standin-audio-" + std::to_string(getpid());
  const std::string fifo = dir + "/in.wav";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& input : {dir, fifo, std::string("/dev/zero")}) {
    ::setenv("TALVEC_SIM_AUDIO_IN", input.c_str(), 1);
    void* lib = dlopen(TALVEC_PORTIO_SIM_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto write =
        reinterpret_cast<void (*)(std::uint32_t, std::uint8_t)>(dlsym(lib, "DlPortWritePortUchar"));
    auto read =
        reinterpret_cast<std::uint8_t (*)(std::uint32_t)>(dlsym(lib, "DlPortReadPortUchar"));
    ::testing::internal::CaptureStderr();
    write(0x378, 0xA5);  // the board is made here, its files opened
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(0x378), 0xA5) << input;
    EXPECT_NE(told.find(input + ": cannot be read (a "), std::string::npos) << told;
    dlclose(lib);
  }
  ::unsetenv("TALVEC_SIM_AUDIO_IN");
  ::unlink(fifo.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace talvec
