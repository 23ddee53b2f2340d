// Decodes the packet link's traffic as it passes a tracing layer (the
// serial relay, the tracing port driver) and writes one line per packet:
//
//   host>board RESET tag FF length 3 checks good
//   host>board WRITE address 0x00000A20 count 61 tag FF length 252 checks good
//   board>host READ 62 words tag FF length 251 checks bad
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace talvec::tool {

class PacketTrace {
 public:
  // Lines go to `out` (shared by both directions, each line written whole).
  explicit PacketTrace(std::FILE* out) : out_(out) {}

  void FromHost(std::uint8_t byte) { Feed(host_, byte, true); }
  void FromBoard(std::uint8_t byte) { Feed(board_, byte, false); }

 private:
  struct Assembler {
    std::vector<std::uint8_t> bytes;
  };
  void Feed(Assembler& a, std::uint8_t byte, bool fromHost);
  void Write(const std::vector<std::uint8_t>& packet, bool fromHost);

  std::FILE* out_;
  std::mutex mutex_;
  Assembler host_, board_;
};

}  // namespace talvec::tool
