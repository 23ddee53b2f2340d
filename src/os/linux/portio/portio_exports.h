// The four entry points of a port driver library, with C linkage, each
// handing the access to DRIVER (an expression giving the driver object).
#pragma once

#include <cstdint>

#define TALVEC_PORTIO_EXPORT extern "C" __attribute__((visibility("default")))

#define TALVEC_PORTIO_ENTRY_POINTS(DRIVER)                                                   \
  TALVEC_PORTIO_EXPORT void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {   \
    (DRIVER).Write8(port, value);                                                            \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT void DlPortWritePortUshort(std::uint32_t port, std::uint16_t value) { \
    (DRIVER).Write16(port, value);                                                           \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT std::uint8_t DlPortReadPortUchar(std::uint32_t port) {                \
    return (DRIVER).Read8(port);                                                             \
  }                                                                                          \
  TALVEC_PORTIO_EXPORT std::uint16_t DlPortReadPortUshort(std::uint32_t port) {              \
    return (DRIVER).Read16(port);                                                            \
  }
