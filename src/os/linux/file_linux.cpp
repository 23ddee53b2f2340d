// Files for reading on Linux, shared by libtalvec.so and the build that the
// test suite links (its files are real files too).
//
// The open is non-blocking, so that a FIFO without a writer or a device
// that waits for carrier cannot hold it up; only a regular file is kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/os.h"

namespace talvec::os {

namespace {

int FileFd(Handle handle) { return static_cast<int>(handle - 1); }

}  // namespace

Handle OpenFileForReading(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return kInvalidHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidHandle;
  }
  return static_cast<Handle>(fd) + 1;
}

void CloseFile(Handle handle) { ::close(FileFd(handle)); }

bool FileSize(Handle handle, std::uint64_t* size) {
  struct stat st {};
  if (::fstat(FileFd(handle), &st) != 0 || st.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool ReadFileAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t size,
                std::uint32_t* bytesRead) {
  auto* to = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(FileFd(handle), to + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n == 0) break;  // the end of the file
    if (errno == EINTR) continue;
    *bytesRead = done;
    return false;
  }
  *bytesRead = done;
  return true;
}

}  // namespace talvec::os
