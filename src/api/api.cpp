#include "api/api.h"

#include "api/boxes.h"
#include "api/last_failure.h"
#include "board/com_speed.h"
#include "os/os.h"
#include "session/dsk_board.h"

namespace talvec::api {

namespace {

// Held for the whole of one exported call: the calls share the one board
// object, the packet link's buffers and the port, so calls from several
// threads take turns, each one whole.
class CallLock {
 public:
  CallLock() { os::LockLibrary(); }
  ~CallLock() { os::UnlockLibrary(); }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
};

Failure lastFailure;

// One export's call: the boxes it shows while it runs, and its failure kept
// as the last one (and handed to the platform) when it ends.
class ExportCall {
 public:
  explicit ExportCall(Export exported) : outer_(theDskBoard.report) {
    theDskBoard.report = BoxesOf(exported);
    os::ShowLineErrors(!ShowsNoErrors(exported));
  }
  ~ExportCall() {
    theDskBoard.report = outer_;
    os::ShowLineErrors(true);
  }
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;

  bool Result(const Failure& failure) {
    lastFailure = failure;
    if (failure.Failed()) {
      char text[kFailureSubjectMax + kFailureDetailMax + 8];
      DescribeFailure(failure, text, sizeof text);
      os::PassOnFailure(FailureName(failure.code), text);
    }
    return !failure.Failed();
  }

 private:
  FailureReport outer_;
};

}  // namespace

const Failure& LastFailure() { return lastFailure; }

// The version is a constant: it needs no turn.
std::uint32_t getVersion() { return 0x04030000; }

void setDSP(std::int32_t version) {
  const CallLock lock;
  theDskBoard.dspVersion = version;
}

bool StartUp() {
  const CallLock lock;
  return ExportCall(Export::StartUp).Result(BindPortDriver(theDskBoard.port, theDskBoard.report));
}

void setLptPort(std::int32_t port, std::int32_t mode) {
  const CallLock lock;
  // The base is stored always, also when port access is disabled.
  theDskBoard.port.lptBase = port;
  theDskBoard.SetLptMode(mode);
}

void setComPort(std::int32_t port, std::int32_t speed) {
  const CallLock lock;
  theDskBoard.packet.comPort = port;
  theDskBoard.packet.comBaudRate = BaudOfComSpeed(speed);
}

std::int32_t ResetDsk() {
  const CallLock lock;
  return ExportCall(Export::ResetDsk).Result(theDskBoard.ResetDsk()) ? 1 : 0;
}

bool ResetAndOpenHPI() {
  const CallLock lock;
  return ExportCall(Export::ResetAndOpenHPI).Result(theDskBoard.ResetAndOpenHPI());
}

bool LoadCOFF(const char* fileName) {
  const CallLock lock;
  return ExportCall(Export::LoadCOFF).Result(theDskBoard.LoadCOFF(fileName));
}

bool Run() {
  const CallLock lock;
  return ExportCall(Export::Run).Result(theDskBoard.Run());
}

bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock) {
  const CallLock lock;
  return ExportCall(Export::ResetAndRunCOFF)
      .Result(theDskBoard.ResetAndRunCOFF(fileName, findHpiBlock));
}

std::uint32_t getHPI_BaseAddress() {
  const CallLock lock;
  return theDskBoard.hpiBaseAddress;
}

bool GetSymbolValue(const char* name, std::uint32_t* value) {
  const CallLock lock;
  return theDskBoard.GetSymbolValue(name, value);
}

bool Write(std::uint32_t address, std::uint32_t wordCount, const void* source) {
  const CallLock lock;
  return ExportCall(Export::Write)
      .Result(
          theDskBoard.WriteWords(address, wordCount, static_cast<const std::uint32_t*>(source)));
}

bool Read(std::uint32_t address, std::uint32_t wordCount, void* destination) {
  const CallLock lock;
  return ExportCall(Export::Read)
      .Result(theDskBoard.ReadWords(address, wordCount, static_cast<std::uint32_t*>(destination)));
}

}  // namespace talvec::api
