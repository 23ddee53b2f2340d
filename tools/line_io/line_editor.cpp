#include "tools/line_io/line_editor.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "tools/line_io/line_io.h"

namespace talvec::line_io {

namespace {

constexpr unsigned char kCtrlA = 0x01, kCtrlB = 0x02, kCtrlC = 0x03, kCtrlD = 0x04, kCtrlE = 0x05,
                        kCtrlF = 0x06, kCtrlH = 0x08, kCtrlN = 0x0E, kCtrlP = 0x10, kCtrlU = 0x15,
                        kEscape = 0x1B, kDel = 0x7F;

void ShowRecalled(LineEditor& e, std::size_t index) {
  if (e.recall == e.history.size()) e.typed = e.line;
  e.recall = index;
  e.line = index == e.history.size() ? e.typed : e.history[index];
  e.cursor = e.line.size();
}

void Up(LineEditor& e) {
  if (e.recall > 0) ShowRecalled(e, e.recall - 1);
}

void Down(LineEditor& e) {
  if (e.recall < e.history.size()) ShowRecalled(e, e.recall + 1);
}

void DeleteUnderCursor(LineEditor& e) {
  if (e.cursor < e.line.size()) e.line.erase(e.cursor, 1);
}

// The final byte of a CSI (ESC [) or SS3 (ESC O) sequence, with the
// number before a '~' for the keys that send one.
void ApplySequence(LineEditor& e, const std::string& s) {
  const char last = s.back();
  const std::string number = s.substr(2, s.size() - 3);
  if (last == 'A') return Up(e);
  if (last == 'B') return Down(e);
  if (last == 'C' && e.cursor < e.line.size()) ++e.cursor;
  if (last == 'D' && e.cursor > 0) --e.cursor;
  if (last == 'H' || (last == '~' && (number == "1" || number == "7"))) e.cursor = 0;
  if (last == 'F' || (last == '~' && (number == "4" || number == "8"))) e.cursor = e.line.size();
  if (last == '~' && number == "3") DeleteUnderCursor(e);
}

// Collects an escape sequence; applies it once its final byte has come.
void EscapeByte(LineEditor& e, unsigned char byte) {
  e.escape += static_cast<char>(byte);
  if (e.escape.size() == 2) {
    if (byte != '[' && byte != 'O') e.escape.clear();  // Alt-key: ignored
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {  // a sequence's final byte
    ApplySequence(e, e.escape);
    e.escape.clear();
  } else if (e.escape.size() > 16) {
    e.escape.clear();  // not a key this editor knows
  }
}

KeyResult Enter(LineEditor& e) {
  if (e.line.find_first_not_of(" \t") != std::string::npos &&
      (e.history.empty() || e.history.back() != e.line)) {
    e.history.push_back(e.line);
  }
  e.recall = e.history.size();
  return KeyResult::Entered;
}

}  // namespace

void StartLine(LineEditor& e) {
  e.line.clear();
  e.typed.clear();
  e.escape.clear();
  e.cursor = 0;
  e.recall = e.history.size();
}

KeyResult EditKey(LineEditor& e, unsigned char byte) {
  if (!e.escape.empty()) {
    EscapeByte(e, byte);
    return KeyResult::Editing;
  }
  switch (byte) {
    case '\r':
    case '\n':
      return Enter(e);
    case kCtrlD:
      if (e.line.empty()) return KeyResult::EndOfFile;
      DeleteUnderCursor(e);
      break;
    case kEscape:
      e.escape.assign(1, static_cast<char>(byte));
      break;
    case kCtrlA:
      e.cursor = 0;
      break;
    case kCtrlE:
      e.cursor = e.line.size();
      break;
    case kCtrlB:
      if (e.cursor > 0) --e.cursor;
      break;
    case kCtrlF:
      if (e.cursor < e.line.size()) ++e.cursor;
      break;
    case kCtrlP:
      Up(e);
      break;
    case kCtrlN:
      Down(e);
      break;
    case kCtrlC:
      e.line.clear();
      e.cursor = 0;
      e.recall = e.history.size();
      break;
    case kCtrlU:
      e.line.erase(0, e.cursor);
      e.cursor = 0;
      break;
    case kCtrlH:
    case kDel:
      if (e.cursor > 0) e.line.erase(--e.cursor, 1);
      break;
    default:
      if (byte >= 0x20) e.line.insert(e.cursor++, 1, static_cast<char>(byte));
      break;  // other control bytes: nothing
  }
  return KeyResult::Editing;
}

std::string RedrawText(const std::string& prompt, const LineEditor& e, std::size_t columns) {
  // The columns the line may take: all after the prompt but the last (at
  // least one, on a row narrower than the prompt).
  const std::size_t room =
      columns > prompt.size() + 1 ? columns - prompt.size() - 1 : std::size_t{1};
  // From the line's start while the cursor fits, else scrolled so that the
  // cursor stands just after the last character shown.
  const std::size_t from = e.cursor > room ? e.cursor - room : 0;
  const std::size_t shown = std::min(e.line.size() - from, room);
  std::string text = "\r" + prompt + e.line.substr(from, shown) + "\x1b[K";
  if (from + shown > e.cursor) text += "\x1b[" + std::to_string(from + shown - e.cursor) + "D";
  return text;
}

namespace {

// The terminal's mode while keys are read one at a time, for a signal
// that ends the program meanwhile: its handler puts the mode back first.
constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGQUIT};
int keyModeFd = -1;
termios keyModeSaved{};
struct sigaction previousActions[std::size(kEndingSignals)];

void RestoreThenEnd(int sig) {
  ::tcsetattr(keyModeFd, TCSANOW, &keyModeSaved);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == sig) ::sigaction(sig, &previousActions[i], nullptr);
  }
  ::raise(sig);  // taken by the handler there was before, once this returns
}

