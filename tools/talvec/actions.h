// The actions `talvec run` carries out on a running program, in the order
// given: reads, writes, symbol look-ups, waits, DIP switch settings, and
// memory saved to or loaded from a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_files.h"

namespace talvec::tool {

// How a read shows DSP memory: 32-bit words in hex or signed decimal, the
// words' 16-bit halves or bytes (little-endian order, as the DSP sees
// them), or single-precision floats.
enum class View { Hex, Dec, I16, U16, I8, U8, Float };

const char* ViewName(View view);
// "hex", "dec", ...; false for another name.
bool ParseView(std::string_view name, View* view);
// The names, for messages and the help: "hex|dec|i16|u16|i8|u8|float".
std::string ViewNames();

struct Action {
  // Break, Continue, Step, Regs, Until, SetReg and Profile drive the simulated
  // DSP as a debugger does (every Break is set before the program starts).
  enum class Kind {
    Read,
    Write,
    Symbol,
    Wait,
    Dip,
    Dump,
    Load,
    Break,
    Continue,
    Step,
    Regs,
    Until,
    SetReg,
    Profile,
    TraceExec
  };
  Kind kind = Kind::Read;
  std::string text;    // as given, for messages
  std::string symbol;  // the address is this symbol's value (read, write, dump, load)
  std::uint32_t address = 0;
  std::uint32_t count = 1;                 // words to read, write or dump
  std::vector<std::string> wordTexts;      // words to write, as given
  std::vector<std::uint32_t> words;        // ... as numbers (see ResolveAction)
  bool floats = false;                     // the words are floats (a --float came before it)
  std::uint32_t value = 0;                 // milliseconds to wait, switches pressed
  std::optional<View> view;                // a read's own view ("_x:4/i16")
  std::string file;                        // the file of a dump or a load
  std::int64_t offset = 0;                 // added to the symbol's value ("_buf+16")
  std::optional<MemoryFormat> fileFormat;  // the file's format; else from its name
  bool addressFromFile = false;            // a load without @ADDR: the file's addresses
  std::string plot;                        // --plot after a read or a dump: its SVG picture
};

// Execute packets a --trace-exec writes when --trace-limit does not say.
inline constexpr std::uint32_t kTraceLimit = 10000;

// How long --continue and --until let the DSP run at most, in milliseconds
// of its own time, when the action does not say.
inline constexpr std::uint32_t kDebugRunMs = 1000;

// Break, Continue, Step, Regs, Until, SetReg, Profile, TraceExec.
bool IsDebuggerAction(Action::Kind kind);

// The name of a kind in scripts and messages ("read", "write", ...).
const char* ActionName(Action::Kind kind);

// Parses the text of one action; empty on success, else why it is refused.
// Addresses are 32-bit, non-negative and multiples of 4 (the link moves
// whole words); a name that is not a number is a symbol.  A read is
// ADDR|SYM[:N][/VIEW]; a dump ADDR|SYM:N FILE; a load FILE@ADDR|SYM.
std::string ParseAction(Action::Kind kind, std::string_view text, Action* action);

// Parses a script: one action a line ("read _z:4", "--write 0x80000000=1,2"),
// blank lines skipped, '#' starting a comment (a whole line or after an
// action).  Empty on success, else the line and why it is refused.
std::string ParseScript(std::string_view script, std::vector<Action>* actions);

// The most a script may hold.  A script is written or generated for a run;
// a source that goes on past this (an endless standard input) is refused
// rather than read until memory runs out.
constexpr std::size_t kScriptBytesMax = std::size_t{4} << 20;

// Reads a script's text from `path` ("-": standard input), at most
// `limit` bytes; empty on success, else why it cannot be read.  Only a
// regular file is opened (a FIFO or a device could wait or never end).
std::string ReadScriptText(const char* path, std::size_t limit, std::string* text);

// Looks up how an action's symbol resolves, turns the words to write into
// numbers (floats when `floats`).  `suggest`, when
// given, names a symbol close to one that is not there (empty: none).
// Empty on success, else why not.
using SymbolLookup = bool (*)(const void* context, const std::string& name, std::uint32_t* value);
using SymbolSuggest = std::string (*)(const void* context, const std::string& name);
std::string ResolveAction(Action* action, bool floats, SymbolLookup lookup, const void* context,
                          SymbolSuggest suggest = nullptr);

// The format of a dump's or a load's file: the one given, else the one its
// name implies.
MemoryFormat FileFormatOf(const Action& action);

// A load's words, read from its file when the load is carried out (an
// earlier dump may write it), in runs at their addresses: a raw file's at
// the load's address; a file with addresses at its own, moved so that its
// first word lands at the load's address when one is given.  The words must
// fit below the end of the address space.
std::string LoadWords(const Action& load, std::vector<MemoryRun>* runs);

// A dump's words as its file holds them.
std::string DumpText(const Action& dump, const std::vector<std::uint32_t>& words);

// The symbol at an address, for naming a read's lines; null when none.
using SymbolAt = const char* (*)(const void* context, std::uint32_t address);

// Formats words as `talvec run` prints a read: one line per up to four
// words, the address as 0xXXXXXXXX, then the words in the view, and the
// symbol at the line's address, when there is one, as <name>.
std::string FormatWords(std::uint32_t address, const std::vector<std::uint32_t>& words, View view,
                        SymbolAt symbolAt = nullptr, const void* context = nullptr);

// The words in a view as JSON values: numbers, or null for a float that is
// not a number or infinite.  For the float view `texts` gets every value as
// printed ("1.5", "nan", "inf", "-inf"), so that those nulls keep their
// meaning.
std::vector<std::string> JsonValues(const std::vector<std::uint32_t>& words, View view,
                                    std::vector<std::string>* texts);

}  // namespace talvec::tool
