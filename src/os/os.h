// The platform layer: every call the library makes to the operating system,
// the port driver library or the port hardware goes through these functions
// and through nothing else.  Each implementation is a thin, plain translation:
//   src/os/linux  - the native Linux shared library
//   src/os/fake   - the build that the test suite links (records boxes and
//                   devices, a settable tick count, pluggable ports)
//   src/os/win32  - the Windows DLL
// The shapes follow the Win32 calls they stand for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvec::os {

// An open device.  0 is "no handle"; kInvalidHandle is what a failed open
// gives back, as INVALID_HANDLE_VALUE does.
using Handle = std::uintptr_t;
inline constexpr Handle kInvalidHandle = ~Handle{0};

// Open a device by its Windows name ("LPT1:", "COM3:") for reading and
// writing, without sharing, only if it exists.  kInvalidHandle on failure.
Handle OpenDevice(const char* name);
void CloseDevice(Handle handle);
// Why the last OpenDevice failed, for a person: what the name stands for on
// this system and the system's reason ("is /dev/ttyS0: No such file or
// directory").  Empty when the last open succeeded or the platform cannot
// say.
const char* LastOpenFailure();

// A file opened for reading only, as CreateFileA with GENERIC_READ, shared
// for reading and writing, OPEN_EXISTING: other processes may go on using
// it.  Only a regular file opens (never a FIFO, a device or a folder), and
// the open never waits for anything.  kInvalidHandle on failure.
Handle OpenFileForReading(const char* name);
void CloseFile(Handle handle);
// The file's size in bytes.
bool FileSize(Handle handle, std::uint64_t* size);
// Reads up to `size` bytes at `offset`, leaving no position behind; fewer
// at the end of the file.  False on a read error.
bool ReadFileAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t size,
                std::uint32_t* bytesRead);

// The serial port's time-outs, as COMMTIMEOUTS.
struct CommTimeouts {
  std::uint32_t readIntervalTimeout;
  std::uint32_t readTotalTimeoutMultiplier;
  std::uint32_t readTotalTimeoutConstant;
  std::uint32_t writeTotalTimeoutMultiplier;
  std::uint32_t writeTotalTimeoutConstant;
};

// The serial port's line settings, as a DCB: the four fields the library
// sets, and the rest of the platform's own record carried unchanged between
// GetCommState and SetCommState.
struct CommState {
  std::uint32_t baudRate;
  std::uint8_t byteSize;
  std::uint8_t parity;    // 0: none
  std::uint8_t stopBits;  // 0: one stop bit
  alignas(8) unsigned char native[128];
};

bool GetCommTimeouts(Handle handle, CommTimeouts* timeouts);
bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts);
bool GetCommState(Handle handle, CommState* state);
bool SetCommState(Handle handle, const CommState& state);
// Why the last SetCommState failed, for a person: the system's reason, or
// for a port exported over the network what its server answered
// ("rfc2217://benchpc:4000: the server refused baud rate 921600 (it set
// 9600)").  Empty when it succeeded or the platform cannot say.
const char* LastCommStateFailure();

// Synchronous read and write on a device, as ReadFile and WriteFile.
bool ReadDevice(Handle handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead);
bool WriteDevice(Handle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* bytesWritten);

// Discards what the device has received and the host has not yet read, as
// PurgeComm with PURGE_RXCLEAR.
bool PurgeInput(Handle handle);

// The one lock of the library.  Each exported call holds it from its start
// to its end, so calls from several threads run one at a time, whole: the
// board object, the packet link's buffers and the port are shared by all of
// them.  Callers are served in the order they came, so each waits only for
// the calls that were there before it.  Ready from the moment the library
// is loaded; never taken inside a port primitive or a wait.
void LockLibrary();
void UnlockLibrary();

// Milliseconds since some start, wrapping at 2^32, as GetTickCount.
std::uint32_t TickCount();

// A message box with no owner window, as MessageBoxA.  Flags as MB_*.
void MessageBox(const char* text, const char* caption, std::uint32_t flags);
// Whether the boxes speak in the Win32 calls' own words ("CreateFile on
// COM1: failed.", caption TALVEC_DLL), as the DLL's hosts know them; a
// platform that has no such calls words them for itself.
bool BoxesInWindowsWords();

// Whether a line's own error lines (a network port's failures) go out as
// message boxes.  An export that is asked to show no errors holds them back
// for its call; they go out unless held back.  The failure itself still
// reaches the caller through the export's result.
void ShowLineErrors(bool shown);

// Hands the failure of an export on to the library's own programs (the
// `talvec` tool): the code's name and a line for a person.  On Linux it
// goes to the program that defines the hook of os/linux/failure_hook.h;
// elsewhere, and in programs without the hook, nowhere.
void PassOnFailure(const char* codeName, const char* text);

// Whether the program asks that the serial line open without the board's
// reset exchange, to reach a board whose program already runs (the `talvec`
// tool's --attach).  On Linux the program that defines the hook of
// os/linux/attach_hook.h says so; elsewhere, and in programs without the
// hook, never.
bool OpenWithoutReset();

// True on the NT family, where user programs may not execute port
// instructions (GetVersionExA's platform identifier).
bool IsNtFamily();

// Run-time libraries, as LoadLibraryA / GetProcAddress / FreeLibrary.
using Library = void*;
Library LoadLibrary(const char* name);
void* GetProcAddress(Library library, const char* name);
void FreeLibrary(Library library);

// The processor's port instructions on a 16-bit I/O address.
void PortOut8(std::uint16_t port, std::uint8_t value);
void PortOut16(std::uint16_t port, std::uint16_t value);
std::uint8_t PortIn8(std::uint16_t port);
std::uint16_t PortIn16(std::uint16_t port);

}  // namespace talvec::os
