// Where the Linux library looks for its devices and its port driver, in one
// place for the library (os_linux.cpp) and for programs that explain a
// failure to their user (the talvec tool names the path a device resolved
// to).
//
//  - "LPTn:" and "COMn:" resolve through the directory TALVEC_DEVICE_DIR
//    (entries lpt<n>, com<n>) when it is set and not empty, else to
//    /dev/parport<n-1> and /dev/ttyS<n-1>.
//  - The port driver library is TALVEC_PORT_DRIVER when it is set and not
//    empty, else libtalvec-portio.so beside libtalvec.so, then on the
//    loader's path.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

namespace talvec::os::devices {

inline constexpr char kDeviceDirVariable[] = "TALVEC_DEVICE_DIR";
inline constexpr char kPortDriverVariable[] = "TALVEC_PORT_DRIVER";
inline constexpr char kDefaultPortDriver[] = "libtalvec-portio.so";

// "LPT1:" -> ("lpt", 1); false for any other form of name.
inline bool ParseDosDevice(const char* name, std::string* kind, unsigned long* number) {
  std::string n(name);
  if (n.size() < 5 || n.back() != ':') return false;
  std::string prefix = n.substr(0, 3);
  for (auto& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (prefix != "lpt" && prefix != "com") return false;
  std::string digits = n.substr(3, n.size() - 4);
  if (digits.empty() || digits.size() > 9) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  *kind = prefix;
  *number = std::strtoul(digits.c_str(), nullptr, 10);
  return true;
}

// The path of a device name, given the value of TALVEC_DEVICE_DIR (null or
// empty when unset).  False when the name names no device.
inline bool DevicePath(const char* name, const char* deviceDir, std::string* path) {
  std::string kind;
  unsigned long number = 0;
  if (!ParseDosDevice(name, &kind, &number)) return false;
  if (deviceDir != nullptr && *deviceDir != '\0') {
    *path = std::string(deviceDir) + "/" + kind + std::to_string(number);
    return true;
  }
  if (number == 0) return false;  // COM0: and LPT0: name no device
  *path = (kind == "lpt" ? "/dev/parport" : "/dev/ttyS") + std::to_string(number - 1);
  return true;
}

}  // namespace talvec::os::devices
