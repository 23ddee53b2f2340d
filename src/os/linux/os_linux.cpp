// The Linux platform layer of libtalvec.so.
//
//  - Error boxes are one line on standard error, "<caption>: <text>",
//    flushed at once; nothing waits for a person.
//  - The tick count is CLOCK_MONOTONIC in milliseconds, modulo 2^32.
//  - Linux counts as the NT family: user programs may not execute port
//    instructions, so port access always goes through a port driver
//    library.  The direct path neither faults nor touches hardware: writes
//    do nothing, reads give all ones, as an absent port would.
//  - The port driver library is dlopen()ed from TALVEC_PORT_DRIVER, or
//    libtalvec-portio.so beside this library, then the loader's path
//    (an empty TALVEC_PORT_DRIVER counts as unset).  "Beside" is the
//    directory the loader found this library in, made absolute when it was
//    loaded, so a host that changes directory afterwards still gets the
//    installed driver.
//  - "LPTn:" and "COMn:" resolve through the directory TALVEC_DEVICE_DIR
//    (entries lpt<n>, com<n>) when it is set, else to /dev/parport<n-1> and
//    /dev/ttyS<n-1>.  Devices are opened read-write, close-on-exec and
//    exclusively (TIOCEXCL on terminals, and a lock in every case, which
//    also holds against a second opener running as root).
//  - "COMn:" must be a terminal and "LPTn:" a character device; anything
//    else (a FIFO, a regular file, /dev/null) is refused at open.  The one
//    exception: a "COMn:" entry that is a regular file holding one line
//    "rfc2217://HOST:PORT" is a serial port exported over the network
//    (network_line.cpp), used through the same calls.
//  - Both variables are read with secure_getenv: in a set-uid, set-gid or
//    file-capability program they count as unset, so the calling user
//    cannot choose the code or the devices such a program uses.  There only
//    the driver beside this library (not the loader's path) and the /dev
//    names apply.
//  - The serial settings map to termios: reads that return at once are
//    VMIN 0 / VTIME 0; line settings are raw 8N1 at 115200, 460800 or
//    921600 baud, and nothing but bytes goes over the line: no software
//    flow control in either direction, no parity checks.  Hardware flow
//    control stays as the port had it.
//  - A serial port stays non-blocking.  A read sleeps in poll() until a
//    byte comes or a millisecond passes, then returns what has arrived; a
//    write gives up when the write time-out (constant + multiplier x bytes,
//    as COMMTIMEOUTS; 0 and 0: no limit) runs out before the last byte was
//    taken, as when CTS is never asserted.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "os/deadline.h"
#include "os/linux/attach_hook.h"
#include "os/linux/device_names.h"
#include "os/linux/failure_hook.h"
#include "os/linux/network_line.h"
#include "os/os.h"
#include "os/ticket_lock.h"

static_assert(sizeof(termios) <= sizeof(talvec::os::CommState::native));

