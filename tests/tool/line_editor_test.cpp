// The prompt's line editor driven by the bytes a terminal sends for each
// key: where the line and the cursor end up, history within a session, and
// which keys end the line or the session.
#include "tools/line_io/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace talvec::line_io {
namespace {

#define LEFT "\x1b[D"
#define RIGHT "\x1b[C"
#define UP "\x1b[A"
#define DOWN "\x1b[B"

// Feeds every byte; the result of the last one.
KeyResult Type(LineEditor& e, const std::string& keys) {
  KeyResult r = KeyResult::Editing;
  for (const char c : keys) r = EditKey(e, static_cast<unsigned char>(c));
  return r;
}

struct EditCase {
  const char* keys;
  const char* line;
  std::size_t cursor;
};

TEST(LineEditorTest, KeysEditTheLineAtTheCursor) {
  const EditCase cases[] = {
      {"read _z", "read _z", 7},
      {"red" LEFT "a", "read", 3},
      {"red" LEFT LEFT LEFT LEFT "x", "xred", 1},  // Left stops at the start
      {"ab" RIGHT RIGHT "c", "abc", 3},            // Right stops at the end
      {"abc\x7f", "ab", 2},                        // Backspace (DEL)
      {"abc\b", "ab", 2},                          // Backspace (Ctrl-H)
      {"abc" LEFT LEFT "\x7f", "bc", 0},
      {"\x7f"
       "a",
       "a", 1},                              // nothing to erase
      {"abc" LEFT LEFT "\x1b[3~", "ac", 1},  // Delete
      {"abc\x1b[3~", "abc", 3},              // Delete at the end
      {"abc" LEFT "\x04", "ab", 2},          // Ctrl-D on a line deletes
      {"bc\x01"
       "a",
       "abc", 1},  // Ctrl-A
      {"bc\x1b[H"
       "a",
       "abc", 1},  // Home
      {"bc\x1bOH"
       "a",
       "abc", 1},  // Home, application mode
      {"bc\x1b[1~"
       "a",
       "abc", 1},  // Home, VT220
      {"ab\x01\x05"
       "c",
       "abc", 3},  // Ctrl-E
      {"ab\x01\x1b[F"
       "c",
       "abc", 3},  // End
      {"ab\x01\x1b[4~"
       "c",
       "abc", 3},                          // End, VT220
      {"abcd" LEFT LEFT "\x15", "cd", 0},  // Ctrl-U kills before the cursor
      {"abcd\x03", "", 0},                 // Ctrl-C clears the line
      {"ab\x1b[1;5C"
       "c",
       "abc", 3},  // a key with modifiers: Right
      {"ab\x1b"
       "xc",
       "abc", 3},  // Alt-x: ignored
      {"a\x07\x0b"
       "b",
       "ab", 2},  // other control bytes: ignored
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    LineEditor e;
    EXPECT_EQ(Type(e, c.keys), KeyResult::Editing);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.cursor, c.cursor);
    EXPECT_TRUE(e.escape.empty());
  }
}

TEST(LineEditorTest, EnterAndCtrlDEndTheLineOrTheSession) {
  LineEditor e;
  EXPECT_EQ(Type(e, "\x04"), KeyResult::EndOfFile);
  EXPECT_EQ(Type(e, "regs\r"), KeyResult::Entered);
  EXPECT_EQ(e.line, "regs");
  StartLine(e);
  EXPECT_EQ(Type(e, "step\n"), KeyResult::Entered);
  EXPECT_EQ(e.line, "step");
  StartLine(e);
  // Ctrl-C then Ctrl-D: the line is empty again, so the session ends.
  EXPECT_EQ(Type(e, "halt\x03\x04"), KeyResult::EndOfFile);
}

// Up and Down step through the lines entered earlier in the session; the
// line being typed comes back below the newest.  Blank lines and a repeat
// of the last are not kept.
TEST(LineEditorTest, UpAndDownWalkThisSessionsHistory) {
  LineEditor e;
  for (const char* entered : {"regs\r", "step 1\r", "step 1\r", "   \r", "read _z\r"}) {
    StartLine(e);
    ASSERT_EQ(Type(e, entered), KeyResult::Entered);
  }
  EXPECT_EQ(e.history, (std::vector<std::string>{"regs", "step 1", "read _z"}));
  const EditCase cases[] = {
      {UP, "read _z", 7},
      {UP UP, "step 1", 6},
      {UP UP UP UP UP, "regs", 4},  // stops at the oldest
      {UP UP DOWN, "read _z", 7},
      {"con" UP DOWN, "con", 3},  // the typed line again
      {"con" DOWN, "con", 3},     // nothing below it
      {UP LEFT "\x7f", "read z", 5},
      {UP "\x10", "step 1", 6},      // Ctrl-P
      {UP UP "\x0e", "read _z", 7},  // Ctrl-N
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    StartLine(e);
    EXPECT_EQ(Type(e, c.keys), KeyResult::Editing);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.cursor, c.cursor);
  }
  // A recalled and edited line entered goes to the end of the history.
  StartLine(e);
  ASSERT_EQ(Type(e, UP UP "\x7f"
                          "2\r"),
            KeyResult::Entered);
  EXPECT_EQ(e.line, "step 2");
  EXPECT_EQ(e.history.back(), "step 2");
  EXPECT_EQ(e.history.size(), 4u);
}

// A row of 10 columns after the prompt "> " has 7 for the line (never the
// last column): a longer line scrolls to keep the cursor on the row.
TEST(LineEditorTest, ARedrawFitsTheLineToTheRow) {
  struct Case {
    const char* line;
    std::size_t cursor;
    std::size_t columns;
    const char* text;
  } cases[] = {
      {"abc", 3, 10, "\r> abc\x1b[K"},
      {"abc", 1, 10, "\r> abc\x1b[K\x1b[2D"},
      {"abcdefg", 7, 10, "\r> abcdefg\x1b[K"},  // the cursor in the last column
      {"abcdefghij", 10, 10, "\r> defghij\x1b[K"},
      {"abcdefghij", 8, 10, "\r> bcdefgh\x1b[K"},
      {"abcdefghij", 0, 10, "\r> abcdefg\x1b[K\x1b[7D"},
      {"abcdefghij", 4, 10, "\r> abcdefg\x1b[K\x1b[3D"},
      {"abc", 3, 2, "\r> c\x1b[K"},  // a row narrower than the prompt: one character
      {"", 0, 10, "\r> \x1b[K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.cursor) + " in " +
                 std::to_string(c.columns));
    LineEditor e;
    e.line = c.line;
    e.cursor = c.cursor;
    EXPECT_EQ(RedrawText("> ", e, c.columns), c.text);
  }
}

}  // namespace
}  // namespace talvec::line_io
