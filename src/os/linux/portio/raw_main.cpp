// libtalvec-portio-raw.so: the raw driver on the real system calls and the
// processor's port instructions.
#include <sys/io.h>

#include <cerrno>

#include "portio_exports.h"
#include "raw_driver.h"

namespace {

class SystemCalls final : public talvec::portio::RawCalls {
 public:
  int Ioperm(std::uint32_t from, std::uint32_t count) override {
    return ::ioperm(from, count, 1) == 0 ? 0 : -errno;
  }
  void Out8(std::uint16_t port, std::uint8_t value) override { ::outb(value, port); }
  void Out16(std::uint16_t port, std::uint16_t value) override { ::outw(value, port); }
  std::uint8_t In8(std::uint16_t port) override { return ::inb(port); }
  std::uint16_t In16(std::uint16_t port) override { return ::inw(port); }
  void Report(const char* line) override { talvec::portio::ReportOnStderr(line); }
};

}  // namespace

TALVEC_PORTIO_ENTRY_POINTS(talvec::portio::RawDriver, SystemCalls)
