/*
 * Carries a byte stream between the host and the packet firmware. Bytes written go straight to the
 * firmware, and its replies are then moved to an outgoing queue, with the start of their delay
 * noted. Reads and availability checks refill that queue first, then work from its front and stop
 * at a reply still delayed.
 */
#include "sim/board/serial_packet_board.h"

#include <algorithm>
#include <cstring>

namespace talvec::sim {

SerialPacketBoard::SerialPacketBoard(DspMemory& memory, PacketBoardKnobs knobs, Clock clock)
    : firmware_(memory, std::move(knobs)), clock_(std::move(clock)) {
  firmware_.onRun = [this] {
    if (onRun) onRun();
  };
}

void SerialPacketBoard::Write(const std::uint8_t* bytes, std::size_t count) {
  firmware_.Receive(bytes, count);
  Collect();
}

void SerialPacketBoard::Collect() {
  bool haveNow = false;
  std::uint32_t now = 0;
  while (std::optional<LdxReply> reply = firmware_.TakeReply()) {
    // An empty reply is dropped unless it is unasked and replies are read one at a time; it then
    // uses up one Read() that returns 0.
    if (reply->bytes.empty() && !(reply->unasked && replyPerRead_)) continue;
    Outgoing out;
    out.bytes = std::move(reply->bytes);
    if (reply->delayMs != 0) {
      // The delay runs from the moment the request came in.
      if (!haveNow && clock_) {
        // One clock reading serves the whole batch, so its replies share a start.
        now = clock_();
        haveNow = true;
      }
      out.delayed = true;
      out.clocked = haveNow;
      out.since = now;
      out.delayMs = reply->delayMs;
    }
    out_.push_back(std::move(out));
  }
}

bool SerialPacketBoard::Ready(Outgoing& out) {
  if (!out.delayed) return true;
  if (!out.clocked || !clock_) return false;
  // The unsigned difference survives a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  if (static_cast<std::uint32_t>(clock_() - out.since) < out.delayMs) return false;
  out.delayed = false;
  return true;
}

std::size_t SerialPacketBoard::Read(std::uint8_t* buffer, std::size_t max) {
  Collect();
  const std::size_t limit = maxChunk_ ? std::min(max, maxChunk_) : max;
  std::size_t n = 0;
  while (n < limit && !out_.empty() && Ready(out_.front())) {
    Outgoing& out = out_.front();
    // With a limit of 10 and ready replies of 6 and 8 bytes, this takes 6, then 4, and the second
    // reply stays queued with pos at 4.
    const std::size_t take = std::min(limit - n, out.bytes.size() - out.pos);
    // An empty burst has no bytes to copy (and possibly no buffer).
    if (take != 0) std::memcpy(buffer + n, out.bytes.data() + out.pos, take);
    n += take;
    out.pos += take;
    if (out.pos == out.bytes.size()) {
      out_.pop_front();
      if (replyPerRead_) break;
    }
  }
  return n;
}

std::size_t SerialPacketBoard::Available() {
  Collect();
  std::size_t n = 0;
  for (Outgoing& out : out_) {
    if (!Ready(out)) break;
    n += out.bytes.size() - out.pos;
  }
  return n;
}

std::size_t SerialPacketBoard::Pending() const {
  std::size_t n = 0;
  for (const Outgoing& out : out_) n += out.bytes.size() - out.pos;
  // Nothing is collected here, so replies still inside the firmware are added.
  return n + firmware_.ReplyBytesQueued();
}

void SerialPacketBoard::DropPending() {
  out_.clear();
  firmware_.DropPending();
}

}  // namespace talvec::sim
