// `--device VALUE`: the board on a device named directly, without a device
// folder of the user's.  Every form a value may take is turned into what
// the library opens here, and only here.
#pragma once

#include <string>

namespace talvec::tool {

struct DeviceTarget {
  // The local device the library opens, reached through the run's own
  // device folder as "COMn:" (variants 3, 5) or "LPTn:" (0, 1, 2, 4).
  std::string path;
  // Or a serial port exported over the network, "rfc2217://HOST:PORT"
  // (variants 3, 5): the run's "COMn:" entry is a file naming it.
  std::string url;
};

// False, with why in `error`, when the value names nothing to open.
bool ResolveDeviceOption(const std::string& value, DeviceTarget* target, std::string* error);

// Why a --device value cannot be meant for a variant on the serial
// (`serial`) or the parallel carrier, as the command line shows it: a
// network port that is not rfc2217://HOST:PORT or a URL of another scheme,
// a network port or a serial line for a parallel port.  Empty when none.
std::string DeviceMisfit(const std::string& value, bool serial);

}  // namespace talvec::tool
