// Port access: binding the port I/O driver library, and the parallel-port
// mode control.  The four primitives themselves are inline in
// port_access.h.
#include "port/port_access.h"

namespace talvec {

namespace {

// All four are looked up, even after one is missing.
bool LookUpEntryPoints(PortAccess& port) {
  port.portWriteUchar = reinterpret_cast<PortWriteUcharFn>(
      os::GetProcAddress(port.portDriver, "DlPortWritePortUchar"));
  port.portWriteUshort = reinterpret_cast<PortWriteUshortFn>(
      os::GetProcAddress(port.portDriver, "DlPortWritePortUshort"));
  port.portReadUchar =
      reinterpret_cast<PortReadUcharFn>(os::GetProcAddress(port.portDriver, "DlPortReadPortUchar"));
  port.portReadUshort = reinterpret_cast<PortReadUshortFn>(
      os::GetProcAddress(port.portDriver, "DlPortReadPortUshort"));
  return port.portWriteUchar && port.portWriteUshort && port.portReadUchar && port.portReadUshort;
}

}  // namespace

Failure BindPortDriver(PortAccess& port, FailureReport report) {
  port.useDriver = false;
  if (!os::IsNtFamily()) {
    // Outside the NT family a user program may execute port instructions.
    port.portsDisabled = false;
    return Succeeded();
  }
  // A binding made again releases the library of the one before, so that
  // destruction's one release balances the one load that is held.
  ReleasePortDriver(port);
  port.portDriver = os::LoadLibrary(kPortDriverName);
  if (port.portDriver == nullptr) {
    port.portsDisabled = true;
    return ReportThrough(report, Fail(FailureCode::PortDriverNotLoaded, kPortDriverName, nullptr));
  }
  if (LookUpEntryPoints(port)) {
    port.useDriver = true;
    port.portsDisabled = false;
    return Succeeded();
  }
  // The library stays loaded until the board object is destroyed.
  port.portsDisabled = true;
  return ReportThrough(report, Fail(FailureCode::PortDriverIncomplete, kPortDriverName, nullptr));
}

void ReleasePortDriver(PortAccess& port) {
  if (port.portDriver != nullptr) {
    os::FreeLibrary(port.portDriver);
    port.portDriver = nullptr;
  }
}

void SetLptMode(PortAccess& port, Carrier carrier, std::int32_t mode) {
  if (port.portsDisabled) return;
  port.lptMode = mode;
  // The packet boards on the parallel port (variants 2 and 4) move bytes by
  // handshake and stay in byte mode for the EPP modes.
  std::uint8_t ecr = kLptEcrStandard;
  if (mode == kLptByte) {
    ecr = kLptEcrByte;
  } else if (IsEppMode(mode)) {
    ecr = carrier == Carrier::LptHandshake ? kLptEcrByte : kLptEcrEpp;
  }
  port.WritePortByte(port.base() + kLptEcr, ecr);
  // Idle control: nInit high, no strobes, data lines driven by the host.
  port.WritePortByte(port.base() + kLptControl, kLptControlIdle);
}

}  // namespace talvec
