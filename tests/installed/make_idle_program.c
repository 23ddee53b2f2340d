/* make_idle_program FILE: writes a minimal C6000 executable: one .text
 * section at 0x400 holding an idle loop, the entry point there, and the
 * symbol "_HPI_Block" = 0x2000. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static unsigned char buf[256];
static size_t n;
static void u16(uint32_t v) {
  buf[n++] = v & 0xFF;
  buf[n++] = (v >> 8) & 0xFF;
}
static void u32(uint32_t v) {
  u16(v & 0xFFFF);
  u16(v >> 16);
}

int main(int argc, char** argv) {
  const uint32_t entry = 0x400;
  const uint32_t text[8] = {0x00000010, 0x00008000, 0, 0, 0, 0, 0, 0};
  unsigned i;
  FILE* f;
  if (argc != 2) return 2;
  /* file header: version, sections, date, symbols at 130, 1 entry, optional
     header of 28 bytes, flags, target */
  u16(0x00C2);
  u16(1);
  u32(0);
  u32(130);
  u32(1);
  u16(28);
  u16(0);
  u16(0x0099);
  /* optional header */
  u16(0x0108);
  u16(0);
  u32(32);
  u32(0);
  u32(0);
  u32(entry);
  u32(entry);
  u32(0);
  /* section header, 48 bytes: raw data at 98 */
  memcpy(buf + n, ".text\0\0\0", 8);
  n += 8;
  u32(entry);
  u32(entry);
  u32(32);
  u32(98);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  u32(0x20);
  u32(0);
  for (i = 0; i < 8; ++i) u32(text[i]);
  /* one external int symbol, its name in the string table */
  u32(0);
  u32(4);
  u32(0x2000);
  u16(1);
  u16(4);
  buf[n++] = 2;
  buf[n++] = 0;
  u32(4 + 11);
  memcpy(buf + n, "_HPI_Block", 11);
  n += 11;
  f = fopen(argv[1], "wb");
  if (!f || fwrite(buf, 1, n, f) != n || fclose(f) != 0) return 1;
  return 0;
}
