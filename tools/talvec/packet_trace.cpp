#include "packet_trace.h"

#include "packet_link/ldx_commands.h"

namespace talvec::tool {

namespace {

const char* CommandName(std::uint8_t command) {
  switch (command) {
    case LDX_CMD_OPEN:
      return "OPEN";
    case LDX_CMD_WRITE:
      return "WRITE";
    case LDX_CMD_READ:
      return "READ";
    case LDX_CMD_RUN:
      return "RUN";
    case LDX_CMD_RESET:
      return "RESET";
    case LDX_CMD_BYTE_MODE:
      return "BYTE_MODE";
    default:
      return "UNKNOWN";
  }
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void PacketTrace::Feed(Assembler& a, std::uint8_t byte, bool fromHost) {
  auto& p = a.bytes;
  if (p.empty() && byte != kLdxStart) return;  // between packets: not part of one
  p.push_back(byte);
  if (p.size() == 3 && byte < 3) {
    p.clear();  // no packet is that short: look for the next start byte
    return;
  }
  if (p.size() >= 3 && p.size() == static_cast<std::size_t>(p[2]) + 3) {
    Write(p, fromHost);
    p.clear();
  }
}

void PacketTrace::Write(const std::vector<std::uint8_t>& p, bool fromHost) {
  LdxSums sums;
  for (std::uint8_t b : p) sums.Add(b);
  const bool good = sums.a == 0 && sums.b == 0;
  const std::uint8_t command = p[3];
  const std::size_t payload = p.size() - 6;
  const std::uint8_t* data = p.data() + 4;
  char detail[64] = "";
  if (fromHost && (command == LDX_CMD_WRITE || command == LDX_CMD_READ) && payload >= 5) {
    std::snprintf(detail, sizeof detail, " address 0x%08X count %u", Le32(data), data[4]);
  } else if (!fromHost && command == LDX_CMD_READ) {
    std::snprintf(detail, sizeof detail, " %zu words", payload / 4);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(out_, "%s %s%s tag %02X length %u checks %s\n",
               fromHost ? "host>board" : "board>host", CommandName(command), detail, p[1], p[2],
               good ? "good" : "bad");
}

}  // namespace talvec::tool
