// Lanes of a 32-bit register as the C64x's packed instructions see them:
// two 16-bit halves or four bytes, lane 0 in the low bits.  Each helper
// applies a lane operation to every lane and packs the results again.
#pragma once

#include <cstdint>

namespace talvec::sim::packed {

using u32 = std::uint32_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr i32 Half(u32 v, int lane) { return static_cast<std::int16_t>(v >> (16 * lane)); }
constexpr u32 UHalf(u32 v, int lane) { return (v >> (16 * lane)) & 0xFFFF; }
constexpr i32 Byte(u32 v, int lane) { return static_cast<std::int8_t>(v >> (8 * lane)); }
constexpr u32 UByte(u32 v, int lane) { return (v >> (8 * lane)) & 0xFF; }

// Results clamped to a lane's range.
constexpr i64 Clamp(i64 v, i64 low, i64 high) { return v < low ? low : (v > high ? high : v); }
constexpr u32 SatHalf(i64 v) { return static_cast<u32>(Clamp(v, -32768, 32767)) & 0xFFFF; }
constexpr u32 SatUHalf(i64 v) { return static_cast<u32>(Clamp(v, 0, 65535)); }
constexpr u32 SatUByte(i64 v) { return static_cast<u32>(Clamp(v, 0, 255)); }

// f(a's lane, b's lane) -> the lane's 16 (or 8) result bits.
template <typename F>
constexpr u32 Halves(u32 a, u32 b, F f) {
  return (f(a, b, 1) & 0xFFFF) << 16 | (f(a, b, 0) & 0xFFFF);
}
template <typename F>
constexpr u32 Bytes(u32 a, u32 b, F f) {
  u32 out = 0;
  for (int lane = 0; lane < 4; ++lane) out |= (f(a, b, lane) & 0xFF) << (8 * lane);
  return out;
}
// One bit per lane (compares): bit n is lane n's.
template <typename F>
constexpr u32 LaneBits(int lanes, u32 a, u32 b, F f) {
  u32 out = 0;
  for (int lane = 0; lane < lanes; ++lane) out |= (f(a, b, lane) ? 1u : 0u) << lane;
  return out;
}

// Multiplication in GF(2^m): the product of two field elements reduced by
// the generator polynomial (its bits below m; m from 1 to 8).
constexpr u32 GaloisMultiply(u32 a, u32 b, u32 polynomial, int m) {
  const u32 top = 1u << m, mask = top - 1;
  u32 product = 0;
  a &= mask;
  for (int bit = 0; bit < m; ++bit) {
    if (b & (1u << bit)) product ^= a;
    a <<= 1;
    if (a & top) a = (a ^ polynomial) & mask;
  }
  return product & mask;
}

// Bit permutations.
constexpr u32 Reverse(u32 v) {
  u32 out = 0;
  for (int bit = 0; bit < 32; ++bit) out |= ((v >> bit) & 1u) << (31 - bit);
  return out;
}
// Deal: the even bits to the low half, the odd bits to the high half.
constexpr u32 Deal(u32 v) {
  u32 out = 0;
  for (int bit = 0; bit < 16; ++bit) {
    out |= ((v >> (2 * bit)) & 1u) << bit;
    out |= ((v >> (2 * bit + 1)) & 1u) << (16 + bit);
  }
  return out;
}
// Shuffle, the inverse: the low half to the even bits, the high to the odd.
constexpr u32 Shuffle(u32 v) {
  u32 out = 0;
  for (int bit = 0; bit < 16; ++bit) {
    out |= ((v >> bit) & 1u) << (2 * bit);
    out |= ((v >> (16 + bit)) & 1u) << (2 * bit + 1);
  }
  return out;
}

}  // namespace talvec::sim::packed
