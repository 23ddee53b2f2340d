// "COMn:" as a serial port exported over TCP: the packet link through the
// real ser2net in front of talvec-simboard's pseudo-terminal, and against
// servers that go away, break off, never negotiate or refuse the speed.
// Each fault fails within its time-out with the port and the reason on
// the error line, and the next call works once the fault is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/linux/network_line.h"
#include "packet_link/ldx_commands.h"
#include "rfc2217/telnet_codec.h"
#include "sim/board/serial_packet_board.h"
#include "sim/chip/dsp_memory.h"
#include "support/child_process.h"
#include "support/demo_program.h"
#include "support/device_dir.h"
#include "support/loopback_listener.h"
#include "talvec/talvec.h"
#include "tools/simboard/network_server.h"

extern char** environ;

// The library's own line for its last failure, as the talvec tool hears it.
static std::string lastFailureText;
extern "C" void talvec_private_failure_hook(const char*, const char* text) {
  lastFailureText = text;
}

namespace talvec {
namespace {

namespace fs = std::filesystem;
namespace r = rfc2217;
using Clock = std::chrono::steady_clock;

// Bounds on waits for the programs and servers the tests start; they fail
// the test instead of hanging it and are no measurement.
constexpr int kStartMs = 5000;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using test::DeviceDir;

// A loopback port nobody listens on (bound, then given up).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

int ListenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

using Process = test::ChildProcess;

std::string WriteProgram() {
  const std::string path =
      fs::temp_directory_path() / ("talvec-network-" + std::to_string(::getpid()) + ".out");
  const auto bytes = test::CountingProgram().Build();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// 64 words holding every byte value once, 0xFF and 0x0D among them.
std::vector<std::uint32_t> EveryByte() {
  std::vector<std::uint32_t> words(64);
  for (std::uint32_t i = 0; i < 256; ++i) words[i / 4] |= ((i * 7 + 13) & 0xFF) << (8 * (i % 4));
  return words;
}

constexpr std::uint32_t kSdram = 0x80000100;

TEST(Ser2net, CarriesEveryByteOnBothVariantsAtEachSpeed) {
  std::error_code ec;
  if (std::string(TALVEC_SER2NET_PATH).empty() || !fs::exists(TALVEC_SER2NET_PATH, ec)) {
    GTEST_SKIP() << "ser2net is not installed (Debian's package ser2net)";
  }
  DeviceDir dir;
  const std::string program = WriteProgram();
  for (int variant : {3, 5}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    Process board;
    std::string slave;
    ASSERT_TRUE(board.Start(
        {TALVEC_SIMBOARD_PATH, "--variant", std::to_string(variant), "--exit-after-idle", "30"},
        &slave));
    const int port = FreePort();
    std::ofstream(dir.Entry("ser2net.yaml"))
        << "connection: &board\n"
        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
        << "  connector: serialdev," << slave << ",9600n81,local\n";
    Process server;
    ASSERT_TRUE(server.Start({TALVEC_SER2NET_PATH, "-n", "-u", "-c", dir.Entry("ser2net.yaml"),
                              "-P", dir.Entry("ser2net.pid")}));
    ASSERT_TRUE(test::WaitUntilListening(port, kStartMs));
    dir.NetworkPort(variant, port);
    struct Speed {
      int value;
      speed_t line;
    };
    for (const Speed speed : {Speed{1, B921600}, Speed{2, B460800}, Speed{0, B115200}}) {
      SCOPED_TRACE("speed " + std::to_string(speed.value));
      TALVEC_setDSP(static_cast<DSP_VERSION>(variant));
      TALVEC_setComPort(static_cast<ComPortNumbers>(variant), static_cast<ComSpeeds>(speed.value));
      ASSERT_EQ(TALVEC_ResetAndRunCOFF(program.c_str(), 1), 1);
      EXPECT_EQ(TALVEC_getHPI_BaseAddress(), test::kDemoHpiBlock);
      std::vector<std::uint32_t> out = EveryByte();
      std::vector<std::uint32_t> back(out.size());
      ASSERT_EQ(TALVEC_Write(kSdram, static_cast<std::uint32_t>(out.size()), out.data()), 1);
      ASSERT_EQ(TALVEC_Read(kSdram, static_cast<std::uint32_t>(back.size()), back.data()), 1);
      EXPECT_EQ(back, out);
      // ser2net set the board's terminal to the speed asked for.
      const int fd = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      termios t{};
      ASSERT_EQ(::tcgetattr(fd, &t), 0);
      ::close(fd);
      EXPECT_EQ(::cfgetospeed(&t), speed.line);
    }
    // While another client holds the port, ser2net turns the library away;
    // once that client has left, the port is there again.
    {
      // A bring-up on a port that names nothing lets go of the connection.
      TALVEC_setComPort(static_cast<ComPortNumbers>(9), static_cast<ComSpeeds>(1));
      testing::internal::CaptureStderr();
      EXPECT_EQ(TALVEC_ResetDsk(), 0);
      testing::internal::GetCapturedStderr();
      TALVEC_setComPort(static_cast<ComPortNumbers>(variant), static_cast<ComSpeeds>(1));
      const int other = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      at.sin_port = htons(static_cast<std::uint16_t>(port));
      ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
      // Its session has begun once ser2net's negotiation comes.
      pollfd p{other, POLLIN, 0};
      std::uint8_t scrap[64];
      ASSERT_EQ(::poll(&p, 1, kStartMs), 1);
      ASSERT_GT(::read(other, scrap, sizeof scrap), 0);
      // (TALVEC_ResetAndOpenHPI: TALVEC_ResetDsk holds the error line back.)
      testing::internal::CaptureStderr();
      EXPECT_EQ(TALVEC_ResetAndOpenHPI(), 0);
      const std::string errors = testing::internal::GetCapturedStderr();
      // The server's words ("Port already in use") come along when they
      // arrive before its reset, which may discard them.
      const std::string where = "rfc2217://127.0.0.1:" + std::to_string(port) + ": ";
      EXPECT_EQ(errors.rfind(where, 0), 0u) << errors;
      ::close(other);
    }
    // ser2net ends that session in its own time.
    bool back = false;
    testing::internal::CaptureStderr();
    for (int attempt = 0; attempt < 30 && !back; ++attempt) {
      back = TALVEC_ResetDsk() == 1;
      if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(back);
  }
  fs::remove(program);
}

// talvec-simboard's server on a board of its own, in a thread, until it
// has heard nothing for a while.
class BoardServer {
 public:
  explicit BoardServer(int port, sim::ReplyFaults faults = {}) {
    options_.idleSeconds = 3;
    options_.knobs.faults = faults;
    const int fd = ListenOn(port);
    thread_ = std::thread([this, fd] {
      sim::DspMemory memory;
      const auto start = Clock::now();
      sim::SerialPacketBoard board(memory, options_.knobs, [start] {
        return static_cast<std::uint32_t>(SecondsSince(start) * 1000);
      });
      simboard::BoardLock lock;
      simboard::NetworkServer(fd, board, lock, options_).Run();
      ::close(fd);
      finished_ = true;
    });
  }
  ~BoardServer() { thread_.join(); }
  bool Finished() const { return finished_; }

 private:
  simboard::Options options_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A server of the test's own, one connection after another until stopped.
class FakeServer {
 public:
  using Serve = std::function<void(int client, const std::atomic<bool>& stop)>;
  FakeServer(int port, Serve serve) : serve_(std::move(serve)) {
    listen_ = ListenOn(port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 10) != 1) continue;
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0) continue;
        serve_(client, stop_);
        ::close(client);
      }
    });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }

