// talvec-simboard --listen: the simulated serial board served as a serial
// port exported over TCP (Telnet with the com port control option), as a
// port server exports a real board's port.  One client at a time; another
// that connects meanwhile is told the board is in use and closed, and may
// come back when the first has left.  A client that has sent nothing for
// --client-idle seconds gives way to the next that connects.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "rfc2217/telnet_codec.h"
#include "sim/board/serial_packet_board.h"
#include "tools/simboard/board_lock.h"
#include "tools/simboard/options.h"

namespace talvec::simboard {

// Listens on `where` ("[ADDR:]PORT"; ADDR 127.0.0.1 when left out, PORT 0
// for any free port); the socket, with "HOST:PORT" as bound into *bound,
// or -1 with a message.
int Listen(const std::string& where, std::string* bound);

// The serial line as the client has set it up.  The board hears only 8
// data bits, no parity and one stop bit at one of its speeds: bytes sent
// with any other setting reach it as noise, which it never answers, so
// they are dropped here.
struct LineSettings {
  std::uint32_t baud = 115200;
  std::uint8_t dataSize = rfc2217::kDataSize8;
  std::uint8_t parity = rfc2217::kParityNone;
  std::uint8_t stopSize = rfc2217::kStopSize1;
  bool BoardHears() const;
};

// Serves clients until the idle time-out passes (0) or the listening
// socket fails (1).  Every use of the board holds `lock`.
class NetworkServer {
 public:
  NetworkServer(int listenFd, sim::SerialPacketBoard& board, BoardLock& lock,
                const Options& options)
      : listen_(listenFd), board_(board), lock_(lock), options_(options) {}
  int Run();

 private:
  bool NextTimeout(int* timeoutMs);
  void Accept();
  // Tells a client that came while the board is held why it is closed,
  // and closes it once it has read that (or after a second).
  void TurnAway(int fd);
  void CloseTurnedAway(bool all);
  void Leave(const char* why);
  // Takes the client's bytes apart; false when it has gone.
  bool TakeClientBytes();
  // Hands the data taken so far to the board.
  void FlushData();
  void Take(std::uint8_t byte);
  void Answer(std::uint8_t verb, std::uint8_t option);
  void ComPortCommand(const std::uint8_t* sub, std::size_t length);
  void SendReplies();
  void Send(const std::uint8_t* bytes, std::size_t count);

  int listen_;
  int client_ = -1;
  sim::SerialPacketBoard& board_;
  BoardLock& lock_;
  const Options& options_;
  rfc2217::TelnetDecoder decoder_;
  rfc2217::TelnetOptions telnet_;
  LineSettings line_;
  std::chrono::steady_clock::time_point lastByte_ = std::chrono::steady_clock::now();
  struct TurnedAway {
    int fd = -1;
    std::chrono::steady_clock::time_point until;
  };
  static constexpr int kTurnedAwayMax = 4;
  TurnedAway turnedAway_[kTurnedAwayMax];
  // Data bytes of the current read, for the board.
  std::uint8_t data_[4096];
  std::size_t dataLength_ = 0;
  std::uint8_t buffer_[4096];
  std::uint8_t out_[2 * 4096];
};

}  // namespace talvec::simboard
