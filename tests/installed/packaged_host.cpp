// packaged_host_cpp PROGRAM.out: the C++ host of the installed package, the
// enumeration types in the calls, doing what packaged_host.c does.
#include <talvec/talvec.h>

#include <array>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  std::array<std::uint32_t, 3> words{0xC0FFEE01u, 0xC0FFEE02u, 0xC0FFEE03u}, back{};
  std::uint32_t symbol = 0;
  if (argc != 2) return 2;
  TALVEC_setDSP(DSP_VERSION_0);
  if (!TALVEC_StartUp()) return 1;
  TALVEC_setLptPort(LPT_PORT_1, LPT_EPP);
  if (!TALVEC_ResetAndRunCOFF(argv[1], true)) return 1;
  if (!TALVEC_GetSymbolValue("_HPI_Block", &symbol)) return 1;
  if (!TALVEC_Write(symbol, 3, words.data()) || !TALVEC_Read(symbol, 3, back.data())) return 1;
  std::printf("C++: HPI block 0x%08X, read %08X %08X %08X\n", TALVEC_getHPI_BaseAddress(), back[0],
              back[1], back[2]);
  return 0;
}
