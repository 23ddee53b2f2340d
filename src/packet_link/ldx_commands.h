// Command codes, fixed sizes and check bytes of the packet link, for the
// library and for the simulated boards that answer it.  Header-only and free
// of the rest of the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvec {

enum LdxCommand : std::uint8_t {
  LDX_CMD_OPEN = 0,       // open the HPI; no payload
  LDX_CMD_WRITE = 1,      // address (4), word count (1), words (4 each)
  LDX_CMD_READ = 2,       // address (4), word count (1); reply: the words
  LDX_CMD_RUN = 3,        // 00 00 00 00: start the DSP
  LDX_CMD_RESET = 4,      // reset the DSP; the board answers in nibbles again
  LDX_CMD_BYTE_MODE = 5,  // FF FF FF FF: the board answers in whole bytes
};

inline constexpr std::uint8_t kLdxStart = 0xFA;
// How long the host waits for a reply, in milliseconds; a write of a
// request is given as long.
inline constexpr std::uint32_t kLdxReplyTimeoutMs = 1000;
inline constexpr std::uint8_t kLdxHostTag = 0xFF;
// The largest payload a packet may carry: 249 bytes make a 255-byte packet.
inline constexpr std::uint8_t kLdxMaxPayload = 249;
// Words per request: 5 + 4 x 61 = 249 payload bytes for a write; a read
// reply of 62 words is a 248-byte payload.
inline constexpr std::uint32_t kLdxWriteBlockWords = 61;
inline constexpr std::uint32_t kLdxReadBlockWords = 62;

// The two check bytes: 8-bit running sums A += b, B += A over the bytes
// before them give check1 = -(A + B) and check2 = B, so the same sums over
// the whole packet both end at 0.
struct LdxSums {
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  constexpr void Add(std::uint8_t byte) {
    a = static_cast<std::uint8_t>(a + byte);
    b = static_cast<std::uint8_t>(b + a);
  }
};

constexpr LdxSums SumsOver(const std::uint8_t* bytes, std::size_t count) {
  LdxSums sums;
  for (std::size_t i = 0; i < count; ++i) sums.Add(bytes[i]);
  return sums;
}

struct LdxChecks {
  std::uint8_t check1;
  std::uint8_t check2;
};

// The two check bytes that follow `count` bytes of a packet.
constexpr LdxChecks ChecksFor(const std::uint8_t* bytes, std::size_t count) {
  const LdxSums sums = SumsOver(bytes, count);
  return {static_cast<std::uint8_t>(-(sums.a + sums.b)), sums.b};
}

// True when a whole packet, check bytes included, sums to 0 both ways.
constexpr bool ChecksOk(const std::uint8_t* bytes, std::size_t count) {
  const LdxSums sums = SumsOver(bytes, count);
  return sums.a == 0 && sums.b == 0;
}

}  // namespace talvec