 private:
  Serve serve_;
  int listen_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Negotiates as a port server would and answers every setting, except that
// it sets `baud` whatever the client asks for; no data is answered.
void RefuseSpeed(int client, const std::atomic<bool>& stop, std::uint32_t baud) {
  r::TelnetDecoder decoder;
  r::TelnetOptions options;
  std::uint8_t in[512];
  while (!stop) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 10) != 1) continue;
    const ssize_t n = ::read(client, in, sizeof in);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const r::TelnetItem item = decoder.Feed(in[i]);
      std::uint8_t out[16];
      std::size_t size = 0;
      if (item.kind == r::TelnetItem::kOption) {
        const std::uint8_t reply = options.Answer(item.byte, item.option, item.option == 0,
                                                  item.option == 0 || item.option == 44);
        if (reply != 0) size = r::OptionCommand(reply, item.option, out);
      } else if (item.kind == r::TelnetItem::kSubnegotiation && decoder.subLength >= 3) {
        const std::uint8_t command = decoder.sub[1];
        std::uint8_t value[4];
        std::size_t length = decoder.subLength - 2;
        std::copy(decoder.sub + 2, decoder.sub + 2 + std::min<std::size_t>(length, 4), value);
        if (command == r::kSetBaudRate) r::PutBaudRate(baud, value);
        size = r::ComPortRequest(static_cast<std::uint8_t>(command + r::kServerReply), value,
                                 std::min<std::size_t>(length, 4), out);
      }
      if (size != 0 && ::write(client, out, size) < 0) return;
    }
  }
}

