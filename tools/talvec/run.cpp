// The run sequence of `talvec run`: the file first, with the loader's own
// reader, then the board brought up, the program loaded (and read back),
// started, its HPI block found, and the actions carried out.
#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "board/com_speed.h"
#include "board/hpi_symbols.h"
#include "coff/reset_vector.h"
#include "coff_check.h"
#include "coff_listing.h"
#include "messages.h"
#include "output.h"
#include "sim/console_io.h"
#include "simulator_setup.h"
#include "talvec/talvec.h"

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

std::string Hex32(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Everything the run prints goes through here: lines for people (none when
// quiet or JSON), reads (always, but collected for JSON), errors (stderr).
class Out {
 public:
  Out(const RunOptions& o, std::FILE* json) : o_(o), json_(json) {}

  void Info(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (o_.quiet || o_.json) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fflush(stdout);
  }
  void Error(const std::string& text) {
    std::fprintf(stderr, "talvec: %s\n", text.c_str());
    std::fflush(stderr);
    if (error_.empty()) error_ = text;
  }
  void Warn(const std::string& text) {
    if (!o_.quiet) std::fprintf(stderr, "talvec: warning: %s\n", text.c_str());
    warnings_.push_back(JsonString(text));
  }
  void Reads(const std::string& lines) {
    if (o_.json) return;
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
  }
  JsonObject& json() { return object_; }
  void AddAction(std::string text) { actions_.push_back(std::move(text)); }

  int Finish(int status) {
    if (!o_.json) return status;
    object_.Add("actions", JsonArray(actions_));
    object_.Add("warnings", JsonArray(warnings_));
    object_.Add("ok", status == 0 ? "true" : "false");
    object_.Add("error", error_.empty() ? "null" : JsonString(error_));
    std::fprintf(json_, "%s\n", object_.Text().c_str());
    std::fflush(json_);
    return status;
  }

 private:
  const RunOptions& o_;
  std::FILE* json_;
  JsonObject object_;
  std::vector<std::string> actions_, warnings_;
  std::string error_;
};

bool LookupInFile(const void* context, const std::string& name, std::uint32_t* value) {
  return static_cast<const CoffInspection*>(context)->FindRecorded(name, value);
}

// Reads back every loaded section and compares it with the file, the
// reset vector the loader puts at address 0 included.
bool Verify(const CoffInspection& file, const char* path, Out& out) {
  coff::CoffStream stream;
  if (!stream.Open(path)) {
    out.Error(std::string("--verify: cannot read ") + path + " again");
    return false;
  }
  std::uint32_t vector[coff::kResetVectorWords];
  coff::BuildResetVector(file.listing.optional.entryPoint, vector);
  std::uint64_t words = 0;
  for (const auto* s : file.Loaded()) {
    std::vector<std::uint32_t> expected(coff::SectionWords(s->header.size));
    std::vector<std::uint32_t> got(expected.size());
    if (!coff::ReadSectionData(stream, s->header, expected.data())) {
      out.Error("--verify: cannot read section " + s->name + " of the file");
      return false;
    }
    const std::uint32_t address = s->header.physicalAddress;
    if (!TALVEC_Read(address, static_cast<std::uint32_t>(got.size()), got.data())) {
      out.Error("--verify: reading section " + s->name + " back at " + Hex32(address) + " failed");
      return false;
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::uint64_t at = address + 4ull * k;
      if (at < coff::kResetVectorAddress + 4ull * coff::kResetVectorWords) {
        expected[k] = vector[(at - coff::kResetVectorAddress) / 4];
      }
      // The last word's pad bytes are not the file's.
      std::uint32_t mask = 0xFFFFFFFFu;
      if (k + 1 == expected.size() && s->header.size % 4 != 0) {
        mask = (1u << (8 * (s->header.size % 4))) - 1;
      }
      if ((expected[k] & mask) != (got[k] & mask)) {
        char b[160];
        std::snprintf(
            b, sizeof b, "--verify: section %s differs at 0x%08X: expected %08X, read %08X",
            s->name.c_str(), static_cast<std::uint32_t>(at), expected[k] & mask, got[k] & mask);
        out.Error(b);
        out.json().Add("verify", JsonObject()
                                     .Add("address", JsonNumber(at))
                                     .Add("expected", JsonNumber(expected[k] & mask))
                                     .Add("read", JsonNumber(got[k] & mask))
                                     .Text());
        return false;
      }
    }
    words += expected.size();
  }
  out.Info("verify     %llu words read back, all as in the file\n",
           static_cast<unsigned long long>(words));
  out.json().Add("verify", JsonString("ok"));
  return true;
}

// A read or a write in pieces, so that a long one shows how far it has
// come.
bool Transfer(bool write, const Action& a, std::uint32_t* words, const RunOptions& o) {
  constexpr std::uint32_t kPieceWords = 4096;
  Progress progress(std::string(write ? "writing " : "reading ") + Hex32(a.address), 4ull * a.count,
                    !o.quiet && !o.json);
  for (std::uint32_t done = 0; done < a.count;) {
    const std::uint32_t n = a.count - done < kPieceWords ? a.count - done : kPieceWords;
    const std::uint32_t at = a.address + 4 * done;
    if (!(write ? TALVEC_Write(at, n, words + done) : TALVEC_Read(at, n, words + done))) {
      return false;
    }
    done += n;
    progress.Advance(4ull * n);
  }
  return true;
}

bool DoAction(const Action& a, const RunOptions& o, const SimulatorSetup& board, Out& out) {
  JsonObject j;
  j.Add("action", JsonString(ActionName(a.kind))).Add("text", JsonString(a.text));
  std::string error;
  switch (a.kind) {
    case Action::Kind::Read: {
      std::vector<std::uint32_t> words(a.count);
      if (!Transfer(false, a, words.data(), o)) {
        out.Error("reading " + std::to_string(a.count) + " words at " + Hex32(a.address) +
                  " failed");
        return false;
      }
      out.Reads(FormatWords(a.address, words, o.floats));
      std::vector<std::string> values;
      for (auto w : words) {
        if (o.floats) {
          float f;
          std::memcpy(&f, &w, sizeof f);
          char b[32];
          std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
          values.push_back(b);
        } else {
          values.push_back(JsonNumber(w));
        }
      }
      j.Add("address", JsonNumber(a.address)).Add("words", JsonArray(values));
      break;
    }
    case Action::Kind::Write: {
      std::vector<std::uint32_t> words = a.words;
      if (!Transfer(true, a, words.data(), o)) {
        out.Error("writing " + std::to_string(a.count) + " words at " + Hex32(a.address) +
                  " failed");
        return false;
      }
      out.Info("write      %s: %u words\n", Hex32(a.address).c_str(), a.count);
      j.Add("address", JsonNumber(a.address)).Add("count", JsonNumber(a.count));
      break;
    }
    case Action::Kind::Symbol: {
      std::uint32_t value = 0;
      if (!TALVEC_GetSymbolValue(a.symbol.c_str(), &value)) {
        out.Error("the library has no symbol '" + a.symbol + "' recorded");
        return false;
      }
      out.Info("%-10s %s\n", a.symbol.c_str(), Hex32(value).c_str());
      j.Add("name", JsonString(a.symbol)).Add("value", JsonNumber(value));
      break;
    }
    case Action::Kind::Wait:
      if (!board.RunDsp(a.value, &error)) {
        out.Error("--wait " + a.text + ": " + error);
        return false;
      }
      out.Info("wait       %u ms\n", a.value);
      break;
    case Action::Kind::Dip:
      if (!board.SetDipSwitches(a.value, &error)) {
        out.Error("--dip " + a.text + ": " + error);
        return false;
      }
      out.Info("dip        0x%X pressed\n", a.value);
      break;
  }
  out.AddAction(j.Text());
  return true;
}

}  // namespace

int RunProgram(const RunOptions& optionsGiven) {
  RunOptions o = optionsGiven;
  // With --json the one object is all that goes to standard output: what
  // the DSP program writes to its console goes to standard error instead.
  std::FILE* jsonOut = stdout;
  if (o.json) {
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    jsonOut = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (jsonOut == nullptr) jsonOut = stdout;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  Out out(o, jsonOut);
  const char* path = o.file.c_str();
  out.json().Add("program", JsonString(o.file));

  // The file, before any board is touched.
  if (auto why = NotARegularFile(path); !why.empty()) {
    out.Error(o.file + ": " + why);
    return out.Finish(1);
  }
  const CoffInspection file = InspectCoff(path);
  if (!file.opened) {
    out.Error(o.file + ": " + file.openError);
    return out.Finish(1);
  }
  for (auto& a : o.actions) {
    if (auto e = ResolveAction(&a, o.floats, LookupInFile, &file); !e.empty()) {
      out.Error("--" + std::string(ActionName(a.kind)) + " " + a.text + ": " + e);
      return out.Finish(2);
    }
  }
  const bool definesHpi = file.Defines(kHpiBlockSymbol) || file.Defines(kHpiLinkSymbol);
  if (o.hpi == HpiChoice::Required && !definesHpi) {
    out.Error(o.file + " defines neither " + kHpiBlockSymbol + " nor " + kHpiLinkSymbol +
              ": it has no HPI block to find (leave out --hpi)");
    return out.Finish(1);
  }
  const bool findHpi = o.hpi == HpiChoice::Required || (o.hpi == HpiChoice::FromFile && definesHpi);
  for (const auto& f : file.faults) {
    if (!f.stopsLoad) out.Warn(o.file + ": " + f.text);
  }

  // The board.
  BoardSetup setup;
  setup.variant = o.variant;
  setup.hardware = o.hardware;
  setup.lptBase = o.lptBase.value_or(LPT_PORT_1);
  setup.comPort = o.comPort.value_or(1);
  setup.baud = o.baud.value_or(921600);
  setup.revision = o.revision.value_or(-1);
  setup.corrupt = o.simCorrupt;
  setup.tracePackets = o.tracePackets;
  setup.tracePort = o.tracePort;
  // The board serves the program's console output when it does any.
  if (sim::ReadConsoleSymbols(path)) setup.program = o.file;
  setup.consoleFd = STDOUT_FILENO;
  // The serial board's switches are set when it starts: a --dip before any
  // other action is taken there.
  std::size_t firstAction = 0;
  if (o.Serial() && !o.actions.empty() && o.actions[0].kind == Action::Kind::Dip) {
    setup.dip = o.actions[0].value;
    firstAction = 1;
  }
  SimulatorSetup board;
  if (!board.Prepare(setup)) {
    out.Error("board: " + board.error());
    return out.Finish(1);
  }
  const std::string mode = o.mode.value_or("spp");
  const int baud = setup.baud;
  const std::string device = o.Serial() ? "COM" + std::to_string(setup.comPort) + ":" : "LPT1:";
  char where[64];
  if (o.Serial()) {
    std::snprintf(where, sizeof where, "%s at %d baud", device.c_str(), baud);
  } else {
    std::snprintf(where, sizeof where, "parallel port 0x%X mode %s", setup.lptBase, mode.c_str());
  }
  out.Info("board      %s variant %d on %s\n", o.hardware ? "hardware" : "simulated", o.variant,
           where);
  out.json().Add("board", JsonObject()
                              .Add("kind", JsonString(o.hardware ? "hardware" : "simulated"))
                              .Add("variant", JsonNumber(static_cast<unsigned>(o.variant)))
                              .Add("port", JsonString(where))
                              .Text());

  TALVEC_setDSP(static_cast<DSP_VERSION>(o.variant));
  // The serial variants never touch a port register, so only the parallel
  // ones need port access bound.
  if (!TALVEC_StartUp() && !o.Serial()) {
    out.Error("port access could not be bound: " + ExplainDriver(board.driverPath()));
    return out.Finish(1);
  }
  if (o.Serial()) {
    TALVEC_setComPort(static_cast<ComPortNumbers>(setup.comPort), SpeedOf(baud));
  } else {
    TALVEC_setLptPort(static_cast<PrinterPortNumbers>(setup.lptBase), ModeOf(mode));
  }
  if (!TALVEC_ResetAndOpenHPI()) {
    out.Error("the board did not come up: " + ExplainDevice(device) +
              (o.hardware ? "" : "; check --variant and --mode"));
    return out.Finish(1);
  }

  // The load.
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
  const bool showProgress = !o.quiet && !o.json && ::isatty(STDERR_FILENO);
  double expected = 0;
  if (const auto pieces = file.Loaded(); showProgress && !pieces.empty()) {
    // The library loads in one call; the link's speed on a short read of
    // the first section gives the bar an expected duration.
    constexpr std::uint64_t kProbeWords = 256;
    std::uint32_t probe[kProbeWords];
    const auto n = static_cast<std::uint32_t>(
        std::min(kProbeWords, coff::SectionWords(pieces[0]->header.size)));
    const auto t0 = std::chrono::steady_clock::now();
    if (TALVEC_Read(pieces[0]->header.physicalAddress, n, probe)) {
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      expected = s * static_cast<double>(bytes) / (4.0 * n);
    }
  }
  Progress progress("loading " + o.file, bytes, showProgress);
  progress.ExpectSeconds(expected);
  const bool loaded = TALVEC_LoadCOFF(path);
  const double seconds = progress.Finish();
  if (!loaded) {
    std::string reason;
    for (const auto& f : file.faults) {
      if (f.stopsLoad && reason.empty()) reason = f.text;
    }
    out.Error(o.file + " was not loaded" + (reason.empty() ? "" : ": " + reason));
    return out.Finish(1);
  }
  out.json()
      .Add("entryPoint", JsonNumber(file.listing.optional.entryPoint))
      .Add("sectionsWritten", JsonArray(sections))
      .Add("symbolsRecorded", JsonNumber(file.RecordedSymbols()))
      .Add("bytes", JsonNumber(bytes))
      .Add("seconds", std::to_string(seconds));
  out.Info("loaded     %llu bytes in %zu sections in %.2f s (%.1f KB/s)\n",
           static_cast<unsigned long long>(bytes), sections.size(), seconds,
           seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0);
  if (o.verify && !Verify(file, path, out)) return out.Finish(1);
  if (!TALVEC_Run()) {
    out.Error(o.file + " was loaded but the DSP could not be started");
    return out.Finish(1);
  }
  out.Info("program    %s running, entry point 0x%08X\n", path, file.listing.optional.entryPoint);

  // The HPI block: the value of _HPI_Block, or the word at HPI_Link.
  std::uint32_t hpi = 0;
  if (findHpi) {
    std::uint32_t value = 0;
    bool found = false;
    if (TALVEC_GetSymbolValue(kHpiBlockSymbol, &value)) {
      hpi = value;
      found = true;
    } else if (TALVEC_GetSymbolValue(kHpiLinkSymbol, &value)) {
      found = TALVEC_Read(value, 1, &hpi);
      if (!found)
        out.Error(std::string("reading the HPI block's address at ") + kHpiLinkSymbol + " failed");
    } else {
      out.Error(std::string("the library recorded neither ") + kHpiBlockSymbol + " nor " +
                kHpiLinkSymbol);
    }
    if (!found) return out.Finish(1);
    out.Info("HPI block  0x%08X\n", hpi);
  }
  out.json().Add("hpiBlock", findHpi ? JsonNumber(hpi) : "null");
  if (!o.hardware) out.Info("DSP        %s\n", board.DescribeDsp().c_str());

  for (std::size_t i = firstAction; i < o.actions.size(); ++i) {
    if (!DoAction(o.actions[i], o, board, out)) return out.Finish(1);
  }
  return out.Finish(0);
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
  ListCoff(file.listing, path, o.allSymbols, stdout);
  for (const auto& f : file.faults) std::fprintf(stderr, "talvec: %s: %s\n", path, f.text.c_str());
  return file.faults.empty() && file.listing.error.empty() ? 0 : 1;
}

}  // namespace talvec::tool
