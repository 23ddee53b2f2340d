// The packet link of variants 2 to 5: the boards' own firmware takes command
// packets from the host and answers each with a reply packet; the host
// never touches the DSP's Host Port Interface itself.  The packet format is
// ldx_commands.h; ldx_packet.cpp the packets, ldx_transport.cpp the byte
// handshake on the parallel port, ldx_board.cpp the board operations,
// ldx_emif.cpp the memory set-up.
#pragma once

#include <cstdint>

#include "failure/failure.h"
#include "link/link_context.h"
#include "link/link_operations.h"
#include "os/os.h"

namespace talvec::packet_link {

// The link's state: the serial line it holds open and its settings, one
// transmit buffer, one receive ring and one packet assembler, all zero when
// the library is loaded.  The ring and the assembler keep what arrived
// after a completed packet for the next wait.
struct PacketLink {
  os::Handle device = 0;             // the serial line ("COM3:"); 0 on the parallel port
  std::int32_t comPort = 0;          // the n of "COMn:"
  std::uint32_t comBaudRate = 0;     // the line's speed
  std::uint8_t txBuffer[256] = {};   // outgoing packet, built in place
  std::uint8_t ring[256] = {};       // bytes off the carrier, waiting for the assembler
  std::uint8_t ringHead = 0;         // index of the newest byte in the ring
  std::uint8_t ringTail = 0;         // index of the byte the assembler took last
  std::uint8_t packet[256] = {};     // assembly area of the reply
  std::uint8_t packetPos = 0;        // where the next byte goes; 0: hunting for 0xFA
  std::uint8_t packetRemaining = 0;  // countdown set by the length byte
  // A wait failed (or a request went out only in part): a reply may still
  // be on its way, so the line must fall quiet before the next request.
  bool outOfStep = false;
  // A byte transfer gave up with the strobe asserted (control 0x05 or 0xA1):
  // the next one releases it first, as a board takes a step only on the
  // strobe's edge.
  bool strobeHeld = false;
};

// What every operation of the link is handed: the port, the variant, the
// report, and the link's own state.
struct Link : LinkContext {
  PacketLink& packet;
};

// The link's rows of board operations (ldx_board.cpp): variants 2 and 3
// (also the row of any unknown variant), variants 4 and 5.
extern const LinkOperations<Link> kOperations23;
extern const LinkOperations<Link> kOperations45;

// ---- single bytes over the parallel port (ldx_transport.cpp) ----
bool SendByte(const Link& link, std::uint8_t value);
bool ReceiveByte(const Link& link, std::uint8_t& value);

// ---- packets (ldx_packet.cpp) ----
Failure SendPacket(const Link& link, std::uint8_t tag, std::uint8_t command,
                   std::uint8_t payloadLength, const std::uint8_t* payload);
// payloadRoom: bytes the caller's payload buffer holds; a reply whose
// payload would not fit fails the wait instead of overrunning it.
Failure WaitForPacket(const Link& link, std::uint8_t* tag, std::uint8_t* command,
                      std::uint8_t* payloadLength, std::uint8_t* payload,
                      std::uint32_t payloadRoom);

// The packet received last is the request sent last, byte for byte: on a
// looped-back line or an echoing server the host reads its own request.
bool ReplyIsRequest(const PacketLink& s);
// The failure of a wait that got its own request back.
Failure EchoFailure();

}  // namespace talvec::packet_link
