// A DSP program built for the tests that talks to its host through
// real-time data exchange, hand-assembled with a small target library that
// works as TI's does: RTDX_write puts a record {size, channel, payload} in
// the library's buffer and hands it to the monitor; RTDX_read sends a read
// request record {size, 1, channel, buffer, bytes, completion} and waits
// until the host clears the channel's busy word; the monitor, run by the
// message interrupt 3, answers each host word on the emulation pipe with 0,
// a record's header or the record's next word.  Unlike TI's library it
// keeps one record at a time (each call waits until its record is out, as
// TI's examples do after each write).
#pragma once

#include <cstdint>
#include <vector>

#include "coff_writer.h"

namespace talvec::test {

// Waits until its output channel `ochan` is enabled (by the host), then
// sends 100 messages on it: message i is (i % 8) + 1 bytes of the pattern
// table from byte i on (PatternByte).  Then for ever reads up to 16 bytes
// from its input channel `ichan` and sends what it got back on `ochan`.
struct RtdxEchoProgram {
  static constexpr std::uint32_t kEntry = 0x200;
  static constexpr std::uint32_t kOchan = 0x2000, kIchan = 0x2010, kState = 0x2040;
  static constexpr std::uint32_t kRecord = 0x2100, kReadBuffer = 0x2200, kTable = 0x2300;
  static constexpr int kMessages = 100;
  static constexpr std::uint32_t kReadBytes = 16;
  static std::uint8_t PatternByte(std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

  std::uint32_t main = 0, waitEnabled = 0, readLoop = 0;
  std::vector<std::uint32_t> code;  // at 0: the vectors, then the code at kEntry
  CoffWriter Writer() const;
};
RtdxEchoProgram BuildRtdxEchoProgram();

}  // namespace talvec::test
