// Port access: how the library reaches the parallel port's registers, and
// the port's base and transfer mode.  Both links that use the parallel port
// (the HPI link and the packet link's handshake) move every byte through the
// four primitives here.
#pragma once

#include <cstdint>

#include "board/variant.h"
#include "failure/failure_report.h"
#include "os/os.h"
#include "port/lpt_registers.h"

#if defined(_WIN32)
#define TALVEC_DRIVER_CALL __stdcall
#else
#define TALVEC_DRIVER_CALL
#endif

namespace talvec {

// Entry points of the port I/O driver library.
using PortWriteUcharFn = void(TALVEC_DRIVER_CALL*)(std::uint32_t port, std::uint8_t value);
using PortWriteUshortFn = void(TALVEC_DRIVER_CALL*)(std::uint32_t port, std::uint16_t value);
using PortReadUcharFn = std::uint8_t(TALVEC_DRIVER_CALL*)(std::uint32_t port);
using PortReadUshortFn = std::uint16_t(TALVEC_DRIVER_CALL*)(std::uint32_t port);

// The port I/O driver library, by the name the platform layer resolves.
inline constexpr char kPortDriverName[] = "DLPORTIO.DLL";

struct PortAccess {
  std::int32_t lptBase = 0x378;
  std::int32_t lptMode = kLptSpp;
  PortWriteUcharFn portWriteUchar = nullptr;
  PortWriteUshortFn portWriteUshort = nullptr;
  PortReadUcharFn portReadUchar = nullptr;
  PortReadUshortFn portReadUshort = nullptr;
  os::Library portDriver = nullptr;
  bool useDriver = false;
  // The driver library could not be bound: the port mode is left alone.
  bool portsDisabled = false;

  // The primitives under every byte that crosses the parallel port: one
  // flag test, then one indirect call or one port instruction.
  void WritePortByte(std::uint32_t port, std::uint8_t value) {
    if (useDriver) {
      portWriteUchar(port, value);
    } else {
      os::PortOut8(static_cast<std::uint16_t>(port), value);
    }
  }
  void WritePortHalf(std::uint32_t port, std::uint16_t value) {
    if (useDriver) {
      portWriteUshort(port, value);
    } else {
      os::PortOut16(static_cast<std::uint16_t>(port), value);
    }
  }
  std::uint8_t ReadPortByte(std::uint32_t port) {
    if (useDriver) {
      return portReadUchar(port);
    }
    return os::PortIn8(static_cast<std::uint16_t>(port));
  }
  std::uint16_t ReadPortHalf(std::uint32_t port) {
    if (useDriver) {
      return portReadUshort(port);
    }
    return os::PortIn16(static_cast<std::uint16_t>(port));
  }
  std::uint32_t base() const { return static_cast<std::uint32_t>(lptBase); }
};

// Binds the port driver library where user programs may not execute port
// instructions; a failure goes to `report`.
Failure BindPortDriver(PortAccess& port, FailureReport report);

// Records the mode and programs the port for it; nothing while port access
// is disabled.  The carrier decides what the EPP modes program.
void SetLptMode(PortAccess& port, Carrier carrier, std::int32_t mode);

// Releases the driver library, once, when the board object goes.
void ReleasePortDriver(PortAccess& port);

}  // namespace talvec
