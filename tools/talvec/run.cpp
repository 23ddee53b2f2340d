// The run sequence of `talvec run`: the file first, with the loader's own
// reader, then the board brought up, the program loaded (and read back),
// started, its HPI block found, and the actions carried out.  Each step
// says why it failed and with which exit status; the run stops there.
#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "attach_hook.h"
#include "board/com_speed.h"
#include "board/hpi_symbols.h"
#include "board/symbol_limits.h"
#include "coff_listing.h"
#include "debug_actions.h"
#include "disassembly.h"
#include "library_failure.h"
#include "load_time_init.h"
#include "messages.h"
#include "run_steps.h"
#include "sim/board/console_io.h"
#include "sim/board/regular_file.h"
#include "sim/board/wav_file.h"
#include "talvec/talvec.h"
#include "tools/cli/option_parser.h"

namespace talvec::tool {

namespace {

ComSpeeds SpeedOf(int baud) {
  // --baud accepts only the rates of the table, so the look-up finds one.
  return static_cast<ComSpeeds>(ComSpeedOfBaud(static_cast<std::uint32_t>(baud)));
}

PrinterPortModes ModeOf(const std::string& m) {
  return m == "byte"         ? LPT_BYTE
         : m == "epp"        ? LPT_EPP
         : m == "epp-nopoll" ? LPT_EPP_NOPOLL
         : m == "epp16"      ? LPT_EPP16
                             : LPT_SPP;
}

bool LookupInFile(const void* context, const std::string& name, std::uint32_t* value) {
  return static_cast<const RunState*>(context)->file.FindRecorded(name, value);
}

std::string SuggestFromFile(const void* context, const std::string& name) {
  return cli::Nearest(name, static_cast<const RunState*>(context)->symbolNames);
}

// The recorded symbols by address and by name, for naming reads' lines and
// suggesting a name; and what the library's table cannot keep of them.
void IndexSymbols(RunState& run) {
  for (const auto& s : run.file.listing.symbols) {
    if (!s.recorded) continue;
    run.symbolAt.emplace(s.record.value, s.name);
    run.symbolNames.push_back(s.name);
  }
  for (const auto& line : SymbolTableLimits(run.file, kSymbolCapacity, kSymbolNameMax)) {
    run.out.Warn(run.o.file + ": " + line);
  }
}

// The file, before any board is touched: it must be a COFF file the loader
// can read, and the actions' symbols its own.
StepResult CheckFile(RunState& run) {
  const RunOptions& o = run.o;
  const char* path = o.file.c_str();
  if (auto why = NotARegularFile(path); !why.empty()) return Fail(o.file + ": " + why);
  run.file = InspectCoff(path);
  if (!run.file.opened) return Fail(o.file + ": " + run.file.openError);
  // A fault the loader stops at is reported as the file check finds it,
  // before any board is touched.
  for (const auto& f : run.file.faults) {
    if (f.stopsLoad) return Fail(o.file + ": " + f.text);
  }
  IndexSymbols(run);
  for (auto& a : run.o.actions) {
    if (auto e = ResolveAction(&a, a.floats, LookupInFile, &run, SuggestFromFile); !e.empty()) {
      return Fail("--" + std::string(ActionName(a.kind)) + " " + a.text + ": " + e, 2);
    }
  }
  const bool definesHpi = run.file.Defines(kHpiBlockSymbol) || run.file.Defines(kHpiLinkSymbol);
  if (o.hpi == HpiChoice::Required && !definesHpi) {
    return Fail(o.file + " defines neither " + kHpiBlockSymbol + " nor " + kHpiLinkSymbol +
                ": it has no HPI block to find (leave out --hpi)");
  }
  run.findHpi = o.hpi == HpiChoice::Required || (o.hpi == HpiChoice::FromFile && definesHpi);
  for (const auto& f : run.file.faults) {
    if (!f.stopsLoad) run.out.Warn(o.file + ": " + f.text);
  }
  return {};
}

// A trace file that cannot be written fails the run before the board is
// touched (the tracing layers open them only later, out of sight).
StepResult CheckTraceFiles(const RunOptions& o) {
  const std::pair<const char*, const std::string*> traces[] = {{"--trace-packets", &o.tracePackets},
                                                               {"--trace-port", &o.tracePort}};
  for (const auto& [option, path] : traces) {
    if (path->empty() || *path == "-") continue;
    // A FIFO no process reads would hold the run up here: refused.
    std::string why;
    const int fd = sim::OpenOutputWithoutWaiting(*path, false, &why);
    if (fd < 0) return Fail(std::string(option) + ": cannot write " + *path + ": " + why);
    sim::CloseFile(fd);
  }
  return {};
}

// The simulated board (or the tracing layers in front of the real one).
StepResult PrepareBoard(RunState& run) {
  const RunOptions& o = run.o;
  if (auto f = CheckTraceFiles(o)) return f;
  BoardSetup& setup = run.setup;
  setup.variant = o.variant;
  setup.hardware = o.hardware;
  setup.lptBase = o.lptBase.value_or(LPT_PORT_1);
  setup.comPort = o.comPort.value_or(1);
  setup.baud = o.baud.value_or(921600);
  setup.revision = o.revision.value_or(-1);
  setup.corrupt = o.simCorrupt;
  setup.tracePackets = o.tracePackets;
  // Twice verbose: the packet link's packets on standard error, unless a
  // file takes them.
  if (o.verbosity >= 2 && setup.tracePackets.empty() && o.variant >= 2) {
    setup.tracePackets.assign(1, '-');  // (not = "-": GCC 12 -O3 -Werror=restrict, see cli::Quoted)
  }
  // ... and on variants 0 and 1 the HPI link's exchanges.
  if (o.verbosity >= 2 && TraitsOf(o.variant).carrier == Carrier::LptHpi) {
    setup.traceHpi.assign(1, '-');
  }
  setup.device = o.device;
  setup.tracePort = o.tracePort;
  setup.audioIn = o.audioIn;
  setup.audioOut = o.audioOut;
  setup.pace = o.pace;
  // The board serves the program's console output when it does any, and
  // its reads of standard input from the tool's.
  if (sim::ReadConsoleSymbols(o.file.c_str())) {
    setup.program = o.file;
    setup.consoleInput = true;
  }
  // The RTDX channels are found in the program's symbols.
  setup.rtdx = o.rtdx;
  if (!o.rtdx.empty()) {
    setup.program = o.file;
    std::vector<std::uint32_t> found;
    if (std::string error; !sim::FindRtdxChannels(o.file, o.rtdx, &found, &error))
      return Fail(error);
  }
  if (!o.hardware) {
    std::string error;
    if (!run.events.Open(&error)) return Fail("board: " + error);
    setup.eventsFile = run.events.ledsPath();
    if (o.json && !setup.program.empty()) setup.consoleCopy = run.events.consolePath();
  }
  setup.consoleFd = STDOUT_FILENO;
  // The serial board's switches are set when it starts: a --dip before any
  // other action is taken there.
  if (o.Serial() && !o.actions.empty() && o.actions[0].kind == Action::Kind::Dip) {
    setup.dip = o.actions[0].value;
    run.firstAction = 1;
  }
  if (!run.board.Prepare(setup)) return Fail("board: " + run.board.error());
  run.device = o.Serial() ? "COM" + std::to_string(setup.comPort) + ":" : "LPT1:";
  char where[512];
  const std::string on = o.device.empty() ? run.device : run.device + " (" + o.device + ")";
  if (o.Serial()) {
    std::snprintf(where, sizeof where, "%s at %d baud", on.c_str(), setup.baud);
  } else {
    std::snprintf(where, sizeof where, "parallel port 0x%X mode %s%s", setup.lptBase,
                  o.mode.value_or("spp").c_str(),
                  o.device.empty() ? "" : (" on " + o.device).c_str());
  }
  run.out.Info("board      %s variant %d on %s\n", o.hardware ? "hardware" : "simulated", o.variant,
               where);
  run.out.json().Add("board", JsonObject()
                                  .Add("kind", JsonString(o.hardware ? "hardware" : "simulated"))
                                  .Add("variant", JsonNumber(static_cast<unsigned>(o.variant)))
                                  .Add("port", JsonString(where))
                                  .Text());
  return {};
}

// The variant, port access and the port: what every way onto the board
// begins with.
StepResult DescribeBoard(RunState& run) {
  const RunOptions& o = run.o;
  TALVEC_setDSP(static_cast<DSP_VERSION>(o.variant));
  // The serial variants never touch a port register, so only the parallel
  // ones need port access bound.
  if (!TALVEC_StartUp() && !o.Serial()) {
    return Fail("port access could not be bound: " + ExplainDriver(run.board.driverPath()));
  }
  if (o.Serial()) {
    TALVEC_setComPort(static_cast<ComPortNumbers>(run.setup.comPort), SpeedOf(run.setup.baud));
  } else {
    TALVEC_setLptPort(static_cast<PrinterPortNumbers>(run.setup.lptBase),
                      ModeOf(o.mode.value_or("spp")));
  }
  return {};
}

// Onto a board whose program runs, leaving the DSP as it is.  The HPI
// link's start-up opens the port's device and checks the link through its
// registers, and none of its board-control writes holds the DSP in reset;
// the HPI keeps the half-word order the earlier bring-up opened it with.
// The packet link on the parallel port needs no device and no start-up:
// the port set, the board answers reads (its start-up would send a
// reset).  On the serial line the library's start-up opens and sets the
// line; asked through its private hook, it leaves out the reset exchange.
// A word of internal memory read shows that a board answers.
StepResult Attach(RunState& run) {
  if (auto f = DescribeBoard(run)) return f;
  ForgetLibraryFailure();
  bool opened = true;
  switch (TraitsOf(run.o.variant).carrier) {
    case Carrier::LptHpi:
      opened = TALVEC_ResetDsk() == 1;
      break;
    case Carrier::Serial: {
      const OpeningWithoutReset withoutReset;
      opened = TALVEC_ResetDsk() == 1;
      break;
    }
    default:
      break;
  }
  std::uint32_t word = 0;
  if (!opened || !TALVEC_Read(0x00000000, 1, &word)) {
    std::string why = LibraryReason(ExplainDevice(run.device));
    if (LastLibraryFailure().code == "DeviceOpenFailed") why += DeviceDirHint();
    return Fail("the board did not answer: " + why);
  }
  run.out.Info("attached   to the running program of %s\n", run.o.file.c_str());
  return {};
}

StepResult BringUp(RunState& run) {
  const RunOptions& o = run.o;
  if (o.attach) return Attach(run);
  if (auto f = DescribeBoard(run)) return f;
  ForgetLibraryFailure();
  if (!TALVEC_ResetAndOpenHPI()) {
    // The library's own reason; where it could not open the device, the
    // tool adds how to name another.
    std::string why = LibraryReason(ExplainDevice(run.device));
    if (LastLibraryFailure().code == "DeviceOpenFailed") why += DeviceDirHint();
    return Fail("the board did not come up: " + why +
                (o.hardware ? "" : "; check --variant and --mode"));
  }
  return {};
}

// The library loads in one call; the link's speed on a short read of the
// first section gives the progress bar an expected duration.
double ExpectedLoadSeconds(const CoffInspection& file, std::uint64_t bytes) {
  const auto pieces = file.Loaded();
  if (pieces.empty()) return 0;
  constexpr std::uint64_t kProbeWords = 256;
  std::uint32_t probe[kProbeWords];
  const auto n =
      static_cast<std::uint32_t>(std::min(kProbeWords, coff::SectionWords(pieces[0]->header.size)));
  const auto t0 = std::chrono::steady_clock::now();
  if (!TALVEC_Read(pieces[0]->header.physicalAddress, n, probe)) return 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s * static_cast<double>(bytes) / (4.0 * n);
}

StepResult Load(RunState& run) {
  const CoffInspection& file = run.file;
  std::uint64_t bytes = 0;
  std::vector<std::string> sections;
  for (const auto* s : file.Loaded()) {
    bytes += s->header.size;
    sections.push_back(JsonObject()
                           .Add("name", JsonString(s->name))
                           .Add("address", JsonNumber(s->header.physicalAddress))
                           .Add("size", JsonNumber(s->header.size))
                           .Text());
  }
  if (const auto under = SectionUnderResetVector(file, run.o.file.c_str()); !under.empty()) {
    run.out.Warn("section " + under +
                 ": its words at 0x00000000-0x0000001F are replaced by the reset vector, a branch "
                 "to the entry point " +
                 Hex32(file.listing.optional.entryPoint));
  }
  // The library refuses a program linked for load-time initialisation;
  // the tool loads it itself.
  if (CopyCinitSection(file) != nullptr) {
    run.loadTimeInit = true;
    if (auto f = LoadWithInitialisation(run)) return f;
    // The tool answers for the file's symbols, as the library would.
    run.out.json()
        .Add("sectionsWritten", JsonArray(sections))
        .Add("symbolsRecorded", JsonNumber(file.RecordedSymbols()));
    return {};
  }
  const bool showProgress = !run.o.quiet && !run.o.json && ::isatty(STDERR_FILENO);
  const double expected = showProgress ? ExpectedLoadSeconds(file, bytes) : 0;
  Progress progress("loading " + run.o.file, bytes, showProgress);
  progress.ExpectSeconds(expected);
  ForgetLibraryFailure();
  const bool loaded = TALVEC_LoadCOFF(run.o.file.c_str());
  const double seconds = progress.Finish();
  if (!loaded)
    return Fail(run.o.file + " was not loaded: " + LibraryReason("the library refused it"));
  run.out.json()
      .Add("entryPoint", JsonNumber(file.listing.optional.entryPoint))
      .Add("sectionsWritten", JsonArray(sections))
      .Add("symbolsRecorded", JsonNumber(file.RecordedSymbols()))
      .Add("bytes", JsonNumber(bytes))
      .Add("seconds", std::to_string(seconds));
  run.out.Info("loaded     %llu bytes in %zu sections in %.2f s (%.1f KB/s)\n",
               static_cast<unsigned long long>(bytes), sections.size(), seconds,
               seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0);
  return {};
}

StepResult Verify(RunState& run) {
  if (auto f = VerifyLoad(run)) return f;
  return run.loadTimeInit ? VerifyInitialisation(run) : StepResult();
}

StepResult Start(RunState& run) {
  if (!TALVEC_Run()) return Fail(run.o.file + " was loaded but the DSP could not be started");
  if (!run.o.hardware) run.board.FlushAudioOnSignals();
  run.out.Info("program    %s running, entry point 0x%08X\n", run.o.file.c_str(),
               run.file.listing.optional.entryPoint);
  WatchDsp(run);
  return {};
}

// The HPI block: the value of _HPI_Block, or the word at HPI_Link.
StepResult FindHpiBlock(RunState& run) {
  std::uint32_t hpi = 0;
  if (run.findHpi) {
    std::uint32_t value = 0;
    if (SymbolValue(run, kHpiBlockSymbol, &value)) {
      hpi = value;
    } else if (!SymbolValue(run, kHpiLinkSymbol, &value)) {
      return Fail(std::string("the library recorded neither ") + kHpiBlockSymbol + " nor " +
                  kHpiLinkSymbol);
    } else if (!TALVEC_Read(value, 1, &hpi)) {
      return Fail(std::string("reading the HPI block's address at ") + kHpiLinkSymbol + " failed");
    }
    run.out.Info("HPI block  0x%08X\n", hpi);
  }
  run.out.json().Add("hpiBlock", run.findHpi ? JsonNumber(hpi) : "null");
  if (!run.o.hardware) run.out.Info("DSP        %s\n", run.board.DescribeDsp().c_str());
  return {};
}

struct Step {
  const char* name;
  StepResult (*run)(RunState& run);
  // The step is asked for (null: always); -v names only those that run.
  bool (*asked)(const RunOptions& o) = nullptr;
};

const Step kSteps[] = {
    {"check the file", CheckFile},
    {"prepare the board", PrepareBoard},
    {"bring up", BringUp},
    {"load", Load, [](const RunOptions& o) { return !o.attach; }},
    {"verify", Verify, [](const RunOptions& o) { return o.verify; }},
    {"set the breakpoints", SetBreakpoints, AsksForDebugger},
    {"start", Start, [](const RunOptions& o) { return !o.attach; }},
    {"see where it halted", ReportHalt, AsksForDebugger},
    {"find the HPI block", FindHpiBlock},
    {"do the actions", DoActions},
};

// A program that never started the codec leaves --audio-out's file with a
// header alone, at the rate the codec powers up with: worth a word, in the
// JSON object too.  Asked once the board has finished and so completed the
// file (the serial board's process has ended).
void WarnOfSilentAudioOut(RunState& run) {
  if (run.o.audioOut.empty()) return;
  std::string error;
  const auto wav = sim::ReadWavFile(run.o.audioOut, &error);
  if (!wav || wav->frames() != 0) return;
  run.out.Warn("--audio-out " + run.o.audioOut +
               ": the program never started the codec; the file holds no audio (its header says " +
               std::to_string(wav->rate) + " Hz, the codec's power-on rate)");
}

}  // namespace

StepResult LoadNewProgram(RunState& run, const std::string& file) {
  // The last program's file and symbols go; a file that fails its check
  // brings them back, and the board keeps what it runs.
  RunOptions before = run.o;
  CoffInspection file0 = std::move(run.file);
  auto symbolAt = std::move(run.symbolAt);
  auto symbolNames = std::move(run.symbolNames);
  run.symbolAt.clear();
  run.symbolNames.clear();
  run.o.file = file;
  run.o.actions.clear();
  run.o.attach = false;
  if (auto f = CheckFile(run)) {
    run.o = std::move(before);
    run.file = std::move(file0);
    run.symbolAt = std::move(symbolAt);
    run.symbolNames = std::move(symbolNames);
    return f;
  }
  run.loadTimeInit = false;
  for (StepResult (*step)(RunState&) : {BringUp, Load, Start}) {
    if (auto f = step(run)) return f;
  }
  std::string answer, error;
  run.board.Debug("symbols " + file, &answer, &error);  // where a debugger reaches the board
  return {};
}

std::string ResolveInRun(Action* a, RunState& run) {
  return ResolveAction(a, a->floats, LookupInFile, &run, SuggestFromFile);
}

int RunProgram(const RunOptions& options) {
  // With --json the one object is all that goes to standard output: what
  // the DSP program writes to its console goes to standard error instead.
  std::FILE* jsonOut = stdout;
  if (options.json) {
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    jsonOut = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (jsonOut == nullptr) jsonOut = stdout;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  RunState run(options, jsonOut);
  // A dump's words on standard output are not mixed with the tool's lines.
  if (options.DumpsToStdout()) run.out.SendInfoTo(stderr);
  run.out.json().Add("program", JsonString(options.file));
  for (const Step& step : kSteps) {
    if (step.asked != nullptr && !step.asked(options)) continue;
    if (options.verbosity > 0) std::fprintf(stderr, "talvec: step: %s\n", step.name);
    if (auto failure = step.run(run)) {
      // A serial board whose process went away is why its step failed.
      if (const std::string gone = run.board.BoardGone(); !gone.empty()) {
        failure->text += " (" + gone + ")";
      }
      run.out.Error(failure->text);
      AddBoardEventsToJson(run);
      return run.out.Finish(failure->status);
    }
  }
  if (options.shell) return run.out.Finish(Shell(run));
  // The state the run leaves the DSP in; a stop makes the run fail.
  if (const auto dsp = WatchDsp(run)) run.out.json().Add("dsp", DspJson(*dsp));
  AddBoardEventsToJson(run);
  // A board that went away during the run, or an audio file that could not
  // take all of it, fails the run too.
  if (std::string why; !run.board.Finish(&why)) {
    run.out.Error(why);
    return run.out.Finish(1);
  }
  if (!run.dspStopped) WarnOfSilentAudioOut(run);
  return run.out.Finish(run.dspStopped ? 1 : 0);
}

int ListProgram(const CoffOptions& o) {
  const char* path = o.file.c_str();
  if (auto why = NotARegularFile(path); !why.empty()) {
    std::fprintf(stderr, "talvec: %s: %s\n", path, why.c_str());
    return 1;
  }
  const CoffInspection file = InspectCoff(path);
  if (!file.opened) {
    std::fprintf(stderr, "talvec: %s: %s\n", path, file.openError.c_str());
    return 1;
  }
  if (o.disassemble) {
    if (!file.listing.error.empty()) {
      std::fprintf(stderr, "talvec: %s: %s\n", path, file.listing.error.c_str());
      return 1;
    }
    std::string text;
    const std::string why =
        DisassembleFile(path, file, o.what, o.c64x ? sim::kC64xCpu : sim::kC67xCpu, &text);
    std::fputs(text.c_str(), stdout);
    if (!why.empty()) {
      std::fprintf(stderr, "talvec: %s: %s\n", path, why.c_str());
      return 1;
    }
    return 0;
  }
  // A file whose header is not a COFF header has nothing to list.
  if (file.listing.headerRead) ListCoff(file.listing, path, o.allSymbols, stdout);
  for (const auto& f : file.faults) std::fprintf(stderr, "talvec: %s: %s\n", path, f.text.c_str());
  return file.faults.empty() && file.listing.error.empty() ? 0 : 1;
}

}  // namespace talvec::tool
