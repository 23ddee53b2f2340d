// The recording platform layer for the test suite.  See fake_os.h.
#include <pthread.h>
#include <atomic>

#include <cstring>

#include "os/fake/fake_os.h"
#include "os/ticket_lock.h"

namespace talvec::os {
namespace fake {
namespace {

struct Library {
  std::map<std::string, void*> exports;
};

struct State {
  std::vector<Box> boxes;
  std::map<std::string, std::shared_ptr<Device>> devices;
  std::map<Handle, std::shared_ptr<Device>> open;
  std::vector<DeviceEvent> events;
  Handle nextHandle = 0x100;
  std::string openFailure;  // why the last OpenDevice failed
  std::uint32_t tick = 0;
  std::uint32_t tickStep = 0;
  bool nt = true;
  bool openWithoutReset = false;
  std::map<std::string, std::shared_ptr<Library>> libraries;
  std::map<void*, std::shared_ptr<Library>> loaded;
  int loads = 0;
  int frees = 0;
  PortHandler direct;
  std::uint64_t directAccesses = 0;
};

// Never destroyed: the board object's destructor may still call in at exit.
State& S() {
  static State* state = new State;
  return *state;
}

}  // namespace

bool Device::GetTimeouts(CommTimeouts* t) {
  *t = timeouts;
  return true;
}
bool Device::SetTimeouts(const CommTimeouts& t) {
  timeouts = t;
  ++setTimeoutsCalls;
  return true;
}
bool Device::GetState(CommState* s) {
  *s = state;
  return true;
}
bool Device::SetState(const CommState& s) {
  state = s;
  ++setStateCalls;
  return true;
}
bool Device::Read(void*, std::uint32_t, std::uint32_t* bytesRead) {
  *bytesRead = 0;
  return true;
}
bool Device::Write(const void*, std::uint32_t size, std::uint32_t* bytesWritten) {
  *bytesWritten = size;
  return true;
}

bool Device::Purge() {
  ++purgeCalls;
  return true;
}

void Reset() {
  for (auto& [handle, lib] : S().loaded) delete static_cast<char*>(handle);
  S() = State{};
}
const std::vector<Box>& Boxes() { return S().boxes; }
void ClearBoxes() { S().boxes.clear(); }

void AddDevice(const std::string& name, std::shared_ptr<Device> device) {
  S().devices[name] = std::move(device);
}
void RemoveDevice(const std::string& name) { S().devices.erase(name); }
const std::vector<DeviceEvent>& DeviceEvents() { return S().events; }
int OpenHandleCount() { return static_cast<int>(S().open.size()); }
Device* DeviceOf(Handle handle) {
  auto it = S().open.find(handle);
  return it == S().open.end() ? nullptr : it->second.get();
}

void SetTick(std::uint32_t tick) { S().tick = tick; }
void AdvanceTick(std::uint32_t ms) { S().tick += ms; }
void SetTickStepPerCall(std::uint32_t ms) { S().tickStep = ms; }
void SetNtFamily(bool nt) { S().nt = nt; }
void SetOpenWithoutReset(bool without) { S().openWithoutReset = without; }

void InstallLibrary(const std::string& name, std::map<std::string, void*> exports) {
  S().libraries[name] = std::make_shared<Library>(Library{std::move(exports)});
}
void RemoveLibrary(const std::string& name) { S().libraries.erase(name); }
int LibraryLoads() { return S().loads; }
int LibraryFrees() { return S().frees; }
int LibrariesHeld() { return static_cast<int>(S().loaded.size()); }

void SetDirectPorts(PortHandler handler) { S().direct = std::move(handler); }
std::uint64_t DirectPortAccesses() { return S().directAccesses; }

}  // namespace fake

using fake::S;

Handle OpenDevice(const char* name) {
  auto& s = S();
  auto it = s.devices.find(name);
  // Sharing mode 0: a device already open cannot be opened again.
  bool busy = false;
  if (it != s.devices.end()) {
    for (auto& [h, dev] : s.open) busy = busy || dev == it->second;
  }
  if (it == s.devices.end() || busy) {
    s.events.push_back({fake::DeviceEvent::OpenFailed, name, kInvalidHandle});
    s.openFailure = busy ? "is open already" : "is no device of this test";
    return kInvalidHandle;
  }
  s.openFailure.clear();
  Handle h = s.nextHandle++;
  s.open[h] = it->second;
  s.events.push_back({fake::DeviceEvent::Opened, name, h});
  return h;
}

const char* LastOpenFailure() { return S().openFailure.c_str(); }

void CloseDevice(Handle handle) {
  auto& s = S();
  std::string name;
  for (auto& [n, dev] : s.devices) {
    auto it = s.open.find(handle);
    if (it != s.open.end() && it->second == dev) name = n;
  }
  s.open.erase(handle);
  s.events.push_back({fake::DeviceEvent::Closed, name, handle});
}

bool GetCommTimeouts(Handle h, CommTimeouts* t) {
  auto* d = fake::DeviceOf(h);
  return d && d->GetTimeouts(t);
}
bool SetCommTimeouts(Handle h, const CommTimeouts& t) {
  auto* d = fake::DeviceOf(h);
  return d && d->SetTimeouts(t);
}
bool GetCommState(Handle h, CommState* st) {
  auto* d = fake::DeviceOf(h);
  return d && d->GetState(st);
}
bool SetCommState(Handle h, const CommState& st) {
  auto* d = fake::DeviceOf(h);
  return d && d->SetState(st);
}
const char* LastCommStateFailure() { return ""; }
bool ReadDevice(Handle h, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  auto* d = fake::DeviceOf(h);
  if (!d) return false;
  return d->Read(buffer, size, bytesRead);
}
bool WriteDevice(Handle h, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) {
  auto* d = fake::DeviceOf(h);
  if (!d) return false;
  return d->Write(buffer, size, bytesWritten);
}

bool PurgeInput(Handle h) {
  auto* d = fake::DeviceOf(h);
  return d && d->Purge();
}

// As on Linux: a ticket lock, initialised before any constructor runs.
namespace {
constinit TicketLock libraryLock;
}  // namespace

// Turns of the lock taken so far, and for each thread how many were taken
// between its last arrival at the lock and its own turn.
std::atomic<std::uint64_t> turnsTaken{0};
thread_local std::uint64_t turnsBeforeMine = 0;

void LockLibrary() {
  const std::uint64_t arrived = turnsTaken.load();
  Acquire(libraryLock);
  turnsBeforeMine = turnsTaken.load() - arrived;
  turnsTaken.fetch_add(1);
}
void UnlockLibrary() { Release(libraryLock); }

namespace fake {
std::uint64_t TurnsBeforeLastCall() { return turnsBeforeMine; }

bool LibraryLocked() { return Held(libraryLock); }
}  // namespace fake

std::uint32_t TickCount() {
  auto& s = S();
  std::uint32_t now = s.tick;
  s.tick += s.tickStep;
  return now;
}

void MessageBox(const char* text, const char* caption, std::uint32_t flags) {
  S().boxes.push_back({text, caption, flags});
}

// The fake has no lines with error lines of their own.
// The test build checks the boxes' texts as the DLL's hosts see them.
bool BoxesInWindowsWords() { return true; }

void ShowLineErrors(bool) {}

// Tests read the failure where the library keeps it (api/last_failure.h).
void PassOnFailure(const char*, const char*) {}

bool OpenWithoutReset() { return S().openWithoutReset; }

bool IsNtFamily() { return S().nt; }

Library LoadLibrary(const char* name) {
  auto& s = S();
  auto it = s.libraries.find(name);
  if (it == s.libraries.end()) return nullptr;
  ++s.loads;
  // Each load gets a handle of its own, as a reference-counted module would.
  auto lib = it->second;
  void* handle = new char;
  s.loaded[handle] = lib;
  return handle;
}

void* GetProcAddress(Library library, const char* name) {
  auto& s = S();
  auto it = s.loaded.find(library);
  if (it == s.loaded.end()) return nullptr;
  auto e = it->second->exports.find(name);
  return e == it->second->exports.end() ? nullptr : e->second;
}

void FreeLibrary(Library library) {
  auto& s = S();
  if (s.loaded.erase(library)) {
    delete static_cast<char*>(library);
    ++s.frees;
  }
}

void PortOut8(std::uint16_t port, std::uint8_t value) {
  auto& s = S();
  ++s.directAccesses;
  if (s.direct.write8) s.direct.write8(port, value);
}
void PortOut16(std::uint16_t port, std::uint16_t value) {
  auto& s = S();
  ++s.directAccesses;
  if (s.direct.write16) s.direct.write16(port, value);
}
std::uint8_t PortIn8(std::uint16_t port) {
  auto& s = S();
  ++s.directAccesses;
  return s.direct.read8 ? s.direct.read8(port) : 0xFF;
}
std::uint16_t PortIn16(std::uint16_t port) {
  auto& s = S();
  ++s.directAccesses;
  return s.direct.read16 ? s.direct.read16(port) : 0xFFFF;
}

}  // namespace talvec::os
