#include "tools/cli/roff.h"

namespace talvec::cli {

std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManOptions(const std::vector<OptionSpec>& options) {
  std::string text;
  for (const auto& o : options) {
    if (o.help == nullptr) continue;
    text += ".TP\n";
    if (o.shortName != 0) {
      text += "\\fB\\-";
      text += o.shortName;
      text += "\\fR, ";
    }
    // Appended piece by piece: "literal" + std::string&& trips GCC 12's
    // -Werror=restrict false positive at -O3 (see Quoted).
    text += "\\fB\\-\\-";
    text += Roff(o.name);
    text += "\\fR";
    if (o.value != nullptr) {
      text += " \\fI";
      text += Roff(o.value);
      text += "\\fR";
    }
    text += '\n';
    text += Roff(o.help);
    text += '\n';
  }
  return text;
}

}  // namespace talvec::cli
