/* origin_host LIBRARY DIR: loads the library by the name given (relative
 * names included), changes to DIR, then binds the port driver as a host
 * does, and prints TALVEC_StartUp's result. */
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  void* lib;
  void (*set_dsp)(int);
  unsigned char (*start_up)(void);
  if (argc != 3) return 2;
  lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  *(void**)&set_dsp = dlsym(lib, "TALVEC_setDSP");
  *(void**)&start_up = dlsym(lib, "TALVEC_StartUp");
  if (set_dsp == NULL || start_up == NULL || chdir(argv[2]) != 0) return 1;
  set_dsp(0);
  printf("StartUp %s\n", start_up() ? "true" : "false");
  return 0;
}
