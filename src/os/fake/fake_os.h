// Control surface of the recording platform layer that the test suite links.
//
// It records every message box and every device opened or closed, lets a
// test set and advance the tick count (across 2^32), choose the operating
// system family, and put a port driver library (four functions), direct port
// instructions and serial devices behind the platform calls.  The board
// simulator plugs in here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"

namespace talvec::os::fake {

struct Box {
  std::string text;
  std::string caption;
  std::uint32_t flags;
  bool operator==(const Box&) const = default;
};

struct DeviceEvent {
  enum Kind { Opened, OpenFailed, Closed } kind;
  std::string name;
  Handle handle;
};

// Something that answers port accesses: the board simulator's port, a
// recorder, or anything a test wants.
struct PortHandler {
  std::function<void(std::uint32_t port, std::uint8_t value)> write8;
  std::function<void(std::uint32_t port, std::uint16_t value)> write16;
  std::function<std::uint8_t(std::uint32_t port)> read8;
  std::function<std::uint16_t(std::uint32_t port)> read16;
};

// A device behind a name such as "COM3:" or "LPT1:".  The defaults make a
// well-behaved serial port with nothing attached.
class Device {
 public:
  virtual ~Device() = default;
  virtual bool GetTimeouts(CommTimeouts* timeouts);
  virtual bool SetTimeouts(const CommTimeouts& timeouts);
  virtual bool GetState(CommState* state);
  virtual bool SetState(const CommState& state);
  // Non-blocking: returns at once with what has arrived (possibly nothing).
  virtual bool Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead);
  virtual bool Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten);
  // Drops what has arrived and was not read yet.  Nothing arrives on the
  // default device, so there is nothing to drop.
  virtual bool Purge();

  // What the library last applied, for tests to check.
  CommTimeouts timeouts{};
  CommState state{};
  int setTimeoutsCalls = 0;
  int setStateCalls = 0;
  int purgeCalls = 0;
};

// Resets everything to the state of a fresh process: no boxes, no devices,
// tick 0, NT family, no driver library, no direct port handler.
void Reset();

// Message boxes shown so far, oldest first.
const std::vector<Box>& Boxes();
void ClearBoxes();

// Devices.
void AddDevice(const std::string& name, std::shared_ptr<Device> device);
void RemoveDevice(const std::string& name);
const std::vector<DeviceEvent>& DeviceEvents();
// Number of handles currently open.
int OpenHandleCount();
// The device behind an open handle (null if none).
Device* DeviceOf(Handle handle);

// Tick count.
void SetTick(std::uint32_t tick);
void AdvanceTick(std::uint32_t milliseconds);
// Every TickCount call advances the tick by this much (0: the clock stands
// still unless a test moves it).  Lets a busy-wait loop see time pass.
void SetTickStepPerCall(std::uint32_t milliseconds);

// Operating-system family.
void SetNtFamily(bool nt);

// What os::OpenWithoutReset answers, as a program's hook would (false after
// Reset: a host without the hook).
void SetOpenWithoutReset(bool without);

// The port driver library.  `name` is the library name the code asks for;
// entry points not in `exports` are missing.
void InstallLibrary(const std::string& name, std::map<std::string, void*> exports);
void RemoveLibrary(const std::string& name);
// Library load and free calls, for tests of binding and release.
int LibraryLoads();
int LibraryFrees();
int LibrariesHeld();

// True while some thread holds the library's call lock (os::LockLibrary).
bool LibraryLocked();
// For the calling thread: how many calls got the call lock between the
// moment its last call asked for the lock and the moment it got it.
std::uint64_t TurnsBeforeLastCall();

// Direct port instructions (the path used when no driver is bound).
void SetDirectPorts(PortHandler handler);
// Number of direct port instructions executed.
std::uint64_t DirectPortAccesses();

}  // namespace talvec::os::fake
