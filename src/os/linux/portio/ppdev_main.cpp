// libtalvec-portio.so: the ppdev driver on the real system calls.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "portio_exports.h"
#include "ppdev_driver.h"

namespace {

class SystemCalls final : public talvec::portio::PpdevCalls {
 public:
  bool ReadText(const char* path, char* buffer, std::size_t size) override {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (n < 0) return false;
    buffer[n] = '\0';
    return true;
  }
  int Open(const char* path) override {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    return ::ioctl(fd, request, arg) == 0 ? 0 : -errno;
  }
  long Write(int fd, const void* buffer, std::size_t size) override {
    const ssize_t n = ::write(fd, buffer, size);
    return n >= 0 ? n : -errno;
  }
  long Read(int fd, void* buffer, std::size_t size) override {
    const ssize_t n = ::read(fd, buffer, size);
    return n >= 0 ? n : -errno;
  }
  void Close(int fd) override { ::close(fd); }
  void Report(const char* line) override { talvec::portio::ReportOnStderr(line); }
};

}  // namespace

TALVEC_PORTIO_ENTRY_POINTS(talvec::portio::PpdevDriver, SystemCalls)
