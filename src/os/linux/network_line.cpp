// A serial port exported over TCP, as lab board servers and port servers
// export theirs: a Telnet connection on which both sides agree to send
// binary data (no end-of-line translation, 0x0D stays 0x0D), to suppress
// go-ahead, and on which the client may set the server's port through the
// com port control option.  Data bytes 0xFF go doubled both ways.
//
//  - The connection, name lookup included, is made within kConnectMs, the
//    negotiation must be done within kAnswerMs, and each set of line
//    settings confirmed within kAnswerMs; the server's answer to the flow-control setting is not
//    waited for (servers of ports without modem lines answer it late or not
//    at all).
//  - Every failure (no connection, a refused option or setting, a
//    connection that breaks) goes out once as an error line naming the
//    port and the reason, unless the call it happens in shows no errors
//    (ShowErrors); the line is then dead and fails every call until it is
//    closed and opened again.
//  - The socket stays non-blocking; nothing here starts a thread (a name
//    lookup runs in the C library's own resolver threads).  Received
//    bytes are taken apart as they come: data into the line's own buffer,
//    negotiation answered at once, the server's setting answers recorded.
#include "os/linux/network_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "os/deadline.h"
#include "os/linux/device_names.h"
#include "rfc2217/telnet_codec.h"

namespace talvec::os::network {

namespace {

namespace r = rfc2217;

constexpr int kConnectMs = 3000;
constexpr int kAnswerMs = 2000;
constexpr int kOptionWriteMs = 1000;
constexpr std::size_t kPendingSize = 4096;
constexpr std::size_t kRawChunk = 1024;
constexpr std::uint8_t kAnswerSlots = r::kPurgeData + 1;

struct Line {
  int fd = -1;
  std::string where;  // "rfc2217://HOST:PORT", for the error line
  bool dead = false;
  bool purgeAnswered = true;  // until a purge goes unanswered
  bool ready = false;         // connected, negotiated and its line set
  r::TelnetDecoder decoder;
  r::TelnetOptions options;
  // Data received and not yet read: a ring.
  std::uint8_t pending[kPendingSize];
  std::size_t head = 0;
  std::size_t count = 0;
  // The server's answers to our com port commands, by command.
  bool answered[kAnswerSlots] = {};
  std::uint32_t answer[kAnswerSlots] = {};
  CommState state{};
  // Our answers to the server's option requests, sent once the bytes that
  // came with them are taken: a server that refuses the connection (its
  // port in use) says why and closes, and a send that meets the reset must
  // not come before its words are in.
  std::uint8_t optionAnswers[48] = {};
  std::size_t optionAnswerCount = 0;
};

std::map<int, Line*>& Lines() {
  static auto* table = new std::map<int, Line*>;
  return *table;
}

Line* Find(int fd) {
  auto it = Lines().find(fd);
  return it == Lines().end() ? nullptr : it->second;
}

int LeftMs(const Deadline& deadline) {
  const std::uint32_t left = deadline.Left();
  return left < 0x7FFFFFFFu ? static_cast<int>(left) : 0x7FFFFFFF;
}

char lastFailure[512] = "";
bool errorsShown = true;

// The one error line of a failed line; the reason with the system's
// words for `error` when it is not 0.
void Fail(Line& line, const char* what, int error = 0) {
  if (line.dead) return;
  line.dead = true;
  char text[320];
  int n = error != 0 ? std::snprintf(text, sizeof text, "%s: %s", what, std::strerror(error))
                     : std::snprintf(text, sizeof text, "%s", what);
  // Before the line is set up, data can only be the server's own words,
  // such as why it turns the connection away: they go with the reason.
  if (!line.ready && line.count != 0 && n > 0 && n < 200) {
    char said[80];
    std::size_t k = 0;
    for (std::size_t i = 0; i < line.count && k + 1 < sizeof said; ++i) {
      const std::uint8_t c = line.pending[(line.head + i) % kPendingSize];
      if (c >= 0x20 && c < 0x7F) {
        said[k++] = static_cast<char>(c);
      } else if (k != 0 && said[k - 1] != ' ') {
        said[k++] = ' ';
      }
    }
    while (k != 0 && said[k - 1] == ' ') --k;
    said[k] = '\0';
    if (k != 0) std::snprintf(text + n, sizeof text - n, " (the server said \"%s\")", said);
  }
  std::snprintf(lastFailure, sizeof lastFailure, "%s: %s", line.where.c_str(), text);
  if (errorsShown) MessageBox(text, line.where.c_str(), 0);
}

// Sends all of `bytes` by `deadline` (or with no limit); the count sent.
std::size_t SendAll(Line& line, const std::uint8_t* bytes, std::size_t size,
                    const Deadline& deadline) {
  std::size_t done = 0;
  while (done < size && !line.dead) {
    const ssize_t n = ::send(line.fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait = 100;
      if (deadline.limited) {
        wait = LeftMs(deadline);
        if (wait == 0) break;
      }
      pollfd p{line.fd, POLLOUT, 0};
      ::poll(&p, 1, wait);
      continue;
    }
    Fail(line, "the connection broke", errno);
  }
  return done;
}

bool AcceptLocal(std::uint8_t option) {
  return option == r::kOptBinary || option == r::kOptSuppressGoAhead || option == r::kOptComPort;
}
bool AcceptRemote(std::uint8_t option) {
  return option == r::kOptBinary || option == r::kOptSuppressGoAhead;
}

void SendOptionAnswers(Line& line) {
  if (line.optionAnswerCount == 0) return;
  SendAll(line, line.optionAnswers, line.optionAnswerCount, Deadline::After(kOptionWriteMs));
  line.optionAnswerCount = 0;
}

void Take(Line& line, std::uint8_t byte) {
  const r::TelnetItem item = line.decoder.Feed(byte);
  switch (item.kind) {
    case r::TelnetItem::kData:
      // The raw read never takes more than the ring has room for.
      if (line.count < kPendingSize) {
        line.pending[(line.head + line.count) % kPendingSize] = item.byte;
        ++line.count;
      }
      break;
    case r::TelnetItem::kOption: {
      const std::uint8_t reply = line.options.Answer(
          item.byte, item.option, AcceptLocal(item.option), AcceptRemote(item.option));
      if (reply != 0) {
        if (line.optionAnswerCount + 3 > sizeof line.optionAnswers) SendOptionAnswers(line);
        line.optionAnswerCount +=
            r::OptionCommand(reply, item.option, line.optionAnswers + line.optionAnswerCount);
      }
      break;
    }
    case r::TelnetItem::kSubnegotiation: {
      const r::TelnetDecoder& d = line.decoder;
      if (d.subLength < 3 || d.sub[0] != r::kOptComPort || d.sub[1] < r::kServerReply) break;
      const std::uint8_t command = static_cast<std::uint8_t>(d.sub[1] - r::kServerReply);
      if (command >= kAnswerSlots) break;
      line.answered[command] = true;
      line.answer[command] =
          command == r::kSetBaudRate && d.subLength >= 6 ? r::BaudRateOf(d.sub + 2) : d.sub[2];
      break;
    }
    case r::TelnetItem::kNothing:
      break;
  }
}

// Waits up to `waitMs` for bytes and takes in what has come, never more
// than the data ring has room for.  False when the line is dead.
bool Pump(Line& line, int waitMs) {
  if (line.dead) return false;
  pollfd p{line.fd, POLLIN, 0};
  while (::poll(&p, 1, waitMs) < 0 && errno == EINTR) {
  }
  std::size_t room = kPendingSize - line.count;
  if (room > kRawChunk) room = kRawChunk;
  if (room == 0) return true;
  std::uint8_t raw[kRawChunk];
  for (;;) {
    const ssize_t n = ::recv(line.fd, raw, room, MSG_DONTWAIT);
    if (n > 0) {
      // Acknowledge at once: a server that sends its answers in small
      // writes without TCP_NODELAY holds each one back until the last is
      // acknowledged, and a delayed acknowledgement costs tens of
      // milliseconds a request.
      const int one = 1;
      ::setsockopt(line.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      for (ssize_t i = 0; i < n; ++i) Take(line, raw[i]);
      SendOptionAnswers(line);
      return !line.dead;
    }
    if (n == 0) {
      Fail(line, "the server closed the connection");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    Fail(line, "the connection broke", errno);
    return false;
  }
}

// A name lookup runs in the C library's resolver threads, so that the
// connect keeps its bound however long a name server takes to answer (the
// library's lock is held meanwhile).  A lookup given up on may still be
// running there: it keeps its record until it ends.
struct Lookup {
  std::string host;
  std::string port;
  addrinfo hints{};
  gaicb request{};
};

std::vector<Lookup*>& Abandoned() {
  static auto* lookups = new std::vector<Lookup*>;
  return *lookups;
}

void Forget(Lookup* lookup) {
  if (lookup->request.ar_result != nullptr) ::freeaddrinfo(lookup->request.ar_result);
  delete lookup;
}

void ReapAbandoned() {
  auto& lookups = Abandoned();
  for (std::size_t i = 0; i < lookups.size();) {
    if (::gai_error(&lookups[i]->request) == EAI_INPROGRESS) {
      ++i;
      continue;
    }
    Forget(lookups[i]);
    lookups[i] = lookups.back();
    lookups.pop_back();
  }
}

// HOST's addresses by `deadline`; null after the reason went out.  An
// address written as numbers needs no lookup.
addrinfo* Resolve(Line& line, const char* host, const char* port, const Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, port, &hints, &found) == 0) return found;

  ReapAbandoned();
  auto* lookup = new Lookup{host, port, hints, {}};
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->request};
  int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  while (rc == 0 && (rc = ::gai_error(&lookup->request)) == EAI_INPROGRESS) {
    const int left = LeftMs(deadline);
    if (left == 0) break;
    const timespec wait{left / 1000, (left % 1000) * 1000000L};
    ::gai_suspend(list, 1, &wait);
  }
  char what[200];
  if (rc == EAI_INPROGRESS) {
    if (::gai_cancel(&lookup->request) == EAI_CANCELED) {
      Forget(lookup);
    } else {
      Abandoned().push_back(lookup);
    }
    std::snprintf(what, sizeof what,
                  "cannot resolve %.100s: no answer within %d ms (is a name server reachable?)",
                  host, kConnectMs);
    Fail(line, what);
    return nullptr;
  }
  if (rc != 0) {
    std::snprintf(what, sizeof what, "cannot resolve %.100s: %s", host, ::gai_strerror(rc));
    Forget(lookup);
    Fail(line, what);
    return nullptr;
  }
  found = lookup->request.ar_result;
  lookup->request.ar_result = nullptr;
  Forget(lookup);
  return found;
}

// The whole connect, name lookup included, within kConnectMs.
int Connect(Line& line, const char* host, const char* port) {
  const Deadline deadline = Deadline::After(kConnectMs);
  addrinfo* found = Resolve(line, host, port, deadline);
  if (found == nullptr) return -1;
  int error = ETIMEDOUT;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0 && LeftMs(deadline) > 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, LeftMs(deadline)) == 1 ? 0 : -1;
      int soError = ETIMEDOUT;
      socklen_t length = sizeof soError;
      if (rc == 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 &&
          soError == 0) {
        rc = 0;
      } else {
        rc = -1;
        errno = soError;
      }
    }
    if (rc != 0) {
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    Fail(line, "cannot connect", error);
    return -1;
  }
  // Each packet is a request waiting for its reply: send it at once.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Binary both ways, go-ahead suppressed, the com port option; false (the
