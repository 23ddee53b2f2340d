// Packets of the packet link, the same both ways and on both carriers:
//
//   FA  tag  length  command  payload (n bytes)  check1  check2
//
// length = n + 3 counts the bytes after it.  There is no byte stuffing: the
// receiver finds a packet by its start byte and then counts.  Sending builds
// the packet in the module-level transmit buffer; receiving moves bytes from
// the carrier into the receive ring and from the ring into the assembler,
// all with 8-bit positions as the board side has them.
//
// A reply belongs to the request just sent.  Before each request whatever
// is waiting is dropped (the ring, the assembler, the device's input).
// After a failed wait the board may still answer the request that failed,
// so before the next one the host reads and drops input until the line has
// been quiet for a whole reply time-out: a reply up to that late can then
// never be taken for the next request's.  The board may also hold part of a
// request that never went out whole; zeros complete it first, and the line
// is drained once more after them, for the answer to a request they
// completed.
#include <cstdio>
#include <cstring>

#include "os/deadline.h"
#include "packet_link/ldx_commands.h"
#include "packet_link/ldx_operations.h"
#include "packet_link/packet_link.h"

namespace talvec::packet_link {

namespace {

constexpr std::uint32_t kSerialReadSize = 256;
// A line that never falls quiet for a whole time-out within this long is
// given up on: the request is not sent.
constexpr std::uint32_t kResyncLimitMs = 4 * kLdxReplyTimeoutMs;
// Bytes that complete whatever part of a request the board may hold (a
// length byte counts at most 255 more); a board searching for a start byte
// passes over them.
constexpr std::uint32_t kFlushBytes = 255;

// The box of a variant with no carrier names the operation: 0 sending,
// 1 waiting.
constexpr std::uint32_t kSending = 0;
constexpr std::uint32_t kWaiting = 1;

Failure NoCarrier(const Link& link, std::uint32_t operation) {
  Failure f = Fail(FailureCode::NoCarrier, nullptr, "variant %d has no carrier for packets",
                   link.dspVersion);
  f.value = operation;
  return link.Reported(f);
}

// The ring holds at most 255 bytes: head + 1 == tail means full, and a byte
// that arrives then is dropped.
inline void RingStore(PacketLink& s, std::uint8_t byte) {
  const auto next = static_cast<std::uint8_t>(s.ringHead + 1);
  if (next == s.ringTail) return;
  s.ringHead = next;
  s.ring[next] = byte;
}

// Bytes the ring can still take: 255 less those waiting in it.
inline std::uint32_t RingRoom(const PacketLink& s) {
  return 255u - static_cast<std::uint8_t>(s.ringHead - s.ringTail);
}

// One byte into the assembler; true when it completes a packet.
inline bool Assemble(PacketLink& s, std::uint8_t byte) {
  const std::uint8_t p = s.packetPos;
  s.packet[p] = byte;
  switch (p) {
    case 0:
      // Anything but a start byte is dropped while searching.
      if (byte == kLdxStart) s.packetPos = 1;
      return false;
    case 1:
      s.packetPos = 2;
      return false;
    case 2:
      // A length below 3 cannot hold the command and the two check bytes:
      // no such packet exists, so drop what came so far and search again.
      if (byte < 3) {
        s.packetPos = 0;
        return false;
      }
      s.packetRemaining = byte;
      s.packetPos = 3;
      return false;
    default:
      // 8-bit: past position 255 the search for a start byte begins again,
      // so lengths 254 and 255 never complete.
      s.packetPos = static_cast<std::uint8_t>(p + 1);
      s.packetRemaining = static_cast<std::uint8_t>(s.packetRemaining - 1);
      return s.packetRemaining == 0;
  }
}

// Reads and drops what the board sends until nothing has come for a whole
// reply time-out.  On the parallel carrier a byte that does not come within
// its poll budget means the board has nothing more to say.  Fails when the
// line does not fall quiet within kResyncLimitMs, or the carrier fails.
Failure DrainUntilQuiet(const Link& link, Carrier carrier) {
  const std::uint32_t start = os::TickCount();
  const os::Deadline limit = os::Deadline::After(kResyncLimitMs, start);
  os::Deadline quiet = os::Deadline::After(kLdxReplyTimeoutMs, start);
  for (;;) {
    const std::uint32_t now = os::TickCount();
    if (quiet.PassedAt(now)) return Succeeded();
    if (limit.PassedAt(now)) {
      return Fail(FailureCode::LineNotQuiet, nullptr,
                  "the line did not fall quiet within %u ms after a lost reply", kResyncLimitMs);
    }
    if (carrier == Carrier::LptHandshake) {
      std::uint8_t byte = 0;
      if (!ReceiveByte(link, byte)) return Succeeded();
      quiet = os::Deadline::After(kLdxReplyTimeoutMs, now);
    } else {
      std::uint8_t scrap[kSerialReadSize];
      std::uint32_t count = 0;
      if (!os::ReadDevice(link.packet.device, scrap, kSerialReadSize, &count)) {
        return Fail(FailureCode::SerialReadFailed);
      }
      if (count != 0) quiet = os::Deadline::After(kLdxReplyTimeoutMs, now);
    }
  }
}

// Fills the rest of a request the board may have taken only in part: that
// packet then ends (with wrong check bytes, so unanswered), and the zeros
// after it are no start byte.
Failure FlushBoardRequest(const Link& link, Carrier carrier) {
  if (carrier == Carrier::LptHandshake) {
    for (std::uint32_t i = 0; i < kFlushBytes; ++i) {
      if (!SendByte(link, 0)) return Fail(FailureCode::RequestNotTaken);
    }
    return Succeeded();
  }
  static constexpr std::uint8_t kZeros[kFlushBytes] = {};
  std::uint32_t written = 0;
  if (os::WriteDevice(link.packet.device, kZeros, kFlushBytes, &written) &&
      written == kFlushBytes) {
    return Succeeded();
  }
  return Fail(FailureCode::SerialWriteFailed);
}

// Drops what is waiting before a request goes out; fails when the carrier
// cannot be brought back in step.
Failure DiscardStale(const Link& link, Carrier carrier) {
  PacketLink& s = link.packet;
  const bool serial = carrier == Carrier::Serial;
  if (!serial && carrier != Carrier::LptHandshake) return Succeeded();  // refused later
  if (s.outOfStep) {
    if (auto f = DrainUntilQuiet(link, carrier); f.Failed()) return f;
    if (auto f = FlushBoardRequest(link, carrier); f.Failed()) return f;
    // The zeros may have completed a request the board held all but its
    // last check byte of (one request in 256 has a check2 of 0): the board
    // then answers it now, and that answer must be gone before the next
    // request goes out, or it would be taken for that request's reply.
    if (auto f = DrainUntilQuiet(link, carrier); f.Failed()) return f;
    s.outOfStep = false;
  }
  s.ringTail = s.ringHead;
  s.packetPos = 0;
  if (serial && !os::PurgeInput(s.device)) return Fail(FailureCode::SerialReadFailed);
  return Succeeded();
}

// Moves what the carrier has into the ring: one byte on the parallel port
// (a byte that does not come within the poll budget ends the wait, whatever
// time is left), whatever has arrived on the serial line.
Failure ReadIntoRing(const Link& link, Carrier carrier) {
  PacketLink& s = link.packet;
  if (carrier == Carrier::LptHandshake) {
    std::uint8_t byte = 0;
    if (!ReceiveByte(link, byte)) {
      char device[32];
      std::snprintf(device, sizeof device, "parallel port 0x%X", link.port.base());
      return Fail(FailureCode::ReplyTimeout, device,
                  "no reply byte came within the poll budget (is the board powered and its "
                  "cable in, and is it a variant %d board?)",
                  link.dspVersion);
    }
    RingStore(s, byte);
    return Succeeded();
  }
  if (carrier == Carrier::Serial) {
    std::uint8_t buffer[kSerialReadSize];
    std::uint32_t count = 0;
    // Ask for no more than the ring has room for: what is not asked for
    // waits in the device for the next read instead of being dropped.
    const std::uint32_t room = RingRoom(s);
    // Returns at once with what has arrived, possibly nothing.
    if (room != 0 && !os::ReadDevice(s.device, buffer, room, &count)) {
      return Fail(FailureCode::SerialReadFailed);
    }
    if (count > room) count = room;
    for (std::uint32_t i = 0; i < count; ++i) RingStore(s, buffer[i]);
    return Succeeded();
  }
  return NoCarrier(link, kWaiting);
}

// The wait for a reply ran out: what did not answer, and what to look at.
Failure NoReply(const Link& link, Carrier carrier) {
  char device[32];
  if (carrier == Carrier::Serial) {
    std::snprintf(device, sizeof device, "COM%d:", link.packet.comPort);
    return Fail(FailureCode::ReplyTimeout, device,
                "no reply came within %u ms (is the board powered and its cable in, is it a "
                "variant %d board, and does it run at %u baud?)",
                kLdxReplyTimeoutMs, link.dspVersion, link.packet.comBaudRate);
  }
  std::snprintf(device, sizeof device, "parallel port 0x%X", link.port.base());
  return Fail(FailureCode::ReplyTimeout, device,
              "no reply came within %u ms (is the board powered and its cable in, and is it a "
              "variant %d board?)",
              kLdxReplyTimeoutMs, link.dspVersion);
}

// One reply: bytes from the carrier until a packet is complete, then its
// checks and its room in the caller's buffer.
Failure ReceivePacket(const Link& link, std::uint8_t* tag, std::uint8_t* command,
                      std::uint8_t* payloadLength, std::uint8_t* payload,
                      std::uint32_t payloadRoom) {
  PacketLink& s = link.packet;
  const Carrier carrier = TraitsOf(link.dspVersion).carrier;
  const os::Deadline deadline = os::Deadline::After(kLdxReplyTimeoutMs);
  for (bool complete = false; !complete;) {
    if (deadline.Passed()) return NoReply(link, carrier);
    if (auto f = ReadIntoRing(link, carrier); f.Failed()) return f;
    // Bytes after a completed packet stay in the ring for the next wait.
    while (!complete && s.ringHead != s.ringTail) {
      s.ringTail = static_cast<std::uint8_t>(s.ringTail + 1);
      complete = Assemble(s, s.ring[s.ringTail]);
    }
  }

  // A completed packet is dropped whether its check bytes are right or not.
  s.packetPos = 0;
  const std::uint32_t length = s.packet[2];  // 3 to 253 for a completed packet
  if (!ChecksOk(s.packet, length + 3)) return Fail(FailureCode::ReplyBadChecks);
  const auto replyPayload = static_cast<std::uint8_t>(length - 3);
  // A payload the caller has no room for fails the wait instead of
  // overrunning the caller's buffer.
  const bool copy = payloadLength != nullptr && payload != nullptr;
  if (copy && replyPayload > payloadRoom) {
    if (ReplyIsRequest(s)) return EchoFailure();
    return Fail(FailureCode::ReplyTooLong, nullptr,
                "a reply's payload of %u bytes does not fit the %u asked for", replyPayload,
                payloadRoom);
  }
  *tag = s.packet[1];
  *command = s.packet[3];
  if (payloadLength != nullptr) {
    *payloadLength = replyPayload;
    if (copy) std::memcpy(payload, s.packet + 4, replyPayload);
  }
  return Succeeded();
}

// The whole packet over the carrier.  A byte the board does not take ends
// the packet there, and a serial write that fails or stops short (its
// time-out ran out) fails the request: either way the board may hold part of
// a request, so the line is out of step.
Failure Transmit(const Link& link, Carrier carrier, std::uint32_t size) {
  PacketLink& s = link.packet;
  if (carrier == Carrier::LptHandshake) {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (!SendByte(link, s.txBuffer[i])) {
        s.outOfStep = true;
        return Fail(FailureCode::RequestNotTaken, nullptr,
                    "the board did not take byte %u of the %u-byte request", i, size);
      }
    }
    return Succeeded();
  }
  if (carrier == Carrier::Serial) {
    std::uint32_t written = 0;
    if (os::WriteDevice(s.device, s.txBuffer, size, &written) && written == size) {
      return Succeeded();
    }
    s.outOfStep = true;
    return Fail(FailureCode::SerialWriteFailed, nullptr,
                "the serial port took %u of the request's %u bytes", written, size);
  }
  return NoCarrier(link, kSending);
}

}  // namespace

