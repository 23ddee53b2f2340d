// The steps of `talvec run` after the load that work on DSP memory: the
// load's read-back and the actions.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "coff/reset_vector.h"
#include "debug_actions.h"
#include "plot.h"
#include "run_steps.h"
#include "sim/board/board_wiring.h"
#include "sim/board/regular_file.h"
#include "talvec/talvec.h"

namespace talvec::tool {

namespace {

// Reads and writes move in pieces, so that a long one shows how far it has
// come and no read holds more than a piece in memory.
constexpr std::uint32_t kPieceWords = 4096;

void SayPiece(const RunOptions& o, bool write, std::uint32_t n, std::uint32_t at, bool ok) {
  if (o.verbosity >= 2) {
    std::fprintf(stderr, "talvec: %s %u words at %s: %s\n", write ? "write" : "read", n,
                 Hex32(at).c_str(), ok ? "done" : "failed");
  }
}

bool Write(const Action& a, std::uint32_t* words, const RunOptions& o) {
  Progress progress("writing " + Hex32(a.address), 4ull * a.count, !o.quiet && !o.json);
  for (std::uint32_t done = 0; done < a.count;) {
    const std::uint32_t n = a.count - done < kPieceWords ? a.count - done : kPieceWords;
    const std::uint32_t at = a.address + 4 * done;
    const bool ok = TALVEC_Write(at, n, words + done);
    SayPiece(o, true, n, at, ok);
    if (!ok) return false;
    done += n;
    progress.Advance(4ull * n);
  }
  return true;
}

// Reads a's words piece by piece, handing each piece (its address and
// words) to `take` as it comes.
template <typename Take>
StepResult ReadPieces(const Action& a, RunState& run, Take take) {
  const RunOptions& o = run.o;
  Progress progress("reading " + Hex32(a.address), 4ull * a.count, !o.quiet && !o.json);
  std::vector<std::uint32_t> piece;
  for (std::uint32_t done = 0; done < a.count;) {
    const std::uint32_t n = a.count - done < kPieceWords ? a.count - done : kPieceWords;
    const std::uint32_t at = a.address + 4 * done;
    piece.resize(n);
    const bool ok = TALVEC_Read(at, n, piece.data());
    SayPiece(o, false, n, at, ok);
    if (!ok) {
      return Fail("reading " + std::to_string(a.count) + " words at " + Hex32(a.address) +
                  " failed at " + Hex32(at));
    }
    if (auto f = take(at, piece)) return f;
    done += n;
    progress.Advance(4ull * n);
  }
  return {};
}

// The words of one section as the board should hold them: the file's, with
// the reset vector the loader puts at address 0 (when it puts one) over
// them, and the last word's pad bytes (not the file's) masked off.
StepResult CompareSection(const coff::ListedSection& s, const std::uint32_t* vector,
                          const std::vector<std::uint32_t>& file,
                          const std::vector<std::uint32_t>& got, RunOutput& out) {
  const std::uint32_t address = s.header.physicalAddress;
  for (std::size_t k = 0; k < file.size(); ++k) {
    const std::uint64_t at = address + 4ull * k;
    std::uint32_t expected = file[k];
    if (vector != nullptr && at < coff::kResetVectorAddress + 4ull * coff::kResetVectorWords) {
      expected = vector[(at - coff::kResetVectorAddress) / 4];
    }
    const std::uint32_t mask = FileBytesMask(s.header, k);
    if ((expected & mask) != (got[k] & mask)) {
      char b[160];
      std::snprintf(b, sizeof b, "--verify: section %s differs at 0x%08X: expected %08X, read %08X",
                    s.name.c_str(), static_cast<std::uint32_t>(at), expected & mask, got[k] & mask);
      out.json().Add("verify", JsonObject()
                                   .Add("address", JsonNumber(at))
                                   .Add("expected", JsonNumber(expected & mask))
                                   .Add("read", JsonNumber(got[k] & mask))
                                   .Text());
      return Fail(b);
    }
  }
  return {};
}

const char* SymbolAtAddress(const void* context, std::uint32_t address) {
  const auto& names = static_cast<const RunState*>(context)->symbolAt;
  const auto it = names.find(address);
  return it == names.end() ? nullptr : it->second.c_str();
}

// A read's or a dump's picture, when --plot asked for one.
StepResult PlotWords(const Action& a, const std::vector<std::uint32_t>& words, View view,
                     RunState& run, JsonObject& j) {
  if (a.plot.empty()) return {};
  // Samples are signed more often than not: hex words are drawn as such.
  Signal s = SignalOfWords(words, view == View::Hex ? View::Dec : view, 0);
  s.title = Hex32(a.address) + " (" + a.text + ")";
  if (auto e = WritePlot(s, a.plot); !e.empty()) return Fail("--plot: " + e);
  run.out.Info("plot       %s: %u words drawn in %s\n", Hex32(a.address).c_str(), a.count,
               a.plot.c_str());
  j.Add("plot", JsonString(a.plot));
  return {};
}

StepResult Read(const Action& a, RunState& run, JsonObject& j) {
  const View view = a.view.value_or(run.o.view);
  std::vector<std::string> values, texts;
  std::vector<std::uint32_t> drawn;  // kept only for a --plot
  auto take = [&](std::uint32_t at, const std::vector<std::uint32_t>& words) -> StepResult {
    run.out.Reads(FormatWords(at, words, view, SymbolAtAddress, &run));
    if (run.o.json) {
      std::vector<std::string> pieceTexts;
      for (auto& v : JsonValues(words, view, &pieceTexts)) values.push_back(std::move(v));
      for (auto& t : pieceTexts) texts.push_back(JsonString(t));
    }
    if (!a.plot.empty()) drawn.insert(drawn.end(), words.begin(), words.end());
    return {};
  };
  if (auto f = ReadPieces(a, run, take)) return f;
  if (auto f = PlotWords(a, drawn, view, run, j)) return f;
  j.Add("address", JsonNumber(a.address));
  if (const char* name = SymbolAtAddress(&run, a.address)) j.Add("symbol", JsonString(name));
  j.Add("format", JsonString(ViewName(view))).Add("words", JsonArray(values));
  if (view == View::Float) j.Add("texts", JsonArray(texts));
  return {};
}

// Memory to a file (standard output for "-"): raw little-endian words are
// written as the pieces come; the text formats, whose records and counts
// cover the whole image, once all of it is read.
StepResult Dump(const Action& a, RunState& run, JsonObject& j) {
  const bool toStdout = a.file == "-";
  const MemoryFormat fileFormat = FileFormatOf(a);
  std::FILE* f = stdout;
  if (!toStdout) {
    // A FIFO no process reads would hold the run up: refused instead.
    std::string notOpened;
    const int fd = sim::OpenOutputWithoutWaiting(a.file, true, &notOpened);
    if (fd < 0) return Fail("--dump: cannot write " + a.file + ": " + notOpened);
    f = ::fdopen(fd, "wb");
    if (f == nullptr) {
      const int why = errno;
      ::close(fd);
      return Fail("--dump: cannot write " + a.file + ": " + std::strerror(why));
    }
  }
  const std::string name = toStdout ? "standard output" : a.file;
  const bool whole = fileFormat != MemoryFormat::Raw || !a.plot.empty();
  std::vector<std::uint32_t> all;  // the whole image, where it is needed
  std::vector<unsigned char> bytes;
  auto take = [&](std::uint32_t, const std::vector<std::uint32_t>& words) -> StepResult {
    if (whole) all.insert(all.end(), words.begin(), words.end());
    if (fileFormat != MemoryFormat::Raw) return {};
    bytes.clear();
    for (auto w : words) {
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(w >> (8 * k)));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      return Fail("--dump: cannot write " + name + ": " + std::strerror(errno));
    }
    return {};
  };
  StepResult result = ReadPieces(a, run, take);
  if (!result && fileFormat != MemoryFormat::Raw) {
    const std::string text = DumpText(a, all);
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
      result = Fail("--dump: cannot write " + name + ": " + std::strerror(errno));
    }
  }
  const int why = errno;
  const bool closed = toStdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
  if (result) return result;
  if (!closed) return Fail("--dump: cannot write " + name + ": " + std::strerror(why));
  const char* format = MemoryFormatName(fileFormat);
  run.out.Info("dump       %s: %u words to %s (%s)\n", Hex32(a.address).c_str(), a.count,
               name.c_str(), format);
  j.Add("address", JsonNumber(a.address))
      .Add("count", JsonNumber(a.count))
      .Add("file", JsonString(a.file))
      .Add("fileFormat", JsonString(format));
  return PlotWords(a, all, run.o.view, run, j);
}