// Passes bytes between the library and a board server; the first
// connection is cut as soon as a reply has begun (its start byte and the
// host's tag, doubled on the wire, have gone through).
class CuttingRelay {
 public:
  CuttingRelay(int port, int boardPort)
      : server_(port, [this, boardPort](int client, const std::atomic<bool>& stop) {
          Relay(client, boardPort, stop);
        }) {}

 private:
  void Relay(int client, int boardPort, const std::atomic<bool>& stop) {
    const int board = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(boardPort));
    if (::connect(board, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    const bool cut = connections_++ == 0;
    std::vector<std::uint8_t> seen;
    std::uint8_t buffer[4096];
    while (!stop) {
      pollfd p[2] = {{client, POLLIN, 0}, {board, POLLIN, 0}};
      if (::poll(p, 2, 10) <= 0) continue;
      if (p[0].revents) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0 || ::write(board, buffer, static_cast<std::size_t>(n)) < 0) break;
      }
      if (p[1].revents) {
        const ssize_t n = ::read(board, buffer, sizeof buffer);
        if (n <= 0) break;
        std::size_t pass = static_cast<std::size_t>(n);
        bool stopHere = false;
        for (ssize_t i = 0; cut && i < n; ++i) {
          seen.push_back(buffer[i]);
          const std::size_t k = seen.size();
          if (k >= 3 && seen[k - 3] == 0xFA && seen[k - 2] == 0xFF && seen[k - 1] == 0xFF) {
            pass = static_cast<std::size_t>(i + 1);
            stopHere = true;
            break;
          }
        }
        if (::write(client, buffer, pass) < 0 || stopHere) break;
      }
    }
    ::close(board);
  }
  int connections_ = 0;
  FakeServer server_;
};

// One bring-up of variant 3 on "COM3:"; its time and its error lines.
struct Attempt {
  int result;
  double seconds;
  std::string errors;
};

Attempt ResetAndOpen() {
  TALVEC_setDSP(DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(3), static_cast<ComSpeeds>(1));
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  const int result = TALVEC_ResetAndOpenHPI();
  const double seconds = SecondsSince(start);
  return {result, seconds, testing::internal::GetCapturedStderr()};
}

