#include "attach_hook.h"

#include "os/linux/attach_hook.h"

namespace talvec::tool {

namespace {
bool withoutReset = false;
}  // namespace

OpeningWithoutReset::OpeningWithoutReset() { withoutReset = true; }
OpeningWithoutReset::~OpeningWithoutReset() { withoutReset = false; }

}  // namespace talvec::tool

// Defined here, so the library finds it: the loader resolves the library's
// weak reference to this program's definition.
extern "C" int talvec_private_open_without_reset(void) {
  return talvec::tool::withoutReset ? 1 : 0;
}