// reason reported) when the server refuses or does not answer in time.
bool Negotiate(Line& line) {
  std::uint8_t out[15];
  std::size_t n = 0;
  r::TelnetOptions& o = line.options;
  n += o.Request(r::kWill, r::kOptBinary, out + n);
  n += o.Request(r::kDo, r::kOptBinary, out + n);
  n += o.Request(r::kWill, r::kOptSuppressGoAhead, out + n);
  n += o.Request(r::kDo, r::kOptSuppressGoAhead, out + n);
  n += o.Request(r::kWill, r::kOptComPort, out + n);
  const Deadline deadline = Deadline::After(kAnswerMs);
  if (SendAll(line, out, n, deadline) != n) {
    Fail(line, "the server takes no data");
    return false;
  }
  const auto refused = [](const r::TelnetOptions::Side& s) { return !s.on && !s.asked; };
  for (;;) {
    if (refused(o.local[r::kOptComPort])) {
      Fail(line, "the server does not offer com port control");
      return false;
    }
    if (refused(o.local[r::kOptBinary]) || refused(o.remote[r::kOptBinary])) {
      Fail(line, "the server refuses binary transmission");
      return false;
    }
    if (o.local[r::kOptComPort].on && o.local[r::kOptBinary].on && o.remote[r::kOptBinary].on) {
      return true;
    }
    const int left = LeftMs(deadline);
    if (left == 0) {
      Fail(line, "the server did not answer the Telnet negotiation in time");
      return false;
    }
    if (!Pump(line, left)) return false;
  }
}

