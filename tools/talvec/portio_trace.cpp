// libtalvec-portio-trace.so: a port driver library that records the traffic
// and forwards every call to the real driver.  The talvec tool puts it in
// front of the driver when a trace is asked for, so the library itself
// records nothing.
//
//   TALVEC_TRACE_DRIVER   the real driver library (required)
//   TALVEC_TRACE_BASE     the parallel port's base address (default 0x378)
//   TALVEC_TRACE_VCD      a value-change dump of the port's lines
//   TALVEC_TRACE_PACKETS  the packet link's packets, decoded (variants 2, 4)
//   TALVEC_TRACE_HPI      the HPI link's exchanges, decoded (variants 0, 1)
//
// The dump's times are the host's clock at each port access, in
// nanoseconds from the first; an EPP cycle's pulse, and accesses closer
// than that, take one nanosecond each so that every change has a time of
// its own.  Signals: the data lines, the status and control registers, the
// ECR mode, the host strobe (control bit 0), the board's handshake line
// (status bit 7), and a pulse for each EPP address or data cycle.  The
// registers' values before the first access are unknown (x); no EPP cycle
// is under way before one (0).
#include <dlfcn.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hpi_trace.h"
#include "packet_trace.h"
#include "port/lpt_registers.h"
#include "trace_settings.h"

namespace {

using talvec::kLptControl;
using talvec::kLptData;
using talvec::kLptEcr;
using talvec::kLptEppAddress;
using talvec::kLptEppData;
using talvec::kLptStatus;

// One signal of the dump.
struct Signal {
  const char* name;
  int width;
  char id;
  std::uint32_t value = ~0u;  // nothing written yet
};

class Vcd {
 public:
  explicit Vcd(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {
    std::fputs(
        "$comment talvec parallel-port trace: a time is the host's clock at a port access, in ns "
        "from the first (an EPP cycle's pulse and accesses closer than 1 ns are 1 ns apart) "
        "$end\n$timescale 1 ns $end\n",
        out_);
    std::fputs("$scope module lpt $end\n", out_);
    for (const auto& s : signals_) {
      std::fprintf(out_, "$var wire %d %c %s $end\n", s.width, s.id, s.name);
    }
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", out_);
    for (const auto& s : signals_) {
      const bool epp = s.id == signals_[kEppAddr].id || s.id == signals_[kEppData].id;
      if (s.width == 1) {
        std::fprintf(out_, "%c%c\n", epp ? '0' : 'x', s.id);
      } else {
        std::fprintf(out_, "bx %c\n", s.id);
      }
    }
    std::fputs("$end\n", out_);
    signals_[kEppAddr].value = signals_[kEppData].value = 0;
    written_ = 0;
  }
  ~Vcd() { std::fclose(out_); }

  enum Index { kData, kStatus, kControl, kEcrMode, kStrobe, kHandshake, kEppAddr, kEppData };

  // The next port access's time; changes made before the next Tick share it.
  void Tick() {
    const auto ns =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - start_)
                                            .count());
    time_ = ns > time_ ? ns : time_ + 1;
  }
  void Set(Index i, std::uint32_t value) {
    Signal& s = signals_[i];
    if (s.value == value) return;
    if (time_ != written_) {
      std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(time_));
      written_ = time_;
    }
    s.value = value;
    if (s.width == 1) {
      std::fprintf(out_, "%u%c\n", value & 1, s.id);
      return;
    }
    char bits[33];
    for (int b = 0; b < s.width; ++b) bits[b] = (value >> (s.width - 1 - b)) & 1 ? '1' : '0';
    bits[s.width] = 0;
    std::fprintf(out_, "b%s %c\n", bits, s.id);
  }

 private:
  std::FILE* out_;
  std::chrono::steady_clock::time_point start_;
  unsigned long long time_ = 0, written_ = ~0ull;
  Signal signals_[8] = {{"data", 8, '!'},
                        {"status", 8, '"'},
                        {"control", 8, '#'},
                        {"ecr_mode", 3, '$'},
                        {"strobe", 1, '%'},
                        {"handshake", 1, '&'},
                        {"epp_addr_strobe", 1, '\''},
                        {"epp_data_strobe", 1, '('}};
};

