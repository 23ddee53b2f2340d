/* A port driver library that lacks DlPortReadPortUshort, built as
 * DLPORTIO.DLL in a folder of its own: binding it must fail with the
 * "GetProcAddress failed" box. */
#include <stdint.h>

__declspec(dllexport) void __stdcall DlPortWritePortUchar(uint32_t port, uint8_t value) {
  (void)port;
  (void)value;
}

__declspec(dllexport) void __stdcall DlPortWritePortUshort(uint32_t port, uint16_t value) {
  (void)port;
  (void)value;
}

__declspec(dllexport) uint8_t __stdcall DlPortReadPortUchar(uint32_t port) {
  (void)port;
  return 0xFF;
}
