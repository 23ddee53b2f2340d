// talvec-simboard over a real pseudo-terminal: the program prints the
// slave's path, a host opens it as its serial line (raw, exclusive), sends
// requests and reads the replies; a second host can open the line after the
// first has closed it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "rfc2217/telnet_codec.h"
#include "sim/board/packet_firmware.h"
#include "support/busy_program.h"
#include "support/demo_program.h"

extern char** environ;

namespace talvec::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Waits are bounded so that a broken program fails the test instead of
// hanging it; they are not measurements.
constexpr int kWaitMs = 5000;

// The program as the build made it (TALVEC_SIMBOARD_PATH); empty when it is
// not there.
std::string FindProgram() {
  std::error_code ec;
  return fs::exists(TALVEC_SIMBOARD_PATH, ec) ? std::string(TALVEC_SIMBOARD_PATH) : std::string();
}

class Simboard {
 public:
  ~Simboard() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Its standard error: shown with the test's, kept for ErrorsUntil(), or
  // thrown away (a busy program's LEDs change many times a second).
  enum class Errors { kShown, kKept, kDropped };

  // Starts the program and reads the first line it prints.
  bool Start(const std::string& program, std::vector<std::string> args,
             Errors errors = Errors::kShown) {
    const bool captureErrors = errors == Errors::kKept;
    int pipeFds[2], errFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return false;
    if (captureErrors && pipe(errFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (captureErrors) {
      posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
      posix_spawn_file_actions_addclose(&actions, errFds[0]);
    } else if (errors == Errors::kDropped) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out_ = pipeFds[0];
    if (captureErrors) {
      close(errFds[1]);
      err_ = errFds[0];
    }
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(out_, &c, 1) != 1) return false;
      if (c == '\n') return !line_.empty();
      line_.push_back(c);
    }
    return false;
  }

  const std::string& firstLine() const { return line_; }

  // Reads the program's standard error until `text` has come (true) or the
  // wait runs out; everything read is kept in errors().
  bool ErrorsUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (errors_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return false;
      errors_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& errors() const { return errors_; }

  // Waits for the program to end by itself; its exit status, or -1.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string line_;
  std::string errors_;
};

// Reads from a host's end of the line until `count` bytes have come or the
// wait runs out.
Bytes ReceiveFrom(int fd, std::size_t count, int waitMs = kWaitMs) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// The host's end of the line.
class Line {
 public:
  explicit Line(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t;
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
    ioctl(fd_, TIOCEXCL);
  }
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  bool Send(const Bytes& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until `count` bytes have come or the wait runs out.
  Bytes Receive(std::size_t count, int waitMs = kWaitMs) { return ReceiveFrom(fd_, count, waitMs); }

 private:
  int fd_ = -1;
};

const Bytes kResetRequest = {0xFA, 0xFF, 0x03, 0x04, 0x11, 0xEF};

Bytes AddressBytes(std::uint32_t address) {
  return {std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(address >> 16),
          std::uint8_t(address >> 24)};
}

// Writes words over the line and takes the board's answer.
bool WriteWords(Line& line, std::uint32_t address, const Bytes& data) {
  Bytes payload = AddressBytes(address);
  payload.push_back(std::uint8_t(data.size() / 4));
  payload.insert(payload.end(), data.begin(), data.end());
  return line.Send(BuildLdxPacket(0xFF, LDX_CMD_WRITE, payload)) &&
         line.Receive(6) == BuildLdxPacket(0xFF, LDX_CMD_WRITE, {});
}

// Loads a program's sections and a reset vector to its entry point over the
// line, as the library's loader does, and starts the DSP.
bool LoadAndRun(Line& line, const test::CoffWriter& program, std::uint32_t entry) {
  for (const auto& section : program.sections()) {
    for (std::size_t at = 0; at < section.data.size(); at += 4 * 60) {
      const std::size_t size = std::min<std::size_t>(4 * 60, section.data.size() - at);
      const Bytes chunk(section.data.begin() + at, section.data.begin() + at + size);
      if (!WriteWords(line, section.physicalAddress + static_cast<std::uint32_t>(at), chunk)) {
        return false;
      }
    }
  }
  const std::uint32_t lo = entry & 0xFFFF, hi = entry >> 16;
  if (!WriteWords(
          line, 0,
          test::Words({0x0000002Au | lo << 7, 0x0000006Au | hi << 7, 0x00000362, 0, 0, 0, 0, 0}))) {
    return false;
  }
  return line.Send(BuildLdxPacket(0xFF, LDX_CMD_RUN, {0, 0, 0, 0})) &&
         line.Receive(6) == BuildLdxPacket(0xFF, LDX_CMD_RUN, {});
}

class SimboardPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = FindProgram();
    if (program.empty()) {
      GTEST_SKIP() << "talvec-simboard not built at " TALVEC_SIMBOARD_PATH
                      " (build the talvec-simboard target)";
    }
  }
  std::string program;
};

