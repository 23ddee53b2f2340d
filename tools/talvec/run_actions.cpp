// The steps of `talvec run` after the load that work on DSP memory: the
// load's read-back and the actions.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "coff/reset_vector.h"
#include "debug_actions.h"
#include "run_steps.h"
#include "talvec/talvec.h"

namespace talvec::tool {

namespace {

// A read or a write in pieces, so that a long one shows how far it has
// come.
bool Transfer(bool write, const Action& a, std::uint32_t* words, const RunOptions& o) {
  constexpr std::uint32_t kPieceWords = 4096;
  Progress progress(std::string(write ? "writing " : "reading ") + Hex32(a.address), 4ull * a.count,
                    !o.quiet && !o.json);
  for (std::uint32_t done = 0; done < a.count;) {
    const std::uint32_t n = a.count - done < kPieceWords ? a.count - done : kPieceWords;
    const std::uint32_t at = a.address + 4 * done;
    const bool ok = write ? TALVEC_Write(at, n, words + done) : TALVEC_Read(at, n, words + done);
    if (o.verbosity >= 2) {
      std::fprintf(stderr, "talvec: %s %u words at %s: %s\n", write ? "write" : "read", n,
                   Hex32(at).c_str(), ok ? "done" : "failed");
    }
    if (!ok) return false;
    done += n;
    progress.Advance(4ull * n);
  }
  return true;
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

StepResult ReadWords(const Action& a, RunState& run, std::vector<std::uint32_t>* words) {
  words->resize(a.count);
  if (!Transfer(false, a, words->data(), run.o)) {
    return Fail("reading " + std::to_string(a.count) + " words at " + Hex32(a.address) + " failed");
  }
  return {};
}

StepResult Read(const Action& a, RunState& run, JsonObject& j) {
  std::vector<std::uint32_t> words;
  if (auto f = ReadWords(a, run, &words)) return f;
  const View view = a.view.value_or(run.o.view);
  run.out.Reads(FormatWords(a.address, words, view, SymbolAtAddress, &run));
  std::vector<std::string> texts;
  const std::vector<std::string> values = JsonValues(words, view, &texts);
  j.Add("address", JsonNumber(a.address));
  if (const char* name = SymbolAtAddress(&run, a.address)) j.Add("symbol", JsonString(name));
  j.Add("format", JsonString(ViewName(view))).Add("words", JsonArray(values));
  if (view == View::Float) {
    for (auto& t : texts) t = JsonString(t);
    j.Add("texts", JsonArray(texts));
  }
  return {};
}

// Memory to a file, as little-endian words.
StepResult Dump(const Action& a, RunState& run, JsonObject& j) {
  std::vector<std::uint32_t> words;
  if (auto f = ReadWords(a, run, &words)) return f;
  std::vector<unsigned char> bytes;
  for (auto w : words) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(w >> (8 * k)));
  }
  std::FILE* f = std::fopen(a.file.c_str(), "wb");
  const bool written =
      f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int why = errno;
  const bool closed = f != nullptr && std::fclose(f) == 0;
  if (!written || !closed) {
    return Fail("--dump: cannot write " + a.file + ": " + std::strerror(written ? errno : why));
  }
  run.out.Info("dump       %s: %u words to %s\n", Hex32(a.address).c_str(), a.count,
               a.file.c_str());
  j.Add("address", JsonNumber(a.address))
      .Add("count", JsonNumber(a.count))
      .Add("file", JsonString(a.file));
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
    case Action::Kind::Write: {
      Action write = a;
      if (a.kind == Action::Kind::Load) {
        if (auto e = LoadWords(a, &write.words); !e.empty())
          return Fail("--load " + a.text + ": " + e);
        write.count = static_cast<std::uint32_t>(write.words.size());
      }
      if (!Transfer(true, write, write.words.data(), run.o)) {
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
      if (!TALVEC_GetSymbolValue(a.symbol.c_str(), &value)) {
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
  for (std::size_t i = run.firstAction; i < run.o.actions.size(); ++i) {
    if (auto f = DoAction(run.o.actions[i], run)) return f;
    WatchDsp(run);
  }
  return {};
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
