// talvec shell with a pseudo-terminal as its standard input and output, as
// a user at a terminal has it: a line edited with the cursor keys runs as
// the edited command, Up brings it back, Ctrl-D ends the session, and the
// terminal is left in the mode it was in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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

// Reads on until the prompt comes after the last `text` seen: the editor
// reads keys again then.  A Ctrl-D sent earlier, while a command still runs
// with the terminal in line mode, would be taken by the terminal as the end
// of a line and never reach the editor.  (Every redraw of a line holds the
// prompt too, so the prompts before `text` are counted first.)
bool ReadUntilPromptAfter(int master, const std::string& text, std::string* seen) {
  const std::string before = seen->substr(0, seen->rfind(text));
  std::size_t prompts = 0;
  for (auto at = before.find("talvec> "); at != std::string::npos;
       at = before.find("talvec> ", at + 1))
    ++prompts;
  return ReadUntil(master, "talvec> ", prompts + 1, seen);
}

void Type(int master, const std::string& keys) {
  ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// talvec shell on lab1.out with a new pseudo-terminal as its standard
// input, output and error; the terminal's master end and a slave
// descriptor of the test's own, to look at the mode afterwards.
struct Session {
  int master = -1, slave = -1;
  pid_t child = -1;
};

// `columns`: the terminal's width (0: as the system makes it).
Session StartShell(const std::string& lab1, unsigned short columns = 0) {
  Session s;
  s.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (s.master < 0 || ::grantpt(s.master) != 0 || ::unlockpt(s.master) != 0) return s;
  s.slave = ::open(::ptsname(s.master), O_RDWR | O_NOCTTY);
  if (s.slave < 0) return s;
  if (columns != 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(s.slave, TIOCSWINSZ, &size);
  }
  s.child = ::fork();
  if (s.child == 0) {
    ::setsid();
    ::dup2(s.slave, STDIN_FILENO);
    ::dup2(s.slave, STDOUT_FILENO);
    ::dup2(s.slave, STDERR_FILENO);
    ::execl(TALVEC_TOOL_PATH, TALVEC_TOOL_PATH, "shell", "--quiet", lab1.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return s;
}

// Waits for the program's end; the terminal's mode then, and its status.
int EndShell(Session& s, termios* after) {
  int status = -1;
  ::waitpid(s.child, &status, 0);
  if (::tcgetattr(s.slave, after) != 0) *after = termios{};
  ::close(s.slave);
  ::close(s.master);
  return status;
}

void ExpectLineMode(const termios& t) {
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  EXPECT_NE(t.c_lflag & ISIG, 0u);
}

std::string Lab1() { return std::string(TALVEC_COFF_SAMPLES_DIR) + "/lab1.out"; }

TEST(ShellTerminalTest, EditsALineAndEndsOnCtrlD) {
  if (::access(Lab1().c_str(), R_OK) != 0) GTEST_SKIP() << "no " << Lab1();
  Session session = StartShell(Lab1());
  ASSERT_GT(session.child, 0);
  const int master = session.master;
  const pid_t child = session.child;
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
  const bool prompted = recalled && ReadUntilPromptAfter(master, answer, &seen);
  if (prompted) Type(master, "\x04");
  if (!prompted) ::kill(child, SIGKILL);
  termios after{};
  const int status = EndShell(session, &after);
  EXPECT_TRUE(first) << seen;
  EXPECT_TRUE(edited) << seen;
  EXPECT_TRUE(recalled) << seen;
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  // The terminal is back to lines with echo, as the shell found it.
  ExpectLineMode(after);
}

// A signal that ends the program while a line is being read (keys one at
// a time, no echo) leaves the terminal in line mode all the same.
TEST(ShellTerminalTest, ASignalAtThePromptRestoresTheTerminal) {
  if (::access(Lab1().c_str(), R_OK) != 0) GTEST_SKIP() << "no " << Lab1();
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Session session = StartShell(Lab1());
    ASSERT_GT(session.child, 0);
    std::string seen;
    // Half a line typed: the editor is waiting for the next key.
    const bool prompted = ReadUntil(session.master, "talvec> ", 1, &seen);
    if (prompted) Type(session.master, "re");
    const bool echoed = prompted && ReadUntil(session.master, "talvec> re", 1, &seen);
    ::kill(session.child, echoed ? sig : SIGKILL);
    termios after{};
    const int status = EndShell(session, &after);
    ASSERT_TRUE(echoed) << seen;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    ExpectLineMode(after);
  }
}

// A line wider than the terminal: every redraw of it stays on its row
// (the prompt and at most the row's width less one), the part with the
// cursor shown, and the whole line runs when entered.
TEST(ShellTerminalTest, ALineWiderThanTheTerminalStaysOnItsRow) {
  if (::access(Lab1().c_str(), R_OK) != 0) GTEST_SKIP() << "no " << Lab1();
  constexpr std::size_t kColumns = 30;
  Session session = StartShell(Lab1(), kColumns);
  ASSERT_GT(session.child, 0);
  std::string seen;
  const std::string answer = "0x000010F0  0000012C  <_z>";
  const bool prompted = ReadUntil(session.master, "talvec> ", 1, &seen);
  if (prompted) Type(session.master, std::string(40, ' ') + "read _z\r");
  const bool answered = prompted && ReadUntil(session.master, answer, 1, &seen);
  const bool again = answered && ReadUntilPromptAfter(session.master, answer, &seen);
  if (again) Type(session.master, "\x04");
  if (!again) ::kill(session.child, SIGKILL);
  termios after{};
  const int status = EndShell(session, &after);
  ASSERT_TRUE(answered) << seen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // Each redraw: the row's start, the prompt and the line shown, the rest
  // of the row cleared.
  std::size_t redraws = 0;
  std::string last;
  for (auto at = seen.find("\rtalvec> "); at != std::string::npos;
       at = seen.find("\rtalvec> ", at + 1)) {
    const auto end = seen.find("\x1b[K", at);
    ASSERT_NE(end, std::string::npos) << seen;
    last = seen.substr(at + 1, end - at - 1);
    EXPECT_LT(last.size(), kColumns) << last;
    ++redraws;
  }
  EXPECT_GT(redraws, 40u);
  EXPECT_NE(seen.find("\rtalvec>               read _z\x1b[K"), std::string::npos) << seen;
}

}  // namespace
}  // namespace talvec::test
