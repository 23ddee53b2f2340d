#include "tools/cli/option_parser.h"

#include <getopt.h>

#include <algorithm>

namespace talvec::cli {

bool OptionParser::Parse(int argc, char** argv, int first, const OptionHandler& handle,
                         std::vector<std::string>* operands) {
  std::vector<option> table;
  std::string shortOptions = "-:";  // operands in place (code 1); ':' for a missing value
  for (const auto& o : options_) {
    table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, o.id});
    if (o.shortName != 0) {
      shortOptions.push_back(o.shortName);
      if (o.value) shortOptions.push_back(':');
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});
  error_.clear();
  opterr = 0;
  optind = first;
  int index = -1;
  int c;
  while ((index = -1, c = getopt_long(argc, argv, shortOptions.c_str(), table.data(), &index)) !=
         -1) {
    if (c == 1) {
      operands->push_back(optarg);
      continue;
    }
    const char* given = argv[optind - 1];
    if (c == ':') {
      error_ = std::string(given) + " needs a value";
      return false;
    }
    if (c == '?') {
      error_ = "unknown option " + Quoted(given) + Suggestion(given);
      return false;
    }
    auto entry = std::find_if(options_.begin(), options_.end(), [&](const OptionSpec& o) {
      return index >= 0 ? &o == &options_[static_cast<std::size_t>(index)] : o.shortName == c;
    });
    if (entry == options_.end()) {
      error_ = "unknown option " + Quoted(given);
      return false;
    }
    second_ = nullptr;
    if (entry->twoValues) {
      if (optind >= argc) {
        error_ = "--" + std::string(entry->name) + " needs two values (" + entry->value + ")";
        return false;
      }
      second_ = argv[optind++];
    }
    std::string refused = handle(entry->id, entry->value ? optarg : nullptr);
    if (!refused.empty()) {
      error_ = "--" + std::string(entry->name) + ": " + refused;
      return false;
    }
  }
  for (int i = optind; i < argc; ++i) operands->push_back(argv[i]);
  return true;
}

std::string OptionParser::Suggestion(const char* given) const {
  std::string_view g(given);
  if (g.rfind("--", 0) != 0) return {};
  g.remove_prefix(2);
  g = g.substr(0, g.find('='));
  std::vector<std::string> names;
  for (const auto& o : options_) {
    if (o.help != nullptr) names.push_back(o.name);
  }
  const std::string near = Nearest(g, names);
  return near.empty() ? std::string() : " (did you mean --" + near + "?)";
}

std::string OptionParser::Help() const {
  std::vector<std::string> left;
  std::size_t width = 0;
  for (const auto& o : options_) {
    std::string l = o.shortName ? std::string("-") + o.shortName + ", --" : "    --";
    l += o.name;
    if (o.value) l += std::string(" ") + o.value;
    left.push_back(l);
    width = std::max(width, l.size());
  }
  // Help that does not fit in 80 columns goes on in further lines, under
  // the help column.
  const std::size_t column = width + 4;
  const std::size_t room = kHelpColumns > column + 20 ? kHelpColumns - column : 20;
  std::string text;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].help == nullptr) continue;
    text += "  " + left[i] + std::string(width + 2 - left[i].size(), ' ');
    std::string_view help = options_[i].help;
    while (help.size() > room) {
      auto cut = help.rfind(' ', room);
      if (cut == std::string_view::npos || cut == 0) cut = help.find(' ');
      if (cut == std::string_view::npos) break;
      text.append(help.substr(0, cut));
      text += '\n';
      text.append(column, ' ');
      help.remove_prefix(cut + 1);
    }
    text.append(help);
    text += '\n';
  }
  return text;
}

std::string Nearest(std::string_view given, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = std::max<std::size_t>(1, given.size() / 3) + 1;
  for (const auto& c : candidates) {
    // Levenshtein distance, one row at a time.
    std::vector<std::size_t> row(c.size() + 1);
    for (std::size_t j = 0; j <= c.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= given.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= c.size(); ++j) {
        const std::size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (given[i - 1] != c[j - 1])});
        diagonal = up;
      }
    }
    if (row[c.size()] < bestDistance && c != given) {
      bestDistance = row[c.size()];
      best = c;
    }
  }
  return best;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t* value) {
  unsigned radix = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    // C notation: a leading 0 makes the rest octal ("010" is 8).
    radix = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  const char lastDigit = radix == 8 ? '7' : '9';
  std::uint64_t v = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= lastDigit) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (digit > max || v > (max - digit) / radix) return false;  // v * radix + digit > max
    v = v * radix + digit;
  }
  *value = v;
  return true;
}

bool ParseSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1
                                       : static_cast<std::uint64_t>(max < 0 ? 0 : max);
  if ((negative && min >= 0) || !ParseUnsigned(text, limit, &magnitude)) return false;
  const std::int64_t v =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

}  // namespace talvec::cli