TEST_F(SimboardPtyTest, AnswersResetWriteAndReadOverThePseudoTerminal) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "20"}));
  ASSERT_EQ(board.firstLine().rfind("/dev/", 0), 0u) << board.firstLine();

  Line line(board.firstLine());
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(line.Send(kResetRequest));
  EXPECT_EQ(line.Receive(6), kResetRequest);

  const Bytes write = {0xFA, 0xFF, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x80,
                       0x01, 0x01, 0x00, 0x00, 0x00, 0x3B, 0x3D};
  ASSERT_TRUE(line.Send(write));
  EXPECT_EQ(line.Receive(6), BuildLdxPacket(0xFF, LDX_CMD_WRITE, {}));
  // Bytes that the line discipline would mangle in cooked mode (CR, ^C, ^D).
  ASSERT_TRUE(line.Send(
      BuildLdxPacket(0xFF, LDX_CMD_WRITE, {0x04, 0x00, 0x00, 0x80, 1, 0x0D, 0x03, 0x04, 0x0A})));
  EXPECT_EQ(line.Receive(6), BuildLdxPacket(0xFF, LDX_CMD_WRITE, {}));
  ASSERT_TRUE(line.Send({0xFA, 0xFF, 0x08, 0x02, 0x00, 0x00, 0x00, 0x80, 0x02, 0x73, 0x08}));
  EXPECT_EQ(line.Receive(14),
            BuildLdxPacket(0xFF, LDX_CMD_READ, {1, 0, 0, 0, 0x0D, 0x03, 0x04, 0x0A}));
}

TEST_F(SimboardPtyTest, ServesTheNextHostAfterTheFirstClosesTheLine) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "20"}));
  {
    Line first(board.firstLine());
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.Send(kResetRequest));
    EXPECT_EQ(first.Receive(6), kResetRequest);
  }
  Line second(board.firstLine());
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second.Send(kResetRequest));
  EXPECT_EQ(second.Receive(6), kResetRequest);
}

TEST_F(SimboardPtyTest, VariantAndRevisionOptionsSetTheRevisionWord) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--variant", "5", "--revision", "4", "--memory-select",
                                    "--exit-after-idle", "20"}));
  Line line(board.firstLine());
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(line.Send(BuildLdxPacket(0xFF, LDX_CMD_READ, {0x06, 0x00, 0x00, 0x60, 1})));
  EXPECT_EQ(line.Receive(10), BuildLdxPacket(0xFF, LDX_CMD_READ, {0x14, 0, 0, 0}));
}

TEST_F(SimboardPtyTest, FaultOptionsReachTheReplies) {
  Simboard board;
  ASSERT_TRUE(board.Start(program,
                          {"--noise", "00,13", "--fault-command", "4", "--exit-after-idle", "20"}));
  Line line(board.firstLine());
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(line.Send(kResetRequest));
  Bytes expected = {0x00, 0x13};
  expected.insert(expected.end(), kResetRequest.begin(), kResetRequest.end());
  EXPECT_EQ(line.Receive(8), expected);
}

TEST_F(SimboardPtyTest, ExitsAfterTheIdleTime) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "0.2"}));
  EXPECT_EQ(board.Wait(), 0);
}

// The demo program written in and started over the line: the core runs in
// the board's own thread, so the count's LEDs change on its standard error
// as the DSP's time passes, and the program sees the switches of --dip.
TEST_F(SimboardPtyTest, RunsTheDemoProgramWithItsSwitchesAndShowsTheLeds) {
  Simboard board;
  ASSERT_TRUE(
      board.Start(program, {"--dip", "9", "--exit-after-idle", "20"}, Simboard::Errors::kKept));
  Line line(board.firstLine());
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(LoadAndRun(line, test::CountingProgram(), test::kDemoEntry));

  EXPECT_TRUE(board.ErrorsUntil("LEDs 0x1 at ")) << board.errors();
  const std::uint32_t block = test::kDemoHpiBlock + 4;
  ASSERT_TRUE(line.Send(BuildLdxPacket(0xFF, LDX_CMD_READ,
                                       {std::uint8_t(block), std::uint8_t(block >> 8),
                                        std::uint8_t(block >> 16), std::uint8_t(block >> 24), 1})));
  EXPECT_EQ(line.Receive(10), BuildLdxPacket(0xFF, LDX_CMD_READ, {9, 0, 0, 0}));
}

