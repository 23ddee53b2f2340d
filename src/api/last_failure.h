// The failure of the last export that failed, for the library's own
// programs and tests; not exported from the shared library or the DLL.
// An export that succeeds sets it back to no failure.
#pragma once

#include "failure/failure.h"

namespace talvec::api {

const Failure& LastFailure();

}  // namespace talvec::api
