#include "sim/board/sim_config.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "src/board/variant.h"
#include "src/port/lpt_registers.h"

namespace talvec::sim {

namespace {

// A whole unsigned number: decimal, or hexadecimal after 0x.  Nothing else
// (no sign, no spaces, no trailing characters), and at most `max`.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  int radix = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > max) return std::nullopt;
  }
  return value;
}

class Reader {
 public:
  Reader(const EnvLookup& lookup, std::vector<std::string>& problems)
      : lookup_(lookup), problems_(problems) {}

  // The value of a set, non-empty variable.
  std::optional<std::string_view> Get(const char* name) {
    const char* value = lookup_(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string_view(value);
  }

  // A number from `min` to `max`; a bad value is reported and ignored.
  std::optional<std::uint64_t> Number(const char* name, std::uint64_t min, std::uint64_t max) {
    auto text = Get(name);
    if (!text) return std::nullopt;
    auto value = ParseNumber(*text, max);
    if (!value || *value < min) {
      Bad(name, *text);
      return std::nullopt;
    }
    return value;
  }

  void Bad(const char* name, std::string_view text) {
    problems_.push_back(std::string(name) + "=\"" + std::string(text) +
                        "\" is not understood; using the default");
  }

 private:
  const EnvLookup& lookup_;
  std::vector<std::string>& problems_;
};

// The packet board on the parallel port (variants 2 and 4) has no ready
// line and no initialisation packets of the HPI link's kind.  Its ready
// line is its handshake line (status bit 7): "never" keeps it from ever
// moving, "after:N" stops it after N accesses.  Its packets are the
// requests since power-up: the Nth is carried out but not answered.  It has
// no link registers and no EPP-style interface, so those two faults are
// refused there.
// NAME=FILE entries, one a line.
void ReadRtdxChannels(const char* variable, std::string_view text, bool input,
                      SimBoardConfig& config, std::vector<std::string>& problems) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string entry(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    RtdxChannelFile channel;
    if (ParseRtdxChannel(entry, input, &channel)) {
      config.rtdx.push_back(channel);
    } else if (!entry.empty()) {
      problems.push_back(std::string(variable) + "=\"" + entry + "\": not NAME=FILE");
    }
  }
}

void FitPacketBoard(SimBoardConfig& config, std::vector<std::string>& problems) {
  const HpiLinkKnobs& hpi = config.hpiLink;
  LptHandshakeKnobs& handshake = config.packetHandshake;
  if (hpi.readyNever) {
    handshake.takeBytes = 0;
    handshake.answerRequests = 0;
  }
  if (hpi.readyStopsAfter) handshake.handshakeStopsAfter = hpi.readyStopsAfter;
  if (hpi.noAnswerPacket != 0) {
    ReplyFaults& faults = config.packetLink.faults;
    faults.skip = hpi.noAnswerPacket - 1;
    faults.count = 1;
    faults.silence = true;
  }
  const std::string variant = std::to_string(config.variant);
  if (hpi.badLinkRegReadback) {
    problems.push_back("TALVEC_SIM_BAD_LINKREG=\"1\" is refused: the packet board of variant " +
                       variant + " has no link registers (variants 0 and 1 have)");
  }
  if (hpi.eppRetryOnly) {
    problems.push_back("TALVEC_SIM_EPP_RETRY_ONLY=\"1\" is refused: the packet board of variant " +
                       variant + " has no EPP-style interface (variants 0 and 1 have)");
  }
}

}  // namespace

SimConfigResult ParseSimConfig(const EnvLookup& lookup) {
  SimConfigResult result;
  SimBoardConfig& config = result.config;
  Reader env(lookup, result.problems);

  if (auto v = env.Number("TALVEC_SIM_VARIANT", 0, 5)) config.variant = static_cast<int>(*v);
  // The port's registers run up to the ECR in a 16-bit I/O space.
  if (auto v = env.Number("TALVEC_SIM_BASE", 0, kLptHighestBase)) {
    config.base = static_cast<std::uint32_t>(*v);
  }
  if (auto text = env.Get("TALVEC_SIM_READY")) {
    constexpr std::string_view kAfter = "after:";
    if (*text == "never") {
      config.hpiLink.readyNever = true;
    } else if (text->substr(0, kAfter.size()) == kAfter) {
      auto n = ParseNumber(text->substr(kAfter.size()), UINT64_MAX / 16);
      if (n) {
        config.hpiLink.readyStopsAfter = *n;
      } else {
        env.Bad("TALVEC_SIM_READY", *text);
      }
    } else {
      env.Bad("TALVEC_SIM_READY", *text);
    }
  }
  if (auto v = env.Number("TALVEC_SIM_NO_ANSWER", 0, 3)) {
    config.hpiLink.noAnswerPacket = static_cast<int>(*v);
  }
  if (auto v = env.Number("TALVEC_SIM_BAD_LINKREG", 0, 1)) {
    config.hpiLink.badLinkRegReadback = *v == 1;
  }
  if (auto v = env.Number("TALVEC_SIM_EPP_RETRY_ONLY", 0, 1)) {
    config.hpiLink.eppRetryOnly = *v == 1;
  }
  if (auto v = env.Number("TALVEC_SIM_REVISION", 0, 7)) {
    config.hpiLink.revision = static_cast<int>(*v);
    config.packetLink.revision = static_cast<std::uint32_t>(*v);
  }
  if (auto v = env.Number("TALVEC_SIM_DIP", 0, 0xF))
    config.dipPressed = static_cast<std::uint32_t>(*v);
  if (auto v = env.Number("TALVEC_SIM_CYCLES_PER_ACCESS", 0, 1000000000))
    config.cyclesPerAccess = *v;
  if (auto v = env.Number("TALVEC_SIM_ACCESS_NS", 0, 1000000))
    config.accessNanoseconds = static_cast<std::uint32_t>(*v);
  if (auto text = env.Get("TALVEC_SIM_PROGRAM")) config.programFile = std::string(*text);
  if (auto text = env.Get("TALVEC_SIM_CONSOLE")) config.consoleFile = std::string(*text);
  if (auto text = env.Get("TALVEC_SIM_EVENTS")) config.eventsFile = std::string(*text);
  if (auto v = env.Number("TALVEC_SIM_CONSOLE_INPUT", 0, 1)) config.consoleInput = *v == 1;
  if (auto text = env.Get("TALVEC_SIM_AUDIO_IN")) config.audio.in = std::string(*text);
  if (auto text = env.Get("TALVEC_SIM_AUDIO_OUT")) config.audio.out = std::string(*text);
  for (const bool input : {false, true}) {
    const char* name = input ? "TALVEC_SIM_RTDX_IN" : "TALVEC_SIM_RTDX_OUT";
    if (auto text = env.Get(name)) ReadRtdxChannels(name, *text, input, config, result.problems);
  }
  if (auto v = env.Number("TALVEC_SIM_CORRUPT", 0, 0xFFFFFFFFu)) {
    config.flawedWord = static_cast<std::uint32_t>(*v);
  }
  if (TraitsOf(config.variant).carrier == Carrier::LptHandshake)
    FitPacketBoard(config, result.problems);
  return result;
}

// A privileged program (set-uid, set-gid, file capabilities) takes none of
// its caller's settings: there the board is the default one.
SimConfigResult SimConfigFromEnvironment() {
  return ParseSimConfig([](const char* name) -> const char* {
#ifdef _WIN32
    return std::getenv(name);
#else
    return ::secure_getenv(name);
#endif
  });
}

}  // namespace talvec::sim
