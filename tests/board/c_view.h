#pragma once
#include <cstdint>

namespace talvec::test::c_view {
uint32_t getVersion();
void setDSP(int32_t v);
void setComPort(int32_t port, int32_t speed);
void setLptPort(int32_t port, int32_t mode);
bool StartUp();
int32_t ResetDsk();
bool ResetAndOpenHPI();
bool LoadCOFF(const char* fileName);
bool Run();
bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock);
uint32_t getHPI_BaseAddress();
bool GetSymbolValue(const char* name, uint32_t* value);
bool Write(uint32_t a, uint32_t n, uint32_t* s);
bool WriteFloat(uint32_t a, uint32_t n, float* s);
bool Read(uint32_t a, uint32_t n, uint32_t* d);
bool ReadFloat(uint32_t a, uint32_t n, float* d);
}  // namespace talvec::test::c_view
