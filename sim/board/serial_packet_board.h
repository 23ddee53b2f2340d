// The packet firmware on the serial carrier (variants 3 and 5): a byte
// stream.  The host writes bytes; a non-blocking read returns the reply
// bytes that are ready, possibly none.
//
// Replies become ready when the request completes, or, with a reply delay
// set in the faults, once the board's clock has moved that many
// milliseconds past the moment the request arrived.  Replies go out in
// order: a late reply holds back the ones behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/board/packet_firmware.h"

namespace talvec::sim {

class SerialPacketBoard {
 public:
  // Milliseconds on a wrapping 32-bit clock (the host's tick count).  It is
  // read only while replies are delayed; a delayed reply that came while
  // there was no clock never becomes ready.
  using Clock = std::function<std::uint32_t()>;

  explicit SerialPacketBoard(DspMemory& memory, PacketBoardKnobs knobs = {}, Clock clock = {});
  SerialPacketBoard(const SerialPacketBoard&) = delete;
  SerialPacketBoard& operator=(const SerialPacketBoard&) = delete;

  // Bytes from the host.
  void Write(const std::uint8_t* bytes, std::size_t count);
  // Copies up to `max` ready bytes into `buffer` and returns how many (0 when
  // nothing is ready).  Never waits.
  std::size_t Read(std::uint8_t* buffer, std::size_t max);
  // Ready bytes, without taking them.
  std::size_t Available();
  // Bytes not yet read, ready or not.
  std::size_t Pending() const;
  // Forgets every reply not yet read and any partly received request (the
  // line dropped).
  void DropPending();

  // At most this many bytes per read (0: no limit), so that a reply can be
  // made to arrive over several reads.
  void SetMaxReadChunk(std::size_t bytes) { maxChunk_ = bytes; }
  // A read ends where a reply (or a burst of unasked bytes) ends, so that
  // each arrives in reads of its own, as from a slow line; an empty unasked
  // burst is a read that brings nothing.
  void SetReplyPerRead(bool on) { replyPerRead_ = on; }
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  PacketFirmware& firmware() { return firmware_; }

  // Fired when the host's LDX_CMD_RUN has been carried out.
  std::function<void()> onRun;

 private:
  struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    bool delayed = false;
    bool clocked = false;     // a clock was there to start the delay
    std::uint32_t since = 0;  // clock at the request
    std::uint32_t delayMs = 0;
  };
  // True once the reply may be seen (it then stays seen).
  bool Ready(Outgoing& out);
  // Moves the firmware's replies onto the line.
  void Collect();

  PacketFirmware firmware_;
  Clock clock_;
  std::deque<Outgoing> out_;
  std::size_t maxChunk_ = 0;
  bool replyPerRead_ = false;
};

}  // namespace talvec::sim
