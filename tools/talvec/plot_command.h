// `talvec plot FILE OUT.svg`: a WAV file or a memory file drawn as a picture.
#pragma once

#include <string>

namespace talvec::tool {

// The exit status: 0 drawn, 1 the file cannot be read or the picture
// written, 2 a usage error (after the help's pointer on standard error).
int PlotCommand(int argc, char** argv);

std::string PlotUsageText();

// The manual page's part for `talvec plot`: what it does and its options.
std::string PlotManSection();

}  // namespace talvec::tool
