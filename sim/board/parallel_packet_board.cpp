#include "sim/board/parallel_packet_board.h"

namespace talvec::sim {

namespace {

constexpr std::uint8_t kStrobe = 0x01;
constexpr std::uint8_t kLinesMask = 0x0F;  // nStrobe, nAutoFd, nInit, nSelectIn
constexpr std::uint8_t kLinesIdle = 0x04;
constexpr std::uint8_t kLinesHostByte = 0x05;  // strobe, nInit high
constexpr std::uint8_t kLinesRequest = 0x01;   // strobe, nInit low
constexpr std::uint8_t kBusy = 0x80;

}  // namespace

ParallelPacketBoard::ParallelPacketBoard(DspMemory& memory, PacketBoardKnobs knobs,
                                         LptHandshakeKnobs handshake)
    : firmware_(memory, std::move(knobs)),
      handshake_(handshake),
      status_(handshake.initialBit7 ? kBusy : 0) {
  firmware_.onRun = [this] {
    if (onRun) onRun();
  };
}

void ParallelPacketBoard::HostControl(std::uint8_t value) {
  ++accesses_;
  const std::uint8_t lines = value & kLinesMask;
  const std::uint8_t before = control_ & kLinesMask;
  control_ = value;
  if ((lines & kStrobe) == 0) {
    // The host has ended the step: the board lets go of the data lines.
    driving_ = false;
    step_ = Step::None;
    stepDone_ = true;
    if (lines != kLinesIdle) ++protocolErrors_;
    return;
  }
  if ((before & kStrobe) != 0 && !handshake_.stepOnRepeatedStrobe) {
    // The strobe was already asserted: without its edge the board sees no
    // new step, whatever else changed on the lines.
    ++protocolErrors_;
    return;
  }
  // A step begins on the strobe's edge, into one of the two step states.
  driving_ = false;
  if (lines == kLinesHostByte) {
    step_ = Step::HostByte;
    if (handshake_.takeBytes == 0 || Stopped()) {
      stepDone_ = true;  // deaf: no byte taken, no toggle
      return;
    }
    if (handshake_.takeBytes > 0) --handshake_.takeBytes;
    stepDone_ = false;
    countdown_ = handshake_.ackAfterReads;
    if (handshake_.unacknowledgedByte == bytesReceived_) stepDone_ = true;
    ++bytesReceived_;
    if (onByteTaken) onByteTaken(dataLines_);
    firmware_.Receive(dataLines_);
  } else if (lines == kLinesRequest) {
    step_ = Step::Request;
    if (handshake_.answerRequests == 0 || Stopped()) {
      stepDone_ = true;  // mute: the request is not answered
      return;
    }
    if (handshake_.answerRequests > 0) --handshake_.answerRequests;
    stepDone_ = false;
    countdown_ = handshake_.ackAfterReads;
  } else {
    ++protocolErrors_;
  }
}

std::uint8_t ParallelPacketBoard::Status() {
  ++accesses_;
  if (!stepDone_ && !Stopped()) {
    if (countdown_ > 0) {
      --countdown_;
    } else {
      Acknowledge();
    }
  }
  return status_;
}

bool ParallelPacketBoard::NextByte(std::uint8_t& byte) {
  while (outPos_ == out_.size()) {
    std::optional<LdxReply> reply = firmware_.TakeReply();
    if (!reply) return false;
    out_ = std::move(reply->bytes);
    outPos_ = 0;
  }
  byte = out_[outPos_++];
  return true;
}

void ParallelPacketBoard::Acknowledge() {
  if (step_ == Step::HostByte) {
    status_ ^= kBusy;
    stepDone_ = true;
    return;
  }
  // A request: the board answers only once it has something to send.
  if (highNibbleNext_) {
    status_ = static_cast<std::uint8_t>((status_ & kBusy) | ((nibbleByte_ >> 4) << 3));
    status_ ^= kBusy;
    highNibbleNext_ = false;
    ++bytesSent_;
    stepDone_ = true;
    return;
  }
  std::uint8_t byte;
  if (!NextByte(byte)) return;
  if (onReplyByte) onReplyByte(firmware_.byteMode());
  if (firmware_.byteMode()) {
    driven_ = byte;
    driving_ = true;
    ++bytesSent_;
  } else {
    nibbleByte_ = byte;
    status_ = static_cast<std::uint8_t>((status_ & kBusy) | ((byte & 0x0F) << 3));
    highNibbleNext_ = true;
  }
  status_ ^= kBusy;
  stepDone_ = true;
}

std::size_t ParallelPacketBoard::bytesPending() const {
  return (out_.size() - outPos_) + firmware_.ReplyBytesQueued();
}

}  // namespace talvec::sim
