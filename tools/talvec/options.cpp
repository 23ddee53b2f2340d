#include "options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "board/com_speed.h"
#include "board_list.h"
#include "config_file.h"
#include "device_option.h"
#include "man_sections.h"
#include "plot_command.h"
#include "port/lpt_registers.h"
#include "sim/board/regular_file.h"
#include "sim/board/wav_file.h"
#include "talvec/talvec.h"
#include "tools/cli/option_parser.h"
#include "tools/cli/roff.h"

namespace talvec::tool {

namespace {

// What the handlers of `talvec run`'s options fill in.
struct RunParse {
  RunOptions* o = nullptr;
  bool portGiven = false;
  bool done = false;                         // help or version printed
  const char* second = nullptr;              // a two-value option's second value
  std::optional<MemoryFormat> fileFormat;    // --file-format: for the dumps and loads after it
  std::size_t actionsAtAudioOut = SIZE_MAX;  // the actions given before --audio-out
  std::vector<std::string> given;            // the options on the command line, by name
  std::string board, config;                 // --board, --config
};

// --rtdx-out / --rtdx-in NAME=FILE: the file is looked at now, before any
// board is touched (an input must be a regular file to read, an output one
// the board can write), and a channel given twice takes the later file.
std::string AddRtdxChannel(RunOptions* o, const char* v, bool input) {
  sim::RtdxChannelFile channel;
  if (!sim::ParseRtdxChannel(v, input, &channel)) return "NAME=FILE is required";
  std::string why;
  const int fd = input ? sim::OpenRegularForReading(channel.file, &why)
                       : sim::OpenOutputWithoutWaiting(channel.file, false, &why);
  if (fd < 0) return channel.file + ": " + why;
  sim::CloseFile(fd);
  std::erase_if(o->rtdx, [&](const sim::RtdxChannelFile& c) {
    return c.name == channel.name && c.input == input;
  });
  o->rtdx.push_back(channel);
  return {};
}

// One option: its name, value and help line, and what it does with its
// value (empty: taken; else why it is refused).
struct RunOptionRow {
  const char* name;
  const char* value;
  const char* help;
  std::string (*handle)(RunParse& p, const char* value);
  char shortName = 0;
  bool twoValues = false;
};

struct CoffParse {
  CoffOptions* o = nullptr;
  bool done = false;
  const char* second = nullptr;
  std::vector<std::string> given;
};

struct CoffOptionRow {
  const char* name;
  const char* value;
  const char* help;
  std::string (*handle)(CoffParse& p, const char* value);
  char shortName = 0;
  bool twoValues = false;
};

std::string Unsigned(const char* v, std::uint64_t min, std::uint64_t max, std::uint64_t* out) {
  if (!cli::ParseUnsigned(v, max, out) || *out < min) {
    return cli::Quoted(v) + " is not " + std::to_string(min) + " to " + std::to_string(max);
  }
  return {};
}

std::string UnsignedInto(const char* v, std::uint64_t min, std::uint64_t max, int* into) {
  std::uint64_t n = 0;
  auto e = Unsigned(v, min, max, &n);
  if (e.empty()) *into = static_cast<int>(n);
  return e;
}

std::string ReadScript(const char* path, std::string* text) {
  return ReadScriptText(path, kScriptBytesMax, text);
}

// The dumps and loads from `first` on take the --file-format given before
// them, if any.
void StampFileFormat(RunParse& p, std::size_t first) {
  for (std::size_t i = first; i < p.o->actions.size(); ++i) {
    Action& a = p.o->actions[i];
    if (a.kind == Action::Kind::Dump || a.kind == Action::Kind::Load) a.fileFormat = p.fileFormat;
  }
}

std::string AddAction(RunParse& p, Action::Kind kind, const char* v) {
  Action a;
  auto e = ParseAction(kind, v, &a);
  a.floats = p.o->floats;
  if (e.empty()) {
    p.o->actions.push_back(std::move(a));
    StampFileFormat(p, p.o->actions.size() - 1);
  }
  return e;
}

std::string Help(bool* done, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  *done = true;
  return {};
}

const char* const kModeNames[] = {"spp", "byte", "epp", "epp-nopoll", "epp16"};

const std::vector<RunOptionRow> kRunRows = {
    {"variant", "N", "board variant 0-5 (default 0)",
     [](RunParse& p, const char* v) { return UnsignedInto(v, 0, 5, &p.o->variant); }},
    {"mode", "M", "parallel-port mode: spp, byte, epp, epp-nopoll, epp16 (default spp)",
     [](RunParse& p, const char* v) -> std::string {
       for (const char* m : kModeNames) {
         if (std::string(v) == m) {
           p.o->mode = v;
           return {};
         }
       }
       return "unknown mode " + cli::Quoted(v);
     }},
    {"port", "BASE",
     "parallel-port base address: 0x378, 0x278, 0x3BC, or a PCI card's (0x3010) (default 0x378)",
     [](RunParse& p, const char* v) -> std::string {
       std::uint64_t n = 0;
       if (!cli::ParseUnsigned(v, UINT64_MAX, &n) || !LptBaseReachable(n)) {
         char range[96];
         std::snprintf(range, sizeof range, "a multiple of 4 from 0x4 to 0x%X (the ECR at +0x%X)",
                       kLptHighestBase - kLptHighestBase % 4, kLptEcr);
         return cli::Quoted(v) + " is not a port base: " + range;
       }
       p.o->lptBase = static_cast<std::uint32_t>(n);
       p.portGiven = true;
       return {};
     }},
    {"com", "N", "serial port n of COMn: (1-255, default 1)",
     [](RunParse& p, const char* v) {
       int n = 0;
       auto e = UnsignedInto(v, 1, 255, &n);
       if (e.empty()) p.o->comPort = n;
       return e;
     }},
    {"baud", "B", "serial speed: 115200, 460800, 921600 (default 921600)",
     [](RunParse& p, const char* v) -> std::string {
       std::uint64_t n = 0;
       if (!cli::ParseUnsigned(v, 921600, &n) ||
           ComSpeedOfBaud(static_cast<std::uint32_t>(n)) < 0) {
         return cli::Quoted(v) + " is not 115200, 460800 or 921600";
       }
       p.o->baud = static_cast<int>(n);
       return {};
     }},
    {"revision", "R", "simulated board revision 0-7",
     [](RunParse& p, const char* v) {
       int n = 0;
       auto e = UnsignedInto(v, 0, 7, &n);
       if (e.empty()) p.o->revision = n;
       return e;
     }},
    {"board", "NAME", "a named board of the configuration file",
     [](RunParse& p, const char* v) {
       p.board = v;
       return std::string(p.board.empty() ? "a board name is required" : "");
     }},
    {"config", "FILE", "the configuration file for --board",
     [](RunParse& p, const char* v) {
       p.config = v;
       return std::string(p.config.empty() ? "a file name is required" : "");
     }},
    {"attach", nullptr,
     "reach the board's running program without a reset or a load; FILE gives its symbols",
     [](RunParse& p, const char*) {
       p.o->attach = true;
       return std::string();
     }},
    {"hardware", nullptr, "use the real port driver and devices",
     [](RunParse& p, const char*) {
       p.o->hardware = true;
       return std::string();
     }},
    {"hpi", nullptr, "require the program's HPI block",
     [](RunParse& p, const char*) -> std::string {
       if (p.o->hpi == HpiChoice::Skipped) return "--hpi and --no-hpi together";
       p.o->hpi = HpiChoice::Required;
       return {};
     }},
    {"no-hpi", nullptr, "do not look for the HPI block (default: when FILE defines one)",
     [](RunParse& p, const char*) -> std::string {
       if (p.o->hpi == HpiChoice::Required) return "--hpi and --no-hpi together";
       p.o->hpi = HpiChoice::Skipped;
       return {};
     }},
    {"verify", nullptr, "read every loaded section back before the start",
     [](RunParse& p, const char*) {
       p.o->verify = true;
       return std::string();
     }},
    {"quiet", nullptr, "print only errors and the reads' lines",
     [](RunParse& p, const char*) {
       p.o->quiet = true;
       return std::string();
     },
     'q'},
    {"json", nullptr, "print one JSON object with the whole run",
     [](RunParse& p, const char*) {
       p.o->json = true;
       return std::string();
     }},
    {"float", nullptr, "reads show floats, the writes after it take floats",
     [](RunParse& p, const char*) {
       p.o->floats = true;
       p.o->view = View::Float;
       return std::string();
     }},
    {"format", "VIEW",
     "how reads show memory: hex, dec (signed), i16, u16, i8, u8, float (default hex)",
     [](RunParse& p, const char* v) -> std::string {
       if (!ParseView(v, &p.o->view)) return cli::Quoted(v) + " is not one of " + ViewNames();
       return {};
     }},
    {"verbose", nullptr, "say each step on standard error; twice: each exchange with the board",
     [](RunParse& p, const char*) {
       ++p.o->verbosity;
       return std::string();
     },
     'v'},
    {"device", "PATH|URL",
     "the board on this serial device or network port rfc2217://HOST:PORT (3, 5), or this "
     "parallel port device",
     [](RunParse& p, const char* v) {
       p.o->device = v;
       p.o->hardware = true;
       return std::string(p.o->device.empty() ? "a device path is required" : "");
     }},
    {"read", "ADDR|SYM[:N][/VIEW]", "read N words (default 1), in VIEW (see --format)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Read, v); }},
    {"write", "ADDR|SYM=W[,W]", "write words",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Write, v); }},
    {"sym", "NAME", "print a symbol's value",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Symbol, v); }},
    {"wait", "MS", "let the board run MS milliseconds (the simulated DSP's own time)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Wait, v); }},
    {"dip", "MASK", "press the simulated board's DIP switches (bit n: switch n)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Dip, v); }},
    {"dump", "ADDR|SYM:N FILE", "save N words to FILE (- standard output; see --file-format)",
     [](RunParse& p, const char* v) {
       return AddAction(p, Action::Kind::Dump, (std::string(v) + " " + p.second).c_str());
     },
     0, true},
    {"load", "FILE[@ADDR|SYM]", "write FILE's words to memory (at ADDR)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Load, v); }},
    {"break", "ADDR|SYM",
     "simulated board: halt the DSP when it reaches ADDR (several may be given; all are set "
     "before the program starts)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Break, v); }},
    {"continue", nullptr, "let a halted DSP run on to the next breakpoint (at most 1000 ms)",
     [](RunParse& p, const char*) { return AddAction(p, Action::Kind::Continue, ""); }},
    {"step", "N", "run N execute packets and halt the DSP again",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Step, v); }},
    {"regs", nullptr, "show where the DSP is, its packet, registers and stack",
     [](RunParse& p, const char*) { return AddAction(p, Action::Kind::Regs, ""); }},
    {"until", "ADDR|SYM[:MS]", "run until the DSP reaches ADDR (at most MS ms, 1000 by default)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Until, v); }},
    {"set-reg", "REG=V", "set a register of a halted DSP (A0-A15, B0-B15, PC, control registers)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::SetReg, v); }},
    {"trace-exec", "FILE",
     "run execute packets one at a time from where the DSP is, a line each to FILE (cycle, "
     "address, symbol, assembly); it halts after the last",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::TraceExec, v); }},
    {"trace-limit", "N", "packets a --trace-exec writes (default 10000)",
     [](RunParse& p, const char* v) {
       std::uint64_t n = 0;
       auto e = Unsigned(v, 1, 0xFFFFFFFF, &n);
       p.o->traceLimit = static_cast<std::uint32_t>(n);
       return e;
     }},
    {"shell", nullptr,
     "once the program runs, read actions from a prompt (plain lines from a pipe) until quit",
     [](RunParse& p, const char*) {
       p.o->shell = true;
       return std::string();
     }},
    {"profile", "MS[:FILE]",
     "run MS ms profiled: cycles, packets and calls per function (top entries shown; all to "
     "FILE, CSV if it ends in .csv, else JSON)",
     [](RunParse& p, const char* v) { return AddAction(p, Action::Kind::Profile, v); }},
    {"script", "FILE|-", "actions from FILE, one a line (read X, write X=W, ..., # comments)",
     [](RunParse& p, const char* v) {
       std::string text;
       if (auto e = ReadScript(v, &text); !e.empty()) return e;
       const std::size_t first = p.o->actions.size();
       auto e = ParseScript(text, &p.o->actions);
       StampFileFormat(p, first);
       for (std::size_t i = first; i < p.o->actions.size(); ++i) {
         p.o->actions[i].floats = p.o->floats;
       }
       return e;
     }},
    {"file-format", "FMT", "dumps, loads after it: raw, ihex, srec, csv",
     [](RunParse& p, const char* v) -> std::string {
       MemoryFormat f;
       if (!ParseMemoryFormat(v, &f)) return cli::Quoted(v) + " is not raw, ihex, srec or csv";
       p.fileFormat = f;
       return {};
     }},
    {"trace-packets", "FILE", "write the packet link's packets, decoded (variants 2-5)",
     [](RunParse& p, const char* v) {
       p.o->tracePackets = v;
       return std::string(p.o->tracePackets.empty() ? "a file name is required" : "");
     }},
    {"trace-port", "FILE.vcd", "write a value-change dump of the parallel port's lines",
     [](RunParse& p, const char* v) {
       p.o->tracePort = v;
       return std::string(p.o->tracePort.empty() ? "a file name is required" : "");
     }},
    {"audio-in", "FILE.wav", "the simulated codec's line input (16-bit PCM WAV, mono or stereo)",
     [](RunParse& p, const char* v) {
       // Refused here, before any board is touched; only its header is read.
       std::string error;
       if (sim::WavReader reader; !reader.Open(v, &error)) return error;
       p.o->audioIn = v;
       return std::string();
     }},
    {"audio-out", "FILE.wav", "write what the program sends to the simulated codec (stereo WAV)",
     [](RunParse& p, const char* v) {
       // An earlier --audio-out's file that this one replaces, if the tool
       // made it, has nothing in it.
       if (p.o->audioOutMade) ::unlink(p.o->audioOut.c_str());
       p.o->audioOut = v;
       p.o->audioOutMade = false;
       p.actionsAtAudioOut = p.o->actions.size();
       if (p.o->audioOut.empty()) return std::string("a file name is required");
       // A file that cannot be made is refused with the options, before the
       // board is touched, not after the load.  One made here is taken away
       // again if the run ends without audio in it (RemoveUnwrittenAudioOut).
       if (const int fd = ::open(v, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0) {
         ::close(fd);
         p.o->audioOutMade = true;
         return std::string();
       }
       // One that is there must be a regular file: a FIFO would hold the
       // run up until a reader came, a device takes no WAV header.
       std::string why = errno == EEXIST ? std::string() : std::strerror(errno);
       const int fd = why.empty() ? sim::OpenRegularForWriting(v, false, &why) : -1;
       if (fd < 0) return std::string(v) + ": cannot be written (" + why + ")";
       sim::CloseFile(fd);
       return std::string();
     }},
    {"plot", "OUT.svg", "draw the read, dump or --audio-out before it",
     [](RunParse& p, const char* v) -> std::string {
       if (*v == '\0') return "a file name is required";
       std::vector<Action>& actions = p.o->actions;
       const bool afterWords = !actions.empty() && (actions.back().kind == Action::Kind::Read ||
                                                    actions.back().kind == Action::Kind::Dump);
       if (p.actionsAtAudioOut == actions.size() && p.o->audioOutPlot.empty()) {
         p.o->audioOutPlot = v;
       } else if (afterWords && actions.back().plot.empty()) {
         actions.back().plot = v;
       } else {
         return "give it just after the --read, --dump or --audio-out to draw";
       }
       return {};
     }},
    {"rtdx-out", "NAME=FILE", "write what the program sends on RTDX channel NAME to FILE",
     [](RunParse& p, const char* v) { return AddRtdxChannel(p.o, v, false); }},
    {"rtdx-in", "NAME=FILE", "serve FILE's bytes to the program's reads of RTDX channel NAME",
     [](RunParse& p, const char* v) { return AddRtdxChannel(p.o, v, true); }},
    {"pace", nullptr, "simulated line and port at a real one's speed",
     [](RunParse& p, const char*) {
       p.o->pace = true;
       return std::string();
     }},
    {"sim-corrupt", "ADDR", "the simulated board keeps the word at ADDR wrong",
     [](RunParse& p, const char* v) -> std::string {
       Action target;
       if (auto e = ParseAction(Action::Kind::Read, v, &target); !e.empty()) return e;
       if (!target.symbol.empty()) return "an address is required";
       p.o->simCorrupt = target.address;
       return {};
     }},
    {"help", nullptr, "this text",
     [](RunParse& p, const char*) {
       return Help(&p.done, p.o->shell ? ShellUsageText() : RunUsageText());
     },
     'h'},
    {"version", nullptr, "the tool's and the library's version",
     [](RunParse& p, const char*) {
       PrintVersion();
       p.done = true;
       return std::string();
     },
     'V'},
};

const std::vector<CoffOptionRow> kCoffRows = {
    {"all", nullptr, "list every symbol, not only those the loader keeps",
     [](CoffParse& p, const char*) {
       p.o->allSymbols = true;
       return std::string();
     }},
    {"disassemble", nullptr,
     "list the code in TI's assembly syntax: every code section, or the SECTION or SYMBOL "
     "named after FILE",
     [](CoffParse& p, const char*) {
       p.o->disassemble = true;
       return std::string();
     },
     'd'},
    {"c64x", nullptr, "disassemble with the C64x DSP's instructions (the boards of variants 4, 5)",
     [](CoffParse& p, const char*) {
       p.o->c64x = true;
       return std::string();
     }},
    {"help", nullptr, "this text",
     [](CoffParse& p, const char*) { return Help(&p.done, CoffUsageText()); }, 'h'},
};

// The parser's view of a table: each row's id is kFirstId + its index
// (getopt keeps the small values for itself: 1 for an operand, '?', ':'
// and the letters of the short forms).
constexpr int kFirstId = 256;
template <typename Row>
std::vector<cli::OptionSpec> SpecsOf(const std::vector<Row>& rows) {
  std::vector<cli::OptionSpec> specs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    specs.push_back({rows[i].name, rows[i].value, rows[i].help, kFirstId + static_cast<int>(i),
                     rows[i].shortName, rows[i].twoValues});
  }
  return specs;
}

// Parses argv by a table of rows; the operands are FILE (and, where
// `second` is given, one more that may follow it).
template <typename Row, typename Parse>
ParseResult ParseByRows(const std::vector<Row>& rows, Parse& p, int argc, char** argv,
                        std::string* file, std::string* error, std::string* second = nullptr) {
  cli::OptionParser parser(SpecsOf(rows));
  std::vector<std::string> operands;
  auto handle = [&](int id, const char* v) {
    p.second = parser.second();
    const Row& row = rows[static_cast<std::size_t>(id - kFirstId)];
    p.given.push_back(row.name);
    return row.handle(p, v);
  };
  if (!parser.Parse(argc, argv, 2, handle, &operands)) {
    *error = parser.error();
    return ParseResult::UsageError;
  }
  if (p.done) return ParseResult::Done;
  if (second != nullptr && operands.size() == 2) *second = operands[1];
  if (operands.size() != 1 && (second == nullptr || operands.size() != 2)) {
    *error = second != nullptr ? "FILE and at most one SECTION or SYMBOL are required"
                               : "exactly one FILE is required";
    return ParseResult::UsageError;
  }
  *file = operands[0];
  return ParseResult::Run;
}

const RunOptionRow& RowNamed(std::string_view name) {
  for (const auto& r : kRunRows) {
    if (name == r.name) return r;
  }
  std::abort();  // only ever asked for the rows of ConfigKeys()
}

// Why a setting's option does not fit the variant chosen so far, or null.
const char* SettingMisfit(const RunOptions& o, std::string_view key) {
  if ((key == "baud" || key == "com") && !o.Serial())
    return "applies to the serial variants (3, 5)";
  if ((key == "mode" || key == "port") && o.Serial()) {
    return "applies to the parallel variants (0, 1, 2, 4)";
  }
  return nullptr;
}

// The settings the command line leaves out, from the environment or the
// named board, each through its option's own row.
std::string ApplyRunDefaults(RunParse& p, bool environment = true) {
  return ApplyDefaults(
      {p.board, p.config, p.given, environment},
      [&p](const std::string& key) { return SettingMisfit(*p.o, key); },
      [&p](const std::string& key, const std::string& value) {
        return RowNamed(key).handle(p, value.c_str());
      },
      [&p](const std::string& key, const std::string& value) {
        RunOptions scratch = *p.o;
        RunParse q = p;
        q.o = &scratch;
        return RowNamed(key).handle(q, value.c_str());
      });
}

// Options that do not apply to the chosen variant or board, or not
// together: the reason, or null.
const char* Misfit(const RunOptions& o, bool portGiven) {
  const char* misfit = nullptr;
  if (o.Serial() && o.mode) misfit = "--mode applies to the parallel variants (0, 1, 2, 4)";
  if (o.Serial() && portGiven) misfit = "--port applies to the parallel variants (0, 1, 2, 4)";
  if (!o.Serial() && o.baud) misfit = "--baud applies to the serial variants (3, 5)";
  if (!o.Serial() && o.comPort) misfit = "--com applies to the serial variants (3, 5)";
  if (o.variant < 2 && !o.tracePackets.empty()) {
    misfit = "--trace-packets: variants 0 and 1 have no packet link (use --trace-port)";
  }
  if (o.Serial() && !o.tracePort.empty()) {
    misfit = "--trace-port records a parallel port; variants 3 and 5 are serial";
  }
  if (o.hardware && o.revision) misfit = "--revision sets the simulated board's revision";
  if (o.hardware && o.simCorrupt) misfit = "--sim-corrupt is a knob of the simulated board";
  if (o.hardware && o.pace) misfit = "--pace sets the simulated board's speed";
  if (o.hardware && !o.rtdx.empty()) misfit = "--rtdx-out and --rtdx-in are the simulated board's";
  if (o.hardware && (!o.audioIn.empty() || !o.audioOut.empty()))
    misfit = "--audio-in and --audio-out are the simulated board's codec";
  if (o.json && o.DumpsToStdout()) {
    misfit =
        "--dump to standard output (-) and --json together: the JSON object is standard output";
  }
  if (o.shell && o.json) misfit = "--shell answers in plain lines; leave out --json";
  if (o.attach && o.verify) misfit = "--verify checks a load; --attach loads nothing";
  for (const Action& a : o.actions) {
    if (IsDebuggerAction(a.kind) && o.hardware)
      misfit = "the debugger's actions drive the simulated board (leave out --hardware, --device)";
  }
  for (std::size_t i = 0; i < o.actions.size(); ++i) {
    if (o.actions[i].kind != Action::Kind::Dip) continue;
    // The serial board runs in a process of its own: its switches are set
    // when it starts, so only a first action can press them.
    if (o.Serial() && i > 0) {
      misfit =
          "--dip: the serial board's switches are set when it starts (variants 3, 5): give "
          "--dip before any other action";
    }
    if (o.hardware) misfit = "--dip presses the simulated board's switches";
  }
  return misfit;
}

}  // namespace

