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
// bytes of a reply are not examined; a false result from the packet layer
// is passed on without a message.
#include <bit>
#include <cstdio>
#include <cstring>

#include "board/dsk_board.h"
#include "packet_link/ldx_commands.h"
#include "packet_link/ldx_state.h"

namespace talvec {

namespace {

// Read replies are copied byte for byte into the caller's words: the board
// sends each word least significant byte first, as this host stores it.
static_assert(std::endian::native == std::endian::little);

// Send one request, wait for its reply and ignore what the reply holds.
bool Exchange(DskBoard& board, std::uint8_t command, std::uint8_t payloadLength,
              const std::uint8_t* payload) {
  if (!board.SendLdxPacket(kLdxHostTag, command, payloadLength, payload)) return false;
  std::uint8_t tag = 0;
  std::uint8_t replyCommand = 0;
  return board.WaitForLdxPacket(&tag, &replyCommand, nullptr, nullptr, 0);
}

void PutWord(std::uint8_t* to, std::uint32_t word) {
  to[0] = static_cast<std::uint8_t>(word);
  to[1] = static_cast<std::uint8_t>(word >> 8);
  to[2] = static_cast<std::uint8_t>(word >> 16);
  to[3] = static_cast<std::uint8_t>(word >> 24);
}

}  // namespace

bool DskBoard::LdxInitializeDSK(bool showErrors) {
  if (CarrierOf(dspVersion) == Carrier::LptHandshake) {
    // Program the recorded mode into the port again; no device is opened.
    setLptMode(lptMode);
    return PostInitialize();
  }

  if (linkHandle != 0) {
    os::CloseDevice(linkHandle);
    linkHandle = 0;
  }
  char deviceName[64];
  std::snprintf(deviceName, sizeof deviceName, "COM%0d:", comPort);
  linkHandle = os::OpenDevice(deviceName);
  if (linkHandle == os::kInvalidHandle) {
    // "COM-2147483648:" is the longest name there can be; the precision
    // only tells the compiler that the message fits.
    char message[64];
    std::snprintf(message, sizeof message, "CreateFile on %.40s failed.", deviceName);
    if (showErrors) ShowError(message);
    linkHandle = 0;
    return false;
  }
  // Reads return at once with whatever has arrived; a write that cannot go
  // out within a reply's time-out (hardware flow control holding it back)
  // fails instead of blocking for ever.
  os::CommTimeouts timeouts{};
  if (!os::GetCommTimeouts(linkHandle, &timeouts)) {
    if (showErrors) ShowError("GetCommTimeouts failed.");
    return false;
  }
  timeouts.readIntervalTimeout = 0xFFFFFFFF;
  timeouts.readTotalTimeoutMultiplier = 0;
  timeouts.readTotalTimeoutConstant = 0;
  timeouts.writeTotalTimeoutMultiplier = 0;
  timeouts.writeTotalTimeoutConstant = kLdxReplyTimeoutMs;
  if (!os::SetCommTimeouts(linkHandle, timeouts)) {
    if (showErrors) ShowError("SetCommTimeouts failed.");
    return false;
  }
  // 8 data bits, no parity, one stop bit at the chosen speed; everything
  // else, flow control included, as the port had it.
  os::CommState state{};
  if (!os::GetCommState(linkHandle, &state)) {
    if (showErrors) ShowError("GetCommState failed.");
    return false;
  }
  state.baudRate = comBaudRate;
  state.byteSize = 8;
  state.parity = 0;
  state.stopBits = 0;
  if (!os::SetCommState(linkHandle, state)) {
    if (showErrors) ShowError("SetCommState failed.");
    return false;
  }
  return PostInitialize();
}

bool DskBoard::LdxWriteMemory(std::uint32_t address, std::uint32_t byteCount,
                              const std::uint32_t* source) {
  std::uint32_t words = byteCount / 4;
  std::uint8_t payload[kLdxMaxPayload];
  while (words != 0) {
    const std::uint32_t count = words < kLdxWriteBlockWords ? words : kLdxWriteBlockWords;
    PutWord(payload, address);
    payload[4] = static_cast<std::uint8_t>(count);
    for (std::uint32_t k = 0; k < count; ++k) PutWord(payload + 5 + 4 * k, source[k]);
    if (!Exchange(*this, LDX_CMD_WRITE, static_cast<std::uint8_t>(5 + 4 * count), payload)) {
      return false;
    }
    address += 4 * kLdxWriteBlockWords;
    source += count;
    words -= count;
  }
  return true;
}

bool DskBoard::LdxReadMemory(std::uint32_t address, std::uint32_t byteCount,
                             std::uint32_t* destination) {
  std::uint32_t words = byteCount / 4;
  auto* to = reinterpret_cast<std::uint8_t*>(destination);
  std::uint8_t request[5];
  while (words != 0) {
    const std::uint32_t count = words < kLdxReadBlockWords ? words : kLdxReadBlockWords;
    PutWord(request, address);
    request[4] = static_cast<std::uint8_t>(count);
    if (!SendLdxPacket(kLdxHostTag, LDX_CMD_READ, sizeof request, request)) return false;
    std::uint8_t tag = 0;
    std::uint8_t command = 0;
    std::uint8_t replyLength = 0;
    // The block's words go straight into the caller's buffer.  A longer
    // reply does not fit the block and fails the read; a shorter one cannot
    // answer this request (it is some other packet: a stale reply, or the
    // request itself echoed by the line) and fails it too.
    if (!WaitForLdxPacket(&tag, &command, &replyLength, to, 4 * count)) return false;
    if (replyLength != 4 * count) {
      ldxState.outOfStep = true;
      return false;
    }
    address += 4 * kLdxReadBlockWords;
    to += 4 * count;
    words -= count;
  }
  return true;
}

bool DskBoard::LdxHpiOpen() {
  // Any correct reply will do, with or without a payload.
  return Exchange(*this, LDX_CMD_OPEN, 0, nullptr);
}

bool DskBoard::LdxRun() {
  const std::uint8_t payload[4] = {0x00, 0x00, 0x00, 0x00};
  return Exchange(*this, LDX_CMD_RUN, sizeof payload, payload);
}

bool DskBoard::LdxPostInitialize() {
  const std::int32_t mode = lptMode;
  const bool parallel = CarrierOf(dspVersion) == Carrier::LptHandshake;
  // The reset request goes out in whatever mode the port is in: sending
  // works the same in all of them.
  if (!SendLdxPacket(kLdxHostTag, LDX_CMD_RESET, 0, nullptr)) return false;
  // After a reset the board answers in nibbles.
  if (parallel) setLptMode(kLptSpp);
  std::uint8_t tag = 0;
  std::uint8_t command = 0;
  if (!WaitForLdxPacket(&tag, &command, nullptr, nullptr, 0)) return false;
  if (parallel && mode != kLptSpp) {
    // Ask for whole-byte replies, then read the answer in the mode the host
    // chose.
    const std::uint8_t payload[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (!SendLdxPacket(kLdxHostTag, LDX_CMD_BYTE_MODE, sizeof payload, payload)) return false;
    setLptMode(mode);
    if (!WaitForLdxPacket(&tag, &command, nullptr, nullptr, 0)) return false;
  }
  return true;
}

bool DskBoard::LdxResetDSP(bool) { return LdxPostInitialize(); }

}  // namespace talvec
