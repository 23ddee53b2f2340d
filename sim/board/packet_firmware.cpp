/*
 * Plays the board's side of the packet link: bytes go in through Receive, and replies wait in a
 * queue until TakeReply. Receive gathers one packet, Complete checks it, has Execute carry it out
 * and then queues either a scripted reply or one built by QueueReply. Execute leaves the address
 * and word count of a read in members, from which QueueReply fetches the data. The configured
 * faults change only the replies QueueReply builds, not what a command does to the board.
 */
#include "sim/board/packet_firmware.h"

#include <algorithm>

#include "src/board/board_map.h"
#include "src/board/variant.h"

namespace talvec::sim {

namespace {

// The length byte also counts the command and two check bytes, so 255 - 3 = 252 payload bytes, or
// 63 words, is the most one reply can carry.
constexpr std::size_t kMaxReplyPayload = 252;  // length byte 255
constexpr std::uint8_t kPadByte = 0xA5;

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

std::vector<std::uint8_t> BuildLdxPacket(std::uint8_t tag, std::uint8_t command,
                                         const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload.size() + 6);
  bytes.push_back(kLdxStart);
  bytes.push_back(tag);
  // The payload may be at most 252 bytes for this to fit a byte. Five payload bytes give a length
  // of 8 and a packet of 11 bytes, as start, tag and the length byte itself are not counted.
  bytes.push_back(static_cast<std::uint8_t>(payload.size() + 3));
  bytes.push_back(command);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  const LdxChecks c = ChecksFor(bytes.data(), bytes.size());
  bytes.push_back(c.check1);
  bytes.push_back(c.check2);
  return bytes;
}

std::vector<std::uint8_t> LdxRequest::payload() const {
  // Four header bytes and two check bytes surround the payload; a shorter request would make the
  // iterators below cross.
  if (bytes.size() < 6) return {};
  return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end() - 2);
}

PacketFirmware::PacketFirmware(DspMemory& memory, PacketBoardKnobs knobs)
    : memory_(memory), knobs_(std::move(knobs)) {
  PresetRevisionWords();
}

void PacketFirmware::PresetRevisionWords() {
  if (TraitsOf(knobs_.variant).link == LinkFamily::Packet45) {
    std::uint32_t word = knobs_.revision | (knobs_.memorySelectBit ? kMemorySelectBit45 : 0u);
    memory_.Preset(kRevisionAddress45, word);
  } else {
    memory_.Preset(kRevisionAddress23, knobs_.revision);
  }
}

void PacketFirmware::SetFaults(ReplyFaults faults) {
  knobs_.faults = std::move(faults);
  // The new faults' skip and count start from the next matching reply, not from those already
  // counted.
  selected_ = 0;
}

void PacketFirmware::Receive(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Receive(bytes[i]);
}

void PacketFirmware::Receive(std::uint8_t byte) {
  if (pos_ == 0) {
    // Looking for a start byte; anything else on the line is skipped.
    if (byte == kLdxStart) packet_[pos_++] = byte;
    return;
  }
  packet_[pos_++] = byte;
  if (pos_ == 3) {
    if (byte < 3) {
      // No packet is shorter than its command and check bytes: forget it and
      // look for the next start byte.
      ++refused_;
      pos_ = 0;
      return;
    }
    // Start, tag and length bytes come on top of the counted ones: a length byte of 3 means 6
    // bytes in all.
    expected_ = std::size_t{byte} + 3;
    return;
  }
  if (pos_ > 3 && pos_ == expected_) Complete();
}

void PacketFirmware::Complete() {
  const std::size_t size = pos_;
  // The next byte starts a new packet, while packet_ keeps this one's bytes for the steps below.
  pos_ = 0;
  const bool ok = ChecksOk(packet_, size);
  const std::uint8_t command = packet_[3];
  bool executed = false;
  if (!ok) {
    ++badChecks_;
  } else {
    executed = Execute(command, packet_ + 4, size - 6);
    if (!executed) ++refused_;
  }
  std::optional<std::vector<std::uint8_t>> scripted;
  // The hook sees each completed packet, also one with bad checks or a refused command, and its
  // reply replaces the built one.
  if (replyHook) scripted = replyHook(std::vector<std::uint8_t>(packet_, packet_ + size));
  if (logRequests_) {
    if (requests_.size() < kRequestLogLimit) {
      requests_.push_back({std::vector<std::uint8_t>(packet_, packet_ + size), ok, executed});
    } else {
      ++notLogged_;
    }
  }
  if (scripted) {
    if (MayAnswer()) replies_.push_back({std::move(*scripted), 0});
    return;
  }
  // The order of the test matters: a refused command must not use up one of the limited answers.
  if (executed && MayAnswer()) QueueReply(command);
}

bool PacketFirmware::MayAnswer() {
  if (answerLimit_ == 0) return false;
  // A negative limit means no limit and is left alone; a limit of 2 allows two answers, then none.
  if (answerLimit_ > 0) --answerLimit_;
  return true;
}

void PacketFirmware::SendUnasked(std::vector<std::uint8_t> bytes) {
  replies_.push_back({std::move(bytes), 0, true});
}

