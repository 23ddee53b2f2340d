#include "actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/board/regular_file.h"
#include "tools/cli/option_parser.h"

namespace talvec::tool {

namespace {

// A read or dump may cover the whole 32-bit address space; it moves in
// pieces, so its size is bounded by nothing else.
constexpr std::uint64_t kMaxReadWords = 0x40000000;

const char* const kViewNames[] = {"hex", "dec", "i16", "u16", "i8", "u8", "float"};

bool IsSymbolCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.';
}

bool LooksNumeric(std::string_view t) {
  return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '-' || t[0] == '+');
}

// An address or a symbol name.
std::string ParseTarget(std::string_view t, Action* a) {
  if (t.empty()) return "an address or a symbol is required";
  if (!LooksNumeric(t)) {
    // SYM+N or SYM-N: bytes from the symbol's value.
    const auto sign = t.find_first_of("+-");
    if (sign != std::string_view::npos) {
      std::uint64_t n = 0;
      if (!cli::ParseUnsigned(t.substr(sign + 1), 0xFFFFFFFFu, &n)) {
        return "the offset in " + cli::Quoted(t) + " is not a number of bytes";
      }
      a->offset = t[sign] == '-' ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
      t = t.substr(0, sign);
      if (t.empty()) return "a symbol is required before the offset";
    }
    for (char c : t) {
      if (!IsSymbolCharacter(c)) return cli::Quoted(t) + " is neither an address nor a symbol";
    }
    a->symbol = std::string(t);
    return {};
  }
  if (t[0] == '-') return cli::Quoted(t) + " is negative; addresses are 0 to 0xFFFFFFFC";
  std::uint64_t v = 0;
  if (!cli::ParseUnsigned(t, UINT64_MAX, &v)) return cli::Quoted(t) + " is not a number";
  if (v > 0xFFFFFFFFu) return cli::Quoted(t) + " is outside the 32-bit address space";
  if (v % 4 != 0) {
    return cli::Quoted(t) + " is not a multiple of 4 (the link moves whole words)";
  }
  a->address = static_cast<std::uint32_t>(v);
  return {};
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

std::string PastTheEnd(const Action& a) {
  if (a.symbol.empty() && a.address + 4ull * a.count > 0x100000000ull) {
    return "the words run past the end of the 32-bit address space";
  }
  return {};
}

// ADDR|SYM[:N], the count 1 to kMaxReadWords.
std::string ParseTargetAndCount(std::string_view text, Action* a) {
  const auto colon = text.find(':');
  if (auto e = ParseTarget(text.substr(0, colon), a); !e.empty()) return e;
  if (colon != std::string_view::npos) {
    std::uint64_t v = 0;
    if (!cli::ParseUnsigned(text.substr(colon + 1), kMaxReadWords, &v) || v == 0) {
      return "the count after ':' must be 1 to " + std::to_string(kMaxReadWords);
    }
    a->count = static_cast<std::uint32_t>(v);
  }
  return PastTheEnd(*a);
}

std::string ParseRead(std::string_view text, Action* a) {
  const auto slash = text.find('/');
  if (slash != std::string_view::npos) {
    View view;
    if (!ParseView(text.substr(slash + 1), &view)) {
      return "the view after '/' must be one of " + ViewNames();
    }
    a->view = view;
  }
  return ParseTargetAndCount(text.substr(0, slash), a);
}

std::string ParseWrite(std::string_view text, Action* a) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return "expected ADDR=WORD[,WORD...]";
  if (auto e = ParseTarget(text.substr(0, eq), a); !e.empty()) return e;
  std::string_view rest = text.substr(eq + 1);
  for (;;) {
    const auto comma = rest.find(',');
    std::string word = Trimmed(rest.substr(0, comma));
    if (word.empty()) return "an empty word in " + cli::Quoted(text);
    a->wordTexts.push_back(word);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  a->count = static_cast<std::uint32_t>(a->wordTexts.size());
  return PastTheEnd(*a);
}

// ADDR|SYM:N FILE
std::string ParseDump(std::string_view text, Action* a) {
  const auto space = text.find_first_of(" \t");
  if (space == std::string_view::npos || text.find(':') > space) {
    return "expected ADDR|SYM:N FILE";
  }
  a->file = Trimmed(text.substr(space + 1));
  if (a->file.empty()) return "a file name is required";
  return ParseTargetAndCount(text.substr(0, space), a);
}

// FILE[@ADDR|SYM]
std::string ParseLoad(std::string_view text, Action* a) {
  const auto at = text.rfind('@');
  if (at == 0 || text.empty()) return "expected FILE@ADDR";
  if (at == std::string_view::npos) {
    // A file that carries addresses needs none; a raw one is refused when
    // the load is carried out, once the file's format is known.
    a->file = std::string(text);
    a->addressFromFile = true;
    return {};
  }
  a->file = std::string(text.substr(0, at));
  return ParseTarget(text.substr(at + 1), a);
}

// A whole regular file's bytes.
std::string ReadWholeFile(const std::string& path, std::string* bytes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": " + std::strerror(errno);
  *bytes = std::string(std::istreambuf_iterator<char>(in), {});
  return {};
}

std::string WordsFromTexts(Action* a, bool floats) {
  a->words.clear();
  for (const auto& w : a->wordTexts) {
    if (floats) {
      char* end = nullptr;
      const float f = std::strtof(w.c_str(), &end);
      if (end == w.c_str() || *end != '\0') return cli::Quoted(w) + " is not a float";
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      a->words.push_back(bits);
      continue;
    }
    std::int64_t v = 0;
    if (!cli::ParseSigned(w, INT32_MIN, UINT32_MAX, &v)) {
      return cli::Quoted(w) + " is not a 32-bit word";
    }
    a->words.push_back(static_cast<std::uint32_t>(v));
  }
  return {};
}

// Milliseconds: empty for the default, else 0 to 2^32 - 1.
std::string ParseMs(std::string_view text, Action* a) {
  std::uint64_t v = kDebugRunMs;
  if (!text.empty() && !cli::ParseUnsigned(text, 0xFFFFFFFFu, &v))
    return "milliseconds, 0 to 4294967295";
  a->value = static_cast<std::uint32_t>(v);
  return {};
}

// The debugger's actions: break ADDR|SYM, continue [MS], step [N], regs,
// until ADDR|SYM[:MS], set-reg REG=VALUE (the board names the registers).
std::string ParseDebugAction(std::string_view text, Action* a) {
  std::uint64_t v = 0;
  switch (a->kind) {
    case Action::Kind::Break:
      return ParseTarget(text, a);
    case Action::Kind::Continue:
      return ParseMs(text, a);
    case Action::Kind::Step:
      if (text.empty()) return {};
      if (!cli::ParseUnsigned(text, 0xFFFFFFFFu, &v) || v == 0)
        return "execute packets, 1 to 4294967295";
      a->count = static_cast<std::uint32_t>(v);
      return {};
    case Action::Kind::Regs:
      return text.empty() ? std::string() : "regs takes no value";
    case Action::Kind::Until: {
      const auto colon = text.find(':');
      if (auto e = ParseTarget(text.substr(0, colon), a); !e.empty()) return e;
      return ParseMs(colon == std::string_view::npos ? "" : text.substr(colon + 1), a);
    }
    case Action::Kind::SetReg: {
      const auto eq = text.find('=');
      if (eq == std::string_view::npos || eq == 0) return "REG=VALUE is required";
      if (!cli::ParseUnsigned(text.substr(eq + 1), 0xFFFFFFFFu, &v))
        return cli::Quoted(text.substr(eq + 1)) + " is not a 32-bit value";
      a->value = static_cast<std::uint32_t>(v);
      a->wordTexts = {std::string(text.substr(0, eq))};
      return {};
    }
    case Action::Kind::TraceExec:
      if (text.empty()) return "a file name is required";
      a->file = std::string(text);
      return {};
    case Action::Kind::Profile: {
      // MS[:FILE]: the whole profile goes to FILE, CSV for a .csv name.
      const auto colon = text.find(':');
      if (colon != std::string_view::npos) {
        a->file = std::string(text.substr(colon + 1));
        if (a->file.empty()) return "a file name is required after ':'";
      }
      if (!cli::ParseUnsigned(text.substr(0, colon), 0xFFFFFFFFu, &v) || v == 0)
        return "milliseconds, 1 to 4294967295";
      a->value = static_cast<std::uint32_t>(v);
      return {};
    }
    default:
      return "unknown action";
  }
}

// How many values a word holds in a view, and the k-th of them.
int PerWord(View v) {
  return v == View::I16 || v == View::U16 ? 2 : v == View::I8 || v == View::U8 ? 4 : 1;
}

std::string FloatText(std::uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
  return b;
}

// The k-th value of word w in the view, as text padded for the columns.
std::string ValueText(std::uint32_t w, int k, View v, bool padded) {
  char b[32];
  switch (v) {
    case View::Hex:
      std::snprintf(b, sizeof b, "%08X", w);
      break;
    case View::Dec:
      std::snprintf(b, sizeof b, padded ? "%11d" : "%d", static_cast<std::int32_t>(w));
      break;
    case View::I16:
      std::snprintf(b, sizeof b, padded ? "%6d" : "%d", static_cast<std::int16_t>(w >> (16 * k)));
      break;
    case View::U16:
      std::snprintf(b, sizeof b, padded ? "%5u" : "%u", (w >> (16 * k)) & 0xFFFFu);
      break;
    case View::I8:
      std::snprintf(b, sizeof b, padded ? "%4d" : "%d", static_cast<std::int8_t>(w >> (8 * k)));
      break;
    case View::U8:
      std::snprintf(b, sizeof b, padded ? "%3u" : "%u", (w >> (8 * k)) & 0xFFu);
      break;
    case View::Float:
      return FloatText(w);
  }
  return b;
}

}  // namespace

