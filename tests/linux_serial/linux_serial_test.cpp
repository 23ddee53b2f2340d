// The Linux serial line as the library sets it up: the flags after a
// start-up on a pseudo-terminal that came with flow control and parity
// checks on, the refusal of anything that is not a terminal as "COMn:" (or
// not a character device as "LPTn:"), and a write that cannot go out
// failing within its time-out instead of blocking for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "session/dsk_board.h"
#include "sim/board/serial_packet_board.h"
#include "sim/chip/dsp_memory.h"
#include "talvec/talvec.h"
#include "tests/support/device_dir.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

using test::DeviceDir;

// A pseudo-terminal whose master side a simulated serial board answers, in
// a thread of its own, until the object goes.
class PtyBoard {
 public:
  explicit PtyBoard(bool serve = true) {
    char name[256] = {};
    EXPECT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
    if (serve) thread_ = std::thread([this] { Serve(); });
  }
  ~PtyBoard() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& slave() const { return slaveName_; }
  int slaveFd() const { return slave_; }
  // Reset requests the board has carried out.
  int resets() const { return resets_; }

 private:
  void Serve() {
    sim::DspMemory memory;
    sim::SerialPacketBoard board(memory);
    board.firmware().onReset = [this] { ++resets_; };
    std::uint8_t buffer[512];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) board.Write(buffer, static_cast<std::size_t>(n));
      }
      for (std::size_t n; (n = board.Read(buffer, sizeof buffer)) != 0;) {
        if (::write(master_, buffer, n) < 0) break;
      }
    }
  }
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> resets_{0};
};

TEST(LinuxSerial, StartUpLeavesALineThatMovesBytesOnly) {
  DeviceDir dir;
  PtyBoard pty;
  // As `stty ixon ixoff ixany inpck crtscts` leaves it.
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.slaveFd(), &t), 0);
  t.c_iflag |= IXON | IXOFF | IXANY | INPCK;
  t.c_cflag |= CRTSCTS;
  ASSERT_EQ(::tcsetattr(pty.slaveFd(), TCSANOW, &t), 0);
  dir.Link("com1", pty.slave());

  TALVEC_setDSP(DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(1), static_cast<ComSpeeds>(1));
  ASSERT_EQ(TALVEC_ResetDsk(), 1);
  // This host does not define the library's hook for an opening without
  // the reset (os/linux/attach_hook.h): the board was reset.
  EXPECT_EQ(pty.resets(), 1);
  ASSERT_EQ(::tcgetattr(pty.slaveFd(), &t), 0);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  // Hardware flow control stays as the port had it.
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B921600));

  // Words full of the flow-control bytes go both ways unchanged.
  std::vector<std::uint32_t> out(200), back(200);
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = 0x11131100u + static_cast<std::uint32_t>(k % 3) * 0x02000013u;
  }
  ASSERT_TRUE(TALVEC_Write(0x8000, static_cast<std::uint32_t>(out.size()), out.data()));
  ASSERT_TRUE(TALVEC_Read(0x8000, static_cast<std::uint32_t>(back.size()), back.data()));
  EXPECT_EQ(back, out);
  theDskBoard.~DskBoard();  // closes the line
  new (&theDskBoard) DskBoard();
}

TEST(LinuxSerial, WhatIsNotTheNamedKindOfDeviceIsRefusedAtOpen) {
  DeviceDir dir;
  PtyBoard pty(false);
  { std::ofstream(dir.Entry("file")) << "keep"; }
  ASSERT_EQ(::mkfifo(dir.Entry("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string target;
    bool opens;
  } cases[] = {
      {"COM1:", dir.Entry("fifo"), false}, {"COM1:", dir.Entry("file"), false},
      {"COM1:", "/dev/null", false},       {"COM1:", pty.slave(), true},
      {"LPT1:", dir.Entry("file"), false}, {"LPT1:", dir.Entry("fifo"), false},
      {"LPT1:", "/dev/null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.target);
    const std::string entry = dir.Entry(c.name[0] == 'C' ? "com1" : "lpt1");
    fs::remove(entry);
    dir.Link(c.name[0] == 'C' ? "com1" : "lpt1", c.target);
    const os::Handle h = os::OpenDevice(c.name);
    EXPECT_EQ(h != os::kInvalidHandle, c.opens);
    if (h != os::kInvalidHandle) os::CloseDevice(h);
  }
  std::ifstream in(dir.Entry("file"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");

  // Through the library: the open's own message, and the file untouched.
  fs::remove(dir.Entry("com1"));
  dir.Link("com1", dir.Entry("file"));
  TALVEC_setDSP(DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(1), static_cast<ComSpeeds>(1));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TALVEC_ResetAndOpenHPI());
  const std::string boxes = testing::internal::GetCapturedStderr();
  // In Linux's words, with the reason: no Win32 call, no DLL.
  EXPECT_EQ(
      boxes.rfind("libtalvec: Cannot open COM1: is " + dir.Entry("com1") + ": not a serial line.\n",
                  0),
      0u)
      << boxes;
  EXPECT_EQ(boxes.find("TALVEC_DLL"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("CreateFile"), std::string::npos) << boxes;
  EXPECT_EQ(fs::file_size(dir.Entry("file")), 4u);
}

// "COM1:" open on a pseudo-terminal whose master side nobody reads.
class QuietLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Link("com1", pty.slave());
    h = os::OpenDevice("COM1:");
    ASSERT_NE(h, os::kInvalidHandle);
  }
  void TearDown() override {
    if (h != os::kInvalidHandle) os::CloseDevice(h);
  }
  DeviceDir dir;
  PtyBoard pty{false};
  os::Handle h = os::kInvalidHandle;
};

TEST_F(QuietLine, WriteThatCannotGoOutFailsWithinItsTimeOut) {
  // Once the terminal's buffers are full the line takes nothing more, as
  // with CTS never asserted.
  os::CommTimeouts timeouts{0xFFFFFFFF, 0, 0, 0, 200};
  ASSERT_TRUE(os::SetCommTimeouts(h, timeouts));
  std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
  std::uint32_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      os::WriteDevice(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  const auto took = std::chrono::steady_clock::now() - start;
  // As WriteFile after its time-out: the call succeeds with what went out.
  EXPECT_TRUE(ok);
  EXPECT_LT(written, bytes.size());
  EXPECT_GE(took, std::chrono::milliseconds(190));
  EXPECT_LT(took, std::chrono::seconds(5));
  os::CommTimeouts back{};
  ASSERT_TRUE(os::GetCommTimeouts(h, &back));
  EXPECT_EQ(back.writeTotalTimeoutConstant, 200u);
}

TEST_F(QuietLine, ReadSucceedsWithNothing) {
  os::CommState state{};
  ASSERT_TRUE(os::GetCommState(h, &state));
  state.baudRate = 115200;
  ASSERT_TRUE(os::SetCommState(h, state));
  std::uint8_t buffer[16];
  std::uint32_t got = 99;
  ASSERT_TRUE(os::ReadDevice(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace talvec