bool SendCommand(Line& line, std::uint8_t command, const std::uint8_t* value, std::size_t size,
                 const Deadline& deadline) {
  std::uint8_t out[6 + 2 * 4];
  const std::size_t n = r::ComPortRequest(command, value, size, out);
  line.answered[command] = false;
  return SendAll(line, out, n, deadline) == n;
}

}  // namespace

int Open(const char* host, const char* port) {
  auto* line = new Line;
  const bool v6 = std::strchr(host, ':') != nullptr;
  char where[320];
  std::snprintf(where, sizeof where, "%s%s%.255s%s:%s", devices::kNetworkPortScheme, v6 ? "[" : "",
                host, v6 ? "]" : "", port);
  line->where = where;
  // A privileged program takes no network port from its caller's files.
  if (::getauxval(AT_SECURE) != 0) {
    Fail(*line, "network ports are not used in a privileged program");
    delete line;
    return -1;
  }
  line->fd = Connect(*line, host, port);
  if (line->fd < 0 || !Negotiate(*line)) {
    if (line->fd >= 0) ::close(line->fd);
    delete line;
    return -1;
  }
  line->state.baudRate = 0;  // unknown until set
  line->state.byteSize = 8;
  Lines()[line->fd] = line;
  return line->fd;
}

const char* LastFailure() { return lastFailure; }

