#include "tools/simboard/network_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/com_speed.h"
#include "packet_link/ldx_commands.h"
#include "tools/line_io/line_io.h"
#include "tools/simboard/end_signals.h"
#include "tools/simboard/line.h"

namespace talvec::simboard {

namespace r = rfc2217;

namespace {

constexpr char kSignature[] = "talvec-simboard";
// A client whose connection takes no byte for as long as a host waits for a
// reply, while the server has more for it, is not reading: it is sent away,
// so that it neither holds the board off for ever nor keeps the idle
// time-out from passing.
constexpr int kSendPatienceMs = static_cast<int>(kLdxReplyTimeoutMs);

// "[::1]:4000" -> ("::1", "4000"); "4000" -> ("127.0.0.1", "4000").
bool SplitAddress(const std::string& where, std::string* host, std::string* port) {
  const auto colon = where.rfind(':');
  if (colon == std::string::npos) {
    *host = "127.0.0.1";
    *port = where;
  } else {
    *host = where.substr(0, colon);
    *port = where.substr(colon + 1);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
      *host = host->substr(1, host->size() - 2);
    }
  }
  return !host->empty() && !port->empty() &&
         std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Bound(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  // An IPv6 address goes in brackets.  Built by appending: GCC 12 at -O3
  // reports a false -Wrestrict overlap for a literal + std::string&&.
  std::string bound;
  const bool v6 = std::strchr(host, ':') != nullptr;
  if (v6) bound += '[';
  bound += host;
  if (v6) bound += ']';
  bound += ':';
  bound += port;
  return bound;
}

}  // namespace

int Listen(const std::string& where, std::string* bound) {
  std::string host;
  std::string port;
  if (!SplitAddress(where, &host, &port)) {
    std::fprintf(stderr, "talvec-simboard: --listen wants [ADDR:]PORT, not %s\n", where.c_str());
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    std::fprintf(stderr, "talvec-simboard: %s: %s\n", where.c_str(), ::gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  int error = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    std::fprintf(stderr, "talvec-simboard: cannot listen on %s: %s\n", where.c_str(),
                 std::strerror(error));
    return -1;
  }
  *bound = Bound(fd);
  return fd;
}

bool LineSettings::BoardHears() const {
  return ComSpeedOfBaud(baud) >= 0 && dataSize == r::kDataSize8 && parity == r::kParityNone &&
         stopSize == r::kStopSize1;
}

int NetworkServer::Run() {
  for (;;) {
    int timeoutMs = -1;
    if (!NextTimeout(&timeoutMs)) {
      Leave("sent away: the board is idle");
      CloseTurnedAway(true);
      return 0;
    }
    // The listening socket, the client (or nothing: -1 is not polled), and
    // the clients turned away that have yet to read why.
    pollfd p[2 + kTurnedAwayMax] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}};
    for (int i = 0; i < kTurnedAwayMax; ++i) p[2 + i] = {turnedAway_[i].fd, POLLIN, 0};
    if (WaitForEvents(p, 2 + kTurnedAwayMax, timeoutMs) < 0 && errno != EINTR) {
      std::fprintf(stderr, "talvec-simboard: poll: %s\n", std::strerror(errno));
      return 1;
    }
    if (EndSignal() != 0) {
      Leave("sent away: the board ends");
      CloseTurnedAway(true);
      return 0;
    }
    CloseTurnedAway(false);
    // The line's turn: the core stays off the board until it has answered.
    BoardLock::LineTurn turn(lock_);
    if (p[1].revents != 0 && !TakeClientBytes()) Leave("closed");
    if (p[0].revents & POLLIN) Accept();
    if (client_ >= 0) SendReplies();
  }
}

