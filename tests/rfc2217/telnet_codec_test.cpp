// The Telnet stream codec shared by the network serial line and the
// simulated board's server: data with 0xFF doubled, option commands,
// com port subnegotiations, and a negotiation between two sides that ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "os/linux/device_names.h"
#include "rfc2217/telnet_codec.h"

namespace talvec::rfc2217 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds `in` and lists what it decodes to: data bytes as themselves,
// options as (0x100 | verb, option), subnegotiations as 0x200 then bytes.
std::vector<int> Decode(const Bytes& in) {
  TelnetDecoder d;
  std::vector<int> out;
  for (std::uint8_t b : in) {
    const TelnetItem item = d.Feed(b);
    if (item.kind == TelnetItem::kData) out.push_back(item.byte);
    if (item.kind == TelnetItem::kOption) {
      out.push_back(0x100 | item.byte);
      out.push_back(item.option);
    }
    if (item.kind == TelnetItem::kSubnegotiation) {
      out.push_back(0x200);
      out.insert(out.end(), d.sub, d.sub + d.subLength);
    }
  }
  return out;
}

TEST(TelnetCodec, DecodesDataOptionsAndSubnegotiations) {
  struct Case {
    const char* what;
    Bytes in;
    std::vector<int> out;
  };
  const Case cases[] = {
      {"doubled IAC is one data byte", {0xFA, kIac, kIac, 0x0D, 0x00}, {0xFA, 0xFF, 0x0D, 0x00}},
      {"an option between data", {1, kIac, kDo, kOptComPort, 2}, {1, 0x100 | kDo, 44, 2}},
      {"NOP and GA vanish", {kIac, 241, 7, kIac, 249}, {7}},
      {"a baud answer with a doubled 0xFF",
       {kIac, kSb, kOptComPort, 101, 0, 0, kIac, kIac, 0, kIac, kSe, 9},
       {0x200, 44, 101, 0, 0, 0xFF, 0, 9}},
      {"a command inside a subnegotiation ends it",
       {kIac, kSb, kOptComPort, 101, kIac, kWill, kOptBinary, 5},
       {0x100 | kWill, 0, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.what;
}

TEST(TelnetCodec, DropsASubnegotiationTooLongToHold) {
  Bytes in = {kIac, kSb, kOptComPort, 0};
  // Room made first: GCC 12 at -O3 takes the move of the four bytes into a
  // grown vector for a memmove past their bounds (a false -Warray-bounds).
  in.reserve(in.size() + TelnetDecoder::kSubRoom + 13);
  in.insert(in.end(), TelnetDecoder::kSubRoom + 10, 'x');
  in.insert(in.end(), {kIac, kSe, 0x42});
  EXPECT_EQ(Decode(in), std::vector<int>{0x42});
}

TEST(TelnetCodec, EveryByteValueSurvivesEscaping) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  all.push_back(kIac);
  Bytes escaped(2 * all.size());
  escaped.resize(EscapeData(all.data(), all.size(), escaped.data()));
  EXPECT_EQ(escaped.size(), all.size() + 2);
  std::vector<int> back = Decode(escaped);
  EXPECT_EQ(back, std::vector<int>(all.begin(), all.end()));

  std::uint8_t baud[4];
  PutBaudRate(921600, baud);
  Bytes request(14);
  request.resize(ComPortRequest(kSetBaudRate, baud, 4, request.data()));
  EXPECT_EQ(request,
            (Bytes{kIac, kSb, kOptComPort, kSetBaudRate, 0x00, 0x0E, 0x10, 0x00, kIac, kSe}));
  EXPECT_EQ(BaudRateOf(baud), 921600u);
}

// Two sides negotiating by the same rules: each answers only when a state
// changes, so the exchange dies out, and each ends up with what both accept.
TEST(TelnetCodec, ANegotiationEndsWithWhatBothAccept) {
  TelnetOptions client;
  TelnetOptions server;
  const auto clientTakes = [](std::uint8_t o) { return o == kOptBinary || o == kOptComPort; };
  const auto serverTakes = [](std::uint8_t o) { return o == kOptBinary || o == kOptComPort; };
  struct Message {
    bool toServer;
    std::uint8_t verb, option;
  };
  std::vector<Message> queue;
  std::uint8_t scratch[3];
  client.Request(kWill, kOptBinary, scratch);
  client.Request(kDo, kOptBinary, scratch);
  client.Request(kWill, kOptComPort, scratch);
  client.Request(kDo, kOptEcho, scratch);
  queue = {{true, kWill, kOptBinary},
           {true, kDo, kOptBinary},
           {true, kWill, kOptComPort},
           {true, kDo, kOptEcho},
           {false, kWill, kOptEcho}};  // the server offers echo too
  int messages = 0;
  while (!queue.empty() && messages < 50) {
    const Message m = queue.front();
    queue.erase(queue.begin());
    ++messages;
    TelnetOptions& side = m.toServer ? server : client;
    const auto takes = m.toServer ? serverTakes : clientTakes;
    // The server does not take the client's com port option on itself.
    const bool local = takes(m.option) && !(m.toServer && m.option == kOptComPort);
    const std::uint8_t reply = side.Answer(m.verb, m.option, local, takes(m.option));
    if (reply != 0) queue.push_back({!m.toServer, reply, m.option});
  }
  EXPECT_LT(messages, 20);
  EXPECT_TRUE(client.local[kOptBinary].on);
  EXPECT_TRUE(client.remote[kOptBinary].on);
  EXPECT_TRUE(client.local[kOptComPort].on);
  EXPECT_TRUE(server.remote[kOptComPort].on);
  // Echo, asked for by one and offered by the other, is refused by both.
  EXPECT_FALSE(client.remote[kOptEcho].on);
  EXPECT_FALSE(client.remote[kOptEcho].asked);
  EXPECT_FALSE(server.local[kOptEcho].on);
}

// The one line a "COMn:" entry holds to name a network port.
TEST(NetworkPortEntry, TakesOnlyAWellFormedUrl) {
  struct Case {
    const char* text;
    const char* host;  // null: refused
    const char* port;
  };
  const Case cases[] = {
      {"rfc2217://benchpc:4000\n", "benchpc", "4000"},
      {"rfc2217://127.0.0.1:65535", "127.0.0.1", "65535"},
      {"rfc2217://[::1]:4000\r\n", "::1", "4000"},
      {"rfc2217://benchpc:4000\n\n", nullptr, nullptr},  // one line only
      {"rfc2217://::1:4000", nullptr, nullptr},          // IPv6 needs brackets
      {"rfc2217://benchpc:0", nullptr, nullptr},
      {"rfc2217://benchpc:65536", nullptr, nullptr},
      {"rfc2217://benchpc", nullptr, nullptr},
      {"rfc2217://:4000", nullptr, nullptr},
      {"rfc2217://bench pc:4000", nullptr, nullptr},
      {"tcp://benchpc:4000", nullptr, nullptr},
      {"/dev/ttyUSB0", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string host, port;
    const bool ok = os::devices::ParseNetworkPort(c.text, &host, &port);
    EXPECT_EQ(ok, c.host != nullptr) << c.text;
    if (ok && c.host != nullptr) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace talvec::rfc2217
