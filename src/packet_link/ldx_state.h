// The packet link's module-level state: one transmit buffer, one receive
// ring and one packet assembler for the whole library, zero at load.
#pragma once

#include <cstdint>

namespace talvec {

struct LdxState {
  std::uint8_t txBuffer[256];    // ldxTxBuffer: the packet being sent
  std::uint8_t ring[256];        // ldxRing: received bytes not yet assembled
  std::uint8_t ringHead;         // ldxRingHead: last byte stored
  std::uint8_t ringTail;         // ldxRingTail: last byte taken
  std::uint8_t packet[256];      // ldxPacket: the incoming packet
  std::uint8_t packetPos;        // ldxPacketPos: 0 while looking for a start byte
  std::uint8_t packetRemaining;  // ldxPacketRemaining: bytes still to come
  // A wait failed (or a request went out only in part): a reply may still
  // be on its way, so the line must fall quiet before the next request.
  bool outOfStep;
};

extern LdxState ldxState;

// Back to the state of a freshly loaded library (for tests).
void ResetLdxState();

}  // namespace talvec
