// The sixteen exported functions' one implementation each.  The C++ names
// (exports_cpp.cpp) and the plain C names (exports_c.cpp) both forward here,
// so both names of a function run the same code.  Each is a thin wrapper:
// it stores a setting in the board object, or forwards to one board
// operation with fixed flag values and returns its result unchanged.
#pragma once

#include <cstdint>

namespace talvec::api {

std::uint32_t getVersion();
void setDSP(std::int32_t version);
bool StartUp();
void setLptPort(std::int32_t port, std::int32_t mode);
void setComPort(std::int32_t port, std::int32_t speed);
std::int32_t ResetDsk();
bool ResetAndOpenHPI();
bool LoadCOFF(const char* fileName);
bool Run();
bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock);
std::uint32_t getHPI_BaseAddress();
bool GetSymbolValue(const char* name, std::uint32_t* value);
// Floats move as their raw 32-bit patterns, so the float names share these.
bool Write(std::uint32_t address, std::uint32_t wordCount, const void* source);
bool Read(std::uint32_t address, std::uint32_t wordCount, void* destination);

}  // namespace talvec::api