// A board that no tool watches over a status channel says itself when its
// program stops, with where and why, once.
TEST_F(SimboardPtyTest, SaysOnceThatTheProgramStopped) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "0.5"}, Simboard::Errors::kKept));
  Line line(board.firstLine());
  ASSERT_TRUE(line.ok());
  test::CoffWriter stop;
  stop.AddSection(test::Section(".text").At(0x400).Data(test::Words({0, 0, 0xFFFFFFFF})));
  ASSERT_TRUE(LoadAndRun(line, stop, 0x400));
  const std::string told =
      "talvec-simboard: the DSP stopped at 0x00000408: unknown instruction 0xffffffff (";
  EXPECT_TRUE(board.ErrorsUntil(told)) << board.errors();
  // The board still answers, and has said it only once.
  ASSERT_TRUE(line.Send(BuildLdxPacket(0xFF, LDX_CMD_READ, {0x08, 0x04, 0, 0, 1})));
  EXPECT_EQ(line.Receive(10), BuildLdxPacket(0xFF, LDX_CMD_READ, {0xFF, 0xFF, 0xFF, 0xFF}));
  // Everything it says until it ends, idle.
  EXPECT_EQ(board.Wait(), 0);
  board.ErrorsUntil("(the end of its output)");
  EXPECT_EQ(board.errors().find(told, board.errors().find(told) + 1), std::string::npos)
      << board.errors();
}

// Reads over the line while the DSP runs a program that never idles: each
// reply must come within the host's reply time-out (1 s), however busy the
// core is, and the program is seen to run meanwhile.
TEST_F(SimboardPtyTest, AnswersReadsWhileTheDspIsBusy) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "20"}, Simboard::Errors::kDropped));
  Line line(board.firstLine());
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(LoadAndRun(line, test::BusyProgram(), test::kBusyEntry));
  Bytes read = AddressBytes(test::kBusyLoopCounter);
  read.push_back(1);
  const Bytes request = BuildLdxPacket(0xFF, LDX_CMD_READ, read);
  auto readCounter = [&](std::uint32_t* counter) {
    if (!line.Send(request)) return false;
    const Bytes reply = line.Receive(10, 1000);
    if (reply.size() != 10) return false;
    *counter = reply[4] | reply[5] << 8 | reply[6] << 16 | std::uint32_t(reply[7]) << 24;
    return true;
  };
  std::uint32_t first = 0, last = 0;
  ASSERT_TRUE(readCounter(&first));
  int failed = 0, reads = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    ++reads;
    if (!readCounter(&last)) ++failed;
  }
  EXPECT_EQ(failed, 0) << "of " << reads << " reads";
  EXPECT_NE(last, first) << "the program does not run";
}

// Opens the line as the library does (a lock, then exclusive mode); -1 when
// another host holds it.
int OpenAsHost(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  ioctl(fd, TIOCEXCL);
  return fd;
}

// Hosts that start together: all open the line at once, one gets it, the
// others let go at once.  The one that holds it is served, round after
// round.
TEST_F(SimboardPtyTest, ServesTheHostThatGetsTheLineWhenSixStartAtOnce) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "20"}));
  constexpr int kHosts = 6, kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::latch start(kHosts);
    std::atomic<int> winners{0}, answered{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < kHosts; ++i) {
      hosts.emplace_back([&] {
        start.arrive_and_wait();
        const int fd = OpenAsHost(board.firstLine());
        if (fd < 0) return;
        ++winners;
        if (write(fd, kResetRequest.data(), kResetRequest.size()) == 6 &&
            ReceiveFrom(fd, 6) == kResetRequest) {
          ++answered;
        }
        ioctl(fd, TIOCNXCL);
        close(fd);
      });
    }
    for (auto& h : hosts) h.join();
    ASSERT_GE(winners, 1);
    ASSERT_EQ(answered, winners) << "round " << round;
  }
}