void PrintVersion() {
  const std::uint32_t v = TALVEC_getVersion();
  std::printf("talvec %s (library version 0x%08X)\n", TALVEC_TOOL_VERSION, v);
}

namespace {

const char kRunSynopsis[] = "usage: talvec run [options] FILE.out [actions]\n";
const char kCoffSynopsis[] =
    "       talvec coff [--all] FILE.out\n"
    "       talvec coff --disassemble FILE.out [SECTION|SYMBOL]\n"
    "       talvec shell [options] FILE.out\n"
    "       talvec list [--config FILE] [--json]\n"
    "       talvec plot [--rate HZ] [--format VIEW] FILE.wav|FILE.bin OUT.svg\n";
const char kRunAbout[] =
    "run: bring a board up, load FILE.out, start it, find its HPI block, then carry\n"
    "out the actions in the order given.  Without --hardware the board is simulated.\n";
const char kCoffAbout[] = "coff: list what the loader sees in FILE.out and what is wrong with it\n";
const char kAddressesAndStatus[] =
    "Addresses are 32-bit multiples of 4, in C notation (0x80000000); a name is a\n"
    "symbol of FILE.  Exit status: 0 success, 1 board or load failure (or a bad\n"
    "file, or a simulated DSP that stopped), 2 usage error.\n";
const char* const kExamples[] = {
    "talvec run lab1.out --read _z",
    "talvec run --variant 5 lab1.out --write 0x80000000=1,2,3 --read 0x80000000:3",
    "talvec run -q --verify lab1.out --wait 100 --read _z",
    "talvec run sine8_buf.out --read _sine_table:4/i16 --dump _out_buffer:256 b.bin",
    "talvec run --json lab1.out --sym _main",
    "talvec run --variant 5 --device /dev/ttyUSB0 lab1.out --read _z",
    "talvec run --variant 2 --trace-packets load.txt --trace-port port.vcd lab1.out",
    "talvec coff --all lab1.out",
    "talvec run sine8_buf.out --audio-out tone.wav --plot tone.svg --wait 2000",
    "talvec list",
};

std::string Examples() {
  std::string text = "\nexamples:\n";
  for (const char* e : kExamples) {
    text += "  ";
    text += e;
    text += '\n';
  }
  return text;
}

}  // namespace