// A file's words to memory, run by run.
StepResult Load(const Action& a, RunState& run, JsonObject& j) {
  std::vector<MemoryRun> runs;
  if (auto e = LoadWords(a, &runs); !e.empty()) return Fail("--load " + a.text + ": " + e);
  std::uint64_t count = 0;
  for (auto& r : runs) {
    Action write = a;
    write.address = r.address;
    write.count = static_cast<std::uint32_t>(r.words.size());
    if (!Write(write, r.words.data(), run.o)) {
      return Fail("writing " + std::to_string(write.count) + " words at " + Hex32(r.address) +
                  " failed");
    }
    count += r.words.size();
  }
  const char* format = MemoryFormatName(FileFormatOf(a));
  run.out.Info("load       %s: %llu words from %s (%s)\n", Hex32(runs.front().address).c_str(),
               static_cast<unsigned long long>(count), a.file.c_str(), format);
  j.Add("address", JsonNumber(runs.front().address))
      .Add("count", JsonNumber(count))
      .Add("file", JsonString(a.file))
      .Add("fileFormat", JsonString(format));
  return {};
}

// Lets the board run; on a terminal in pieces, so that the wait shows how
// far it has come.
StepResult Wait(const Action& a, RunState& run) {
  const bool show = !run.o.quiet && !run.o.json && ::isatty(STDERR_FILENO);
  constexpr std::uint32_t kPieceMs = 100;
  Progress progress("waiting", a.value, show && a.value >= 1000, "ms");
  std::string error;
  std::uint32_t done = 0;
  do {
    const std::uint32_t n = show ? std::min(kPieceMs, a.value - done) : a.value - done;
    if (!run.board.RunDsp(n, &error)) return Fail("--wait " + a.text + ": " + error);
    ReportBoardEvents(run);
    done += n;
    progress.Advance(n);
  } while (done < a.value);
  progress.Finish();
  run.out.Info("wait       %u ms\n", a.value);
  return {};
}