// Other openers come and go all the time (they open the line and find it
// taken): the host that holds it keeps getting its replies.
TEST_F(SimboardPtyTest, KeepsServingItsHostWhileOthersOpenAndClose) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--exit-after-idle", "20"}));
  const int host = OpenAsHost(board.firstLine());
  ASSERT_GE(host, 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> others;
  for (int i = 0; i < 4; ++i) {
    others.emplace_back([&] {
      for (int n = 0; n < 500 && !done; ++n) {
        const int fd = OpenAsHost(board.firstLine());
        if (fd >= 0) close(fd);  // not expected: the host holds the lock
      }
    });
  }
  int answered = 0;
  constexpr int kRequests = 100;
  while (answered < kRequests && write(host, kResetRequest.data(), kResetRequest.size()) == 6 &&
         ReceiveFrom(host, 6) == kResetRequest) {
    ++answered;
  }
  done = true;
  for (auto& t : others) t.join();
  close(host);
  EXPECT_EQ(answered, kRequests);
}

// A host that leaves without reading its reply: once the board has seen it
// go, the next host gets only its own replies.
TEST_F(SimboardPtyTest, ThrowsAwayWhatALeavingHostDidNotRead) {
  Simboard board;
  ASSERT_TRUE(
      board.Start(program, {"--verbose", "--exit-after-idle", "20"}, Simboard::Errors::kKept));
  {
    Line first(board.firstLine());
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.Send(kResetRequest));
    ASSERT_TRUE(board.ErrorsUntil("request RESET")) << board.errors();
  }
  ASSERT_TRUE(board.ErrorsUntil("line: host closed")) << board.errors();
  Line second(board.firstLine());
  ASSERT_TRUE(second.ok());
  const Bytes read = BuildLdxPacket(0xFF, LDX_CMD_READ, {0x04, 0x00, 0x08, 0x90, 1});
  ASSERT_TRUE(second.Send(read));
  const Bytes reply = second.Receive(10);
  ASSERT_EQ(reply.size(), 10u);
  EXPECT_EQ(reply[3], LDX_CMD_READ) << "a reply the first host left behind came first";
}

// A host that sends requests and never reads a reply, then leaves: the
// board gives up on the replies that do not fit the line, sees the host
// gone, and serves the next host.
TEST_F(SimboardPtyTest, ServesTheNextHostAfterOneThatReadNothing) {
  Simboard board;
  ASSERT_TRUE(
      board.Start(program, {"--verbose", "--exit-after-idle", "20"}, Simboard::Errors::kKept));
  {
    const int host = OpenAsHost(board.firstLine());
    ASSERT_GE(host, 0);
    // 62-word reads: some 250 bytes of reply each, far more than the line
    // holds.
    const Bytes read = BuildLdxPacket(0xFF, LDX_CMD_READ, {0x00, 0x00, 0x00, 0x80, 62});
    for (int i = 0; i < 2000; ++i) {
      if (write(host, read.data(), read.size()) != static_cast<ssize_t>(read.size())) break;
    }
    close(host);
  }
  ASSERT_TRUE(board.ErrorsUntil("line: host closed")) << board.errors().substr(0, 2000);
  const int next = OpenAsHost(board.firstLine());
  ASSERT_GE(next, 0);
  ASSERT_EQ(write(next, kResetRequest.data(), kResetRequest.size()), 6);
  EXPECT_EQ(ReceiveFrom(next, 6), kResetRequest);
  close(next);
}

// The lines of `errors` that report a request.
std::vector<std::string> RequestLines(const std::string& errors) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; (at = errors.find("request ", at)) != std::string::npos;) {
    const std::size_t end = errors.find('\n', at);
    lines.push_back(errors.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A Telnet client of `--listen` on loopback ("rfc2217://127.0.0.1:PORT"),
// which sends data bytes only: the server's line starts at 115200 baud, 8N1.
int ConnectTo(const std::string& url) {
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// --verbose reports each request the same way whether it came over the
// pseudo-terminal or from a network client.
TEST_F(SimboardPtyTest, VerboseReportsRequestsAlikeOnEitherLine) {
  Bytes badChecks = kResetRequest;
  badChecks.back() ^= 1;
  const Bytes unknown = BuildLdxPacket(0xFF, 0x3F, {});
  const std::vector<Bytes> requests = {kResetRequest, badChecks, unknown};
  const std::vector<std::string> expected = {"request RESET (6 bytes)",
                                             "request RESET (6 bytes) bad checks",
                                             "request unknown (6 bytes) refused"};
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "--listen" : "pseudo-terminal");
    Simboard board;
    std::vector<std::string> args = {"--verbose", "--exit-after-idle", "20"};
    if (network) args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(board.Start(program, args, Simboard::Errors::kKept));
    const int host = network ? ConnectTo(board.firstLine()) : OpenAsHost(board.firstLine());
    ASSERT_GE(host, 0) << board.firstLine();
    for (const Bytes& request : requests) {
      std::uint8_t escaped[64];
      const std::size_t n = network ? rfc2217::EscapeData(request.data(), request.size(), escaped)
                                    : std::copy(request.begin(), request.end(), escaped) - escaped;
      ASSERT_EQ(write(host, escaped, n), static_cast<ssize_t>(n));
    }
    EXPECT_TRUE(board.ErrorsUntil(expected.back())) << board.errors();
    close(host);
    EXPECT_EQ(RequestLines(board.errors()), expected) << board.errors();
  }
}

// What a client reads until the server closes its connection: the bytes,
// and whether the close was orderly (end of file) or a reset (its errno).
struct Closing {
  std::string bytes;
  bool endOfFile = false;
  int error = 0;
};

Closing ReadUntilClosed(int fd) {
  Closing c;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    c.endOfFile = n == 0;
    c.error = n < 0 ? errno : 0;
    break;
  }
  return c;
}

