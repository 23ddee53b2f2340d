// A host of the shared library that binds port access again in the same
// process (a second TALVEC_StartUp, as a host that starts over does), on
// the port-driver stand-in with a device folder of its own: the driver is
// unloaded and loaded afresh, and the new copy must find the simulated port
// its own, so that the board comes up again and memory reads back what was
// written (it used to read all ones, the port held by the copy that went).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "talvec/talvec.h"

namespace {

namespace fs = std::filesystem;

TEST(StartUpAgain, TheStandInsPortIsTheHostsAgainAfterASecondStartUp) {
  const fs::path dir = fs::temp_directory_path() / ("talvec-startup-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The folder's lpt1: a pseudo-terminal's slave that stays open meanwhile,
  // a character device of this host's own.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  fs::create_symlink(::ptsname(master), dir / "lpt1");
  ::setenv("TALVEC_PORT_DRIVER", TALVEC_PORTIO_SIM_PATH, 1);
  ::setenv("TALVEC_DEVICE_DIR", dir.c_str(), 1);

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
  ::unsetenv("TALVEC_DEVICE_DIR");
  ::unsetenv("TALVEC_PORT_DRIVER");
  ::close(slave);
  ::close(master);
  fs::remove_all(dir);
}

}  // namespace
