/* A port driver library that announces itself on standard error when it is
 * loaded: where a check finds that line, a host loaded a driver it should
 * not have. */
#include <stdint.h>
#include <stdio.h>

__attribute__((constructor)) static void announce(void) {
  fputs("planted driver loaded\n", stderr);
}

void DlPortWritePortUchar(uint32_t port, uint8_t value) {
  (void)port;
  (void)value;
}

void DlPortWritePortUshort(uint32_t port, uint16_t value) {
  (void)port;
  (void)value;
}

uint8_t DlPortReadPortUchar(uint32_t port) {
  (void)port;
  return 0xFF;
}

uint16_t DlPortReadPortUshort(uint32_t port) {
  (void)port;
  return 0xFFFF;
}
