// What both hardware drivers' libraries share: the four entry points with C
// linkage, each handing the access to one driver object on the real system
// calls, made at the first access; and the way they tell the user.
#pragma once

#include <cstdint>
#include <cstdio>

namespace talvec::portio {

inline void ReportOnStderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

}  // namespace talvec::portio

#define TALVEC_PORTIO_EXPORT extern "C" __attribute__((visibility("default")))

// DRIVER is the driver class, CALLS its system-call class.
#define TALVEC_PORTIO_ENTRY_POINTS(DRIVER, CALLS)                                            \
  namespace {                                                                                \
  DRIVER& TheDriver() {                                                                      \
    static CALLS calls;                                                                      \
    static DRIVER driver(calls);                                                             \
    return driver;                                                                           \
  }                                                                                          \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {   \
    TheDriver().Write8(port, value);                                                         \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT void DlPortWritePortUshort(std::uint32_t port, std::uint16_t value) { \
    TheDriver().Write16(port, value);                                                        \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT std::uint8_t DlPortReadPortUchar(std::uint32_t port) {                \
    return TheDriver().Read8(port);                                                          \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT std::uint16_t DlPortReadPortUshort(std::uint32_t port) {              \
    return TheDriver().Read16(port);                                                         \
  }
