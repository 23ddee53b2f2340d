// The packet firmware on the parallel-port carrier (variants 2 and 4): the
// board's end of the byte handshake, on the cable of a simulated port.
//
// The board watches the host's control lines (low nibble of the control
// register: nStrobe bit 0, nAutoFd bit 1, nInit bit 2, nSelectIn bit 3) and
// answers on status bit 7, which it toggles once for every step it has done;
// its resting level means nothing.
//
//  host -> board byte: host puts the byte on the data lines and asserts
//    nStrobe with nInit high (control 0x05).  The board takes the byte and
//    toggles bit 7.  Host releases (0x04).
//  board -> host byte: host asserts nStrobe with nInit low (control 0xA1).
//    Nibble replies (from power-up and after LDX_CMD_RESET): the board puts
//    the low nibble on status bits 3..6 and toggles bit 7; host reads it,
//    releases (0x04), asks again (0xA1); the board puts the high nibble and
//    toggles bit 7 back; host reads it and releases.
//    Whole-byte replies (after LDX_CMD_BYTE_MODE, whose own reply is already
//    whole bytes): the board drives the byte on the data lines and toggles
//    bit 7; host reads the data register and releases.  The board drives the
//    lines only until the release; the port shows them only when it is in
//    PS/2 byte mode with its lines turned to input.
//
// A step starts only on the strobe's edge: when the host asserts nStrobe
// after it was released, into one of the two step states.  A strobe written
// while it is still asserted starts nothing, also when nInit changes with
// it: a host that does not release the strobe between two steps (say after
// it gave up waiting on one) is not answered.  Line states other than the
// three above are counted as protocol errors and otherwise ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/board/lpt_port.h"
#include "sim/board/packet_firmware.h"

namespace talvec::sim {

// How the board's handshake behaves.
struct LptHandshakeKnobs {
  // Status reads that still show the old level of bit 7 after the host
  // starts a step (0: the first read after the strobe shows the toggle).
  int ackAfterReads = 0;
  // Host bytes the board takes before it stops answering them (-1: no limit;
  // 0: it never takes one).
  long takeBytes = -1;
  // Level of status bit 7 at power-up.
  bool initialBit7 = true;
  // Requests of the host (a nibble or a whole byte each) the board answers
  // before it stops answering them (-1: no limit).
  long answerRequests = -1;
  // A step state written while the strobe is still asserted starts a new
  // step, as on a board that watches the host's writes rather than the
  // strobe's edges.
  bool stepOnRepeatedStrobe = false;
  // The handshake line stops moving for good once the board has seen this
  // many host accesses on the cable (data, control and status; the ECR
  // does not reach it): no byte is taken and no request answered after it.
  std::optional<std::uint64_t> handshakeStopsAfter = std::nullopt;
  // The host byte with this index (0: the first the board takes) is taken
  // without its acknowledgement: bit 7 does not move for it, as when a
  // glitch hides the toggle from the host.
  std::optional<std::uint64_t> unacknowledgedByte = std::nullopt;
};

class ParallelPacketBoard : public LptCable {
 public:
  explicit ParallelPacketBoard(DspMemory& memory, PacketBoardKnobs knobs = {},
                               LptHandshakeKnobs handshake = {});
  ParallelPacketBoard(const ParallelPacketBoard&) = delete;
  ParallelPacketBoard& operator=(const ParallelPacketBoard&) = delete;

  // LptCable.
  void HostData(std::uint8_t value) override {
    ++accesses_;
    dataLines_ = value;
  }
  void HostControl(std::uint8_t value) override;
  std::uint8_t Status() override;
  std::uint8_t BoardData() override {
    ++accesses_;
    return driving_ ? driven_ : 0xFF;
  }
  void EppAddressWrite(std::uint8_t) override { ++protocolErrors_; }
  void EppDataWrite8(std::uint8_t) override { ++protocolErrors_; }
  void EppDataWrite16(std::uint16_t) override { ++protocolErrors_; }
  std::uint8_t EppDataRead8() override {
    ++protocolErrors_;
    return 0xFF;
  }
  std::uint16_t EppDataRead16() override {
    ++protocolErrors_;
    return 0xFFFF;
  }

  PacketFirmware& firmware() { return firmware_; }
  LptHandshakeKnobs& handshake() { return handshake_; }

  // Bytes taken from the host and bytes handed to it (a nibble pair counts
  // once, when its second nibble is out).
  std::uint64_t bytesReceived() const { return bytesReceived_; }
  std::uint64_t bytesSent() const { return bytesSent_; }
  // Host accesses on the cable (data, control and status).
  std::uint64_t accessCount() const { return accesses_; }
  // Host accesses that follow no step of the handshake.
  int protocolErrors() const { return protocolErrors_; }
  // Reply bytes the board still has to hand over.
  std::size_t bytesPending() const;

  // Fired when the host's LDX_CMD_RUN has been carried out.
  std::function<void()> onRun;
  // Fired for each byte the board takes from the host.
  std::function<void(std::uint8_t byte)> onByteTaken;
  // Fired when a reply byte starts out: whole on the data lines, or as the
  // first of two nibbles.
  std::function<void(bool whole)> onReplyByte;

 private:
  enum class Step : std::uint8_t { None, HostByte, Request };
  void Acknowledge();
  // The handshake line has stopped moving for good.
  bool Stopped() const {
    return handshake_.handshakeStopsAfter && accesses_ > *handshake_.handshakeStopsAfter;
  }
  bool NextByte(std::uint8_t& byte);

  PacketFirmware firmware_;
  LptHandshakeKnobs handshake_;
  std::uint8_t control_ = 0x04;
  std::uint8_t dataLines_ = 0;
  std::uint8_t status_ = 0;
  Step step_ = Step::None;
  bool stepDone_ = true;
  int countdown_ = 0;
  bool driving_ = false;
  std::uint8_t driven_ = 0xFF;
  bool highNibbleNext_ = false;
  std::uint8_t nibbleByte_ = 0;
  std::vector<std::uint8_t> out_;
  std::size_t outPos_ = 0;
  std::uint64_t bytesReceived_ = 0;
  std::uint64_t bytesSent_ = 0;
  int protocolErrors_ = 0;
  std::uint64_t accesses_ = 0;
};

}  // namespace talvec::sim