TEST(NetworkFaults, EachFailsInTimeWithItsReasonAndTheNextCallWorks) {
  DeviceDir dir;
  const int port = FreePort();
  dir.NetworkPort(3, port);
  const std::string where = "rfc2217://127.0.0.1:" + std::to_string(port);
  struct Fault {
    const char* what;
    std::function<std::unique_ptr<FakeServer>()> start;  // null: nobody listens
    const char* reason;
    double withinSeconds;
  };
  const Fault faults[] = {
      {"server gone", [] { return nullptr; }, "cannot connect: Connection refused", 0.5},
      {"never negotiates",
       [port] {
         return std::make_unique<FakeServer>(port, [](int client, const std::atomic<bool>& stop) {
           std::uint8_t scrap[256];
           while (!stop && ::read(client, scrap, sizeof scrap) > 0) {
           }
         });
       },
       "the server did not answer the Telnet negotiation in time", 3},
      {"refuses the speed",
       [port] {
         return std::make_unique<FakeServer>(port, [](int client, const std::atomic<bool>& stop) {
           RefuseSpeed(client, stop, 9600);
         });
       },
       "the server refused baud rate 921600 (it set 9600)", 3},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    {
      // The silent server reads until the library hangs up.
      const auto server = f.start();
      const Attempt a = ResetAndOpen();
      EXPECT_EQ(a.result, 0);
      EXPECT_LT(a.seconds, f.withinSeconds);
      EXPECT_NE(a.errors.find(where + ": " + f.reason), std::string::npos) << a.errors;
      // The export's failure carries the same reason: the port could not be
      // opened, or its server would not set the line.
      EXPECT_NE(lastFailureText.find(where + ": " + f.reason), std::string::npos)
          << lastFailureText;
    }
    BoardServer board(port);
    EXPECT_EQ(ResetAndOpen().result, 1);
  }
}

// TALVEC_ResetDsk shows no errors: the line's error line is held back, the
// reason still reaches the failure; the bring-up after it shows it again.
TEST(NetworkFaults, ResetDskHoldsBackTheErrorLine) {
  DeviceDir dir;
  const int port = FreePort();
  dir.NetworkPort(3, port);
  const std::string line = "rfc2217://127.0.0.1:" + std::to_string(port) + ": cannot connect";
  TALVEC_setDSP(DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(3), static_cast<ComSpeeds>(1));
  testing::internal::CaptureStderr();
  EXPECT_EQ(TALVEC_ResetDsk(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(lastFailureText.find(line), std::string::npos) << lastFailureText;
  const Attempt shown = ResetAndOpen();
  EXPECT_EQ(shown.result, 0);
  EXPECT_NE(shown.errors.find(line), std::string::npos) << shown.errors;
}

TEST(NetworkFaults, AConnectionClosedMidReplyFailsAndTheNextBringUpWorks) {
  DeviceDir dir;
  const int port = FreePort();
  const int boardPort = FreePort();
  dir.NetworkPort(3, port);
  BoardServer board(boardPort);
  CuttingRelay relay(port, boardPort);
  const Attempt cut = ResetAndOpen();
  EXPECT_EQ(cut.result, 0);
  EXPECT_LT(cut.seconds, 2);
  EXPECT_NE(cut.errors.find("the server closed the connection"), std::string::npos) << cut.errors;
  EXPECT_EQ(ResetAndOpen().result, 1);
}

// As on a local line: a reply that comes after its time-out, and a read
// answered by the request itself (a line that echoes), each fail that one
// read, and the reads after them get their own replies.
TEST(NetworkFaults, LateRepliesAndEchoesFailOnlyTheirOwnRead) {
  const std::uint8_t request[] = {0xFA, 0xFF, 0x08, 0x02, 0x00, 0x01, 0x00, 0x80, 0x01};
  struct Case {
    const char* what;
    sim::ReplyFaults faults;
  };
  sim::ReplyFaults late;
  late.delayMs = 1500;
  sim::ReplyFaults echo;
  const LdxChecks checks = ChecksFor(request, sizeof request);
  echo.raw.assign(request, request + sizeof request);
  echo.raw.push_back(checks.check1);
  echo.raw.push_back(checks.check2);
  for (sim::ReplyFaults faults : {late, echo}) {
    faults.command = 2;  // reads, after the one of the bring-up (the revision)
    faults.skip = 1;
    faults.count = 1;
    DeviceDir dir;
    const int port = FreePort();
    dir.NetworkPort(3, port);
    BoardServer board(port, faults);
    ASSERT_EQ(ResetAndOpen().result, 1);
    std::uint32_t word = 0x0DFF0DFF;
    ASSERT_EQ(TALVEC_Write(0x80000100, 1, &word), 1);
    std::uint32_t back = 0;
    EXPECT_EQ(TALVEC_Read(0x80000100, 1, &back), 0);
    EXPECT_EQ(TALVEC_Read(0x80000100, 1, &back), 1);
    EXPECT_EQ(back, word);
  }
}

// Takes the client's options and then the data as it comes, counting the
// data bytes 0xFF and 'A' and everything else; it reads nothing while
// paused, so that the client's writes back up and run out of time.
struct SlowReader {
  std::atomic<Clock::rep> pausedUntil{0};
  std::atomic<std::uint64_t> ffs{0}, as{0}, others{0};

  void PauseFor(std::chrono::milliseconds time) {
    pausedUntil = (Clock::now() + time).time_since_epoch().count();
  }
  void Serve(int client, const std::atomic<bool>& stop) {
    r::TelnetDecoder decoder;
    r::TelnetOptions options;
    std::vector<std::uint8_t> in(1 << 16);
    while (!stop) {
      if (Clock::now().time_since_epoch().count() < pausedUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 10) != 1) continue;
      const ssize_t n = ::read(client, in.data(), in.size());
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        const r::TelnetItem item = decoder.Feed(in[i]);
        if (item.kind == r::TelnetItem::kOption) {
          std::uint8_t out[3];
          const std::uint8_t reply = options.Answer(item.byte, item.option, true, true);
          if (reply != 0 && ::write(client, out, r::OptionCommand(reply, item.option, out)) < 0) {
            return;
          }
        } else if (item.kind == r::TelnetItem::kData) {
          ++(item.byte == 0xFF ? ffs : item.byte == 'A' ? as : others);
        } else if (item.kind != r::TelnetItem::kNothing) {
          ++others;
        }
      }
    }
  }
};

