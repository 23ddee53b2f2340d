#include "tools/simboard/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/cli/option_parser.h"
#include "tools/cli/roff.h"

namespace talvec::simboard {

namespace {

// "00,13,ff", "0013ff", "00:13 ff": an even number of hex digits.
bool ParseHexBytes(const char* text, std::vector<std::uint8_t>* bytes) {
  std::string digits;
  for (const char* p = text; *p; ++p) {
    if (*p == ',' || *p == ':' || *p == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    digits.push_back(*p);
  }
  if (digits.empty() || digits.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// A whole number in [min, max], decimal or 0x hexadecimal, stored as T.
template <typename T>
bool Number(const char* text, std::int64_t min, std::int64_t max, T* out) {
  std::int64_t v = 0;
  if (!cli::ParseSigned(text, min, max, &v)) return false;
  *out = static_cast<T>(v);
  return true;
}

bool NonEmpty(const char* text, std::string* out) {
  *out = text;
  return !out->empty();
}

bool RtdxChannel(const char* text, bool input, Options* o) {
  sim::RtdxChannelFile channel;
  if (!sim::ParseRtdxChannel(text, input, &channel)) return false;
  o->rtdx.push_back(channel);
  return true;
}

// A number of seconds, 0 or more.
bool Seconds(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return *text && *end == '\0' && *out >= 0;
}

// One option: its name, value and help, and what it does to the options
// (false: the value is refused).
struct Row {
  const char* name;
  const char* value;
  const char* help;
  bool (*apply)(const char* value, Options* o);
};

// The board's options, then the reply faults (the help text puts a heading
// before the first fault, --silence).
const Row kRows[] = {
    {"variant", "N", "board variant, 2 to 5 (default 3)",
     [](const char* v, Options* o) { return Number(v, 2, 5, &o->knobs.variant); }},
    {"revision", "N", "revision word presented by the board (default 0)",
     [](const char* v, Options* o) { return Number(v, 0, 0xFFFFFFFF, &o->knobs.revision); }},
    {"memory-select", nullptr, "variants 4/5: set bit 4 of the word at 0x60000006",
     [](const char*, Options* o) { return o->knobs.memorySelectBit = true; }},
    {"corrupt", "ADDR", "the memory keeps the word at ADDR wrong (lowest bit inverted)",
     [](const char* v, Options* o) { return Number(v, 0, 0xFFFFFFFF, &o->flawedWord); }},
    {"device", "PATH", "serve this serial device instead of a pseudo-terminal",
     [](const char* v, Options* o) { return NonEmpty(v, &o->device); }},
    {"listen", "[ADDR:]PORT",
     "serve the board as a network serial port (RFC 2217) on ADDR (default 127.0.0.1)",
     [](const char* v, Options* o) { return NonEmpty(v, &o->listen); }},
    {"exit-after-idle", "S", "exit after S seconds without a byte from the host",
     [](const char* v, Options* o) { return Seconds(v, &o->idleSeconds); }},
    {"client-idle", "S",
     "--listen: a client silent for S seconds gives way to the next (default 30, 0: never)",
     [](const char* v, Options* o) { return Seconds(v, &o->clientIdleSeconds); }},
    {"chunk", "N", "hand at most N reply bytes to the line at a time",
     [](const char* v, Options* o) { return Number(v, 0, 65536, &o->maxReadChunk); }},
    {"verbose", nullptr, "log requests and line events on stderr",
     [](const char*, Options* o) { return o->verbose = true; }},
    {"dip", "MASK", "DIP switches pressed (bit n: switch n), 0 to 15",
     [](const char* v, Options* o) { return Number(v, 0, 15, &o->dipPressed); }},
    {"program", "FILE", "the program the host loads: serve its console output",
     [](const char* v, Options* o) { return NonEmpty(v, &o->program); }},
    {"console", "FILE", "also append the console output to FILE",
     [](const char* v, Options* o) { return NonEmpty(v, &o->console); }},
    {"pace", "BAUD", "move the line's bytes at BAUD's rate, as a real line does",
     [](const char* v, Options* o) { return Number(v, 1, 10000000, &o->paceBaud); }},
    {"events", "FILE", "append the LED changes to FILE (default: standard error)",
     [](const char* v, Options* o) { return NonEmpty(v, &o->events); }},
    {"console-input", nullptr, "the program's reads of its standard input read ours, by line",
     [](const char*, Options* o) { return o->consoleInput = true; }},
    {"audio-in", "FILE.wav", "the codec's line input: a 16-bit PCM WAV file (default silence)",
     [](const char* v, Options* o) { return NonEmpty(v, &o->audioIn); }},
    {"audio-out", "FILE.wav", "write what the program sends to the codec (16-bit stereo WAV)",
     [](const char* v, Options* o) { return NonEmpty(v, &o->audioOut); }},
    {"rtdx-out", "NAME=FILE", "write what the program sends on RTDX channel NAME to FILE",
     [](const char* v, Options* o) { return RtdxChannel(v, false, o); }},
    {"rtdx-in", "NAME=FILE", "serve FILE's bytes to the program's reads of RTDX channel NAME",
     [](const char* v, Options* o) { return RtdxChannel(v, true, o); }},
    {"status-fd", "N", "answer each byte read from descriptor N with a line on the DSP's state",
     [](const char* v, Options* o) { return Number(v, 0, 0x7FFFFFFF, &o->statusFd); }},
    {"debug-fd", "N", "answer each line read from descriptor N as a debugger command",
     [](const char* v, Options* o) { return Number(v, 0, 0x7FFFFFFF, &o->debugFd); }},
    {"silence", nullptr, "no reply",
     [](const char*, Options* o) { return o->knobs.faults.silence = true; }},
    {"cut-to", "K", "only the first K bytes of a reply",
     [](const char* v, Options* o) { return Number(v, 0, 1 << 20, &o->knobs.faults.cutTo); }},
    {"bad-checks", nullptr, "wrong check bytes",
     [](const char*, Options* o) { return o->knobs.faults.badChecks = true; }},
    {"noise", "HEX", "bytes before the start byte, e.g. 00,13,ff",
     [](const char* v, Options* o) { return ParseHexBytes(v, &o->knobs.faults.noise); }},
    {"hold", nullptr, "hold a reply back and send it with the next one",
     [](const char*, Options* o) { return o->knobs.faults.holdForNext = true; }},
    {"oversize", nullptr, "a reply with a 250-byte payload (length 253)",
     [](const char*, Options* o) { return o->knobs.faults.oversize = true; }},
    {"length", "N", "force the length byte to N",
     [](const char* v, Options* o) { return Number(v, 0, 255, &o->knobs.faults.length); }},
    {"delay", "MS", "send a reply MS milliseconds after the request",
     [](const char* v, Options* o) { return Number(v, 0, 0x7FFFFFFF, &o->knobs.faults.delayMs); }},
    {"read-delta", "N", "read replies carry 4 x count + N payload bytes",
     [](const char* v, Options* o) { return Number(v, -1024, 1024, &o->knobs.faults.readDelta); }},
    {"raw", "HEX", "send these bytes instead of the reply",
     [](const char* v, Options* o) { return ParseHexBytes(v, &o->knobs.faults.raw); }},
    {"fault-command", "N", "only replies to command N (default: any)",
     [](const char* v, Options* o) { return Number(v, -1, 255, &o->knobs.faults.command); }},
    {"fault-skip", "N", "leave the first N picked replies alone",
     [](const char* v, Options* o) { return Number(v, 0, 0x7FFFFFFF, &o->knobs.faults.skip); }},
    {"fault-count", "N", "fault this many replies (default: all)",
     [](const char* v, Options* o) { return Number(v, -1, 0x7FFFFFFF, &o->knobs.faults.count); }},
    {"help", nullptr, "this text", [](const char*, Options* o) { return o->help = true; }},
    {"version", nullptr, "the program's version",
     [](const char*, Options* o) { return o->version = true; }},
    // The build writes the manual page with it; not in the help.
    {"man-page", nullptr, nullptr, [](const char*, Options* o) { return o->manPage = true; }},
};

// Option ids are row numbers past the parser's own codes (1 is an operand,
// '?' and ':' its errors).
constexpr int kFirstId = 256;

std::vector<cli::OptionSpec> Specs() {
  std::vector<cli::OptionSpec> specs;
  for (const Row& row : kRows) {
    specs.push_back({row.name, row.value, row.help, kFirstId + static_cast<int>(specs.size())});
  }
  return specs;
}

const char kAbout[] =
    "Serves a simulated packet-link board on a new pseudo-terminal (its path is\n"
    "printed as the first line), on a serial device, or with --listen on a TCP port\n"
    "as a network serial port (its rfc2217://HOST:PORT printed as the first line).\n";
const char kFaultsHeading[] =
    "Reply faults (for the replies picked by --fault-command/-skip/-count):";
const char kFirstFault[] = "silence";

void Usage(std::FILE* out) {
  const std::string help = cli::OptionParser(Specs()).Help();
  const auto faults = help.find(std::string("      --") + kFirstFault);
  std::fprintf(out, "usage: talvec-simboard [options]\n%s\n%s\n%s\n%s", kAbout,
               help.substr(0, faults).c_str(), kFaultsHeading, help.substr(faults).c_str());
}

// The manual page: the board's options and the reply faults from the same
// rows as the help.
std::string ManPage() {
  std::vector<cli::OptionSpec> board = Specs(), faults;
  for (std::size_t i = 0; i < board.size(); ++i) {
    if (std::string(board[i].name) == kFirstFault) {
      faults.assign(board.begin() + static_cast<std::ptrdiff_t>(i), board.end());
      board.resize(i);
      break;
    }
  }
  std::string text =
      ".TH TALVEC\\-SIMBOARD 1 \"\" \"talvec " TALVEC_TOOL_VERSION "\" \"User Commands\"\n";
  text += ".SH NAME\ntalvec\\-simboard \\- a simulated serial DSP starter-kit board\n";
  text += ".SH SYNOPSIS\n\\fBtalvec\\-simboard\\fR [\\fIoptions\\fR]\n";
  text += ".SH DESCRIPTION\n" + cli::Roff(kAbout);
  text += ".PP\n" +
          cli::Roff(
              "It runs the program the host loads on the simulated DSP, with the board's "
              "memory, timers, codec and DIP switches, and answers the packet link's "
              "requests as the board's firmware does. talvec run starts it for variants 3 "
              "and 5 without --hardware.") +
          "\n";
  text += ".SH OPTIONS\n" + cli::ManOptions(board);
  text += ".SH REPLY FAULTS\n" + cli::Roff(kFaultsHeading) + "\n" + cli::ManOptions(faults);
  text += ".SH EXIT STATUS\n" +
          cli::Roff(
              "0 when the host has gone or the idle time has passed, 1 when the line "
              "cannot be served, 2 for a usage error; ended by a signal, it ends by the "
              "same signal.") +
          "\n";
  text += ".SH EXAMPLES\n.nf\n" +
          cli::Roff(
              "talvec-simboard --variant 5 --exit-after-idle 60\n"
              "talvec-simboard --variant 3 --listen 4000 --program prog.out\n"
              "talvec-simboard --variant 5 --device /dev/ttyUSB1 --delay 50\n") +
          ".fi\n";
  text += ".SH SEE ALSO\n\\fBtalvec\\fR(1)\n";
  return text;
}

}  // namespace

bool IdleWait(const Options& options, std::chrono::steady_clock::time_point lastByte,
              int* timeoutMs) {
  *timeoutMs = -1;
  if (options.idleSeconds <= 0) return true;
  const double idle =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - lastByte).count();
  if (idle >= options.idleSeconds) {
    if (options.verbose) std::fprintf(stderr, "idle for %g s: exit\n", options.idleSeconds);
    return false;
  }
  *timeoutMs = static_cast<int>(std::min((options.idleSeconds - idle) * 1000, 60000.0)) + 1;
  return true;
}

ParseOutcome ParseOptions(int argc, char** argv, Options* options) {
  auto handle = [options](int id, const char* value) -> std::string {
    if (kRows[id - kFirstId].apply(value, options)) return {};
    return "bad value: " + std::string(value ? value : "");
  };
  cli::OptionParser parser(Specs());
  std::vector<std::string> operands;
  if (!parser.Parse(argc, argv, 1, handle, &operands)) {
    std::fprintf(stderr, "talvec-simboard: %s\n", parser.error().c_str());
    return ParseOutcome::kUsageError;
  }
  if (options->help) {
    Usage(stdout);
    return ParseOutcome::kHelpShown;
  }
  if (options->version) {
    std::printf("talvec-simboard %s\n", TALVEC_TOOL_VERSION);
    return ParseOutcome::kHelpShown;
  }
  if (options->manPage) {
    std::fputs(ManPage().c_str(), stdout);
    return ParseOutcome::kHelpShown;
  }
  if (!options->listen.empty() && !options->device.empty()) {
    std::fprintf(stderr, "talvec-simboard: --listen and --device exclude each other\n");
    return ParseOutcome::kUsageError;
  }
  if (!operands.empty()) {
    std::fprintf(stderr, "talvec-simboard: unexpected argument: %s\n", operands[0].c_str());
    return ParseOutcome::kUsageError;
  }
  return ParseOutcome::kRun;
}

}  // namespace talvec::simboard
