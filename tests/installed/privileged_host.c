/* privileged_host SIMDRIVER: what a host sees of the environment settings,
 * run plainly or with privileges (the first line says whether the kernel
 * flagged the run as secure execution):
 *   - which port driver TALVEC_StartUp binds (a planted one announces
 *     itself on standard error),
 *   - where "COM9:" leads (TALVEC_DEVICE_DIR's board answers; under /dev
 *     the open fails, and the error boxes say so),
 *   - which board the simulator's stand-in builds (TALVEC_SIM_BASE moves
 *     its port; a status read at 0x279 answers only there). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/auxv.h>

#include <talvec/talvec.h>

/* Built with AddressSanitizer, a set-uid run cannot read its options from
 * the environment, and the leak checker cannot work there: off by default.
 * Without the sanitizer nothing calls this. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  void* sim;
  uint8_t (*read_port)(uint32_t);
  if (argc != 2) return 2;
  printf("secure %lu\n", getauxval(AT_SECURE));
  TALVEC_setDSP(DSP_VERSION_3);
  printf("StartUp %s\n", TALVEC_StartUp() ? "true" : "false");
  TALVEC_setComPort((ComPortNumbers)9, COM_SPEED_115200);
  printf("ResetAndOpenHPI %d\n", (int)TALVEC_ResetAndOpenHPI());
  fflush(stdout);
  sim = dlopen(argv[1], RTLD_NOW);
  if (sim == NULL) return 1;
  *(void**)&read_port = dlsym(sim, "DlPortReadPortUchar");
  if (read_port == NULL) return 1;
  printf("status at 0x279: 0x%02X\n", (unsigned)read_port(0x279));
  return 0;
}