namespace talvec::os {

namespace {

// An environment setting of the library, or null when it is unset, empty,
// or the process runs with privileges the caller does not have.
const char* Setting(const char* name) {
  const char* value = ::secure_getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

int FdOf(Handle handle) { return static_cast<int>(handle - 1); }
Handle HandleOf(int fd) { return static_cast<Handle>(fd) + 1; }

bool DevicePath(const char* name, std::string* path) {
  return devices::DevicePath(name, Setting(devices::kDeviceDirVariable), path);
}

// The line speeds termios names that the library reports, and which of
// them it sets (the speeds a board runs at).
struct LineSpeed {
  std::uint32_t baud;
  speed_t speed;
  bool settable;
};

constexpr LineSpeed kLineSpeeds[] = {
    {9600, B9600, false},    {19200, B19200, false},  {38400, B38400, false},
    {57600, B57600, false},  {115200, B115200, true}, {230400, B230400, false},
    {460800, B460800, true}, {921600, B921600, true},
};

speed_t SpeedOf(std::uint32_t baud, bool* ok) {
  for (const LineSpeed& row : kLineSpeeds) {
    if (row.settable && row.baud == baud) {
      *ok = true;
      return row.speed;
    }
  }
  *ok = false;
  return B0;
}

// 0 for a speed outside the table.
std::uint32_t BaudOf(speed_t speed) {
  for (const LineSpeed& row : kLineSpeeds) {
    if (row.speed == speed) return row.baud;
  }
  return 0;
}

// The write time-outs of the open serial ports, by descriptor (termios has
// no place for them).
std::map<int, CommTimeouts>& WriteTimeouts() {
  static auto* table = new std::map<int, CommTimeouts>;
  return *table;
}

// Milliseconds a write of `size` bytes may take; 0: no limit.
std::uint64_t WriteLimitMs(int fd, std::uint32_t size) {
  auto it = WriteTimeouts().find(fd);
  if (it == WriteTimeouts().end()) return 0;
  return it->second.writeTotalTimeoutConstant +
         std::uint64_t{it->second.writeTotalTimeoutMultiplier} * size;
}

std::uint64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// When `path` is a regular file naming a network port, opens that port:
// true with the descriptor (or -1) in *fd.  False for anything else.
bool OpenNetworkEntry(const std::string& path, int* fd) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0) return false;
  char text[320];
  ssize_t n = -1;
  if (::fstat(file, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(file, text, sizeof text);
  ::close(file);
  std::string host;
  std::string port;
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof text ||
      !devices::ParseNetworkPort(std::string(text, static_cast<std::size_t>(n)), &host, &port)) {
    return false;
  }
  *fd = network::Open(host.c_str(), port.c_str());
  return true;
}

}  // namespace

namespace {

// Why the last OpenDevice failed, for LastOpenFailure.
char openFailure[256] = "";

Handle RefuseOpen(int fd, const std::string& path, const char* why) {
  if (fd >= 0) ::close(fd);
  std::snprintf(openFailure, sizeof openFailure, "is %s: %s", path.c_str(), why);
  return kInvalidHandle;
}

}  // namespace

Handle OpenDevice(const char* name) {
  openFailure[0] = '\0';
  std::string path;
  if (!DevicePath(name, &path)) {
    std::snprintf(openFailure, sizeof openFailure, "names no device");
    return kInvalidHandle;
  }
  // A name that resolved is "COMn:" or "LPTn:".
  const bool serial = std::tolower(static_cast<unsigned char>(name[0])) == 'c';
  if (int net = -1; serial && OpenNetworkEntry(path, &net)) {
    if (net >= 0) return HandleOf(net);
    std::snprintf(openFailure, sizeof openFailure, "is %s", network::LastFailure());
    return kInvalidHandle;
  }
  // O_NONBLOCK for the open itself, so a serial port without carrier does
  // not hold it up (and a FIFO without a writer cannot either).
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return RefuseOpen(fd, path, std::strerror(errno));
  // Only the kind of device the name promises: packets written to a regular
  // file would overwrite it, and a FIFO or /dev/null is no line to a board.
  struct stat st {};
  const bool right = ::fstat(fd, &st) == 0 && (serial ? ::isatty(fd) == 1 : S_ISCHR(st.st_mode));
  if (!right) {
    return RefuseOpen(fd, path, serial ? "not a serial line" : "not a character device");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return RefuseOpen(fd, path, "in use by another program");
  if (::isatty(fd)) {
    if (::ioctl(fd, TIOCEXCL) != 0) return RefuseOpen(fd, path, std::strerror(errno));
  }
  // A serial port stays non-blocking: its reads and writes keep their own
  // time limits.
  if (!serial) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return HandleOf(fd);
}

const char* LastOpenFailure() { return openFailure; }

void CloseDevice(Handle handle) {
  int fd = FdOf(handle);
  WriteTimeouts().erase(fd);
  if (network::Owns(fd)) {
    network::Close(fd);
    return;
  }
  if (::isatty(fd)) ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

bool GetCommTimeouts(Handle handle, CommTimeouts* timeouts) {
  *timeouts = CommTimeouts{};
  if (network::Owns(FdOf(handle))) {
    // A network line's reads always return at once.
    timeouts->readIntervalTimeout = 0xFFFFFFFF;
  } else {
    termios t{};
    if (::tcgetattr(FdOf(handle), &t) != 0) return false;
    if (t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0) timeouts->readIntervalTimeout = 0xFFFFFFFF;
    timeouts->readTotalTimeoutConstant = t.c_cc[VTIME] * 100u;
  }
  if (auto it = WriteTimeouts().find(FdOf(handle)); it != WriteTimeouts().end()) {
    timeouts->writeTotalTimeoutMultiplier = it->second.writeTotalTimeoutMultiplier;
    timeouts->writeTotalTimeoutConstant = it->second.writeTotalTimeoutConstant;
  }
  return true;
}

bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
  termios t{};
  int fd = FdOf(handle);
  if (network::Owns(fd)) {
    WriteTimeouts()[fd] = timeouts;
    return true;
  }
  if (::tcgetattr(fd, &t) != 0) return false;
  // MAXDWORD interval with zero totals: return at once with what has
  // arrived.  Otherwise the nearest termios form: wait up to the constant.
  t.c_cc[VMIN] = 0;
  std::uint32_t tenths = timeouts.readIntervalTimeout == 0xFFFFFFFF
                             ? 0
                             : (timeouts.readTotalTimeoutConstant + 99) / 100;
  t.c_cc[VTIME] = static_cast<cc_t>(tenths > 255 ? 255 : tenths);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  WriteTimeouts()[fd] = timeouts;
  return true;
}

bool GetCommState(Handle handle, CommState* state) {
  if (network::Owns(FdOf(handle))) return network::GetState(FdOf(handle), state);
  termios t{};
  if (::tcgetattr(FdOf(handle), &t) != 0) return false;
  std::memcpy(state->native, &t, sizeof t);
  state->baudRate = BaudOf(::cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5:
      state->byteSize = 5;
      break;
    case CS6:
      state->byteSize = 6;
      break;
    case CS7:
      state->byteSize = 7;
      break;
    default:
      state->byteSize = 8;
      break;
  }
  state->parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 1 : 2) : 0;
  state->stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

namespace {

// Why the last SetCommState failed, for LastCommStateFailure.
char commStateFailure[320] = "";

bool RefuseCommState(const char* why) {
  std::snprintf(commStateFailure, sizeof commStateFailure, "%s", why);
  return false;
}

}  // namespace

bool SetCommState(Handle handle, const CommState& state) {
  commStateFailure[0] = '\0';
  bool speedOk = false;
  speed_t speed = SpeedOf(state.baudRate, &speedOk);
  if (!speedOk) return RefuseCommState("not a speed a serial line is set to here");
  if (state.byteSize != 8 || state.parity != 0 || state.stopBits != 0) {
    return RefuseCommState("only 8 data bits, no parity and one stop bit are set here");
  }
  if (network::Owns(FdOf(handle))) {
    // The server's answer, with the port it stands for.
    return network::SetState(FdOf(handle), state) || RefuseCommState(network::LastFailure());
  }
  termios t{};
  std::memcpy(&t, state.native, sizeof t);
  // Raw 8N1, keeping the read time-outs already set.
  cc_t vmin = t.c_cc[VMIN];
  cc_t vtime = t.c_cc[VTIME];
  ::cfmakeraw(&t);
  // cfmakeraw leaves these as found: XOFF sent into the host's stream,
  // any byte restarting output, parity checks on input.
  t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = vmin;
  t.c_cc[VTIME] = vtime;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
      ::tcsetattr(FdOf(handle), TCSANOW, &t) != 0) {
    return RefuseCommState(std::strerror(errno));
  }
  return true;
}

const char* LastCommStateFailure() { return commStateFailure; }

bool ReadDevice(Handle handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  *bytesRead = 0;
  const int fd = FdOf(handle);
  if (network::Owns(fd)) return network::Read(fd, buffer, size, bytesRead);
  // Sleep until a byte comes or a millisecond passes, rather than have the
  // caller's wait spin on empty reads.
  pollfd pfd{fd, POLLIN, 0};
  while (::poll(&pfd, 1, 1) < 0 && errno == EINTR) {
  }
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      *bytesRead = static_cast<std::uint32_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool WriteDevice(Handle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* bytesWritten) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::uint32_t done = 0;
  int fd = FdOf(handle);
  const std::uint64_t limit = WriteLimitMs(fd, size);
  if (network::Owns(fd)) return network::Write(fd, buffer, size, bytesWritten, limit);
  const Deadline deadline = Deadline::FromTimeout(limit);
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait = 100;
      if (deadline.limited) {
        const std::uint32_t left = deadline.Left();
        if (left == 0) break;  // the time-out ran out: a short write
        wait = static_cast<int>(left < 100 ? left : 100);
      }
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, wait);
      continue;
    }
    *bytesWritten = done;
    return false;
  }
  *bytesWritten = done;
  return true;
}