// A port server whose port is already taken says so and closes the
// connection, with the client's first bytes unread, so the client sees the
// connection reset.  The server's words are the reason, not the reset.
TEST(NetworkLine, ABusyServersWordsReachTheFailure) {
  // Pauses before and after the words: with the client's bytes already
  // there, the words and the reset leave together.
  for (const auto& [before, after] : {std::pair{0, 0}, {0, 50}, {50, 0}}) {
    SCOPED_TRACE("pauses " + std::to_string(before) + " " + std::to_string(after));
    const int port = FreePort();
    const int listener = ListenOn(port);
    std::thread server([&, before = before, after = after] {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, kStartMs) != 1) return;
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return;
      // Its own Telnet offers first, which the client answers.
      const char text[] = "\xFF\xFB\x01\xFF\xFB\x03Port already in use\r\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(before));
      (void)!::send(client, text, sizeof text - 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      ::close(client);
    });
    os::network::ShowErrors(false);
    const int fd = os::network::Open("127.0.0.1", std::to_string(port).c_str());
    server.join();
    ::close(listener);
    os::network::ShowErrors(true);
    ASSERT_LT(fd, 0);
    const std::string why = os::network::LastFailure();
    EXPECT_NE(why.find("Port already in use"), std::string::npos) << why;
  }
}

// A name server that never answers: the whole connect, name lookup
// included, keeps its 3 s bound.  The process that connects runs in a
// mount namespace of its own, whose /etc/resolv.conf names a local UDP
// socket that takes every query and answers none (the C library would wait
// 5 s a try, twice).  Needs the rights to make that namespace and to bind
// port 53, as CI's root has.
TEST(NetworkLine, ASilentNameServerDoesNotStretchTheConnect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and port 53";
  const char* kServer = "127.0.86.53";
  const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(dns, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  ::inet_pton(AF_INET, kServer, &at.sin_addr);
  if (::bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(dns);
    GTEST_SKIP() << "cannot bind " << kServer << ":53";
  }
  const test::DeviceDir dir;  // a scratch folder
  const std::string conf = dir.Entry("resolv.conf");
  std::ofstream(conf) << "nameserver " << kServer << "\noptions timeout:5 attempts:2\n";

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In the child only: its own view of /etc/resolv.conf.
    char line[400] = "-";
    long ms = -1;
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0) {
      os::network::ShowErrors(false);
      const auto start = Clock::now();
      const int fd = os::network::Open("bench4.lab.example", "4000");
      ms = static_cast<long>(SecondsSince(start) * 1000);
      std::snprintf(line, sizeof line, "%s", fd < 0 ? os::network::LastFailure() : "connected");
    }
    char out[420];
    const int n = std::snprintf(out, sizeof out, "%ld %s", ms, line);
    (void)!::write(report[1], out, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  ::close(report[1]);
  char in[420] = {};
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(report[0], in + got, sizeof in - 1 - got)) > 0;) got += n;
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  ::close(dns);
  long ms = -1;
  char text[420] = {};
  ASSERT_EQ(std::sscanf(in, "%ld %419[^\n]", &ms, text), 2) << in;
  if (ms < 0) GTEST_SKIP() << "no mount namespace here";
  EXPECT_LT(ms, 3500) << text;
  EXPECT_NE(std::string(text).find("rfc2217://bench4.lab.example:4000: cannot resolve "
                                   "bench4.lab.example: no answer within 3000 ms"),
            std::string::npos)
      << text;
}