const char* ViewName(View view) { return kViewNames[static_cast<int>(view)]; }

bool ParseView(std::string_view name, View* view) {
  for (int i = 0; i < 7; ++i) {
    if (name == kViewNames[i]) {
      *view = static_cast<View>(i);
      return true;
    }
  }
  return false;
}

std::string ViewNames() {
  std::string names;
  for (const char* n : kViewNames) {
    if (!names.empty()) names += '|';
    names += n;
  }
  return names;
}

bool IsDebuggerAction(Action::Kind kind) {
  return kind == Action::Kind::Break || kind == Action::Kind::Continue ||
         kind == Action::Kind::Step || kind == Action::Kind::Regs || kind == Action::Kind::Until ||
         kind == Action::Kind::SetReg || kind == Action::Kind::Profile ||
         kind == Action::Kind::TraceExec;
}

const char* ActionName(Action::Kind kind) {
  switch (kind) {
    case Action::Kind::Read:
      return "read";
    case Action::Kind::Write:
      return "write";
    case Action::Kind::Symbol:
      return "sym";
    case Action::Kind::Wait:
      return "wait";
    case Action::Kind::Dip:
      return "dip";
    case Action::Kind::Dump:
      return "dump";
    case Action::Kind::Load:
      return "load";
    case Action::Kind::Break:
      return "break";
    case Action::Kind::Continue:
      return "continue";
    case Action::Kind::Step:
      return "step";
    case Action::Kind::Regs:
      return "regs";
    case Action::Kind::Until:
      return "until";
    case Action::Kind::SetReg:
      return "set-reg";
    case Action::Kind::Profile:
      return "profile";
    case Action::Kind::TraceExec:
      return "trace-exec";
  }
  return "?";
}