StepResult DoAction(const Action& a, RunState& run) {
  JsonObject j;
  j.Add("action", JsonString(ActionName(a.kind))).Add("text", JsonString(a.text));
  std::string error;
  RunOutput& out = run.out;
  switch (a.kind) {
    case Action::Kind::Read:
      if (auto f = Read(a, run, j)) return f;
      break;
    case Action::Kind::Dump:
      if (auto f = Dump(a, run, j)) return f;
      break;
    case Action::Kind::Load:
      if (auto f = Load(a, run, j)) return f;
      break;
    case Action::Kind::Write: {
      Action write = a;
      if (!Write(write, write.words.data(), run.o)) {
        return Fail("writing " + std::to_string(a.count) + " words at " + Hex32(a.address) +
                    " failed");
      }
      out.Info("%-10s %s: %u words%s%s\n", ActionName(a.kind), Hex32(a.address).c_str(),
               write.count, a.file.empty() ? "" : " from ", a.file.c_str());
      j.Add("address", JsonNumber(a.address)).Add("count", JsonNumber(write.count));
      if (!a.file.empty()) j.Add("file", JsonString(a.file));
      break;
    }
    case Action::Kind::Symbol: {
      std::uint32_t value = 0;
      if (!SymbolValue(run, a.symbol, &value)) {
        return Fail("the library has no symbol '" + a.symbol + "' recorded");
      }
      // What was asked for: printed as a read's lines are, quiet or not.
      out.Reads(a.symbol.size() < 10
                    ? (a.symbol + std::string(11 - a.symbol.size(), ' ') + Hex32(value) + "\n")
                    : (a.symbol + " " + Hex32(value) + "\n"));
      j.Add("name", JsonString(a.symbol)).Add("value", JsonNumber(value));
      break;
    }
    case Action::Kind::Wait:
      if (auto f = Wait(a, run)) return f;
      if (const auto dsp = WatchDsp(run)) j.Add("dsp", DspJson(*dsp));
      break;
    case Action::Kind::Dip:
      if (!run.board.SetDipSwitches(a.value, &error)) return Fail("--dip " + a.text + ": " + error);
      out.Info("dip        0x%X pressed\n", a.value);
      break;
    default:
      if (auto f = DoDebugAction(a, run, j)) return f;
      if (const auto dsp = WatchDsp(run)) j.Add("dsp", DspJson(*dsp));
      break;
  }
  out.AddAction(j.Text());
  return {};
}

}  // namespace

