// A small line editor for interactive prompts: the key bytes a terminal
// sends (printable characters, control keys, the VT100/xterm escape
// sequences of the arrow, Home, End and Delete keys) applied to a line and
// its cursor, with the lines entered earlier in the session to step
// through.  The state machine does no I/O, so a table of key sequences can
// drive it; ReadEditedLine is the thin terminal loop around it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talvec::line_io {

struct LineEditor {
  std::string line;
  std::size_t cursor = 0;            // 0 .. line.size()
  std::vector<std::string> history;  // lines entered, oldest first
  std::size_t recall = 0;            // history.size(): the line being typed
  std::string typed;                 // the line being typed, while one from history shows
  std::string escape;                // bytes of an escape sequence not yet complete
};

enum class KeyResult {
  Editing,    // the line goes on
  Entered,    // Enter: `line` is complete
  EndOfFile,  // Ctrl-D on an empty line
};

// Applies one byte from the terminal.
KeyResult EditKey(LineEditor& editor, unsigned char byte);

// Starts a new line (history kept); Entered lines that are not blank and not
// the same as the last one are added to the history by EditKey.
void StartLine(LineEditor& editor);

// What redraws the prompt and the line on the terminal's row, `columns`
// wide: the row's start, the prompt, as much of the line as fits, the rest
// of the row cleared and the cursor moved back to the editor's.  A line too
// long for the row scrolls sideways so that the cursor stays on it, and the
// row's last column is never written, so the terminal never wraps (a
// wrapped line would leave the return to the row's start one row short).
std::string RedrawText(const std::string& prompt, const LineEditor& editor, std::size_t columns);

// Reads one line from the terminal `in`, echoing the prompt and the edited
// line on `out`.  The terminal's mode is set for keys one at a time while
// the line is read and restored before returning, however it returns.
// False at end of file (Ctrl-D on an empty line, or the terminal gone).
bool ReadEditedLine(int in, int out, const std::string& prompt, LineEditor& editor,
                    std::string* line);

}  // namespace talvec::line_io