// Keys one at a time with no echo; output processing stays as it was, so
// the program's own lines end as usual.  Restored when it goes, or when a
// signal ends the program while it is set.
class KeyMode {
 public:
  explicit KeyMode(int fd) : fd_(fd), set_(::tcgetattr(fd, &saved_) == 0) {
    if (!set_) return;
    keyModeFd = fd;
    keyModeSaved = saved_;
    struct sigaction sa {};
    sa.sa_handler = RestoreThenEnd;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &sa, &previousActions[i]);
      // A signal the program ignores stays ignored.
      if (previousActions[i].sa_handler == SIG_IGN)
        ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
    termios t = saved_;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSADRAIN, &t);
  }
  ~KeyMode() {
    if (!set_) return;
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (previousActions[i].sa_handler != SIG_IGN)
        ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool set_;
};

void Write(int out, const std::string& text) {
  WriteAll(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The terminal's width, asked afresh at every redraw so that a resized
// window is followed; 80 where the terminal cannot say.
std::size_t Columns(int out) {
  winsize size{};
  if (::ioctl(out, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void Redraw(int out, const std::string& prompt, const LineEditor& e) {
  Write(out, RedrawText(prompt, e, Columns(out)));
}

}  // namespace

bool ReadEditedLine(int in, int out, const std::string& prompt, LineEditor& editor,
                    std::string* line) {
  KeyMode mode(in);
  StartLine(editor);
  Redraw(out, prompt, editor);
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(in, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Write(out, "\n");
      return false;
    }
    const KeyResult r = EditKey(editor, byte);
    if (r == KeyResult::EndOfFile) {
      Write(out, "\n");
      return false;
    }
    if (r == KeyResult::Entered) {
      Write(out, "\n");
      *line = editor.line;
      return true;
    }
    if (editor.escape.empty()) Redraw(out, prompt, editor);  // not mid-sequence
  }
}

}  // namespace talvec::line_io
