// talvec shell with a pseudo-terminal as its standard input and output, as
// a user at a terminal has it: a line edited with the cursor keys runs as
// the edited command, Up brings it back, Ctrl-D ends the session, and the
// terminal is left in the mode it was in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace talvec::test {
namespace {

// Reads from the terminal's master end until `text` has appeared `times`
// times in all read so far, or 30 s have passed.
bool ReadUntil(int master, const std::string& text, std::size_t times, std::string* seen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::size_t count = 0;
    for (auto at = seen->find(text); at != std::string::npos; at = seen->find(text, at + 1))
      ++count;
    if (count >= times) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;  // the program has gone and closed its end
    seen->append(buffer, static_cast<std::size_t>(n));
  }
}

void Type(int master, const std::string& keys) {
  ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

TEST(ShellTerminalTest, EditsALineAndEndsOnCtrlD) {
  const std::string lab1 = std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out";
  if (::access(lab1.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << lab1;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::execl(TALVEC_TOOL_PATH, TALVEC_TOOL_PATH, "shell", "--quiet", lab1.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  const std::string answer = "0x000010F0  0000012C  <_z>";
  // "rd _z", Home, Right, "ea": read _z.  Then Up and Enter: the same again.
  bool first = ReadUntil(master, "talvec> ", 1, &seen);
  if (first)
    Type(master,
         "rd _z\x1b[H\x1b[C"
         "ea\r");
  const bool edited = first && ReadUntil(master, answer, 1, &seen);
  if (edited) Type(master, "\x1b[A\r");
  const bool recalled = edited && ReadUntil(master, answer, 2, &seen);
  if (recalled && ReadUntil(master, "talvec> ", 3, &seen)) Type(master, "\x04");
  int status = -1;
  if (!recalled) ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  termios after{};
  const bool gotMode = ::tcgetattr(slave, &after) == 0;
  ::close(slave);
  ::close(master);
  EXPECT_TRUE(first) << seen;
  EXPECT_TRUE(edited) << seen;
  EXPECT_TRUE(recalled) << seen;
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  // The terminal is back to lines with echo, as the shell found it.
  ASSERT_TRUE(gotMode);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ISIG, 0u);
}

}  // namespace
}  // namespace talvec::test
