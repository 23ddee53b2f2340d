// Single bytes between host and packet board over the parallel port, for
// variants 2 and 4.
//
// Status bit 7 (the inverted BUSY line) flips once for each step the board
// has done, and its resting level says nothing.  So each transfer first
// notes where the bit is, then polls until it has moved away (and, for the
// second half of a nibble pair, until it is back); a poll budget of status
// reads, not a clock, bounds each wait.
//
// The serial carrier (variants 3 and 5) has no byte primitive: the packet
// layer writes whole packets and reads whatever has arrived.
#include "packet_link/ldx_operations.h"
#include "packet_link/packet_link.h"
#include "port/wait_budget.h"

namespace talvec::packet_link {

namespace {

// The handshake's own meaning of two control values: the strobe says a byte
// from the host is on the lines; input with the strobe asks the board for
// the next byte or nibble.
constexpr std::uint8_t kControlSend = kLptControlStrobe;
constexpr std::uint8_t kControlRequest = kLptControlInputStrobe;

// The board acknowledges each step by moving the inverted BUSY line.
constexpr std::uint8_t kHandshakeBit = kLptStatusNotBusy;

// Status reads after the first one before a transfer step gives up.
constexpr int kSendPolls = kLdxSendPolls;
constexpr int kReceivePolls = kLdxReceivePolls;

// A board takes a step only on the strobe's edge.  A transfer that gave up
// left the strobe asserted; release it before the next one asserts it, or
// that one is never seen.  Only then: a transfer that ended well has
// released it already.
inline void ReleaseHeldStrobe(const Link& link, std::uint32_t control) {
  if (!link.packet.strobeHeld) return;
  link.port.WritePortByte(control, kLptControlIdle);
  link.packet.strobeHeld = false;
}

// A transfer that gives up leaves the strobe asserted (0x05 after a byte
// the board did not take, 0xA1 after a request it did not answer).
inline bool GaveUpWithStrobeHeld(const Link& link) {
  link.packet.strobeHeld = true;
  return false;
}

}  // namespace

bool SendByte(const Link& link, std::uint8_t value) {
  PortAccess& port = link.port;
  const auto base = port.base();
  ReleaseHeldStrobe(link, base + kLptControl);
  const std::uint8_t reference = port.ReadPortByte(base + kLptStatus) & kHandshakeBit;
  port.WritePortByte(base + kLptData, value);
  port.WritePortByte(base + kLptControl, kControlSend);
  if ((port.ReadPortByte(base + kLptStatus) & kHandshakeBit) == reference) {
    int polls = 0;
    for (;;) {
      if (polls == kSendPolls) return GaveUpWithStrobeHeld(link);
      ++polls;
      if ((port.ReadPortByte(base + kLptStatus) & kHandshakeBit) != reference) break;
    }
  }
  port.WritePortByte(base + kLptControl, kLptControlIdle);
  return true;
}

namespace {

// One status read, then at most kReceivePolls further reads, until the
// handshake bit is (away from / back at) the reference.
template <bool kAway>
inline bool WaitHandshake(PortAccess& port, std::uint32_t status, std::uint8_t reference) {
  for (int polls = 0;; ++polls) {
    const bool away = (port.ReadPortByte(status) & kHandshakeBit) != reference;
    if (away == kAway) return true;
    if (polls == kReceivePolls) return false;
  }
}

}  // namespace

bool ReceiveByte(const Link& link, std::uint8_t& value) {
  PortAccess& port = link.port;
  const auto base = port.base();
  const std::uint32_t status = base + kLptStatus;
  const std::uint32_t control = base + kLptControl;
  const bool nibbles = port.lptMode == kLptSpp;
  ReleaseHeldStrobe(link, control);
  const std::uint8_t reference = port.ReadPortByte(status) & kHandshakeBit;
  port.WritePortByte(control, kControlRequest);
  if (!WaitHandshake<true>(port, status, reference)) return GaveUpWithStrobeHeld(link);

  if (!nibbles) {
    // Byte mode: the board drives the data lines with the whole byte.
    value = port.ReadPortByte(base + kLptData);
    port.WritePortByte(control, kLptControlIdle);
    return true;
  }

  // Standard mode: two nibbles on status bits 3 to 6, low nibble first;
  // bit 7 goes over for the first and back for the second.
  const std::uint8_t low = port.ReadPortByte(status);
  port.WritePortByte(control, kLptControlIdle);
  value = NibbleOf(low);
  port.WritePortByte(control, kControlRequest);
  if (!WaitHandshake<false>(port, status, reference)) return GaveUpWithStrobeHeld(link);
  const std::uint8_t high = port.ReadPortByte(status);
  port.WritePortByte(control, kLptControlIdle);
  value = static_cast<std::uint8_t>(value | NibbleOf(high) << 4);
  return true;
}

}  // namespace talvec::packet_link
