// Hosts of the shared library on the port-driver stand-in, with a device
// folder of their own.  One binds port access again in the same process (a
// second TALVEC_StartUp, as a host that starts over does): the driver is
// unloaded and loaded afresh, and the new copy must find the simulated port
// its own, so that the board comes up again and memory reads back what was
// written (it used to read all ones, the port held by the copy that went).
// Another runs a codec program onto a disk that fills: it must be told why
// its audio file is cut when it ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "talvec/talvec.h"

namespace {

namespace fs = std::filesystem;

// A device folder whose lpt1 is a pseudo-terminal's slave that stays open
// meanwhile (a character device of this host's own), and the library
// pointed at it and at the stand-in.
class StandInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("talvec-host-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(getpid()));
    fs::create_directories(dir_);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    fs::create_symlink(::ptsname(master_), dir_ / "lpt1");
    ::setenv("TALVEC_PORT_DRIVER", TALVEC_PORTIO_SIM_PATH, 1);
    ::setenv("TALVEC_DEVICE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TALVEC_DEVICE_DIR");
    ::unsetenv("TALVEC_PORT_DRIVER");
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  int master_ = -1, slave_ = -1;
};

TEST_F(StandInHost, TheStandInsPortIsTheHostsAgainAfterASecondStartUp) {
  TALVEC_setDSP(DSP_VERSION_0);
  for (std::uint32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE("StartUp number " + std::to_string(round + 1));
    ASSERT_TRUE(TALVEC_StartUp());
    TALVEC_setLptPort(LPT_PORT_1, LPT_SPP);
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());
    const std::uint32_t words[2] = {0x5A5A0000u + round, 0x0000A5A5u ^ round};
    ASSERT_TRUE(TALVEC_Write(0x80000100, 2, const_cast<std::uint32_t*>(words)));
    std::uint32_t back[2] = {};
    ASSERT_TRUE(TALVEC_Read(0x80000100, 2, back));
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
  }
}

// The host runs a tone program for three seconds of DSP time with a file
// size limit that lets its audio file hold about one; it never asks the
// stand-in why the file stopped, so it is told on standard error when it
// ends, and the file holds whole frames under a header that counts them.
TEST_F(StandInHost, AnAudioFileCutByAFullDiskIsToldWhenTheHostEnds) {
  const std::string program = std::string(TALVEC_COFF_SAMPLES_DIR) + "/codec/sine8_buf.out";
  if (!fs::exists(program)) GTEST_SKIP() << "no codec samples";
  const std::string out = (dir_ / "out.wav").string(), errors = (dir_ / "errors.txt").string();
  constexpr rlim_t kLimit = 40000;
  const pid_t host = ::fork();
  if (host == 0) {
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::setenv("TALVEC_SIM_AUDIO_OUT", out.c_str(), 1);
    TALVEC_setDSP(DSP_VERSION_0);
    if (!TALVEC_StartUp()) ::_exit(3);
    TALVEC_setLptPort(LPT_PORT_1, LPT_SPP);
    if (!TALVEC_ResetAndRunCOFF(const_cast<char*>(program.c_str()), false)) ::_exit(4);
    void* lib = ::dlopen(TALVEC_PORTIO_SIM_PATH, RTLD_NOW | RTLD_NOLOAD);
    auto run =
        lib ? reinterpret_cast<int (*)(std::uint32_t)>(::dlsym(lib, "TalvecSimRunDsp")) : nullptr;
    if (run == nullptr || run(3000) != 0) ::_exit(5);
    std::exit(0);  // as a host ends: the libraries' static objects go
  }
  ASSERT_GT(host, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream told(errors);
  const std::string text((std::istreambuf_iterator<char>(told)), {});
  EXPECT_NE(text.find(out + ": cannot be written (" + std::strerror(EFBIG) + "); the file holds"),
            std::string::npos)
      << text;
  // A WAV header whose data size is the file's frames, every one whole.
  std::ifstream wav(out, std::ios::binary);
  unsigned char header[44] = {};
  wav.read(reinterpret_cast<char*>(header), sizeof header);
  const std::uint32_t data = header[40] | header[41] << 8 | header[42] << 16 |
                             static_cast<std::uint32_t>(header[43]) << 24;
  EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
  EXPECT_GT(data, 0u);
  EXPECT_EQ(data % 4, 0u);
  EXPECT_EQ(fs::file_size(out), 44u + data);
  EXPECT_LE(fs::file_size(out), kLimit);
}

// The DSP's cycle count and state from the stand-in's status line.
bool DspCycles(void* lib, std::uint64_t* cycles, std::string* state) {
  auto status =
      reinterpret_cast<std::size_t (*)(char*, std::size_t)>(::dlsym(lib, "TalvecSimDspStatus"));
  if (status == nullptr) return false;
  char line[256] = {};
  status(line, sizeof line);
  const std::string text = line;
  const auto at = text.find(" cycles=");
  if (at == std::string::npos || text.rfind("state=", 0) != 0) return false;
  *state = text.substr(6, text.find(' ') - 6);
  *cycles = std::strtoull(text.c_str() + at + 8, nullptr, 10);
  return true;
}

// A host that reaches a board whose program already runs, as `talvec run
// --attach` does: the variant and port set, the HPI link opened by its
// start-up alone, the packet link on the parallel port not started at all.
// The program keeps running through it (its cycles go on, it is never
// reset) and its code reads back as loaded.
TEST_F(StandInHost, AttachingToARunningProgramLeavesTheDspRunning) {
  const std::string program = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
  constexpr std::uint32_t kMain = 0x1040, kMainFirstWord = 0x07bf005a;  // ADD -8,B15,B15
  for (const DSP_VERSION variant : {DSP_VERSION_0, DSP_VERSION_1, DSP_VERSION_2, DSP_VERSION_4}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    // Each variant in a host of its own: a board, and a library, of its own.
    const pid_t host = ::fork();
    if (host == 0) {
      ::setenv("TALVEC_SIM_VARIANT", std::to_string(variant).c_str(), 1);
      TALVEC_setDSP(variant);
      if (!TALVEC_StartUp()) ::_exit(3);
      TALVEC_setLptPort(LPT_PORT_1, LPT_SPP);
      if (!TALVEC_ResetAndRunCOFF(const_cast<char*>(program.c_str()), false)) ::_exit(4);
      void* lib = ::dlopen(TALVEC_PORTIO_SIM_PATH, RTLD_NOW | RTLD_NOLOAD);
      auto run =
          lib ? reinterpret_cast<int (*)(std::uint32_t)>(::dlsym(lib, "TalvecSimRunDsp")) : nullptr;
      if (run == nullptr) ::_exit(5);
      run(5);
      std::uint64_t before = 0, after = 0;
      std::string state;
      if (!DspCycles(lib, &before, &state) || state == "reset") ::_exit(6);
      // The attach: what the tool does instead of the bring-up and load.
      TALVEC_setDSP(variant);
      if (!TALVEC_StartUp()) ::_exit(7);
      TALVEC_setLptPort(LPT_PORT_1, LPT_SPP);
      if (variant <= DSP_VERSION_1 && TALVEC_ResetDsk() != 1) ::_exit(8);
      std::uint32_t word = 0;
      if (!TALVEC_Read(kMain, 1, &word)) ::_exit(9);
      if (word != kMainFirstWord) ::_exit(10);
      if (!DspCycles(lib, &after, &state)) ::_exit(11);
      // A reset starts the count again; a held DSP keeps it.
      if (state == "reset" || state == "stopped" || after <= before) ::_exit(12);
      ::_exit(0);
    }
    ASSERT_GT(host, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
