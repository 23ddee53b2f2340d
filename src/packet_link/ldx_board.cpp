// The packet link drives the boards of variants 2 to 5.  Their own firmware
// takes command packets from the host and answers each with a reply packet;
// the host never touches the DSP's Host Port Interface itself.  "Ldx", the
// prefix of the names in this folder, stands for this packet exchange.  ldx_commands.h holds the
// packet format, ldx_packet.cpp the packets, ldx_transport.cpp the byte
// handshake on the parallel port, ldx_emif.cpp the memory set-up.
//
// This file: the board operations of variants 2 to 5, readying the carrier,
// and the command exchanges.  Each request is answered by one reply, and the next
// request goes out only after the reply has come.  The tag and command
// bytes of a reply are not examined, its length is: a read's reply holds
// the words asked for, the others none (but the open's, which may hold
// anything); a failure of the packet layer is passed on without a message.
#include <bit>
#include <cstdio>
#include <cstring>

#include "packet_link/ldx_commands.h"
#include "packet_link/ldx_operations.h"
#include "packet_link/packet_link.h"

namespace talvec::packet_link {

namespace {

// Read replies are copied byte for byte into the caller's words: the board
// sends each word least significant byte first, as this host stores it.
static_assert(std::endian::native == std::endian::little);

// A reply that cannot answer the request just sent (a stale reply, or the
// request itself given back by the line): the link is out of step.
Failure WrongReply(const Link& link, std::uint32_t got, std::uint32_t wanted) {
  link.packet.outOfStep = true;
  if (ReplyIsRequest(link.packet)) return EchoFailure();
  return Fail(FailureCode::ReplyWrongLength, nullptr,
              "a reply held %u bytes where %u were expected", got, wanted);
}

// Waits for the reply to a request whose reply carries no payload.
Failure WaitForEmptyReply(const Link& link) {
  std::uint8_t tag = 0;
  std::uint8_t command = 0;
  std::uint8_t length = 0;
  if (auto f = WaitForPacket(link, &tag, &command, &length, nullptr, 0); f.Failed()) return f;
  if (length != 0) return WrongReply(link, length, 0);
  return Succeeded();
}

// Send one request and wait for its reply, which carries no payload.
Failure Exchange(const Link& link, std::uint8_t command, std::uint8_t payloadLength,
                 const std::uint8_t* payload) {
  if (auto f = SendPacket(link, kLdxHostTag, command, payloadLength, payload); f.Failed()) {
    return f;
  }
  return WaitForEmptyReply(link);
}

void PutWord(std::uint8_t* to, std::uint32_t word) {
  to[0] = static_cast<std::uint8_t>(word);
  to[1] = static_cast<std::uint8_t>(word >> 8);
  to[2] = static_cast<std::uint8_t>(word >> 16);
  to[3] = static_cast<std::uint8_t>(word >> 24);
}

// Reads return at once with whatever has arrived; a write that cannot go
// out within a reply's time-out (hardware flow control holding it back)
// fails instead of blocking for ever.  The value of a failure tells which
// call failed (0 the Get, 1 the Set form).
Failure SetTimeouts(const Link& link, os::Handle line) {
  os::CommTimeouts timeouts{};
  Failure f = Fail(FailureCode::SerialTimeoutsFailed);
  if (!os::GetCommTimeouts(line, &timeouts)) return link.Reported(f);
  timeouts.readIntervalTimeout = 0xFFFFFFFF;
  timeouts.readTotalTimeoutMultiplier = 0;
  timeouts.readTotalTimeoutConstant = 0;
  timeouts.writeTotalTimeoutMultiplier = 0;
  timeouts.writeTotalTimeoutConstant = kLdxReplyTimeoutMs;
  f.value = 1;
  if (!os::SetCommTimeouts(line, timeouts)) return link.Reported(f);
  return Succeeded();
}

// 8 data bits, no parity, one stop bit at the chosen speed; everything
// else, flow control included, as the port had it.
Failure SetLine(const Link& link, os::Handle line) {
  os::CommState state{};
  Failure f = Fail(FailureCode::SerialSettingsFailed);
  if (!os::GetCommState(line, &state)) return link.Reported(f);
  state.baudRate = link.packet.comBaudRate;
  state.byteSize = 8;
  state.parity = 0;
  state.stopBits = 0;
  f.value = 1;
  if (!os::SetCommState(line, state)) {
    // With the platform's reason: over a network port, what its server set.
    const char* why = os::LastCommStateFailure();
    std::snprintf(f.detail, sizeof f.detail, "the serial port refused %u baud, 8N1%s%s",
                  link.packet.comBaudRate, why[0] != '\0' ? ": " : "", why);
    return link.Reported(f);
  }
  return Succeeded();
}

// The opening of a line to a board whose program runs: instead of the
// reset exchange, one word of internal memory read (every C6000 has some
// at address 0) shows that the firmware answers.  A board whose last host
// went away in the middle of a request still holds its first part and
// takes this request's first bytes for the rest; that failed read leaves
// the link out of step, so a second one goes out after the drain and the
// zeros that end the held request.
Failure CheckFirmwareAnswers(const Link& link) {
  std::uint32_t word = 0;
  Failure f = ReadMemory(link, 0x00000000, 4, &word);
  if (f.Failed() && link.packet.outOfStep) f = ReadMemory(link, 0x00000000, 4, &word);
  return f;
}

}  // namespace

Failure InitializeDsk(const Link& link) {
  if (TraitsOf(link.dspVersion).carrier == Carrier::LptHandshake) {
    // Program the recorded mode into the port again; no device is opened.
    SetLptMode(link, link.port.lptMode);
    return PostInitialize(link);
  }

  // The session has closed whichever link device was open.
  char deviceName[64];
  std::snprintf(deviceName, sizeof deviceName, "COM%0d:", link.packet.comPort);
  const os::Handle line = os::OpenDevice(deviceName);
  if (line == os::kInvalidHandle) {
    return link.Reported(
        Fail(FailureCode::DeviceOpenFailed, deviceName, "%s", os::LastOpenFailure()));
  }
  link.packet.device = line;
  if (auto f = SetTimeouts(link, line); f.Failed()) return f;
  if (auto f = SetLine(link, line); f.Failed()) return f;
  if (os::OpenWithoutReset()) return CheckFirmwareAnswers(link);
  return PostInitialize(link);
}

Failure WriteMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                    const std::uint32_t* source) {
  std::uint32_t words = byteCount / 4;
  std::uint8_t payload[kLdxMaxPayload];
  while (words != 0) {
    const std::uint32_t count = words < kLdxWriteBlockWords ? words : kLdxWriteBlockWords;
    PutWord(payload, address);
    payload[4] = static_cast<std::uint8_t>(count);
    for (std::uint32_t k = 0; k < count; ++k) PutWord(payload + 5 + 4 * k, source[k]);
    if (auto f = Exchange(link, LDX_CMD_WRITE, static_cast<std::uint8_t>(5 + 4 * count), payload);
        f.Failed()) {
      return f;
    }
    address += 4 * kLdxWriteBlockWords;
    source += count;
    words -= count;
  }
  return Succeeded();
}

