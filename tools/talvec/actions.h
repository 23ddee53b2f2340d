// The actions `talvec run` carries out on a running program, in the order
// given: reads, writes, symbol look-ups, waits and DIP switch settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvec::tool {

struct Action {
  enum class Kind { Read, Write, Symbol, Wait, Dip };
  Kind kind = Kind::Read;
  std::string text;    // as given, for messages
  std::string symbol;  // the address is this symbol's value (read, write)
  std::uint32_t address = 0;
  std::uint32_t count = 1;             // words to read
  std::vector<std::string> wordTexts;  // words to write, as given
  std::vector<std::uint32_t> words;    // ... as numbers (see ResolveActions)
  std::uint32_t value = 0;             // milliseconds to wait, switches pressed
};

// The name of a kind in scripts and messages ("read", "write", ...).
const char* ActionName(Action::Kind kind);

// Parses the text of one action; empty on success, else why it is refused.
// Addresses are 32-bit, non-negative and multiples of 4 (the link moves
// whole words); a name that is not a number is a symbol.
std::string ParseAction(Action::Kind kind, std::string_view text, Action* action);

// Parses a script: one action a line ("read _z:4", "--write 0x80000000=1,2"),
// blank lines and lines starting with '#' skipped.  Empty on success, else
// the line and why it is refused.
std::string ParseScript(std::string_view script, std::vector<Action>* actions);

// Looks up how an action's symbol resolves and turns the words to write
// into numbers (floats when `floats`).  Empty on success, else why not.
using SymbolLookup = bool (*)(const void* context, const std::string& name, std::uint32_t* value);
std::string ResolveAction(Action* action, bool floats, SymbolLookup lookup, const void* context);

// Formats words as `talvec run` prints a read: one line per up to four
// words, the address as 0xXXXXXXXX, then each word as eight hex digits (or
// as a float).
std::string FormatWords(std::uint32_t address, const std::vector<std::uint32_t>& words,
                        bool floats);

}  // namespace talvec::tool