std::string RunUsageText() {
  return kRunSynopsis + std::string("\n") + kRunAbout +
         cli::OptionParser(SpecsOf(kRunRows)).Help() + "\n" + kAddressesAndStatus + Examples();
}

std::string ShellUsageText() {
  return std::string(
             "usage: talvec shell [options] FILE.out\n"
             "\n"
             "shell: bring a board up, load FILE.out and start it (with --attach: reach the\n"
             "program it already runs), then carry out commands a line at a time, from a\n"
             "prompt or plain lines from a pipe, until quit; the board stays as each command\n"
             "left it.\n"
             "\ncommands:\n") +
         ShellCommandsText() + "\noptions (those of talvec run):\n" +
         cli::OptionParser(SpecsOf(kRunRows)).Help() + "\n" + kAddressesAndStatus;
}

std::string CoffUsageText() {
  std::string text =
      "usage: talvec coff [--all] FILE.out\n"
      "       talvec coff --disassemble FILE.out [SECTION|SYMBOL]\n\n";
  text += kCoffAbout;
  text += cli::OptionParser(SpecsOf(kCoffRows)).Help();
  return text;
}

std::string UsageText() {
  return kRunSynopsis + std::string(kCoffSynopsis) +
         "       talvec --version | --help\n"
         "\n" +
         kRunAbout + cli::OptionParser(SpecsOf(kRunRows)).Help() + "\n" + kCoffAbout +
         cli::OptionParser(SpecsOf(kCoffRows)).Help() + "\n" + kAddressesAndStatus + Examples();
}

