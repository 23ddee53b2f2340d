#include "api/api.h"

#include "board/com_speed.h"
#include "board/dsk_board.h"

namespace talvec::api {

std::uint32_t getVersion() { return 0x04030000; }

void setDSP(std::int32_t version) { theDskBoard.dspVersion = version; }

bool StartUp() { return theDskBoard.StartUp(false); }

void setLptPort(std::int32_t port, std::int32_t mode) {
  // The base is stored always, also when port access is disabled.
  theDskBoard.lptBase = port;
  theDskBoard.setLptMode(mode);
}

void setComPort(std::int32_t port, std::int32_t speed) {
  theDskBoard.comPort = port;
  theDskBoard.comBaudRate = BaudOfComSpeed(speed);
}

std::int32_t ResetDsk() { return theDskBoard.InitializeDSK(false) ? 1 : 0; }

bool ResetAndOpenHPI() { return theDskBoard.ResetAndOpenHPI(true); }

bool LoadCOFF(const char* fileName) { return theDskBoard.LoadCOFF(fileName, true); }

bool Run() { return theDskBoard.Run(); }

bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock) {
  return theDskBoard.ResetAndRunCOFF(fileName, findHpiBlock, true);
}

std::uint32_t getHPI_BaseAddress() { return theDskBoard.hpiBaseAddress; }

bool GetSymbolValue(const char* name, std::uint32_t* value) {
  return theDskBoard.GetSymbolValue(name, value);
}

bool Write(std::uint32_t address, std::uint32_t wordCount, const void* source) {
  return theDskBoard.WriteWords(address, wordCount, static_cast<const std::uint32_t*>(source));
}

bool Read(std::uint32_t address, std::uint32_t wordCount, void* destination) {
  return theDskBoard.ReadWords(address, wordCount, static_cast<std::uint32_t*>(destination));
}

}  // namespace talvec::api