// The packet link's bytes from the port accesses of its handshake: a host
// byte is on the data lines when the host raises the strobe with the lines
// driven; a board byte is read while a request (the lines turned to input,
// strobe raised) is out, as a whole byte from the data register or as a
// nibble from status bits 3 to 6, low nibble first.
class PortPackets {
 public:
  explicit PortPackets(std::FILE* out) : trace_(out), out_(out) {}
  ~PortPackets() { std::fclose(out_); }

  void DataWritten(std::uint8_t v) { data_ = v; }
  void DataRead(std::uint8_t v) {
    if (inRequest_) {
      readByte_ = v;
      gotByte_ = true;
    }
  }
  void StatusRead(std::uint8_t v) { status_ = v; }
  void ControlWritten(std::uint8_t v) {
    const bool strobe = v & 0x01, input = v & 0x20;
    if (strobe && !(control_ & 0x01)) {
      if (input) {
        inRequest_ = true;
        gotByte_ = false;
      } else {
        trace_.FromHost(data_);
      }
    } else if (!strobe && inRequest_) {
      inRequest_ = false;
      if (gotByte_) {
        trace_.FromBoard(readByte_);
        half_ = false;
      } else {
        const auto nibble = static_cast<std::uint8_t>((status_ >> 3) & 0x0F);
        if (!half_) {
          low_ = nibble;
          half_ = true;
        } else {
          trace_.FromBoard(static_cast<std::uint8_t>(low_ | nibble << 4));
          half_ = false;
        }
      }
    }
    control_ = v;
  }

 private:
  talvec::tool::PacketTrace trace_;
  std::FILE* out_;
  std::uint8_t data_ = 0, status_ = 0, control_ = 0, readByte_ = 0, low_ = 0;
  bool inRequest_ = false, gotByte_ = false, half_ = false;
};

using Write8 = void (*)(std::uint32_t, std::uint8_t);
using Write16 = void (*)(std::uint32_t, std::uint16_t);
using Read8 = std::uint8_t (*)(std::uint32_t);
using Read16 = std::uint16_t (*)(std::uint32_t);

struct Tracer {
  Write8 write8 = nullptr;
  Write16 write16 = nullptr;
  Read8 read8 = nullptr;
  Read16 read16 = nullptr;
  std::uint32_t base = 0x378;
  Vcd* vcd = nullptr;
  PortPackets* packets = nullptr;
  talvec::tool::HpiLinkTrace* hpi = nullptr;

