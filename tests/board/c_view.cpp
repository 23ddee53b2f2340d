// The plain C names, called from a translation unit that sees the header's
// C view: enumerations as 32-bit integers, C linkage.
#define TALVEC_C_INTERFACE
#include "c_view.h"

#include "talvec/talvec.h"

namespace talvec::test::c_view {

uint32_t getVersion() { return ::TALVEC_getVersion(); }
void setDSP(int32_t v) { ::TALVEC_setDSP(v); }
void setComPort(int32_t port, int32_t speed) { ::TALVEC_setComPort(port, speed); }
void setLptPort(int32_t port, int32_t mode) { ::TALVEC_setLptPort(port, mode); }
bool StartUp() { return ::TALVEC_StartUp(); }
int32_t ResetDsk() { return ::TALVEC_ResetDsk(); }
bool ResetAndOpenHPI() { return ::TALVEC_ResetAndOpenHPI(); }
bool LoadCOFF(const char* fileName) { return ::TALVEC_LoadCOFF(fileName); }
bool Run() { return ::TALVEC_Run(); }
bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock) {
  return ::TALVEC_ResetAndRunCOFF(fileName, findHpiBlock);
}
uint32_t getHPI_BaseAddress() { return ::TALVEC_getHPI_BaseAddress(); }
bool GetSymbolValue(const char* name, uint32_t* value) {
  return ::TALVEC_GetSymbolValue(name, value);
}
bool Write(uint32_t a, uint32_t n, uint32_t* s) { return ::TALVEC_Write(a, n, s); }
bool WriteFloat(uint32_t a, uint32_t n, float* s) { return ::TALVEC_WriteFloat(a, n, s); }
bool Read(uint32_t a, uint32_t n, uint32_t* d) { return ::TALVEC_Read(a, n, d); }
bool ReadFloat(uint32_t a, uint32_t n, float* d) { return ::TALVEC_ReadFloat(a, n, d); }

}  // namespace talvec::test::c_view
