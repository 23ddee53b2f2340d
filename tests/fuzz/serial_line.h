// The packet link's serial carrier, as a hostile line carries it, into
// each packet operation (variants 3 and 5); the two serial targets run it,
// one with the host's writes whole, one with writes the line may cut.  A
// simulated board answers; the input decides, read by read, what the line
// makes of its bytes: chunks of any size, replies split and joined, noise
// with any length bytes, lost bytes, clock jumps, failed reads; and, where
// writes may be cut, write by write, after how many bytes the line stops
// taking a request (the board keeps what it got, and the write fails or
// reports the bytes it took).  Checked on every run:
//  - every packet the host writes is one well-formed request (start byte,
//    host tag, length, a known command, right check bytes), or the 255
//    zeros that follow a failed exchange;
//  - a write request carries exactly the caller's words for its addresses;
//  - no operation takes longer than its requests' waits allow;
//  - a read that returns true, where the line only split, joined, delayed,
//    failed or cut bytes and jumped the clock, returns what the board
//    holds.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "sim/board/packet_firmware.h"
#include "sim/board/serial_packet_board.h"
#include "sim/chip/dsp_memory.h"
#include "support/board_calls.h"
#include "support/board_fixture.h"
#include "talvec/talvec.h"

namespace talvec::fuzz::serial {

using talvec::fuzz::CallerWord;
using talvec::fuzz::FuzzInput;
using talvec::fuzz::Get32;
using talvec::os::fake::AdvanceTick;

// The target's name, for its findings.
inline const char* target = "serial_link_fuzz";

inline void Check(bool ok, const char* what) { talvec::fuzz::Check(ok, target, what); }

class HostileLine : public talvec::os::fake::Device {
 public:
  HostileLine(FuzzInput& in, talvec::sim::DspMemory& memory, bool cutWrites)
      : in_(in), board_(memory), cutWrites_(cutWrites) {
    board_.SetClock([] { return talvec::os::TickCount(); });
  }

  bool Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override {
    auto* to = static_cast<std::uint8_t*>(buffer);
    *bytesRead = 0;
    switch (in_.Byte() % 8) {
      case 3: {  // noise, any bytes at all
        const std::uint32_t n = std::min<std::uint32_t>(in_.Byte() % 16, size);
        for (std::uint32_t i = 0; i < n; ++i) to[i] = in_.Byte();
        *bytesRead = n;
        corrupted = corrupted || n != 0;
        return true;
      }
      case 4: {  // bytes lost on the line
        std::uint8_t scrap[64];
        const std::size_t n = board_.Read(scrap, 1 + in_.Byte() % sizeof scrap);
        corrupted = corrupted || n != 0;
        return true;
      }
      case 5:  // the clock jumps
        AdvanceTick(in_.Byte());
        return true;
      case 6:  // the read fails
        return false;
      case 7:  // nothing yet
        return true;
      default: {  // what the board sent, in a chunk of any size
        const std::uint32_t chunk = in_.Empty() ? size : 1 + in_.Byte() % 64;
        *bytesRead = static_cast<std::uint32_t>(board_.Read(to, std::min(chunk, size)));
        return true;
      }
    }
  }

  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // After a failed exchange, zeros complete what the board may hold of a
    // request: 255 of them, nothing else.
    if (size != 0 && p[0] == 0) {
      Check(size == 255 && std::all_of(p, p + size, [](std::uint8_t b) { return b == 0; }),
            "filler that is not 255 zeros");
      return Take(p, size, bytesWritten);
    }
    Check(size >= 6 && p[0] == 0xFA && p[1] == 0xFF, "a request that does not start as one");
    Check(p[2] == size - 3, "a request whose length byte is not its length");
    Check(p[3] <= 5, "an unknown command");
    Check(talvec::ChecksOk(p, size), "a request with wrong check bytes");
    if (p[3] == 1) {
      Check(size >= 11 && size == 11u + 4u * p[8], "a write request of the wrong size");
      const std::uint32_t address = Get32(p + 4);
      for (std::uint32_t k = 0; k < p[8]; ++k) {
        Check(Get32(p + 9 + 4 * k) == CallerWord(address + 4 * k), "a word not the caller's");
      }
    }
    return Take(p, size, bytesWritten);
  }