Failure ReadMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                   std::uint32_t* destination) {
  std::uint32_t words = byteCount / 4;
  auto* to = reinterpret_cast<std::uint8_t*>(destination);
  std::uint8_t request[5];
  while (words != 0) {
    const std::uint32_t count = words < kLdxReadBlockWords ? words : kLdxReadBlockWords;
    PutWord(request, address);
    request[4] = static_cast<std::uint8_t>(count);
    if (auto f = SendPacket(link, kLdxHostTag, LDX_CMD_READ, sizeof request, request); f.Failed()) {
      return f;
    }
    std::uint8_t tag = 0;
    std::uint8_t command = 0;
    std::uint8_t replyLength = 0;
    // The block's words go straight into the caller's buffer.  A longer
    // reply does not fit the block and fails the read; a shorter one cannot
    // answer this request (it is some other packet: a stale reply, or the
    // request itself echoed by the line) and fails it too.
    if (auto f = WaitForPacket(link, &tag, &command, &replyLength, to, 4 * count); f.Failed()) {
      return f;
    }
    if (replyLength != 4 * count) return WrongReply(link, replyLength, 4 * count);
    address += 4 * kLdxReadBlockWords;
    to += 4 * count;
    words -= count;
  }
  return Succeeded();
}

Failure HpiOpen(const Link& link) {
  // Any correct reply will do, with or without a payload.
  if (auto f = SendPacket(link, kLdxHostTag, LDX_CMD_OPEN, 0, nullptr); f.Failed()) return f;
  std::uint8_t tag = 0;
  std::uint8_t command = 0;
  return WaitForPacket(link, &tag, &command, nullptr, nullptr, 0);
}

Failure Run(const Link& link) {
  const std::uint8_t payload[4] = {0x00, 0x00, 0x00, 0x00};
  return Exchange(link, LDX_CMD_RUN, sizeof payload, payload);
}

Failure PostInitialize(const Link& link) {
  const std::int32_t mode = link.port.lptMode;
  const bool parallel = TraitsOf(link.dspVersion).carrier == Carrier::LptHandshake;
  // The reset request goes out in whatever mode the port is in: sending
  // works the same in all of them.
  if (auto f = SendPacket(link, kLdxHostTag, LDX_CMD_RESET, 0, nullptr); f.Failed()) return f;
  // After a reset the board answers in nibbles.
  if (parallel) SetLptMode(link, kLptSpp);
  if (auto f = WaitForEmptyReply(link); f.Failed()) return f;
  if (parallel && mode != kLptSpp) {
    // Ask for whole-byte replies, then read the answer in the mode the host
    // chose.
    const std::uint8_t payload[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (auto f = SendPacket(link, kLdxHostTag, LDX_CMD_BYTE_MODE, sizeof payload, payload);
        f.Failed()) {
      return f;
    }
    SetLptMode(link, mode);
    return WaitForEmptyReply(link);
  }
  return Succeeded();
}

Failure ResetDsp(const Link& link, bool) { return PostInitialize(link); }

// Variants 2 and 3 differ from 4 and 5 only in their memory set-up and
// where they keep their revision.
const LinkOperations<Link> kOperations23 = {
    InitializeDsk, SetupEmif23, HpiOpen,        Run, PostInitialize, ResetDsp,
    WriteMemory,   ReadMemory,  ReadRevision23,
};
const LinkOperations<Link> kOperations45 = {
    InitializeDsk, SetupEmif45, HpiOpen,        Run, PostInitialize, ResetDsp,
    WriteMemory,   ReadMemory,  ReadRevision45,
};

}  // namespace talvec::packet_link