void ShowErrors(bool shown) { errorsShown = shown; }

bool Owns(int fd) { return Find(fd) != nullptr; }

void Close(int fd) {
  Line* line = Find(fd);
  if (line == nullptr) return;
  Lines().erase(fd);
  ::close(fd);
  delete line;
}

bool GetState(int fd, CommState* state) {
  const Line* line = Find(fd);
  if (line == nullptr || line->dead) return false;
  *state = line->state;
  return true;
}

bool SetState(int fd, const CommState& state) {
  Line* line = Find(fd);
  if (line == nullptr || line->dead) return false;
  const Deadline deadline = Deadline::After(kAnswerMs);
  std::uint8_t baud[4];
  r::PutBaudRate(state.baudRate, baud);
  const std::uint8_t size = r::kDataSize8;
  const std::uint8_t parity = r::kParityNone;
  const std::uint8_t stop = r::kStopSize1;
  const std::uint8_t flow = r::kControlNoFlow;
  if (!SendCommand(*line, r::kSetBaudRate, baud, 4, deadline) ||
      !SendCommand(*line, r::kSetDataSize, &size, 1, deadline) ||
      !SendCommand(*line, r::kSetParity, &parity, 1, deadline) ||
      !SendCommand(*line, r::kSetStopSize, &stop, 1, deadline) ||
      !SendCommand(*line, r::kSetControl, &flow, 1, deadline)) {
    Fail(*line, "the server takes no line settings");
    return false;
  }
  const std::uint8_t checked[] = {r::kSetBaudRate, r::kSetDataSize, r::kSetParity, r::kSetStopSize};
  const std::uint32_t wanted[] = {state.baudRate, size, parity, stop};
  const char* names[] = {"baud rate", "data size", "parity", "stop size"};
  for (std::size_t i = 0; i < sizeof checked; ++i) {
    while (!line->answered[checked[i]]) {
      const int left = LeftMs(deadline);
      if (left == 0) {
        char what[96];
        std::snprintf(what, sizeof what, "the server did not confirm the %s in time", names[i]);
        Fail(*line, what);
        return false;
      }
      if (!Pump(*line, left)) return false;
    }
    if (line->answer[checked[i]] != wanted[i]) {
      char what[128];
      std::snprintf(what, sizeof what, "the server refused %s %u (it set %u)", names[i],
                    static_cast<unsigned>(wanted[i]),
                    static_cast<unsigned>(line->answer[checked[i]]));
      Fail(*line, what);
      return false;
    }
  }
  line->state = state;
  line->ready = true;
  return true;
}

