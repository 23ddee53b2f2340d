// The plain C names, for C hosts and foreign-function callers: enumerations
// arrive as 32-bit signed integers, bool is one byte.
#define TALVEC_C_INTERFACE
#include "api/api.h"
#include "talvec/talvec.h"

namespace api = talvec::api;

uint32_t TALVEC_getVersion() { return api::getVersion(); }
void TALVEC_setDSP(DSP_VERSION version) { api::setDSP(version); }
bool TALVEC_StartUp() { return api::StartUp(); }
void TALVEC_setLptPort(PrinterPortNumbers port, PrinterPortModes mode) {
  api::setLptPort(port, mode);
}
void TALVEC_setComPort(ComPortNumbers port, ComSpeeds speed) { api::setComPort(port, speed); }
int32_t TALVEC_ResetDsk() { return api::ResetDsk(); }
bool TALVEC_ResetAndOpenHPI() { return api::ResetAndOpenHPI(); }
bool TALVEC_LoadCOFF(const char* fileName) { return api::LoadCOFF(fileName); }
bool TALVEC_Run() { return api::Run(); }
bool TALVEC_ResetAndRunCOFF(const char* fileName, bool findHpiBlock) {
  return api::ResetAndRunCOFF(fileName, findHpiBlock);
}
uint32_t TALVEC_getHPI_BaseAddress() { return api::getHPI_BaseAddress(); }
bool TALVEC_GetSymbolValue(const char* name, uint32_t* value) {
  return api::GetSymbolValue(name, value);
}
bool TALVEC_Write(uint32_t address, uint32_t wordCount, uint32_t* source) {
  return api::Write(address, wordCount, source);
}
bool TALVEC_Read(uint32_t address, uint32_t wordCount, uint32_t* destination) {
  return api::Read(address, wordCount, destination);
}

// Floats move as their raw 32-bit patterns: the float names are second names
// of the same two entry points, not functions of their own.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
bool TALVEC_WriteFloat(uint32_t address, uint32_t wordCount, float* source)
    __attribute__((alias("TALVEC_Write")));
bool TALVEC_ReadFloat(uint32_t address, uint32_t wordCount, float* destination)
    __attribute__((alias("TALVEC_Read")));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