bool PacketFirmware::Execute(std::uint8_t command, const std::uint8_t* p, std::size_t n) {
  // Cleared for each command, so that only an accepted read gets a payload in its reply.
  readWords_ = 0;
  switch (command) {
    case LDX_CMD_OPEN:
      return n == 0;
    case LDX_CMD_WRITE: {
      if (n < 5) return false;
      const std::size_t count = p[4];
      // Four address bytes and the count come before the words, so a count of 2 needs exactly 13
      // bytes. The check comes before the first write, so a malformed packet changes no memory.
      if (count == 0 || n != 5 + 4 * count) return false;
      const std::uint32_t address = Le32(p);
      for (std::size_t i = 0; i < count; ++i) {
        memory_.Write(address + static_cast<std::uint32_t>(4 * i), Le32(p + 5 + 4 * i));
      }
      return true;
    }
    case LDX_CMD_READ: {
      if (n != 5) return false;
      const std::size_t count = p[4];
      if (count == 0 || 4 * count > kMaxReplyPayload) return false;
      // Only noted here; the words are read from memory when QueueReply builds the reply.
      readAddress_ = Le32(p);
      readWords_ = count;
      return true;
    }
    case LDX_CMD_RUN:
      if (n != 4 || p[0] || p[1] || p[2] || p[3]) return false;
      running_ = true;
      if (onRun) onRun();
      return true;
    case LDX_CMD_RESET:
      if (n != 0) return false;
      byteMode_ = false;
      running_ = false;
      if (onReset) onReset();
      return true;
    case LDX_CMD_BYTE_MODE:
      if (n != 4 || p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF || p[3] != 0xFF) return false;
      byteMode_ = true;
      return true;
    default:
      return false;
  }
}

bool PacketFirmware::SelectFaults(std::uint8_t command) {
  const ReplyFaults& f = knobs_.faults;
  if (f.command >= 0 && f.command != command) return false;
  // Only replies to the matching command are counted, so each must ask just once. With skip 1 and
  // count 2, the second and third matching replies get the faults; a negative count has no end.
  const int index = selected_++;
  if (index < f.skip) return false;
  return f.count < 0 || index < f.skip + f.count;
}

void PacketFirmware::QueueReply(std::uint8_t command) {
  static const ReplyFaults kNoFaults;
  const ReplyFaults& f = SelectFaults(command) ? knobs_.faults : kNoFaults;
  // Held bytes stay held through a silent reply and go out with a later one.
  if (f.silence) return;

  std::size_t payloadSize = 4 * readWords_;
  if (readWords_ != 0) {
    // The clamp keeps a negative delta from wrapping the size and a large one from overflowing the
    // length byte.
    const long wanted = static_cast<long>(payloadSize) + f.readDelta;
    payloadSize = static_cast<std::size_t>(std::clamp<long>(wanted, 0, kMaxReplyPayload));
  }
  std::uint8_t length = static_cast<std::uint8_t>(payloadSize + 3);
  if (f.oversize) length = 253;
  // An explicit length wins over oversize. The body follows the length byte sent: for a read of 2
  // words with length 20 it is 17 bytes, 8 from memory and 9 of padding.
  if (f.length) length = *f.length;
  const std::size_t bodySize = length >= 3 ? std::size_t{length} - 3 : 0;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(f.noise.size() + held_.size() + bodySize + 6);
  bytes.insert(bytes.end(), held_.begin(), held_.end());
  held_.clear();
  // Marks where this reply starts after the held bytes, so that cutTo below shortens this reply
  // alone.
  const std::size_t begin = bytes.size();
  if (f.raw.empty()) {
    bytes.insert(bytes.end(), f.noise.begin(), f.noise.end());
    const std::size_t packetBegin = bytes.size();
    bytes.push_back(kLdxStart);
    bytes.push_back(kLdxReplyTag);
    bytes.push_back(length);
    bytes.push_back(command);
    // The words read, least significant byte first; then padding when the
    // length byte asks for more than there is.
    const std::size_t fromMemory = std::min(payloadSize, bodySize);
    for (std::size_t i = 0; i < fromMemory; i += 4) {
      const std::uint32_t word = memory_.Read(readAddress_ + static_cast<std::uint32_t>(i));
      // The inner limit lets a reply end inside a word: 7 bytes are one whole word and three bytes
      // of the next.
      for (std::size_t k = 0; k < 4 && i + k < fromMemory; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
      }
    }
    bytes.resize(bytes.size() + (bodySize - fromMemory), kPadByte);
    // The checks cover the packet from its start byte, without held bytes or noise, and with the
    // length byte as sent.
    LdxChecks c = ChecksFor(bytes.data() + packetBegin, bytes.size() - packetBegin);
    if (f.badChecks) {
      ++c.check1;
      ++c.check2;
    }
    bytes.push_back(c.check1);
    bytes.push_back(c.check2);
  } else {
    bytes.insert(bytes.end(), f.raw.begin(), f.raw.end());
  }
  if (f.cutTo >= 0 && bytes.size() - begin > static_cast<std::size_t>(f.cutTo)) {
    bytes.resize(begin + static_cast<std::size_t>(f.cutTo));
  }
  if (f.holdForNext) {
    // A reply held earlier is already at the front of these bytes, so several held in a row leave
    // together, with the delay of the reply that releases them.
    held_ = std::move(bytes);
    return;
  }
  replies_.push_back({std::move(bytes), f.delayMs});
}

std::optional<LdxReply> PacketFirmware::TakeReply() {
  if (replies_.empty()) return std::nullopt;
  LdxReply reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

std::size_t PacketFirmware::ReplyBytesQueued() const {
  std::size_t n = 0;
  // Held bytes are not counted, as they are not in the queue yet.
  for (const LdxReply& r : replies_) n += r.bytes.size();
  return n;
}

void PacketFirmware::DropPending() {
  // A half-received packet is forgotten too, so the next byte is taken as a possible start byte.
  pos_ = 0;
  replies_.clear();
  held_.clear();
}

}  // namespace talvec::sim