std::string Hex32(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

StepResult VerifyLoad(RunState& run) {
  const char* path = run.o.file.c_str();
  coff::CoffStream stream;
  if (!stream.Open(path)) return Fail(std::string("--verify: cannot read ") + path + " again");
  // The reset vector the loader put over the file's words, if it wrote one.
  const std::uint32_t entry = run.file.listing.optional.entryPoint;
  std::uint32_t built[coff::kResetVectorWords];
  coff::BuildResetVector(entry, built);
  const std::uint32_t* vector = coff::GetsResetVector(entry) ? built : nullptr;
  std::uint64_t words = 0;
  for (const auto* s : run.file.Loaded()) {
    std::vector<std::uint32_t> expected(coff::SectionWords(s->header.size));
    std::vector<std::uint32_t> got(expected.size());
    if (!coff::ReadSectionData(stream, s->header, expected.data())) {
      return Fail("--verify: cannot read section " + s->name + " of the file");
    }
    const std::uint32_t address = s->header.physicalAddress;
    if (!TALVEC_Read(address, static_cast<std::uint32_t>(got.size()), got.data())) {
      return Fail("--verify: reading section " + s->name + " back at " + Hex32(address) +
                  " failed");
    }
    if (auto f = CompareSection(*s, vector, expected, got, run.out)) return f;
    words += expected.size();
  }
  run.out.Info("verify     %llu words read back, all as in the file\n",
               static_cast<unsigned long long>(words));
  run.out.json().Add("verify", JsonString("ok"));
  return {};
}

StepResult DoOneAction(const Action& a, RunState& run) { return DoAction(a, run); }

StepResult DoActions(RunState& run) {
  ReportBoardEvents(run);
  for (std::size_t i = run.firstAction; i < run.o.actions.size(); ++i) {
    if (auto f = DoAction(run.o.actions[i], run)) return f;
    ReportBoardEvents(run);
    WatchDsp(run);
  }
  return {};
}

void ReportBoardEvents(RunState& run) {
  // A program may blink faster than anyone reads: the first changes are
  // shown, the rest counted.
  constexpr std::size_t kShownLedChanges = 1000;
  // The board's clock: the revision it reports picks it on the C64x boards.
  const std::uint64_t cyclesPerMs = sim::CyclesPerMillisecondOf(
      run.o.variant, static_cast<std::uint32_t>(run.o.revision.value_or(0)));
  for (const LedChange& c : run.events.TakeLedChanges()) {
    if (run.ledChanges.size() >= kShownLedChanges) {
      ++run.ledChangesNotShown;
      continue;
    }
    run.out.Info("leds       0x%X at %.3f ms (cycle %llu)\n", c.leds, c.Milliseconds(cyclesPerMs),
                 static_cast<unsigned long long>(c.cycles));
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.6f", c.Milliseconds(cyclesPerMs));
    run.ledChanges.push_back(JsonObject()
                                 .Add("leds", JsonNumber(c.leds))
                                 .Add("cycles", JsonNumber(c.cycles))
                                 .Add("ms", ms)
                                 .Text());
  }
}

// The RTDX channels served, each with what has gone through it so far.
std::string RtdxJson(const RunState& run) {
  std::vector<std::string> channels;
  for (const auto& c : run.o.rtdx) {
    sim::RtdxChannelCount count{c.name, c.input, 0, 0};
    for (const auto& told : run.events.rtdxCounts()) {
      if (told.name == c.name && told.input == c.input) count = told;
    }
    channels.push_back(JsonObject()
                           .Add("name", JsonString(c.name))
                           .Add("direction", JsonString(c.input ? "in" : "out"))
                           .Add("file", JsonString(c.file))
                           .Add("messages", JsonNumber(count.messages))
                           .Add("bytes", JsonNumber(count.bytes))
                           .Text());
  }
  return JsonArray(channels);
}

void AddBoardEventsToJson(RunState& run) {
  if (run.o.hardware) return;
  ReportBoardEvents(run);
  if (run.ledChangesNotShown != 0) {
    const bool cut = run.ledChanges.size() + run.ledChangesNotShown >= sim::kLedChangesTold;
    run.out.Info("leds       %llu more changes not shown%s\n",
                 static_cast<unsigned long long>(run.ledChangesNotShown),
                 cut ? " (the board tells no more than that)" : "");
  }
  run.out.json().Add("leds", JsonArray(run.ledChanges));
  run.out.json().Add("ledChangesNotShown", JsonNumber(run.ledChangesNotShown));
  if (!run.setup.consoleCopy.empty())
    run.out.json().Add("console", JsonString(run.events.Console()));
  if (!run.o.rtdx.empty()) run.out.json().Add("rtdx", RtdxJson(run));
}

std::optional<sim::DspStatus> WatchDsp(RunState& run) {
  if (run.o.hardware) return std::nullopt;
  auto status = run.board.DspStatus();
  if (status && status->stopped() && !run.dspStopped) {
    run.dspStopped = true;
    // The core's description says where ("stopped at 0x... : why").
    const std::string& what = status->what;
    run.out.Error(what.rfind("stopped", 0) == 0
                      ? "the DSP " + what
                      : "the DSP stopped at " + Hex32(status->pc) + ": " + what);
    ReportStop(run);
  }
  return status;
}

std::string DspJson(const sim::DspStatus& status) {
  return JsonObject()
      .Add("state", JsonString(status.state))
      .Add("pc", JsonNumber(status.pc))
      .Add("cycles", JsonNumber(status.cycles))
      .Text();
}

}  // namespace talvec::tool