bool PurgeInput(Handle handle) {
  if (network::Owns(FdOf(handle))) return network::PurgeInput(FdOf(handle));
  return ::tcflush(FdOf(handle), TCIFLUSH) == 0;
}

// A ticket lock with static initialisers is ready before any constructor
// runs, and serves the callers in the order they came.
namespace {
constinit TicketLock libraryLock;
}  // namespace

void LockLibrary() { Acquire(libraryLock); }
void UnlockLibrary() { Release(libraryLock); }

std::uint32_t TickCount() { return static_cast<std::uint32_t>(NowMs()); }

void MessageBox(const char* text, const char* caption, std::uint32_t) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

// Linux has no CreateFile or DCB: the boxes say what failed in its words.
bool BoxesInWindowsWords() { return false; }

void ShowLineErrors(bool shown) { network::ShowErrors(shown); }

void PassOnFailure(const char* codeName, const char* text) {
  if (talvec_private_failure_hook != nullptr) talvec_private_failure_hook(codeName, text);
}

bool OpenWithoutReset() {
  return talvec_private_open_without_reset != nullptr && talvec_private_open_without_reset() != 0;
}

bool IsNtFamily() { return true; }

Library LoadLibrary(const char* name) {
  if (::strcasecmp(name, "DLPORTIO.DLL") != 0) return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (const char* driver = Setting(devices::kPortDriverVariable)) {
    return ::dlopen(driver, RTLD_NOW | RTLD_LOCAL);
  }
  // libtalvec-portio.so beside this library first.  The loader keeps each
  // object's directory as an absolute path taken when it was loaded; the
  // name the host loaded it by may be relative to a directory it has left.
  Dl_info info{};
  link_map* self = nullptr;
  char origin[PATH_MAX];
  if (::dladdr1(reinterpret_cast<void*>(&LoadLibrary), &info, reinterpret_cast<void**>(&self),
                RTLD_DL_LINKMAP) != 0 &&
      self != nullptr && ::dlinfo(self, RTLD_DI_ORIGIN, origin) == 0 && origin[0] == '/') {
    std::string beside = std::string(origin) + "/" + devices::kDefaultPortDriver;
    if (void* lib = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
  }
  // Then the loader's search path, except in a privileged program: there the
  // driver installed beside this library is the only one taken.
  if (::getauxval(AT_SECURE) != 0) return nullptr;
  return ::dlopen(devices::kDefaultPortDriver, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(Library library, const char* name) { return ::dlsym(library, name); }

void FreeLibrary(Library library) { ::dlclose(library); }

void PortOut8(std::uint16_t, std::uint8_t) {}
void PortOut16(std::uint16_t, std::uint16_t) {}
std::uint8_t PortIn8(std::uint16_t) { return 0xFF; }
std::uint16_t PortIn16(std::uint16_t) { return 0xFFFF; }

}  // namespace talvec::os