std::string ManPage() {
  std::string text = ".TH TALVEC 1 \"\" \"talvec " TALVEC_TOOL_VERSION "\" \"User Commands\"\n";
  text += ".SH NAME\ntalvec \\- load and run programs on a DSP starter-kit board\n";
  text += ".SH SYNOPSIS\n\\fBtalvec run\\fR [\\fIoptions\\fR] \\fIFILE.out\\fR [\\fIactions\\fR]\n";
  text += ".br\n\\fBtalvec coff\\fR [\\fB\\-\\-all\\fR] \\fIFILE.out\\fR\n";
  text +=
      ".br\n\\fBtalvec coff\\fR \\fB\\-\\-disassemble\\fR \\fIFILE.out\\fR "
      "[\\fISECTION\\fR|\\fISYMBOL\\fR]\n";
  text += ".br\n\\fBtalvec shell\\fR [\\fIoptions\\fR] \\fIFILE.out\\fR\n";
  text += ".br\n\\fBtalvec list\\fR [\\fB\\-\\-config\\fR \\fIFILE\\fR] [\\fB\\-\\-json\\fR]\n";
  text +=
      ".br\n\\fBtalvec plot\\fR [\\fIoptions\\fR] \\fIFILE.wav\\fR|\\fIFILE.bin\\fR "
      "\\fIOUT.svg\\fR\n";
  text += ".br\n\\fBtalvec \\-\\-version\\fR | \\fB\\-\\-help\\fR\n";
  text += ".SH DESCRIPTION\n" + cli::Roff(kRunAbout) + ".PP\n" + cli::Roff(kCoffAbout);
  text += ".SH RUN OPTIONS AND ACTIONS\n" + cli::ManOptions(SpecsOf(kRunRows));
  text += ".SH COFF OPTIONS\n" + cli::ManOptions(SpecsOf(kCoffRows));
  text += ListManSection() + PlotManSection();
  text += ManScriptSection() + ManExitStatusSection() + ManEnvironmentSection() + ManFilesSection();
  text += ".SH EXAMPLES\n";
  for (const char* e : kExamples) text += ".PP\n.nf\n" + cli::Roff(e) + "\n.fi\n";
  text += ".SH SEE ALSO\n\\fBtalvec\\-simboard\\fR(1)\n";
  return text;
}