  Tracer() {
    const char* driver = std::getenv(talvec::tool::kTraceDriverVariable);
    void* lib = driver ? ::dlopen(driver, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (lib == nullptr) {
      std::fprintf(stderr, "talvec-portio-trace: cannot load the driver %s: %s\n",
                   driver ? driver : "(TALVEC_TRACE_DRIVER unset)", driver ? ::dlerror() : "");
      return;
    }
    write8 = reinterpret_cast<Write8>(::dlsym(lib, "DlPortWritePortUchar"));
    write16 = reinterpret_cast<Write16>(::dlsym(lib, "DlPortWritePortUshort"));
    read8 = reinterpret_cast<Read8>(::dlsym(lib, "DlPortReadPortUchar"));
    read16 = reinterpret_cast<Read16>(::dlsym(lib, "DlPortReadPortUshort"));
    if (const char* b = std::getenv(talvec::tool::kTraceBaseVariable))
      base = static_cast<std::uint32_t>(std::strtoul(b, nullptr, 0));
    if (std::FILE* out = Open(talvec::tool::kTraceVcdVariable)) vcd = new Vcd(out);
    if (std::FILE* out = Open(talvec::tool::kTracePacketsVariable)) packets = new PortPackets(out);
    if (std::FILE* out = Open(talvec::tool::kTraceHpiVariable)) {
      hpi = new talvec::tool::HpiLinkTrace(out);
    }
  }
  ~Tracer() {
    delete vcd;
    delete packets;
    delete hpi;
  }

  // The file a variable names ("-": standard error), or null, said so
  // when it cannot be opened.
  static std::FILE* Open(const char* variable) {
    const char* f = std::getenv(variable);
    if (f == nullptr || *f == '\0') return nullptr;
    const bool toStderr = std::string(f) == "-";
    std::FILE* out = toStderr ? ::fdopen(::dup(2), "w") : std::fopen(f, "w");
    // On standard error each line shows as it comes, among the tool's own.
    if (out != nullptr && toStderr) std::setvbuf(out, nullptr, _IOLBF, 0);
    if (out == nullptr) std::fprintf(stderr, "talvec-portio-trace: cannot write %s\n", f);
    return out;
  }

  void Access(std::uint32_t port, std::uint32_t value, bool write, bool wide) {
    if (port < base) return;
    const std::uint32_t reg = port - base;
    if (vcd) {
      vcd->Tick();
      if (reg == kLptEppData || reg == kLptEppAddress) {
        vcd->Set(reg == kLptEppData ? Vcd::kEppData : Vcd::kEppAddr, 1);
        vcd->Set(Vcd::kData, value & 0xFF);
        vcd->Tick();
        if (wide) {
          vcd->Set(reg == kLptEppData ? Vcd::kEppData : Vcd::kEppAddr, 0);
          vcd->Tick();
          vcd->Set(reg == kLptEppData ? Vcd::kEppData : Vcd::kEppAddr, 1);
          vcd->Set(Vcd::kData, (value >> 8) & 0xFF);
          vcd->Tick();
        }
        vcd->Set(reg == kLptEppData ? Vcd::kEppData : Vcd::kEppAddr, 0);
      } else if (reg == kLptData) {
        vcd->Set(Vcd::kData, value & 0xFF);
      } else if (reg == kLptStatus) {
        vcd->Set(Vcd::kStatus, value & 0xFF);
        vcd->Set(Vcd::kHandshake, (value >> 7) & 1);
      } else if (reg == kLptControl && write) {
        vcd->Set(Vcd::kControl, value & 0xFF);
        vcd->Set(Vcd::kStrobe, value & 1);
      } else if (reg == kLptEcr && write) {
        vcd->Set(Vcd::kEcrMode, (value >> 5) & 7);
      }
    }
    if (hpi) hpi->Access(reg, value, write, wide);
    if (packets && !wide) {
      const auto v = static_cast<std::uint8_t>(value);
      if (reg == kLptData) write ? packets->DataWritten(v) : packets->DataRead(v);
      if (reg == kLptStatus && !write) packets->StatusRead(v);
      if (reg == kLptControl && write) packets->ControlWritten(v);
    }
  }
};

Tracer& T() {
  static Tracer tracer;
  return tracer;
}

}  // namespace

#define TALVEC_TRACE_EXPORT extern "C" __attribute__((visibility("default")))

TALVEC_TRACE_EXPORT void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) {
  Tracer& t = T();
  if (t.write8) t.write8(port, value);
  t.Access(port, value, true, false);
}

TALVEC_TRACE_EXPORT void DlPortWritePortUshort(std::uint32_t port, std::uint16_t value) {
  Tracer& t = T();
  if (t.write16) t.write16(port, value);
  t.Access(port, value, true, true);
}

TALVEC_TRACE_EXPORT std::uint8_t DlPortReadPortUchar(std::uint32_t port) {
  Tracer& t = T();
  const std::uint8_t v = t.read8 ? t.read8(port) : 0xFF;
  t.Access(port, v, false, false);
  return v;
}

TALVEC_TRACE_EXPORT std::uint16_t DlPortReadPortUshort(std::uint32_t port) {
  Tracer& t = T();
  const std::uint16_t v = t.read16 ? t.read16(port) : 0xFFFF;
  t.Access(port, v, false, true);
  return v;
}