bool Read(int fd, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  *bytesRead = 0;
  Line* line = Find(fd);
  if (line == nullptr) return false;
  if (line->count == 0 && !Pump(*line, 1)) return false;
  auto* to = static_cast<std::uint8_t*>(buffer);
  std::uint32_t n = 0;
  while (n < size && line->count != 0) {
    to[n++] = line->pending[line->head];
    line->head = (line->head + 1) % kPendingSize;
    --line->count;
  }
  *bytesRead = n;
  return true;
}

bool Write(int fd, const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten,
           std::uint64_t limitMs) {
  *bytesWritten = 0;
  Line* line = Find(fd);
  if (line == nullptr || line->dead) return false;
  const Deadline deadline = Deadline::FromTimeout(limitMs);
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  constexpr std::uint32_t kPiece = 512;
  std::uint8_t out[2 * kPiece];
  for (std::uint32_t done = 0; done < size;) {
    const std::uint32_t piece = size - done < kPiece ? size - done : kPiece;
    const std::size_t n = r::EscapeData(from + done, piece, out);
    std::size_t sent = SendAll(*line, out, n, deadline);
    if (sent != n) {
      if (line->dead) return false;
      // The time ran out.  Never leave half of a doubled 0xFF behind: the
      // server would take the next byte for a command.
      std::size_t iacs = 0;
      while (iacs < sent && out[sent - 1 - iacs] == r::kIac) ++iacs;
      if (iacs % 2 == 1) {
        if (SendAll(*line, out + sent, 1, Deadline::After(kOptionWriteMs)) != 1) {
          Fail(*line, "the server stopped taking data");
          return false;
        }
        ++sent;
      }
      // The data bytes of what went out.
      std::uint32_t data = 0;
      for (std::size_t k = 0; k < sent; k += out[k] == r::kIac ? 2 : 1) ++data;
      *bytesWritten = done + data;
      return true;
    }
    done += piece;
    *bytesWritten = done;
  }
  return true;
}

bool PurgeInput(int fd) {
  Line* line = Find(fd);
  if (line == nullptr || line->dead) return false;
  // What has arrived here is stale.  A board that never stops talking is
  // not waited out.
  for (int round = 0; round < 64; ++round) {
    line->head = 0;
    line->count = 0;
    if (!Pump(*line, 0)) return false;
    if (line->count == 0) break;
  }
  line->head = 0;
  line->count = 0;
  // So is what the server's port still holds: the server is asked to drop
  // it, and its answer is waited for, since it carries the purge out in its
  // own time and a purge done after the next request went out would drop
  // that request's reply.  A server that once leaves a purge unanswered is
  // not asked again.
  if (!line->purgeAnswered) return true;
  const std::uint8_t what = r::kPurgeReceive;
  const Deadline deadline = Deadline::After(kAnswerMs);
  if (!SendCommand(*line, r::kPurgeData, &what, 1, deadline)) return false;
  while (!line->answered[r::kPurgeData]) {
    const int left = LeftMs(deadline);
    if (left == 0) {
      line->purgeAnswered = false;
      break;
    }
    if (!Pump(*line, left)) return false;
  }
  // Anything before the answer was sent before the purge.
  line->head = 0;
  line->count = 0;
  return true;
}

}  // namespace talvec::os::network