ParseResult ParseRunOptions(int argc, char** argv, RunOptions* o, std::string* error) {
  RunParse p;
  p.o = o;
  const ParseResult result = ParseByRows(kRunRows, p, argc, argv, &o->file, error);
  if (result != ParseResult::Run) return result;
  if (auto e = ApplyRunDefaults(p); !e.empty()) {
    *error = e;
    return ParseResult::UsageError;
  }
  if (const char* misfit = Misfit(*o, p.portGiven)) {
    *error = misfit;
    return ParseResult::UsageError;
  }
  if (!o->device.empty()) {
    if (auto misfit = DeviceMisfit(o->device, o->Serial()); !misfit.empty()) {
      *error = misfit;
      return ParseResult::UsageError;
    }
  }
  return ParseResult::Run;
}

std::string CheckNamedBoard(const std::string& config, const std::string& board) {
  RunOptions o;
  RunParse p;
  p.o = &o;
  p.board = board;
  p.config = config;
  if (auto e = ApplyRunDefaults(p, false); !e.empty()) return e;
  if (const char* misfit = Misfit(o, p.portGiven)) return misfit;
  return o.device.empty() ? std::string() : DeviceMisfit(o.device, o.Serial());
}

ParseResult ParseCoffOptions(int argc, char** argv, CoffOptions* o, std::string* error) {
  CoffParse p;
  p.o = o;
  const ParseResult result = ParseByRows(kCoffRows, p, argc, argv, &o->file, error, &o->what);
  if (result == ParseResult::Run && o->c64x && !o->disassemble) {
    *error = "--c64x goes with --disassemble";
    return ParseResult::UsageError;
  }
  if (result == ParseResult::Run && !o->what.empty() && !o->disassemble) {
    *error = "a SECTION or SYMBOL after FILE goes with --disassemble";
    return ParseResult::UsageError;
  }
  return result;
}

}  // namespace talvec::tool
