// `talvec list`: the board variants, the ports this machine has, the
// entries of the device folder, and the named boards of the configuration
// file.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config_file.h"

namespace talvec::tool {

// Which starter kit and DSP a variant is, and what carries its link.
struct VariantDescription {
  const char* board;
  const char* dsp;
};
VariantDescription DescribeVariant(int variant);

struct PortsFound {
  std::vector<std::string> parallel;  // /dev/parport*
  std::vector<std::string> serial;    // /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*
  std::string deviceDir;              // TALVEC_DEVICE_DIR, empty when unset
  // Its entries (lpt<n>, com<n>) and what each stands for: a device's path,
  // a network port's rfc2217:// address, or why neither.
  std::vector<std::pair<std::string, std::string>> entries;
};

// The ports under `devRoot` ("/dev") and in the device folder `deviceDir`
// (null or empty: none), in name order.
PortsFound FindPorts(const std::string& devRoot, const char* deviceDir);

// The listing as text, or as one JSON object.  `config` may be empty;
// `configError` says why it could not be read; `refusals`, one for each of
// its boards (or none at all), what a run would refuse in that board's
// settings (empty: nothing).
std::string ListText(const PortsFound& ports, const ConfigFile& config,
                     const std::string& configError, const std::vector<std::string>& refusals = {});
std::string ListJson(const PortsFound& ports, const ConfigFile& config,
                     const std::string& configError, const std::vector<std::string>& refusals = {});

// What a run would refuse in the settings of the board `board` of the
// configuration file `path` (empty: nothing).
using BoardCheckFn = std::function<std::string(const std::string& path, const std::string& board)>;

// The command: 0 listed, 2 a usage error.  Each named board's settings are
// checked with `check`.
int ListCommand(int argc, char** argv, const BoardCheckFn& check);

// The manual page's part for `talvec list`: what it does and its options.
std::string ListManSection();

}  // namespace talvec::tool
