// The packet firmware of the simulated variant 2 to 5 boards, independent of
// the carrier that brings its bytes (the parallel-port handshake or a serial
// line).
//
// Packets, both ways:
//   FA  tag  length  command  payload...  check1  check2
// length counts the bytes after it (command + payload + 2 checks).  Two
// 8-bit running sums A += b, B += A are taken over everything before the
// check bytes; check1 = -(A + B), check2 = B, so the same sums over the whole
// packet both end at 0.
//
// Commands the firmware carries out against the DSP memory:
//   0 LDX_CMD_OPEN       no payload                     reply: no payload
//   1 LDX_CMD_WRITE      addr(4 LE) count(1) words(LE)  reply: no payload
//   2 LDX_CMD_READ       addr(4 LE) count(1)            reply: count words
//   3 LDX_CMD_RUN        00 00 00 00                    reply: no payload; starts the DSP
//   4 LDX_CMD_RESET      no payload                     reply: no payload; nibble replies again
//   5 LDX_CMD_BYTE_MODE  FF FF FF FF                    reply: no payload; whole-byte replies
// Replies carry tag 0xFF and the request's command code.  A request with
// wrong check bytes, an unknown command or a payload that does not fit its
// command gets no reply at all (the host sees a time-out).
//
// The firmware can be told to misbehave (ReplyFaults) so that a host's
// error paths can be driven: silence, short replies, wrong checks, noise,
// replies held back, odd length bytes, late replies, short or long reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/chip/dsp_memory.h"
#include "src/packet_link/ldx_commands.h"

namespace talvec::sim {

// The command codes, the start byte and the check bytes are the packet
// format's own (packet_link/ldx_commands.h); the board answers with this tag.
inline constexpr std::uint8_t kLdxReplyTag = 0xFF;
// A well-formed packet: start, tag, length, command, payload, checks.
std::vector<std::uint8_t> BuildLdxPacket(std::uint8_t tag, std::uint8_t command,
                                         const std::vector<std::uint8_t>& payload);

// Ways the firmware's replies can go wrong.  Which replies are affected is
// chosen by `command`, `skip` and `count`; every other reply is correct.
struct ReplyFaults {
  // Selection: replies to this command only (-1: any command); the first
  // `skip` selected replies are left alone; then `count` replies get the
  // faults (-1: all that follow).
  int command = -1;
  int skip = 0;
  int count = -1;

  // No reply at all.  The request is still carried out.
  bool silence = false;
  // Only the first `cutTo` bytes of the reply go out (-1: all of it).
  int cutTo = -1;
  // Both check bytes wrong.
  bool badChecks = false;
  // Bytes sent before the start byte.
  std::vector<std::uint8_t> noise;
  // The reply is held back and sent in front of the next reply, so the two
  // go out together (on a serial line: in one read).
  bool holdForNext = false;
  // The length byte is forced to this value; the payload is cut or padded
  // (with 0xA5) to length - 3 bytes (none below 3), and the check bytes are
  // computed over what precedes them.  253 is a 250-byte payload.
  std::optional<std::uint8_t> length;
  // Shorthand for length 253: a reply with a 250-byte payload.
  bool oversize = false;
  // The reply becomes visible this many milliseconds after the request
  // (serial carrier, against the board's clock; the parallel carrier
  // ignores it).
  std::uint32_t delayMs = 0;
  // A read reply carries 4 x count + readDelta payload bytes (clamped to
  // 0..252); the extra bytes come from the words that follow in memory.
  int readDelta = 0;
  // Replaces the reply bytes entirely (after everything above); empty: off.
  std::vector<std::uint8_t> raw;
};

// How the simulated board is built: its variant (which decides where the
// revision word lies) and the revision it reports.
struct PacketBoardKnobs {
  // 2 or 3: the revision is the low three bits of the word at 0x90080004.
  // 4 or 5: the low three bits of the word at 0x60000004, and bit 4 of the
  // word at 0x60000006 picks the board's memory set-up.  (The DSP reads
  // whole words, so 0x60000006 reads the same word as 0x60000004.)
  int variant = 3;
  // The whole value of the revision word: revision in the low three bits;
  // higher bits are presented unchanged.
  std::uint32_t revision = 0;
  // Variants 4 and 5: bit 4 (0x10) of the word at 0x60000006.
  bool memorySelectBit = false;
  ReplyFaults faults;
};

// One request as the firmware received it.
struct LdxRequest {
  std::vector<std::uint8_t> bytes;  // the whole packet, start byte first
  bool checksOk = false;
  bool executed = false;  // carried out (and so answered unless a fault ate the reply)
  std::uint8_t tag() const { return bytes.size() > 1 ? bytes[1] : 0; }
  std::uint8_t command() const { return bytes.size() > 3 ? bytes[3] : 0; }
  // The payload, without the checks.
  std::vector<std::uint8_t> payload() const;
};

// A reply ready to go out: its bytes and how long after the request it
// may be seen.
struct LdxReply {
  std::vector<std::uint8_t> bytes;
  std::uint32_t delayMs = 0;
  bool unasked = false;  // sent by SendUnasked, not in answer to a request
};

class PacketFirmware {
 public:
  explicit PacketFirmware(DspMemory& memory, PacketBoardKnobs knobs = {});

