// The tool's answer to the library's private hook of os/linux/attach_hook.h:
// while an OpeningWithoutReset lives, the library opens the serial line of
// variants 3 and 5 without the board's reset exchange (--attach); at every
// other time, as for any host, with it.
#pragma once

namespace talvec::tool {

class OpeningWithoutReset {
 public:
  OpeningWithoutReset();
  ~OpeningWithoutReset();
  OpeningWithoutReset(const OpeningWithoutReset&) = delete;
  OpeningWithoutReset& operator=(const OpeningWithoutReset&) = delete;
};

}  // namespace talvec::tool