bool NetworkServer::NextTimeout(int* timeoutMs) {
  if (!IdleWait(options_, lastByte_, timeoutMs)) return false;
  std::lock_guard<BoardLock> hold(lock_);
  // A late reply is looked at again soon.
  if (client_ >= 0 && board_.Pending() > board_.Available()) {
    *timeoutMs = *timeoutMs < 0 ? 5 : std::min(*timeoutMs, 5);
  }
  // A client turned away is closed within its second.
  for (const TurnedAway& t : turnedAway_) {
    if (t.fd >= 0) *timeoutMs = *timeoutMs < 0 ? 100 : std::min(*timeoutMs, 100);
  }
  return true;
}

void NetworkServer::TurnAway(int fd) {
  // Closed at once, the connection would be reset under what the client
  // had already sent (its Telnet negotiation), and the client would see
  // only "connection reset".  So it is told, its side shut, and what it
  // sends meanwhile read until it closes.
  static constexpr char kInUse[] = "talvec-simboard: the board is in use by another client\r\n";
  if (::send(fd, kInUse, sizeof kInUse - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && options_.verbose)
    std::fprintf(stderr, "line: cannot tell a client the board is in use: %s\n",
                 std::strerror(errno));
  ::shutdown(fd, SHUT_WR);
  // A free slot, else the one turned away longest ago, closed now.
  TurnedAway* slot = &turnedAway_[0];
  for (TurnedAway& t : turnedAway_) {
    if (slot->fd < 0) break;
    if (t.fd < 0 || t.until < slot->until) slot = &t;
  }
  if (slot->fd >= 0) ::close(slot->fd);
  slot->fd = fd;
  slot->until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  if (options_.verbose) std::fprintf(stderr, "line: a second client turned away: in use\n");
}

void NetworkServer::CloseTurnedAway(bool all) {
  const auto now = std::chrono::steady_clock::now();
  for (TurnedAway& t : turnedAway_) {
    if (t.fd < 0) continue;
    std::uint8_t drain[256];
    ssize_t n;
    while ((n = ::recv(t.fd, drain, sizeof drain, MSG_DONTWAIT)) > 0) {
    }
    const bool gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (all || gone || now >= t.until) {
      ::close(t.fd);
      t.fd = -1;
    }
  }
}

void NetworkServer::Accept() {
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (client_ >= 0) {
    // The board has one line: whoever comes while it is taken is turned
    // away, unless the client that holds it has long been silent (gone
    // without a word, or a host that forgot it): then it gives way.
    const double idle =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lastByte_).count();
    if (options_.clientIdleSeconds <= 0 || idle < options_.clientIdleSeconds) {
      TurnAway(fd);
      return;
    }
    Leave("sent away: idle while another client came");
  }
  client_ = fd;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  decoder_ = r::TelnetDecoder{};
  telnet_ = r::TelnetOptions{};
  line_ = LineSettings{};
  lastByte_ = std::chrono::steady_clock::now();
  {
    std::lock_guard<BoardLock> hold(lock_);
    board_.DropPending();
  }
  if (options_.verbose) std::fprintf(stderr, "line: host opened\n");
}

void NetworkServer::Leave(const char* why) {
  if (client_ < 0) return;
  ::close(client_);
  client_ = -1;
  // What was on its way to the client is lost; the next one starts clean.
  std::lock_guard<BoardLock> hold(lock_);
  board_.DropPending();
  if (options_.verbose) std::fprintf(stderr, "line: host %s\n", why);
}

bool NetworkServer::TakeClientBytes() {
  const ssize_t n = ::recv(client_, buffer_, sizeof buffer_, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) return false;
  lastByte_ = std::chrono::steady_clock::now();
  dataLength_ = 0;
  for (ssize_t i = 0; i < n && client_ >= 0; ++i) Take(buffer_[i]);
  FlushData();
  return client_ >= 0;
}

void NetworkServer::FlushData() {
  if (dataLength_ == 0) return;
  // At another speed or framing the board's UART makes nothing of them.
  if (line_.BoardHears()) {
    std::lock_guard<BoardLock> hold(lock_);
    const std::size_t before = board_.firmware().requests().size();
    board_.Write(data_, dataLength_);
    if (options_.verbose) LogRequests(board_, before);
  }
  dataLength_ = 0;
}