std::string ParseAction(Action::Kind kind, std::string_view text, Action* a) {
  *a = Action{};
  a->kind = kind;
  a->text = std::string(text);
  std::uint64_t v = 0;
  switch (kind) {
    case Action::Kind::Read:
      return ParseRead(text, a);
    case Action::Kind::Write:
      return ParseWrite(text, a);
    case Action::Kind::Symbol:
      if (text.empty() || LooksNumeric(text)) return "a symbol name is required";
      if (auto e = ParseTarget(text, a); !e.empty()) return e;
      // The library is asked for the name's own value.
      if (a->offset != 0) return "a symbol name without an offset is required";
      return {};
    case Action::Kind::Wait:
      if (!cli::ParseUnsigned(text, 0xFFFFFFFFu, &v)) return "milliseconds, 0 to 4294967295";
      a->value = static_cast<std::uint32_t>(v);
      return {};
    case Action::Kind::Dip:
      // The board has four switches.
      if (!cli::ParseUnsigned(text, 0xF, &v)) return "a mask of the four switches, 0 to 0xF";
      a->value = static_cast<std::uint32_t>(v);
      return {};
    case Action::Kind::Dump:
      return ParseDump(text, a);
    case Action::Kind::Load:
      return ParseLoad(text, a);
    default:
      return ParseDebugAction(text, a);
  }
  return "unknown action";
}

