// The Win32 platform layer of TALVEC_DLL.dll: each function is the Win32
// call it is named after, with the library's plain types at the edge.
//
//  - Devices ("LPT1:", "COM3:") are opened with CreateFileA for reading and
//    writing, no sharing, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL.
//  - The serial settings are COMMTIMEOUTS and the DCB; the DCB that
//    GetCommState fills travels in CommState::native.  SetCommState puts
//    BaudRate, ByteSize, Parity and StopBits back into it and makes the line
//    carry every byte as it is (see BinarySafe); the hardware output flow
//    control, DTR and RTS stay as the port had them.
//  - Libraries named without a path (the port driver DLPORTIO.DLL) are
//    loaded from the system directories and the application's directory
//    only: never from the current directory or the PATH, where a file of
//    that name may have been put beside a user's data.
//  - Error boxes are MessageBoxA with no owner window.
//  - The NT family is GetVersionExA's VER_PLATFORM_WIN32_NT.
//  - The port instructions are the x86 in/out instructions.  A user program
//    on the NT family may not execute them (the processor raises a
//    privileged-instruction fault that ends the process), and the library
//    takes the port driver there; should the direct path be reached on NT
//    all the same (before the driver is bound, or after binding failed), it
//    acts as an absent port: writes do nothing, reads give all ones.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h maps these names onto their ...A forms; the platform layer's own
// functions carry the plain names.
#undef MessageBox
#undef LoadLibrary

#include <cstdio>
#include <cstring>

#include "os/os.h"

static_assert(sizeof(DCB) <= sizeof(talvec::os::CommState::native));
static_assert(sizeof(HANDLE) == sizeof(talvec::os::Handle));

// The library's entry point: nothing to do for any notification.  The board
// object is built by the C++ run-time start-up before this is called on
// process attach, and destroyed after it on process detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

namespace talvec::os {

namespace {

HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

bool AskNtFamily() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ::GetVersionExA(&info);
#pragma GCC diagnostic pop
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Settled when the library is loaded; the direct port path tests it.
const bool kPortInstructionsAllowed = !AskNtFamily();

}  // namespace

namespace {
// Why the last OpenDevice failed: the system's error code (Windows names
// the device itself, so there is no path to add).
char openFailure[64] = "";
// Why the last SetCommState failed, the same way.
char commStateFailure[64] = "";
}  // namespace

Handle OpenDevice(const char* name) {
  HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  openFailure[0] = '\0';
  if (h == INVALID_HANDLE_VALUE) {
    std::snprintf(openFailure, sizeof openFailure, "failed with system error %lu",
                  static_cast<unsigned long>(::GetLastError()));
  }
  return reinterpret_cast<Handle>(h);
}

const char* LastOpenFailure() { return openFailure; }

void CloseDevice(Handle handle) { ::CloseHandle(Native(handle)); }

Handle OpenFileForReading(const char* name) {
  HANDLE h = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  // Only a file on a disk: not a pipe, a console or a device.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return kInvalidHandle;
  }
  return reinterpret_cast<Handle>(h);
}

void CloseFile(Handle handle) { ::CloseHandle(Native(handle)); }

bool FileSize(Handle handle, std::uint64_t* size) {
  LARGE_INTEGER n;
  if (!::GetFileSizeEx(Native(handle), &n) || n.QuadPart < 0) return false;
  *size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

bool ReadFileAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t size,
                std::uint32_t* bytesRead) {
  OVERLAPPED at;
  std::memset(&at, 0, sizeof at);
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const BOOL ok = ::ReadFile(Native(handle), buffer, size, &n, &at);
  *bytesRead = n;
  // Reading at or past the end is no error, only nothing read.
  return ok != FALSE || ::GetLastError() == ERROR_HANDLE_EOF;
}

bool GetCommTimeouts(Handle handle, CommTimeouts* timeouts) {
  COMMTIMEOUTS t;
  std::memset(&t, 0, sizeof t);
  if (!::GetCommTimeouts(Native(handle), &t)) return false;
  timeouts->readIntervalTimeout = t.ReadIntervalTimeout;
  timeouts->readTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
  timeouts->readTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
  timeouts->writeTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
  timeouts->writeTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
  return true;
}

bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
  COMMTIMEOUTS t;
  t.ReadIntervalTimeout = timeouts.readIntervalTimeout;
  t.ReadTotalTimeoutMultiplier = timeouts.readTotalTimeoutMultiplier;
  t.ReadTotalTimeoutConstant = timeouts.readTotalTimeoutConstant;
  t.WriteTotalTimeoutMultiplier = timeouts.writeTotalTimeoutMultiplier;
  t.WriteTotalTimeoutConstant = timeouts.writeTotalTimeoutConstant;
  return ::SetCommTimeouts(Native(handle), &t) != FALSE;
}

bool GetCommState(Handle handle, CommState* state) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(Native(handle), &dcb)) return false;
  std::memcpy(state->native, &dcb, sizeof dcb);
  state->baudRate = dcb.BaudRate;
  state->byteSize = dcb.ByteSize;
  state->parity = dcb.Parity;
  state->stopBits = dcb.StopBits;
  return true;
}

namespace {

// The packet link's bytes are binary: every value, 0x00, XON (0x11) and
// XOFF (0x13) included, must pass through unchanged.  A port keeps whatever
// another program (or the system's defaults) left in its DCB, so clear each
// setting that changes, drops or holds back data bytes.  Nothing calls
// ClearCommError, so an abort on error would stop the link for good after a
// single line error.
void BinarySafe(DCB* dcb) {
  dcb->fBinary = TRUE;
  dcb->fParity = FALSE;
  dcb->fOutX = FALSE;
  dcb->fInX = FALSE;
  dcb->fNull = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fAbortOnError = FALSE;
  dcb->fDsrSensitivity = FALSE;
}

}  // namespace