void NetworkServer::Take(std::uint8_t byte) {
  const r::TelnetItem item = decoder_.Feed(byte);
  switch (item.kind) {
    case r::TelnetItem::kData:
      data_[dataLength_++] = item.byte;  // no more than the bytes received
      break;
    case r::TelnetItem::kOption: {
      const std::uint8_t o = item.option;
      const bool ours = o == r::kOptBinary || o == r::kOptSuppressGoAhead;
      const std::uint8_t reply = telnet_.Answer(item.byte, o, ours, ours || o == r::kOptComPort);
      if (reply != 0) {
        std::uint8_t out[3];
        Send(out, r::OptionCommand(reply, o, out));
      }
      break;
    }
    case r::TelnetItem::kSubnegotiation:
      // Data before a setting or a purge goes with what came before it.
      FlushData();
      ComPortCommand(decoder_.sub, decoder_.subLength);
      break;
    case r::TelnetItem::kNothing:
      break;
  }
}

void NetworkServer::ComPortCommand(const std::uint8_t* sub, std::size_t length) {
  if (length < 2 || sub[0] != r::kOptComPort) return;
  const std::uint8_t command = sub[1];
  const std::uint8_t* value = sub + 2;
  const std::size_t size = length - 2;
  const std::uint8_t v = size != 0 ? value[0] : 0;
  std::uint8_t answer[4] = {v};
  std::size_t answerSize = 1;
  switch (command) {
    case r::kSignature:
      if (size != 0) return;  // the client's own signature: nothing to answer
      answerSize = 0;
      break;
    case r::kSetBaudRate:
      if (size < 4) return;
      if (r::BaudRateOf(value) != 0) line_.baud = r::BaudRateOf(value);
      r::PutBaudRate(line_.baud, answer);
      answerSize = 4;
      break;
    case r::kSetDataSize:
      if (v >= 5 && v <= 8) line_.dataSize = v;
      answer[0] = line_.dataSize;
      break;
    case r::kSetParity:
      if (v >= 1 && v <= 5) line_.parity = v;
      answer[0] = line_.parity;
      break;
    case r::kSetStopSize:
      if (v >= 1 && v <= 3) line_.stopSize = v;
      answer[0] = line_.stopSize;
      break;
    case r::kSetControl:
      // The board has no modem lines and no flow control: questions get
      // "none", settings are confirmed as asked.
      if (v == r::kControlAskFlow) answer[0] = r::kControlNoFlow;
      break;
    case r::kSetLineStateMask:
    case r::kSetModemStateMask:
      break;
    case r::kPurgeData: {
      std::lock_guard<BoardLock> hold(lock_);
      board_.DropPending();
      break;
    }
    default:
      return;  // notifications and flow-control suspends need no answer
  }
  std::uint8_t out[6 + 2 * sizeof kSignature];
  const std::size_t n =
      command == r::kSignature
          ? r::ComPortRequest(r::kServerReply, reinterpret_cast<const std::uint8_t*>(kSignature),
                              sizeof kSignature - 1, out)
          : r::ComPortRequest(static_cast<std::uint8_t>(command + r::kServerReply), answer,
                              answerSize, out);
  Send(out, n);
}

void NetworkServer::SendReplies() {
  for (;;) {
    std::size_t n = 0;
    {
      std::lock_guard<BoardLock> hold(lock_);
      if (board_.Available() > 0) n = board_.Read(data_, sizeof data_);
    }
    if (n == 0 || client_ < 0) return;
    Send(out_, r::EscapeData(data_, n, out_));
  }
}

void NetworkServer::Send(const std::uint8_t* bytes, std::size_t count) {
  if (client_ >= 0 && !line_io::WriteAll(client_, bytes, count, kSendPatienceMs)) {
    Leave("gone or not reading");
  }
}

}  // namespace talvec::simboard