bool ReplyIsRequest(const PacketLink& s) {
  const std::uint32_t size = s.packet[2] + 3u;
  return s.txBuffer[2] == s.packet[2] && std::memcmp(s.packet, s.txBuffer, size) == 0;
}

Failure EchoFailure() {
  return Fail(FailureCode::ReplyIsEcho, nullptr,
              "the line gave the request back instead of a reply (a looped-back line or an "
              "echoing server, and no board?)");
}

Failure SendPacket(const Link& link, std::uint8_t tag, std::uint8_t command,
                   std::uint8_t payloadLength, const std::uint8_t* payload) {
  PacketLink& s = link.packet;
  const std::uint32_t n = payloadLength;
  s.txBuffer[0] = kLdxStart;
  s.txBuffer[1] = tag;
  s.txBuffer[2] = static_cast<std::uint8_t>(n + 3);
  s.txBuffer[3] = command;
  // The length is refused before the carrier is looked at.
  if (n > kLdxMaxPayload) {
    return link.Reported(Fail(
        FailureCode::PacketTooLong, nullptr,
        "a request's payload of %u bytes is longer than the %u a packet holds", n, kLdxMaxPayload));
  }
  if (n != 0) std::memcpy(s.txBuffer + 4, payload, n);
  const LdxChecks checks = ChecksFor(s.txBuffer, n + 4);
  s.txBuffer[n + 4] = checks.check1;
  s.txBuffer[n + 5] = checks.check2;
  const Carrier carrier = TraitsOf(link.dspVersion).carrier;
  if (auto f = DiscardStale(link, carrier); f.Failed()) return f;
  return Transmit(link, carrier, n + 6);
}

Failure WaitForPacket(const Link& link, std::uint8_t* tag, std::uint8_t* command,
                      std::uint8_t* payloadLength, std::uint8_t* payload,
                      std::uint32_t payloadRoom) {
  const Failure f = ReceivePacket(link, tag, command, payloadLength, payload, payloadRoom);
  link.packet.outOfStep = f.Failed();
  return f;
}

}  // namespace talvec::packet_link
