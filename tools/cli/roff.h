// Manual pages of the command-line programs, in roff: text escaped, and the
// options' paragraphs made from the same table as their help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/option_parser.h"

namespace talvec::cli {

// Text for roff: backslashes and hyphens escaped (a hyphen as the minus
// sign one types), a leading dot or quote made harmless.
std::string Roff(std::string_view text);

// One .TP paragraph per option with help: "-q, --quiet" or "--name VALUE",
// then its help.
std::string ManOptions(const std::vector<OptionSpec>& options);

}  // namespace talvec::cli
