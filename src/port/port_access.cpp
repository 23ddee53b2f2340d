// Port access: binding the port I/O driver library, and the parallel-port
// mode control.  The four primitives themselves are inline in dsk_board.h.
#include "board/dsk_board.h"

namespace talvec {

bool DskBoard::StartUp(bool showErrors) { return BindPortDriver(showErrors); }

bool DskBoard::BindPortDriver(bool showErrors) {
  useDriver = false;
  if (!os::IsNtFamily()) {
    // Outside the NT family a user program may execute port instructions.
    portsDisabled = false;
    return true;
  }
  // A binding made again releases the library of the one before, so that
  // destruction's one release balances the one load that is held.
  if (portDriver != nullptr) {
    os::FreeLibrary(portDriver);
    portDriver = nullptr;
  }
  portDriver = os::LoadLibrary("DLPORTIO.DLL");
  if (portDriver == nullptr) {
    if (showErrors) {
      os::MessageBox(
          "LoadLibrary failed - unable to load file DLPORTIO.DLL.  Make sure that you have "
          "installed the parallel port drivers (PORT95NT.EXE) for operation under Windows "
          "NT/2000/XP.",
          "Tessaly", kMbSystemModalIconError);
    }
    portsDisabled = true;
    return false;
  }
  // All four are looked up, even after one is missing.
  portWriteUchar =
      reinterpret_cast<PortWriteUcharFn>(os::GetProcAddress(portDriver, "DlPortWritePortUchar"));
  portWriteUshort =
      reinterpret_cast<PortWriteUshortFn>(os::GetProcAddress(portDriver, "DlPortWritePortUshort"));
  portReadUchar =
      reinterpret_cast<PortReadUcharFn>(os::GetProcAddress(portDriver, "DlPortReadPortUchar"));
  portReadUshort =
      reinterpret_cast<PortReadUshortFn>(os::GetProcAddress(portDriver, "DlPortReadPortUshort"));
  if (portWriteUchar && portWriteUshort && portReadUchar && portReadUshort) {
    useDriver = true;
    portsDisabled = false;
    return true;
  }
  // Shown whatever showErrors says; the library stays loaded until the
  // board object is destroyed.
  os::MessageBox("GetProcAddress failed", "Tessaly", 0);
  portsDisabled = true;
  return false;
}

void DskBoard::setLptMode(std::int32_t mode) {
  if (portsDisabled) return;
  lptMode = mode;
  // The packet boards on the parallel port (variants 2 and 4) move bytes by
  // handshake and stay in byte mode for the EPP modes.
  std::uint8_t ecr = kLptEcrStandard;
  if (mode == kLptByte) {
    ecr = kLptEcrByte;
  } else if (IsEppMode(mode)) {
    ecr = CarrierOf(dspVersion) == Carrier::LptHandshake ? kLptEcrByte : kLptEcrEpp;
  }
  const auto base = static_cast<std::uint32_t>(lptBase);
  WritePortByte(base + kLptEcr, ecr);
  // Idle control: nInit high, no strobes, data lines driven by the host.
  WritePortByte(base + kLptControl, kLptControlIdle);
}

}  // namespace talvec