namespace {

// Reads `fd` to its end, or to one byte past `limit`; false on an error.
bool ReadBounded(int fd, std::size_t limit, std::string* text) {
  char buffer[65536];
  while (text->size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string ReadScriptText(const char* path, std::size_t limit, std::string* text) {
  const bool standardInput = std::string_view(path) == "-";
  const std::string name = standardInput ? "standard input" : path;
  int fd = STDIN_FILENO;
  if (!standardInput) {
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode))
      return name + " is a directory, not a script";
    std::string why;
    fd = sim::OpenRegularForReading(path, &why);
    if (fd < 0) return "cannot read " + name + ": " + why;
  }
  text->clear();
  const bool read = ReadBounded(fd, limit, text);
  const int readError = errno;
  if (!standardInput) sim::CloseFile(fd);
  if (!read) return "cannot read " + name + ": " + std::strerror(readError);
  if (text->size() > limit) {
    text->clear();
    return name + " goes on past " + std::to_string(limit) +
           " bytes: a script holds at most that much";
  }
  return {};
}

std::string ParseScript(std::string_view script, std::vector<Action>* actions) {
  static const Action::Kind kKinds[] = {
      Action::Kind::Read,     Action::Kind::Write,  Action::Kind::Symbol, Action::Kind::Wait,
      Action::Kind::Dip,      Action::Kind::Dump,   Action::Kind::Load,   Action::Kind::Break,
      Action::Kind::Continue, Action::Kind::Step,   Action::Kind::Regs,   Action::Kind::Until,
      Action::Kind::SetReg,   Action::Kind::Profile};
  // Editors on some systems start a UTF-8 file with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (script.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    script.remove_prefix(kByteOrderMark.size());
  }
  int lineNumber = 0;
  while (!script.empty()) {
    const auto nl = script.find('\n');
    std::string_view raw = script.substr(0, nl);
    script.remove_prefix(nl == std::string_view::npos ? script.size() : nl + 1);
    ++lineNumber;
    // No address, symbol or word has a '#' in it: what follows one is a
    // comment.
    std::string line = Trimmed(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    if (line.rfind("--", 0) == 0) line.erase(0, 2);
    const auto space = line.find_first_of(" \t=");
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : Trimmed(line.substr(space + 1));
    const Action::Kind* kind = nullptr;
    for (const auto& k : kKinds) {
      if (verb == ActionName(k)) kind = &k;
    }
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (kind == nullptr) return where + "unknown action " + cli::Quoted(verb);
    Action a;
    if (auto e = ParseAction(*kind, arg, &a); !e.empty()) return where + verb + ": " + e;
    actions->push_back(std::move(a));
  }
  return {};
}

std::string ResolveAction(Action* a, bool floats, SymbolLookup lookup, const void* context,
                          SymbolSuggest suggest) {
  if (!a->symbol.empty()) {
    std::uint32_t value = 0;
    if (!lookup(context, a->symbol, &value)) {
      const std::string near = suggest ? suggest(context, a->symbol) : std::string();
      return "the program has no symbol " + cli::Quoted(a->symbol) +
             (near.empty() ? "" : "; did you mean " + cli::Quoted(near) + "?") +
             " (talvec coff --all FILE lists them)";
    }
    if (a->offset != 0) {
      const std::int64_t moved = static_cast<std::int64_t>(value) + a->offset;
      if (moved < 0 || moved > 0xFFFFFFFFll) {
        return a->text + " lies outside the 32-bit address space (" + a->symbol + " is at " +
               std::to_string(value) + ")";
      }
      value = static_cast<std::uint32_t>(moved);
    }
    if (a->kind != Action::Kind::Symbol) {
      if (value % 4 != 0) {
        char b[80];
        std::snprintf(b, sizeof b, "%s is at 0x%08X, not a multiple of 4", a->symbol.c_str(),
                      value);
        return b;
      }
      if (value + 4ull * a->count > 0x100000000ull) {
        return "the words at " + a->symbol + " run past the end of the 32-bit address space";
      }
    }
    a->address = value;
  }
  if (a->kind == Action::Kind::Load || a->kind == Action::Kind::SetReg) return {};
  return WordsFromTexts(a, floats);
}

MemoryFormat FileFormatOf(const Action& a) {
  return a.fileFormat.value_or(MemoryFormatOfPath(a.file));
}

std::string LoadWords(const Action& a, std::vector<MemoryRun>* runs) {
  const MemoryFormat format = FileFormatOf(a);
  if (a.addressFromFile && !CarriesAddresses(format)) {
    return a.file + ": a " + MemoryFormatName(format) +
           " file holds no addresses: give one (FILE@ADDR), or --file-format";
  }
  std::string bytes;
  if (auto e = ReadWholeFile(a.file, &bytes); !e.empty()) return e;
  if (auto e = DecodeMemory(format, bytes, a.address, runs); !e.empty()) {
    return a.file + " (" + MemoryFormatName(format) + "): " + e;
  }
  // An address given moves the file's words so that its first lands there.
  const std::int64_t shift =
      a.addressFromFile ? 0 : static_cast<std::int64_t>(a.address) - runs->front().address;
  for (auto& r : *runs) {
    const std::int64_t at = static_cast<std::int64_t>(r.address) + shift;
    if (at < 0 || at + 4ll * static_cast<std::int64_t>(r.words.size()) > 0x100000000ll) {
      return "the file's " + std::to_string(r.words.size()) + " words at " + std::to_string(at) +
             " run past the end of the 32-bit address space";
    }
    r.address = static_cast<std::uint32_t>(at);
  }
  return {};
}

std::string DumpText(const Action& a, const std::vector<std::uint32_t>& words) {
  return EncodeMemory(FileFormatOf(a), a.address, words);
}

std::string FormatWords(std::uint32_t address, const std::vector<std::uint32_t>& words, View view,
                        SymbolAt symbolAt, const void* context) {
  std::string out;
  const char* name = nullptr;
  auto endLine = [&] {
    if (name != nullptr) out += std::string("  <") + name + ">";
    out += '\n';
  };
  char b[32];
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k % 4 == 0) {
      if (k != 0) endLine();
      const auto at = static_cast<std::uint32_t>(address + 4 * k);
      std::snprintf(b, sizeof b, "0x%08X ", at);
      out += b;
      name = symbolAt ? symbolAt(context, at) : nullptr;
    }
    for (int i = 0; i < PerWord(view); ++i) {
      out += ' ';
      out += ValueText(words[k], i, view, true);
    }
  }
  endLine();
  return out;
}

std::vector<std::string> JsonValues(const std::vector<std::uint32_t>& words, View view,
                                    std::vector<std::string>* texts) {
  std::vector<std::string> values;
  for (auto w : words) {
    if (view == View::Hex) {
      values.push_back(std::to_string(w));
      continue;
    }
    if (view == View::Float) {
      float f;
      std::memcpy(&f, &w, sizeof f);
      texts->push_back(FloatText(w));
      values.push_back(std::isfinite(f) ? texts->back() : "null");
      continue;
    }
    for (int i = 0; i < PerWord(view); ++i) values.push_back(ValueText(w, i, view, false));
  }
  return values;
}

}  // namespace talvec::tool