  // Writes the revision word of the knobs into DSP memory (the constructor
  // does this once; call again after clearing the memory).
  void PresetRevisionWords();

  // One byte from the host.  Completing a request carries it out and may
  // queue a reply.
  void Receive(std::uint8_t byte);
  void Receive(const std::uint8_t* bytes, std::size_t count);

  // The oldest reply not yet taken, if any.
  bool HasReply() const { return !replies_.empty(); }
  // Bytes of the replies not yet taken (a held-back reply not counted).
  std::size_t ReplyBytesQueued() const;
  std::optional<LdxReply> TakeReply();
  // Forgets a partly received request and every reply not yet taken
  // (including one held back), as when the line drops.
  void DropPending();

  // Whole-byte replies on the parallel carrier: set by LDX_CMD_BYTE_MODE,
  // cleared by LDX_CMD_RESET (and at power-up); a test may set it directly.
  bool byteMode() const { return byteMode_; }
  void SetByteMode(bool on) { byteMode_ = on; }

  // Called with the bytes of each complete request once the firmware has
  // dealt with it (carried it out or refused it).  Bytes it returns go out
  // instead of the firmware's own reply, even for a request that gets none;
  // nullopt leaves the firmware's reply as it is.  For replies no fault
  // setting describes.
  std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>& request)>
      replyHook;
  // Replies still to go out before the board falls silent (-1: no limit).
  // Requests are still carried out; a reply held back by the limit does not
  // count for the fault selection.
  void SetAnswerLimit(long replies) { answerLimit_ = replies; }
  // Bytes the board sends without being asked, queued behind the replies.
  void SendUnasked(std::vector<std::uint8_t> bytes);
  bool running() const { return running_; }

  // The fault settings; setting them starts their reply selection afresh.
  const ReplyFaults& faults() const { return knobs_.faults; }
  void SetFaults(ReplyFaults faults);
  const PacketBoardKnobs& knobs() const { return knobs_; }
  DspMemory& memory() { return memory_; }

  // Requests received so far, oldest first.  The log holds at most
  // kRequestLogLimit requests; later ones are only counted, so that long
  // transfers stay within bounds (or turn the log off).
  static constexpr std::size_t kRequestLogLimit = 10000;
  const std::vector<LdxRequest>& requests() const { return requests_; }
  std::uint64_t requestsNotLogged() const { return notLogged_; }
  void ClearRequests() {
    requests_.clear();
    notLogged_ = 0;
  }
  void SetRequestLogging(bool on) { logRequests_ = on; }
  // Counters of requests that got no reply because of what they were.
  int badChecks() const { return badChecks_; }
  int refused() const { return refused_; }  // unknown command or payload that does not fit

  // Fired when LDX_CMD_RUN has been carried out (the DSP starts).
  std::function<void()> onRun;
  // Fired when LDX_CMD_RESET has been carried out (the DSP is held in reset).
  std::function<void()> onReset;

 private:
  void Complete();
  bool Execute(std::uint8_t command, const std::uint8_t* payload, std::size_t n);
  void QueueReply(std::uint8_t command);
  bool SelectFaults(std::uint8_t command);
  bool MayAnswer();

  DspMemory& memory_;
  PacketBoardKnobs knobs_;
  // Request assembly.
  std::uint8_t packet_[258] = {};
  std::size_t pos_ = 0;
  std::size_t expected_ = 0;  // total packet size once the length byte is in
  // Replies.
  std::deque<LdxReply> replies_;
  std::vector<std::uint8_t> held_;
  bool byteMode_ = false;
  bool running_ = false;
  // The read being answered: address and word count.
  std::uint32_t readAddress_ = 0;
  std::size_t readWords_ = 0;
  int selected_ = 0;  // replies selected by the fault selection so far
  std::vector<LdxRequest> requests_;
  bool logRequests_ = true;
  std::uint64_t notLogged_ = 0;
  int badChecks_ = 0;
  int refused_ = 0;
  long answerLimit_ = -1;
};

}  // namespace talvec::sim
