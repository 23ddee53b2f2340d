#pragma once

#include "options.h"

namespace talvec::tool {

// `talvec run`: the exit status (0 success, 1 board or load failure, 2 a
// request that does not fit the file).
int RunProgram(const RunOptions& options);

// `talvec coff`: the exit status (1 when the file has a fault).
int ListProgram(const CoffOptions& options);

}  // namespace talvec::tool
