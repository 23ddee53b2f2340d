/*
 * Opens files by path and returns plain descriptors, or -1 with the reason in words. The two
 * openers for regular files look at the path first and then pass the open descriptor to Checked,
 * which looks again, since the path may name something else by the time it is opened.
 * OpenOutputWithoutWaiting skips both looks and so takes devices and FIFOs too. On POSIX systems
 * the files are opened with O_NONBLOCK, which is cleared again before the descriptor is handed
 * out.
 */
#include "sim/board/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace talvec::sim {

namespace {

#ifdef _WIN32
using StatBuffer = struct _stat64;
int StatPath(const char* path, StatBuffer* st) { return ::_stat64(path, st); }
int StatFd(int fd, StatBuffer* st) { return ::_fstat64(fd, st); }
bool IsRegular(const StatBuffer& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
const char* KindOf(const StatBuffer& st) {
  return (st.st_mode & _S_IFMT) == _S_IFDIR ? "a directory" : "a device or a pipe";
}
#else
using StatBuffer = struct stat;
int StatPath(const char* path, StatBuffer* st) { return ::stat(path, st); }
int StatFd(int fd, StatBuffer* st) { return ::fstat(fd, st); }
bool IsRegular(const StatBuffer& st) { return S_ISREG(st.st_mode); }
const char* KindOf(const StatBuffer& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "not a regular file";
}
#endif

std::string NotRegular(const StatBuffer& st) {
  const std::string kind = KindOf(st);
  // Kinds that begin with an article get the suffix: "a FIFO" becomes "a FIFO, not a regular
  // file", while the fallback "not a regular file" stays as it is.
  return kind.rfind("a ", 0) == 0 ? kind + ", not a regular file" : kind;
}

// The open descriptor must be a regular file; a FIFO was opened without
// waiting (O_NONBLOCK), which a regular file's reads and writes then no
// longer need.
int Checked(int fd, std::string* why) {
  // The callers pass the result of open straight in, so errno still holds that call's error here.
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  StatBuffer st{};
  if (StatFd(fd, &st) != 0) {
    *why = std::strerror(errno);
    // The reason is stored before this, as closing may change errno. The caller gets -1 and has no
    // descriptor left to close.
    CloseFile(fd);
    return -1;
  }
  if (!IsRegular(st)) {
    *why = NotRegular(st);
    CloseFile(fd);
    return -1;
  }
#ifndef _WIN32
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
  return fd;
}

}  // namespace

std::string NotRegularKind(const std::string& path) {
  StatBuffer st{};
  // A failed stat also gives an empty result, so the openers go on and let open create the file or
  // report the system's error.
  if (StatPath(path.c_str(), &st) != 0 || IsRegular(st)) return {};
  return NotRegular(st);
}

int OpenRegularForReading(const std::string& path, std::string* why) {
  // Looked at first: opening some devices does something (a tape rewinds).
  if (auto kind = NotRegularKind(path); !kind.empty()) {
    *why = kind;
    return -1;
  }
#ifdef _WIN32
  return Checked(::_open(path.c_str(), _O_RDONLY | _O_BINARY), why);
#else
  return Checked(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), why);
#endif
}

int OpenRegularForWriting(const std::string& path, bool truncate, std::string* why) {
  if (auto kind = NotRegularKind(path); !kind.empty()) {
    *why = kind;
    return -1;
  }
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (truncate ? _O_TRUNC : 0);
  return Checked(::_open(path.c_str(), flags, 0644), why);
#else
  // Truncated only once it is known to be a regular file.
  const int fd = Checked(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644), why);
  if (fd >= 0 && truncate && ::ftruncate(fd, 0) != 0) {
    *why = std::strerror(errno);
    CloseFile(fd);
    return -1;
  }
  return fd;
#endif
}

int OpenOutputWithoutWaiting(const std::string& path, bool truncate, std::string* why) {
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (truncate ? _O_TRUNC : _O_APPEND);
  const int fd = ::_open(path.c_str(), flags, 0644);
#else
  const int flags =
      O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
  const int fd = ::open(path.c_str(), flags, 0644);
  // With O_WRONLY and O_NONBLOCK, opening a FIFO that has no reader fails with ENXIO instead of
  // waiting for one.
  if (fd < 0 && errno == ENXIO) {
    *why = "a FIFO no process reads";
    return -1;
  }
#endif
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
#ifndef _WIN32
  // Writes wait as usual from here (a reader that is slow holds them up,
  // as a pipe does).
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
#endif
  return fd;
}

void CloseFile(int fd) {
  // The -1 of a failed open may be passed in and is ignored.
  if (fd < 0) return;
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

}  // namespace talvec::sim