// A write of data bytes 0xFF, all doubled on the wire, cut short by its
// time-out against a server that has stopped reading: whatever the cut,
// the server sees whole pairs, as many as the write reports, and the byte
// written next arrives as data, not as the second half of a command.
TEST(NetworkLine, AWriteCutByItsTimeOutEndsOnAWholeDoubledFF) {
  const int port = FreePort();
  SlowReader reader;
  FakeServer server(
      port, [&reader](int client, const std::atomic<bool>& stop) { reader.Serve(client, stop); });
  const int fd = os::network::Open("127.0.0.1", std::to_string(port).c_str());
  ASSERT_GE(fd, 0) << os::network::LastFailure();
  // More than both ends' socket buffers hold.  Where the kernel cuts a
  // write depends on its buffers, not on the data, so an 'A' ahead of the
  // 0xFFs in every other round moves the cut to the other half of a pair.
  std::vector<std::uint8_t> data(16 << 20, 0xFF);
  std::uint64_t wantFfs = 0;
  std::uint64_t wantAs = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const bool led = round % 2 == 1;
    data[0] = led ? 'A' : 0xFF;
    // The pause outlasts the write's time; the server then reads again.
    reader.PauseFor(std::chrono::milliseconds(150));
    std::uint32_t n = 0;
    ASSERT_TRUE(
        os::network::Write(fd, data.data(), static_cast<std::uint32_t>(data.size()), &n, 30));
    ASSERT_GT(n, 1u);
    ASSERT_LT(n, data.size()) << "the write was not cut";
    wantFfs += n - (led ? 1 : 0);
    wantAs += led ? 2 : 1;
    const std::uint8_t a = 'A';
    ASSERT_TRUE(os::network::Write(fd, &a, 1, &n, 5000));
    ASSERT_EQ(n, 1u);
    const auto start = Clock::now();
    while (reader.as + reader.others < wantAs && SecondsSince(start) < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(reader.as, wantAs);
    ASSERT_EQ(reader.ffs, wantFfs);
    ASSERT_EQ(reader.others, 0u);
  }
  os::network::Close(fd);
}

// A client that keeps asking and never reads: once its connection is full
// both ways the server sends it away instead of waiting on it for ever, and
// the idle time-out still ends the board.
TEST(NetworkServer, AClientThatNeverReadsIsSentAway) {
  const int port = FreePort();
  BoardServer board(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a = Loopback(port);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Each signature question is answered with the server's name: more
  // comes back than goes out, so the server's side fills first.
  std::uint8_t ask[8];
  const std::size_t askSize = r::ComPortRequest(r::kSignature, nullptr, 0, ask);
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), ask, ask + askSize);
  const auto start = Clock::now();
  bool sentAway = false;
  while (!sentAway && SecondsSince(start) < 10) {
    const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sentAway = true;
    if (n < 0 && !sentAway) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 20);
    }
  }
  EXPECT_TRUE(sentAway);
  while (!board.Finished() && SecondsSince(start) < 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(board.Finished());
  ::close(fd);  // (a server still waiting on it then sees it go)
}

}  // namespace
}  // namespace talvec
