// The option parser of the command-line programs: long options described
// once in a table, which gives both the parsing and the help text, and
// strict parsing of the numbers they take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvec::cli {

struct OptionSpec {
  const char* name;    // without the leading "--"
  const char* value;   // name of its value in the help ("MS"), null for a flag
  const char* help;    // one line; null keeps the option out of the help
  int id;              // handed to the handler
  char shortName = 0;  // optional one-letter form ("-q")
  // The option takes two values, the second the next argument
  // ("--dump ADDR:N FILE"); the handler gets it from second().
  bool twoValues = false;
};

// Called for each option in the order given, with its value (null for a
// flag).  Returns an empty string to go on, or the reason the value is
// refused.
using OptionHandler = std::function<std::string(int id, const char* value)>;

class OptionParser {
 public:
  explicit OptionParser(std::vector<OptionSpec> options) : options_(std::move(options)) {}

  // Parses argv[first..argc): options in any place, the rest into
  // `operands` in order.  False with the reason in error() for an unknown
  // option, a missing value, or a value the handler refuses.
  bool Parse(int argc, char** argv, int first, const OptionHandler& handle,
             std::vector<std::string>* operands);
  const std::string& error() const { return error_; }
  // The second value of a two-value option, while its handler runs.
  const char* second() const { return second_; }

  // The options' help lines, "  --name VALUE   help", aligned, none wider
  // than kHelpColumns (a help that does not fit goes on below its column).
  static constexpr std::size_t kHelpColumns = 80;
  std::string Help() const;

 private:
  // " (did you mean --variant?)" for an unknown long option close to one.
  std::string Suggestion(const char* given) const;

  std::vector<OptionSpec> options_;
  std::string error_;
  const char* second_ = nullptr;
};

// The candidate closest to `given` by edit distance, when it is close
// enough to be a slip of the keyboard (at most one edit in three
// characters, at least one allowed); empty when none is.
std::string Nearest(std::string_view given, const std::vector<std::string>& candidates);

// `text` in single quotes, for messages ("'0x3001'").  Messages are built
// from it rather than from "'" + std::string(text): GCC 12 at -O3 takes
// that concatenation (an insert at the front of a temporary) for a memcpy
// of overlapping ranges and stops the build with -Werror=restrict, a false
// positive of that compiler.
std::string Quoted(std::string_view text);

// A whole unsigned number in C notation, at most `max`: decimal,
// hexadecimal after 0x, octal after a leading 0; no sign, no spaces,
// nothing after it.
bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t* value);
// The same with an optional leading '-', within [min, max].
bool ParseSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t* value);

}  // namespace talvec::cli
