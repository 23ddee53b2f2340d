// The four entry points of a port I/O driver library, answered by the board
// simulator (sim/board/stand_in_board.h: one board per process, built on the first
// call from the TALVEC_SIM_* environment variables, alive until the library
// is unloaded; settings that are not understood are reported once on
// stderr).  One source for both platforms:
//   - Linux: libtalvec-portio-sim.so, named by TALVEC_PORT_DRIVER;
//   - Windows: DLPORTIO.DLL (tests/windows builds it), which takes the place
//     of the real driver for a host of TALVEC_DLL.dll on a machine, or under
//     Wine, with no board.  Windows port-driver libraries export their
//     entry points as __stdcall under the plain names (the DLL is linked
//     with --kill-at); in 64-bit code __stdcall is the one convention.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "sim/board/board_debug.h"
#include "sim/board/dsp_status.h"
#include "sim/board/stand_in_board.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "src/os/linux/device_names.h"
#endif

#if defined(_WIN32)
#define TALVEC_PORTIO_EXPORT extern "C" __declspec(dllexport)
#define TALVEC_PORTIO_CALL __stdcall
#define TALVEC_PORTIO_REPORTER "DLPORTIO.DLL (simulated board)"
#else
#define TALVEC_PORTIO_EXPORT extern "C" __attribute__((visibility("default")))
#define TALVEC_PORTIO_CALL
#define TALVEC_PORTIO_REPORTER "talvec-portio-sim"
#endif

namespace {

// Why an output file (the codec's, an RTDX channel's) stopped taking what
// the program sent is told once: to a host that asks
// (TalvecSimOutputFailure), else on stderr when the board goes with the
// library (the host ends or unloads it), so that no host
// takes a cut file for a whole one.
bool outputFailureTold = false;

struct OutputFailureTeller {
  talvec::sim::SimBoard& board;
  ~OutputFailureTeller() {
    try {
      board.audio().Finish();
      const std::string why = board.OutputFailure();
      if (!outputFailureTold && !why.empty()) {
        std::fprintf(stderr, "%s: %s\n", TALVEC_PORTIO_REPORTER, why.c_str());
        std::fflush(stderr);
      }
    } catch (...) {
      // Nothing more can be told as the library goes.
    }
  }
};

talvec::sim::SimBoard& Board() {
  static talvec::sim::SimBoard& board = talvec::sim::StandInBoard(TALVEC_PORTIO_REPORTER);
  // Made after the board, so gone before it.
  static OutputFailureTeller teller{board};
  return board;
}

// No exception leaves an entry point: the host is a C program, or another
// language's run-time, and one would end it.  Whatever the simulator
// throws (it may run out of memory) is told on stderr, and the call
// answers as a port with nothing behind it.
void TellFailure(const char* what) noexcept {
  std::fprintf(stderr, "%s: the simulated board failed: %s\n", TALVEC_PORTIO_REPORTER, what);
  std::fflush(stderr);
}

template <typename Result, typename Call>
Result Guarded(Result otherwise, Call call) noexcept {
  try {
    return call();
  } catch (const std::exception& e) {
    TellFailure(e.what());
  } catch (...) {
    TellFailure("an unknown exception");
  }
  return otherwise;
}

// Hosts that share a device folder (TALVEC_DEVICE_DIR) share one simulated
// machine, and so its parallel port.  As with the exclusive claim of a real
// port, the first process that touches the port holds it, by a lock on the
// folder kept until the process ends, and any other is refused with one
// line on stderr and finds no port there: reads give all ones, writes do
// nothing.  Without a folder every process has a port of its own.  (The
// Windows stand-in has no such folder.)
#if !defined(_WIN32)
// The folder's descriptor, whose lock is the claim: released when this
// library is unloaded, so that a host's second TALVEC_StartUp, which
// unloads the driver and loads it afresh, finds the port its own again.
struct FolderClaim {
  int fd = -1;
  ~FolderClaim() {
    if (fd >= 0) ::close(fd);
  }
};
FolderClaim folderClaim;
#endif

bool ClaimPort() {
#if defined(_WIN32)
  return true;
#else
  const char* dir = ::secure_getenv(talvec::os::devices::kDeviceDirVariable);
  if (dir == nullptr || *dir == '\0') return true;
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is the library's to report.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    folderClaim.fd = fd;  // held while fd stays open
    return true;
  }
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  if (!taken) return true;  // no locks on this file system: nothing to go by
  std::fprintf(stderr,
               "%s: the simulated parallel port at 0x%X is in use: another process holds the "
               "device folder %s; give each host a device folder of its own\n",
               TALVEC_PORTIO_REPORTER, Board().config().base, dir);
  std::fflush(stderr);
  return false;
#endif
}