bool SetCommState(Handle handle, const CommState& state) {
  DCB dcb;
  std::memcpy(&dcb, state.native, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = state.baudRate;
  dcb.ByteSize = state.byteSize;
  dcb.Parity = state.parity;
  dcb.StopBits = state.stopBits;
  BinarySafe(&dcb);
  commStateFailure[0] = '\0';
  if (::SetCommState(Native(handle), &dcb) != FALSE) return true;
  std::snprintf(commStateFailure, sizeof commStateFailure, "failed with system error %lu",
                static_cast<unsigned long>(::GetLastError()));
  return false;
}

const char* LastCommStateFailure() { return commStateFailure; }

bool ReadDevice(Handle handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  DWORD n = 0;
  const BOOL ok = ::ReadFile(Native(handle), buffer, size, &n, nullptr);
  *bytesRead = n;
  return ok != FALSE;
}

bool WriteDevice(Handle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* bytesWritten) {
  DWORD n = 0;
  const BOOL ok = ::WriteFile(Native(handle), buffer, size, &n, nullptr);
  *bytesWritten = n;
  return ok != FALSE;
}

bool PurgeInput(Handle handle) { return ::PurgeComm(Native(handle), PURGE_RXCLEAR) != FALSE; }

// The library's lock serves its callers in the order they came, and the
// thread that holds it may enter it again (an error box runs a message
// loop, and a host's window procedure called from there on the same thread
// must not wait for itself).  A critical section alone is not fair: the
// thread that leaves it may take it straight back while others wait.  So
// the critical section only guards the lock's own record: the owner, how
// deep it is in, and the queue of waiters in arrival order, each with an
// event of its own; the owner that lets go hands the lock to the first
// waiter and wakes it.  It is initialised with the library's static
// objects, before any export can be called, and never torn down.
namespace {
struct Waiter {
  DWORD thread;
  HANDLE wake;  // null when no event could be made: the waiter looks now and then
  Waiter* next;
};
struct LibraryLock {
  LibraryLock() { ::InitializeCriticalSection(&guard); }
  CRITICAL_SECTION guard;
  DWORD owner = 0;  // thread identifiers are never 0
  unsigned depth = 0;
  Waiter* first = nullptr;
  Waiter* last = nullptr;
};
LibraryLock libraryLock;

bool Owns(DWORD thread) {
  ::EnterCriticalSection(&libraryLock.guard);
  const bool owns = libraryLock.owner == thread;
  ::LeaveCriticalSection(&libraryLock.guard);
  return owns;
}
}  // namespace

void LockLibrary() {
  LibraryLock& lock = libraryLock;
  const DWORD self = ::GetCurrentThreadId();
  ::EnterCriticalSection(&lock.guard);
  if (lock.owner == self || lock.owner == 0) {
    lock.owner = self;
    ++lock.depth;
    ::LeaveCriticalSection(&lock.guard);
    return;
  }
  Waiter waiter{self, ::CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr};
  (lock.last != nullptr ? lock.last->next : lock.first) = &waiter;
  lock.last = &waiter;
  ::LeaveCriticalSection(&lock.guard);
  if (waiter.wake != nullptr) {
    ::WaitForSingleObject(waiter.wake, INFINITE);
    ::CloseHandle(waiter.wake);
    return;
  }
  while (!Owns(self)) ::Sleep(1);
}

void UnlockLibrary() {
  LibraryLock& lock = libraryLock;
  ::EnterCriticalSection(&lock.guard);
  if (--lock.depth == 0) {
    Waiter* next = lock.first;
    lock.owner = 0;
    if (next != nullptr) {
      lock.first = next->next;
      if (lock.first == nullptr) lock.last = nullptr;
      lock.owner = next->thread;
      lock.depth = 1;
      // The waiter's record lives on its stack: it is not touched again.
      if (next->wake != nullptr) ::SetEvent(next->wake);
    }
  }
  ::LeaveCriticalSection(&lock.guard);
}

std::uint32_t TickCount() { return ::GetTickCount(); }

void MessageBox(const char* text, const char* caption, std::uint32_t flags) {
  ::MessageBoxA(nullptr, text, caption, flags);
}

bool BoxesInWindowsWords() { return true; }

// The DLL's lines are COM ports: they have no error lines of their own.
void ShowLineErrors(bool) {}

// Windows programs learn of failures from the boxes only.
void PassOnFailure(const char*, const char*) {}

// The DLL's hosts always bring the board up with its reset.
bool OpenWithoutReset() { return false; }

bool IsNtFamily() { return AskNtFamily(); }

namespace {

// The first `directoryLength` characters of `directory`, a backslash unless
// they end in one, and `name`, in `out`; false when that does not fit.
bool JoinPath(char* out, std::size_t size, const char* directory, std::size_t directoryLength,
              const char* name) {
  const std::size_t nameLength = std::strlen(name);
  if (directoryLength == 0 || directoryLength + 1 + nameLength >= size) return false;
  std::memcpy(out, directory, directoryLength);
  std::size_t at = directoryLength;
  if (out[at - 1] != '\\') out[at++] = '\\';
  std::memcpy(out + at, name, nameLength + 1);
  return true;
}

HMODULE LoadByFullPath(const char* directory, std::size_t directoryLength, const char* name) {
  char path[MAX_PATH + 1];
  if (!JoinPath(path, sizeof path, directory, directoryLength, name)) return nullptr;
  // The library's own dependencies are looked for beside it.
  return ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

Library LoadLibrary(const char* name) {
  // Systems that know the restricted search order have AddDllDirectory.
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel != nullptr && ::GetProcAddress(kernel, "AddDllDirectory") != nullptr) {
    return reinterpret_cast<Library>(
        ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  }
  // Older systems: the full path in the system directory, then in the
  // directory of the program's executable.
  char directory[MAX_PATH + 1];
  UINT length = ::GetSystemDirectoryA(directory, sizeof directory);
  HMODULE library = length < sizeof directory ? LoadByFullPath(directory, length, name) : nullptr;
  if (library == nullptr) {
    const DWORD n = ::GetModuleFileNameA(nullptr, directory, sizeof directory);
    if (n > 0 && n < sizeof directory) {
      const char* slash = std::strrchr(directory, '\\');
      if (slash != nullptr) library = LoadByFullPath(directory, slash + 1 - directory, name);
    }
  }
  return reinterpret_cast<Library>(library);
}

void* GetProcAddress(Library library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(Library library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

void PortOut8(std::uint16_t port, std::uint8_t value) {
  if (kPortInstructionsAllowed) __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}

void PortOut16(std::uint16_t port, std::uint16_t value) {
  if (kPortInstructionsAllowed) __asm__ __volatile__("outw %0, %1" : : "a"(value), "Nd"(port));
}

std::uint8_t PortIn8(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  if (kPortInstructionsAllowed) __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

std::uint16_t PortIn16(std::uint16_t port) {
  std::uint16_t value = 0xFFFF;
  if (kPortInstructionsAllowed) __asm__ __volatile__("inw %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

}  // namespace talvec::os