// The reset request as a Telnet client sends it (and gets it back): its
// 0xFF bytes doubled.
Bytes EscapedReset() {
  std::uint8_t reset[16];
  return Bytes(reset,
               reset + rfc2217::EscapeData(kResetRequest.data(), kResetRequest.size(), reset));
}

// A client of --listen that the board answers.
int ServedClient(const Simboard& board) {
  const Bytes reset = EscapedReset();
  const int fd = ConnectTo(board.firstLine());
  if (fd < 0) return -1;
  if (write(fd, reset.data(), reset.size()) != static_cast<ssize_t>(reset.size()) ||
      ReceiveFrom(fd, reset.size()) != reset) {
    close(fd);
    return -1;
  }
  return fd;
}

// --listen serves one client at a time.  One that comes while the board is
// held, and has already sent its Telnet negotiation, is told the board is
// in use and sees an orderly close (it used to see only "connection reset
// by peer").
TEST_F(SimboardPtyTest, ListenTellsTheNextClientTheBoardIsInUse) {
  Simboard board;
  ASSERT_TRUE(board.Start(program, {"--listen", "127.0.0.1:0", "--exit-after-idle", "20"}));
  const int holder = ServedClient(board);
  ASSERT_GE(holder, 0);
  for (int client = 0; client < 2; ++client) {
    const int next = ConnectTo(board.firstLine());
    ASSERT_GE(next, 0);
    const std::uint8_t willBinary[] = {rfc2217::kIac, rfc2217::kWill, rfc2217::kOptBinary};
    ASSERT_EQ(write(next, willBinary, sizeof willBinary), 3);
    const Closing turnedAway = ReadUntilClosed(next);
    EXPECT_TRUE(turnedAway.endOfFile) << std::strerror(turnedAway.error);
    EXPECT_NE(turnedAway.bytes.find("in use"), std::string::npos) << turnedAway.bytes;
    close(next);
  }
  // The holder keeps the board.
  const Bytes reset = EscapedReset();
  ASSERT_EQ(write(holder, reset.data(), reset.size()), static_cast<ssize_t>(reset.size()));
  EXPECT_EQ(ReceiveFrom(holder, reset.size()), reset);
  close(holder);
}

// A holder that has been silent for --client-idle seconds gives way to the
// next client instead of holding the board for ever.
TEST_F(SimboardPtyTest, ListenLetsASilentHolderGiveWayToTheNextClient) {
  Simboard board;
  ASSERT_TRUE(board.Start(
      program, {"--listen", "127.0.0.1:0", "--client-idle", "1", "--exit-after-idle", "20"}));
  const int holder = ServedClient(board);
  ASSERT_GE(holder, 0);
  usleep(1300 * 1000);
  const int next = ServedClient(board);
  EXPECT_GE(next, 0) << "the next client is not served";
  EXPECT_TRUE(ReadUntilClosed(holder).endOfFile) << "the silent holder is not sent away";
  close(holder);
  if (next >= 0) close(next);
}

TEST_F(SimboardPtyTest, RefusesBadOptions) {
  Simboard board;
  EXPECT_FALSE(board.Start(program, {"--variant", "7"}));
  EXPECT_EQ(board.Wait(), 2);
}

}  // namespace
}  // namespace talvec::sim
