// The sections of talvec(1) that are not the options: the environment, the
// files, the script syntax and the exit statuses, as roff.
#pragma once

#include <string>

namespace talvec::tool {

std::string ManScriptSection();
std::string ManExitStatusSection();
std::string ManEnvironmentSection();
std::string ManFilesSection();

}  // namespace talvec::tool
