#include "debug_actions.h"

#include <cstdio>
#include <string>

namespace talvec::tool {

namespace {

StepResult Ask(RunState& run, const std::string& command, std::string* answer) {
  std::string error;
  if (!run.board.Debug(command, answer, &error)) return Fail(command + ": " + error);
  return {};
}

bool Halted(const std::string& status) {
  const std::string mark = " (halted)";
  return status.size() >= mark.size() &&
         status.compare(status.size() - mark.size(), mark.size(), mark) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

bool AsksForDebugger(const RunOptions& o) {
  for (const Action& a : o.actions) {
    if (IsDebuggerAction(a.kind)) return true;
  }
  return false;
}

StepResult SetBreakpoints(RunState& run) {
  if (!AsksForDebugger(run.o)) return {};
  std::string answer;
  if (auto f = Ask(run, "symbols " + run.o.file, &answer)) return f;
  for (const Action& a : run.o.actions) {
    if (a.kind != Action::Kind::Break) continue;
    if (auto f = Ask(run, "break " + Hex32(a.address), &answer)) return f;
    run.out.Info("break      %s%s%s\n", Hex32(a.address).c_str(), a.symbol.empty() ? "" : " ",
                 a.symbol.c_str());
  }
  return {};
}

StepResult ReportHalt(RunState& run) {
  if (!AsksForDebugger(run.o)) return {};
  std::string status, report;
  if (auto f = Ask(run, "status", &status)) return f;
  if (!Halted(status)) return {};
  if (auto f = Ask(run, "regs", &report)) return f;
  run.out.Info("halted\n%s", report.c_str());
  return {};
}

void ReportStop(RunState& run) {
  std::string answer, report, json;
  std::string error;
  if (run.o.hardware || !run.board.Debug("symbols " + run.o.file, &answer, &error)) return;
  if (!run.board.Debug("regs", &report, &error) || !run.board.Debug("regs-json", &json, &error))
    return;
  // Part of the run's error: on standard error beside it, in the JSON
  // object as "stop".
  if (!run.o.json) std::fputs(report.c_str(), stderr);
  run.out.json().Add("stop", json);
}

StepResult DoDebugAction(const Action& a, RunState& run, JsonObject& j) {
  std::string answer;
  switch (a.kind) {
    case Action::Kind::Break:
      // Set before the start already; again in a shell, where it is new.
      return Ask(run, "break " + Hex32(a.address), &answer);
    case Action::Kind::Regs: {
      std::string json;
      if (auto f = Ask(run, "regs", &answer)) return f;
      if (auto f = Ask(run, "regs-json", &json)) return f;
      run.out.Reads(answer);
      j.Add("stop", json);
      return {};
    }
    case Action::Kind::SetReg:
      if (auto f =
              Ask(run, "set-reg " + a.wordTexts.at(0) + "=" + std::to_string(a.value), &answer))
        return f;
      run.out.Info("set-reg    %s = %s\n", a.wordTexts.at(0).c_str(), Hex32(a.value).c_str());
      return {};
    case Action::Kind::Continue:
      if (auto f = Ask(run, "continue " + std::to_string(a.value), &answer)) return f;
      break;
    case Action::Kind::Step:
      if (auto f = Ask(run, "step " + std::to_string(a.count), &answer)) return f;
      break;
    case Action::Kind::Until:
      if (auto f = Ask(run, "until " + Hex32(a.address) + " " + std::to_string(a.value), &answer))
        return f;
      break;
    case Action::Kind::TraceExec:
      if (auto f = Ask(run, "trace " + std::to_string(run.o.traceLimit) + " " + a.file, &answer))
        return f;
      run.out.Info("trace-exec %s: %s\n", a.file.c_str(), answer.c_str());
      j.Add("file", JsonString(a.file));
      return {};
    case Action::Kind::Profile: {
      std::string json;
      if (auto f = Ask(run, "profile " + std::to_string(a.value), &answer)) return f;
      if (auto f = Ask(run, "profile-json", &json)) return f;
      run.out.Reads(answer);
      j.Add("profile", json);
      if (!a.file.empty()) {
        const bool csv = a.file.size() > 4 && a.file.compare(a.file.size() - 4, 4, ".csv") == 0;
        std::string whole = json;
        if (csv) {
          if (auto f = Ask(run, "profile-csv", &whole)) return f;
        }
        if (!WriteText(a.file, csv ? whole : json + "\n"))
          return Fail("--profile: " + a.file + " cannot be written");
        j.Add("file", JsonString(a.file));
      }
      return {};
    }
    default:
      return Fail("not a debugger action");
  }
  // Where the run left the DSP: halted (a breakpoint, the address asked
  // for, the packets stepped) with its registers, or running.
  const bool halted = Halted(answer);
  j.Add("halted", halted ? "true" : "false");
  run.out.Info("%-10s %s\n", ActionName(a.kind), answer.c_str());
  if (halted && a.kind != Action::Kind::Step) {
    std::string report;
    if (auto f = Ask(run, "regs", &report)) return f;
    run.out.Info("%s", report.c_str());
  }
  return {};
}

}  // namespace talvec::tool
