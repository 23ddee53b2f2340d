// Scripted stand-ins for a packet-link board, small enough to reason about
// byte by byte: a serial device behind "COMn:" and a parallel-port board
// behind the direct port instructions.  Both hand complete requests to the
// same scripted firmware, which answers with an empty reply by default,
// keeps a word memory for writes and reads, and lets a test replace any
// reply.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/fake/fake_os.h"

namespace talvec::test {

using Bytes = std::vector<std::uint8_t>;

// A well-formed packet: FA, tag, length, command, payload, check1, check2.
Bytes Packet(std::uint8_t tag, std::uint8_t command, const Bytes& payload = {});

struct WordWrite {
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const WordWrite&) const = default;
};

class ScriptedFirmware {
 public:
  // Called with each complete request; return the reply bytes to send, or
  // nullopt for the default answer.
  std::function<std::optional<Bytes>(const Bytes& request)> reply;

  // A complete request in, the reply bytes out.
  Bytes Handle(const Bytes& request);

  std::vector<Bytes> requests;    // every request, in order
  std::vector<WordWrite> writes;  // every word of every LDX_CMD_WRITE, in order
  std::map<std::uint32_t, std::uint32_t> memory;
  // After LDX_CMD_RESET the board answers the parallel port in nibbles,
  // after LDX_CMD_BYTE_MODE in whole bytes.
  bool byteReplies = false;
  int runs = 0;

  // Commands of the requests so far.
  std::vector<std::uint8_t> Commands() const;
};

// A serial port with the scripted firmware behind it.  Every write is one
// request; its reply is queued as one chunk for the reads, unless the test
// queues chunks of its own.
class ScriptedSerial : public os::fake::Device {
 public:
  ScriptedFirmware firmware;
  std::vector<Bytes> writes;  // every WriteDevice, as written
  std::deque<Bytes> pending;  // what the next reads return, chunk by chunk
  bool answer = true;         // queue the firmware's reply for each write
  int reads = 0;              // ReadDevice calls
  // Failure switches for the platform calls.
  bool failGetTimeouts = false, failSetTimeouts = false;
  bool failGetState = false, failSetState = false;
  bool failRead = false, failWrite = false;

  bool GetTimeouts(os::CommTimeouts* t) override;
  bool SetTimeouts(const os::CommTimeouts& t) override;
  bool GetState(os::CommState* s) override;
  bool SetState(const os::CommState& s) override;
  bool Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override;
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override;
};

// Installs a ScriptedSerial under `name` and returns it.
std::shared_ptr<ScriptedSerial> AddScriptedSerial(const std::string& name);

// One access of the host to the parallel port.
struct PortAccess {
  char kind;          // 'W' write, 'R' read
  std::uint32_t reg;  // offset from the base
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

// The board side of the parallel-port handshake at base 0x378: it takes a
// byte on each strobe, and on each request of the host presents the next
// reply byte, as two nibbles on status bits 3 to 6 or as a whole byte on
// the data lines.  Each step moves status bit 7.
class ScriptedLptBoard {
 public:
  explicit ScriptedLptBoard(std::uint32_t base = 0x378);
  // Puts this board behind the direct port instructions.
  void Install();

  ScriptedFirmware firmware;
  std::deque<std::uint8_t> outgoing;   // reply bytes not yet fetched
  std::vector<std::uint8_t> incoming;  // every byte the host strobed in
  bool answer = true;                  // queue the firmware's reply for each request
  // Status reads before the board moves bit 7 for a step (0: at once).
  int delay = 0;
  // The board stops acknowledging after this many more strobes (-1: never).
  int strobesLeft = -1;
  // The board stops answering requests (each nibble or byte is one) after
  // this many more (-1: never).
  int requestsLeft = -1;
  bool log = false;
  std::vector<PortAccess> accesses;
  // How the host read each reply byte: 'N' two nibbles, 'B' one data read.
  std::string replyForms;
  std::uint8_t ecr = 0;
  std::uint8_t control = 0;

 private:
  void Write(std::uint32_t port, std::uint8_t value);
  std::uint8_t Read(std::uint32_t port);
  void Step();
  std::uint32_t base_;
  std::uint8_t data_ = 0;
  std::uint8_t level_ = 0;    // status bit 7
  std::uint8_t nibble_ = 0;   // status bits 3 to 6
  std::uint8_t byteOut_ = 0;  // on the data lines
  int due_ = -1;              // status reads until bit 7 moves (-1: not moving)
  std::uint8_t target_ = 0;   // level after the move
  int phase_ = 0;             // nibble transfer: 0 low next, 1 high next
  std::uint8_t current_ = 0;
  Bytes request_;
};

}  // namespace talvec::test
