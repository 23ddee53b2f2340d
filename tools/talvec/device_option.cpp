#include "device_option.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/linux/device_names.h"

namespace talvec::tool {

namespace {

// A character device of the terminal layer: a serial line (/dev/ttyS0,
// /dev/ttyUSB0) as sysfs lists it, or a pseudo-terminal's slave, which
// sysfs does not list (majors 136 to 143).
bool IsTerminal(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = ::major(st.st_rdev);
  if (major >= 136 && major <= 143) return true;
  const std::string sys = "/sys/dev/char/" + std::to_string(major) + ":" +
                          std::to_string(::minor(st.st_rdev)) + "/subsystem";
  char target[256];
  const ssize_t n = ::readlink(sys.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string subsystem(target, static_cast<std::size_t>(n));
  return subsystem.size() >= 4 && subsystem.compare(subsystem.size() - 4, 4, "/tty") == 0;
}

}  // namespace

std::string DeviceMisfit(const std::string& value, bool serial) {
  if (value.find("://") != std::string::npos) {
    if (value.rfind(os::devices::kNetworkPortScheme, 0) != 0) {
      return "--device " + value + ": a network port is " + os::devices::kNetworkPortScheme +
             "HOST:PORT";
    }
    std::string host, port;
    if (!os::devices::ParseNetworkPort(value, &host, &port)) {
      return "--device " + value + ": not " + os::devices::kNetworkPortScheme + "HOST:PORT";
    }
    if (!serial) return "--device " + value + ": a network port carries only variants 3 and 5";
    return {};
  }
  if (!serial && IsTerminal(value)) {
    return "--device " + value +
           ": a serial line, not a parallel port (variants 3 and 5 take serial lines)";
  }
  return {};
}

bool ResolveDeviceOption(const std::string& value, DeviceTarget* target, std::string* error) {
  // A network port: the library connects to it when it opens the line.
  if (value.rfind(os::devices::kNetworkPortScheme, 0) == 0) {
    std::string host, port;
    if (!os::devices::ParseNetworkPort(value, &host, &port)) {
      *error = "--device " + value + ": not " + os::devices::kNetworkPortScheme + "HOST:PORT";
      return false;
    }
    target->url = value;
    return true;
  }
  // A local path: a serial line (/dev/ttyUSB0) or a parallel port
  // (/dev/parport0).  It must be there; whether it opens is the library's
  // to find out (and the tool's messages to explain).
  struct stat st;
  if (::stat(value.c_str(), &st) != 0) {
    *error = "--device " + value + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
    *error = "--device " + value + ": a " + (S_ISDIR(st.st_mode) ? "directory" : "regular file") +
             ", not a device";
    return false;
  }
  target->path = value;
  return true;
}

}  // namespace talvec::tool