// Decided at the first port access, once.
bool PortHeld() {
  static const bool held = ClaimPort();
  return held;
}

}  // namespace

TALVEC_PORTIO_EXPORT void TALVEC_PORTIO_CALL DlPortWritePortUchar(std::uint32_t port,
                                                                  std::uint8_t value) {
  Guarded(0, [&] {
    if (PortHeld()) Board().Write8(port, value);
    return 0;
  });
}

TALVEC_PORTIO_EXPORT void TALVEC_PORTIO_CALL DlPortWritePortUshort(std::uint32_t port,
                                                                   std::uint16_t value) {
  Guarded(0, [&] {
    if (PortHeld()) Board().Write16(port, value);
    return 0;
  });
}

TALVEC_PORTIO_EXPORT std::uint8_t TALVEC_PORTIO_CALL DlPortReadPortUchar(std::uint32_t port) {
  return Guarded(std::uint8_t{0xFF},
                 [&] { return PortHeld() ? Board().Read8(port) : std::uint8_t{0xFF}; });
}

TALVEC_PORTIO_EXPORT std::uint16_t TALVEC_PORTIO_CALL DlPortReadPortUshort(std::uint32_t port) {
  return Guarded(std::uint16_t{0xFFFF},
                 [&] { return PortHeld() ? Board().Read16(port) : std::uint16_t{0xFFFF}; });
}

// Not a driver entry point: one line on what the simulated DSP is doing, for
// the command-line tool and the hosts that check that a program was started.
// Writes at most `size` bytes including the NUL and returns the length of
// the whole line.
TALVEC_PORTIO_EXPORT std::size_t TalvecSimDescribeDsp(char* buffer, std::size_t size) {
  return Guarded(std::size_t{0},
                 [&] { return talvec::sim::DescribeDsp(Board().core(), buffer, size); });
}

// Not a driver entry point: the DSP's state as one status line
// (sim/board/dsp_status.h), written and counted as TalvecSimDescribeDsp's.
TALVEC_PORTIO_EXPORT std::size_t TalvecSimDspStatus(char* buffer, std::size_t size) {
  return Guarded(std::size_t{0}, [&] {
    const std::string line = talvec::sim::FormatDspStatus(talvec::sim::StatusOf(Board().core()));
    if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", line.c_str());
    return line.size();
  });
}

// Not driver entry points: let the simulated DSP run that many
// milliseconds of its own time (0: it is running afterwards; nonzero: it
// was never started or has stopped), and set the DIP switches (bit n set:
// switch n pressed).
TALVEC_PORTIO_EXPORT int TalvecSimRunDsp(std::uint32_t milliseconds) {
  return Guarded(1, [&] { return Board().RunDsp(milliseconds) ? 0 : 1; });
}

// Not a driver entry point: completes the codec's output file with what the
// program has sent so far.  Makes only system calls a signal handler may
// make, so a host may call it from its SIGINT or SIGTERM handler.
TALVEC_PORTIO_EXPORT void TalvecSimFlushAudio() { Board().audio().Flush(); }

// Not a driver entry point: one debugger command (sim/board/board_debug.h)
// to the board; its answer is written as TalvecSimDescribeDsp's and its
// length returned, so a host whose buffer was too small asks again.  The
// answer is kept until the next command, so asking again repeats it.
TALVEC_PORTIO_EXPORT std::size_t TalvecSimDebug(const char* command, char* buffer,
                                                std::size_t size) {
  static talvec::sim::BoardDebugger debugger{Board()};
  static std::string answer;
  if (command != nullptr) answer = debugger.Command(command);
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", answer.c_str());
  return answer.size();
}

TALVEC_PORTIO_EXPORT void TalvecSimSetDipSwitches(std::uint32_t pressedMask) {
  Guarded(0, [&] {
    Board().SetDipSwitches(pressedMask);
    return 0;
  });
}

// Not a driver entry point: why an output file stopped taking what the
// program sent (a full disk, the WAV format's size limit, an RTDX file's
// reader gone), with its path and what it holds; written and counted as
// TalvecSimDescribeDsp's, 0 while the files take it all (or there is none).
TALVEC_PORTIO_EXPORT std::size_t TalvecSimOutputFailure(char* buffer, std::size_t size) {
  return Guarded(std::size_t{0}, [&] {
    const std::string why = Board().OutputFailure();
    if (!why.empty()) outputFailureTold = true;
    if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", why.c_str());
    return why.size();
  });
}