  bool Purge() override {
    std::uint8_t scrap[256];
    while (board_.Read(scrap, sizeof scrap) != 0) {
    }
    return true;
  }

  bool corrupted = false;

 private:
  // What the board gets of a write: all of it, or where writes may be cut
  // and the input says so (a byte of 0xC0 or more), the bytes before the
  // one the next byte picks; the write then fails or says how many it took.
  bool Take(const std::uint8_t* p, std::uint32_t size, std::uint32_t* bytesWritten) {
    std::uint32_t taken = size;
    bool ok = true;
    if (cutWrites_) {
      const std::uint8_t b = in_.Byte();
      if (b >= 0xC0) {
        taken = in_.Byte() % size;
        ok = (b & 1) != 0;
      }
    }
    board_.Write(p, taken);
    *bytesWritten = taken;
    return ok;
  }

  FuzzInput& in_;
  talvec::sim::SerialPacketBoard board_;
  bool cutWrites_;
};

// The longest an operation of `requests` exchanges may take: each waits
// one reply time-out at most, after letting the line fall quiet (at most
// four time-outs), and every clock jump the line made comes on top.
inline std::uint32_t Bound(std::uint32_t requests) {
  return requests * (5000 + 2 * 256) + 256 * 64;
}

// One input's run: a fresh library board, the line on COM2, eight
// operations the input picks.
inline int RunSerialInput(const std::uint8_t* data, std::size_t size, bool cutWrites) {
  target = cutWrites ? "serial_cut_fuzz" : "serial_link_fuzz";
  FuzzInput in(data, size);
  talvec::test::FreshBoard();
  talvec::os::fake::SetTickStepPerCall(1);
  // One memory for the process, emptied for each input: a fresh one costs
  // its page table, which took a third of a run.
  static auto* const shared = new talvec::sim::DspMemory;
  talvec::sim::DspMemory& memory = *shared;
  memory.Clear();
  auto line = std::make_shared<HostileLine>(in, memory, cutWrites);
  talvec::os::fake::AddDevice("COM2:", line);
  TALVEC_setDSP(in.Byte() & 1 ? DSP_VERSION_5 : DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(2), static_cast<ComSpeeds>(1));

  std::vector<std::uint32_t> words(200);
  for (int op = 0; op < 8; ++op) {
    const std::uint32_t address = 0x00010000u + 4 * (in.Byte() % 64);
    const std::uint32_t count = 1 + in.Byte() % 130;
    line->corrupted = false;
    const std::uint32_t before = talvec::os::TickCount();
    std::uint32_t requests = 1;
    switch (in.Byte() % 5) {
      case 0:
        requests = 2;
        TALVEC_ResetDsk();
        break;
      case 1:
        talvec::test::Ok(talvec::theDskBoard.HpiOpen());
        break;
      case 2:
        talvec::test::Ok(talvec::theDskBoard.Run());
        break;
      case 3: {
        for (std::uint32_t k = 0; k < count; ++k) words[k] = CallerWord(address + 4 * k);
        requests = (count + 60) / 61;
        TALVEC_Write(address, count, words.data());
        break;
      }
      default: {
        std::fill(words.begin(), words.end(), 0xEEEEEEEE);
        requests = (count + 61) / 62;
        if (TALVEC_Read(address, count, words.data()) && !line->corrupted) {
          for (std::uint32_t k = 0; k < count; ++k) {
            Check(words[k] == memory.Read(address + 4 * k),
                  "a read true with words not the board's");
          }
        }
        Check(words[count] == 0xEEEEEEEE, "a read stored past the words asked for");
        break;
      }
    }
    Check(talvec::os::TickCount() - before <= Bound(requests), "an operation past its time-outs");
  }
  talvec::test::FreshBoard();
  return 0;
}

}  // namespace talvec::fuzz::serial
