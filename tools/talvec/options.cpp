#include "options.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "board/com_speed.h"
#include "talvec/talvec.h"
#include "tools/cli/option_parser.h"

namespace talvec::tool {

namespace {

enum Id {
  kVariant = 256,
  kMode,
  kPort,
  kCom,
  kBaud,
  kRevision,
  kHardware,
  kHpi,
  kNoHpi,
  kVerify,
  kQuiet,
  kJson,
  kFloat,
  kRead,
  kWrite,
  kSym,
  kWait,
  kDip,
  kScript,
  kTracePackets,
  kTracePort,
  kSimCorrupt,
  kAll,
  kHelp,
  kVersion
};

const std::vector<cli::OptionSpec> kRunSpecs = {
    {"variant", "N", "board variant 0-5 (default 0)", kVariant},
    {"mode", "M", "parallel-port mode: spp, byte, epp, epp-nopoll, epp16 (default spp)", kMode},
    {"port", "BASE", "parallel-port base address: 0x378, 0x278, 0x3BC (default 0x378)", kPort},
    {"com", "N", "serial port n of COMn: (1-255, default 1)", kCom},
    {"baud", "B", "serial speed: 115200, 460800, 921600 (default 921600)", kBaud},
    {"revision", "R", "simulated board revision 0-7", kRevision},
    {"hardware", nullptr, "use the real port driver and devices", kHardware},
    {"hpi", nullptr, "require the program's HPI block", kHpi},
    {"no-hpi", nullptr, "do not look for the HPI block (default: when FILE defines one)", kNoHpi},
    {"verify", nullptr, "read every loaded section back before the start", kVerify},
    {"quiet", nullptr, "print only errors and the reads' lines", kQuiet, 'q'},
    {"json", nullptr, "print one JSON object with the whole run", kJson},
    {"float", nullptr, "reads show floats, writes take floats", kFloat},
    {"read", "ADDR|SYM[:N]", "read N words (default 1)", kRead},
    {"write", "ADDR|SYM=W[,W]", "write words", kWrite},
    {"sym", "NAME", "print a symbol's value", kSym},
    {"wait", "MS", "let the board run MS milliseconds (the simulated DSP's own time)", kWait},
    {"dip", "MASK", "press the simulated board's DIP switches (bit n: switch n)", kDip},
    {"script", "FILE|-", "actions from FILE, one a line (read X, write X=W, sym, wait, dip)",
     kScript},
    {"trace-packets", "FILE", "write the packet link's packets, decoded (variants 2-5)",
     kTracePackets},
    {"trace-port", "FILE.vcd", "write a value-change dump of the parallel port's lines",
     kTracePort},
    {"sim-corrupt", "ADDR", "the simulated board keeps the word at ADDR wrong", kSimCorrupt},
    {"help", nullptr, "this text", kHelp, 'h'},
    {"version", nullptr, "the tool's and the library's version", kVersion},
};

const std::vector<cli::OptionSpec> kCoffSpecs = {
    {"all", nullptr, "list every symbol, not only those the loader keeps", kAll},
    {"help", nullptr, "this text", kHelp, 'h'},
};

const std::map<std::string, int> kModes = {{"spp", LPT_SPP},
                                           {"byte", LPT_BYTE},
                                           {"epp", LPT_EPP},
                                           {"epp-nopoll", LPT_EPP_NOPOLL},
                                           {"epp16", LPT_EPP16}};

std::string Unsigned(const char* v, std::uint64_t min, std::uint64_t max, std::uint64_t* out) {
  if (!cli::ParseUnsigned(v, max, out) || *out < min) {
    return "'" + std::string(v) + "' is not " + std::to_string(min) + " to " + std::to_string(max);
  }
  return {};
}

std::string ReadScript(const char* path, std::string* text) {
  if (std::string(path) == "-") {
    *text = std::string(std::istreambuf_iterator<char>(std::cin), {});
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot read ") + path;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return {};
}

bool VersionOrHelp(int id) {
  if (id == kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return true;
  }
  if (id == kVersion) {
    PrintVersion();
    return true;
  }
  return false;
}

std::string OneFile(const std::vector<std::string>& operands, std::string* file) {
  if (operands.size() != 1) return "exactly one FILE is required";
  *file = operands[0];
  return {};
}

}  // namespace

void PrintVersion() {
  const std::uint32_t v = TALVEC_getVersion();
  std::printf("talvec %s (library version 0x%08X)\n", TALVEC_TOOL_VERSION, v);
}

std::string UsageText() {
  return "usage: talvec run [options] FILE.out [actions]\n"
         "       talvec coff [--all] FILE.out\n"
         "       talvec --version | --help\n"
         "\n"
         "run: bring a board up, load FILE.out, start it, find its HPI block, then carry\n"
         "out the actions in the order given.  Without --hardware the board is simulated.\n" +
         cli::OptionParser(kRunSpecs).Help() +
         "\ncoff: list what the loader sees in FILE.out and what is wrong with it\n" +
         cli::OptionParser(kCoffSpecs).Help() +
         "\nAddresses are 32-bit multiples of 4, in C notation (0x80000000); a name is a\n"
         "symbol of FILE.  Exit status: 0 success, 1 board or load failure (or a bad\n"
         "file), 2 usage error.\n"
         "\nexamples:\n"
         "  talvec run lab1.out --read _z\n"
         "  talvec run --variant 5 prog.out --write 0x80000000=1,2,3 --read 0x80000000:3\n"
         "  talvec run -q --verify prog.out --wait 100 --read _result\n"
         "  talvec run --json prog.out --sym _main\n"
         "  talvec run --variant 2 --trace-packets load.txt --trace-port port.vcd prog.out\n"
         "  talvec coff --all prog.out\n";
}

ParseResult ParseRunOptions(int argc, char** argv, RunOptions* o, std::string* error) {
  cli::OptionParser parser(kRunSpecs);
  bool done = false;
  bool portGiven = false;
  auto handle = [&](int id, const char* v) -> std::string {
    std::uint64_t n = 0;
    std::string e;
    Action a;
    auto action = [&](Action::Kind k) {
      e = ParseAction(k, v, &a);
      if (e.empty()) o->actions.push_back(a);
      return e;
    };
    switch (id) {
      case kVariant:
        if (e = Unsigned(v, 0, 5, &n); e.empty()) o->variant = static_cast<int>(n);
        return e;
      case kMode:
        if (!kModes.count(v)) return "unknown mode '" + std::string(v) + "'";
        o->mode = v;
        return {};
      case kPort:
        if (!cli::ParseUnsigned(v, 0xFFFF, &n) ||
            (n != LPT_PORT_1 && n != LPT_PORT_2 && n != LPT_PORT_3)) {
          return "'" + std::string(v) + "' is not 0x378, 0x278 or 0x3BC";
        }
        o->lptBase = static_cast<std::uint32_t>(n);
        portGiven = true;
        return {};
      case kCom:
        if (e = Unsigned(v, 1, 255, &n); e.empty()) o->comPort = static_cast<int>(n);
        return e;
      case kBaud:
        if (!cli::ParseUnsigned(v, 921600, &n) ||
            ComSpeedOfBaud(static_cast<std::uint32_t>(n)) < 0) {
          return "'" + std::string(v) + "' is not 115200, 460800 or 921600";
        }
        o->baud = static_cast<int>(n);
        return {};
      case kRevision:
        if (e = Unsigned(v, 0, 7, &n); e.empty()) o->revision = static_cast<int>(n);
        return e;
      case kHardware:
        o->hardware = true;
        return {};
      case kHpi:
      case kNoHpi: {
        const HpiChoice c = id == kHpi ? HpiChoice::Required : HpiChoice::Skipped;
        if (o->hpi != HpiChoice::FromFile && o->hpi != c) return "--hpi and --no-hpi together";
        o->hpi = c;
        return {};
      }
      case kVerify:
        o->verify = true;
        return {};
      case kQuiet:
        o->quiet = true;
        return {};
      case kJson:
        o->json = true;
        return {};
      case kFloat:
        o->floats = true;
        return {};
      case kRead:
        return action(Action::Kind::Read);
      case kWrite:
        return action(Action::Kind::Write);
      case kSym:
        return action(Action::Kind::Symbol);
      case kWait:
        return action(Action::Kind::Wait);
      case kDip:
        return action(Action::Kind::Dip);
      case kScript: {
        std::string text;
        if (e = ReadScript(v, &text); !e.empty()) return e;
        return ParseScript(text, &o->actions);
      }
      case kTracePackets:
        o->tracePackets = v;
        return o->tracePackets.empty() ? "a file name is required" : "";
      case kTracePort:
        o->tracePort = v;
        return o->tracePort.empty() ? "a file name is required" : "";
      case kSimCorrupt: {
        Action target;
        if (e = ParseAction(Action::Kind::Read, v, &target); !e.empty()) return e;
        if (!target.symbol.empty()) return "an address is required";
        o->simCorrupt = target.address;
        return {};
      }
      default:
        done = VersionOrHelp(id);
        return {};
    }
  };
  std::vector<std::string> operands;
  if (!parser.Parse(argc, argv, 2, handle, &operands)) {
    *error = parser.error();
    return ParseResult::UsageError;
  }
  if (done) return ParseResult::Done;
  if (auto e = OneFile(operands, &o->file); !e.empty()) {
    *error = e;
    return ParseResult::UsageError;
  }
  // Options that do not apply to the chosen variant or board.
  const char* misfit = nullptr;
  if (o->Serial() && o->mode) misfit = "--mode applies to the parallel variants (0, 1, 2, 4)";
  if (o->Serial() && portGiven) misfit = "--port applies to the parallel variants (0, 1, 2, 4)";
  if (!o->Serial() && o->baud) misfit = "--baud applies to the serial variants (3, 5)";
  if (!o->Serial() && o->comPort) misfit = "--com applies to the serial variants (3, 5)";
  if (o->variant < 2 && !o->tracePackets.empty()) {
    misfit = "--trace-packets: variants 0 and 1 have no packet link (use --trace-port)";
  }
  if (o->Serial() && !o->tracePort.empty()) {
    misfit = "--trace-port records a parallel port; variants 3 and 5 are serial";
  }
  if (o->hardware && o->revision) misfit = "--revision sets the simulated board's revision";
  if (o->hardware && o->simCorrupt) misfit = "--sim-corrupt is a knob of the simulated board";
  for (const auto& a : o->actions) {
    if (a.kind != Action::Kind::Dip) continue;
    if (o->hardware) misfit = "--dip presses the simulated board's switches";
  }
  if (o->quiet && o->json) misfit = "--quiet and --json together";
  if (misfit != nullptr) {
    *error = misfit;
    return ParseResult::UsageError;
  }
  return ParseResult::Run;
}

ParseResult ParseCoffOptions(int argc, char** argv, CoffOptions* o, std::string* error) {
  cli::OptionParser parser(kCoffSpecs);
  bool done = false;
  std::vector<std::string> operands;
  auto handle = [&](int id, const char*) -> std::string {
    if (id == kAll) o->allSymbols = true;
    if (id == kHelp) done = VersionOrHelp(id);
    return {};
  };
  if (!parser.Parse(argc, argv, 2, handle, &operands)) {
    *error = parser.error();
    return ParseResult::UsageError;
  }
  if (done) return ParseResult::Done;
  if (auto e = OneFile(operands, &o->file); !e.empty()) {
    *error = e;
    return ParseResult::UsageError;
  }
  return ParseResult::Run;
}

}  // namespace talvec::tool
