#include "sim/board/board_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/board/dsp_status.h"
#include "sim/board/program_symbols.h"
#include "sim/core/c6000_stop_report.h"

namespace talvec::sim {

namespace {

bool Number(const std::string& text, std::uint64_t max, std::uint64_t* value) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || v > max) return false;
  *value = v;
  return true;
}

struct ControlName {
  const char* name;
  ControlRegister reg;
};
constexpr ControlName kControlNames[] = {{"AMR", kAmr}, {"CSR", kCsr},   {"IFR", kIfr},
                                         {"IER", kIer}, {"ISTP", kIstp}, {"IRP", kIrp},
                                         {"NRP", kNrp}};

std::string SetRegister(C6000Core& core, const std::string& name, std::uint32_t value) {
  if (name == "PC") {
    core.SetPc(value);
    return "ok";
  }
  if ((name[0] == 'A' || name[0] == 'B') && name.size() > 1) {
    std::uint64_t n = 0;
    if (Number(name.substr(1), 15, &n) && name.substr(1) == std::to_string(n)) {
      core.SetReg(name[0] == 'B', static_cast<int>(n), value);
      return "ok";
    }
  }
  for (const ControlName& c : kControlNames) {
    if (name == c.name)
      return core.SetControl(c.reg, value) ? "ok" : "error: " + name + " cannot be written";
  }
  return "error: no register " + name + " (A0-A15, B0-B15, PC, AMR, CSR, IFR, IER, ISTP, IRP, NRP)";
}

// Functions a profile's table shows.
constexpr std::size_t kProfileTop = 20;

}  // namespace

DebugTarget DebugTargetOf(SimBoard& board) {
  return {board.core(),
          board.memory(),
          [&board] { return board.halted(); },
          [&board](bool on) { on ? board.Halt() : board.Resume(); },
          [&board](std::uint32_t ms) { board.RunDsp(ms); },
          board.cyclesPerMillisecond()};
}

std::string BoardDebugger::Status() const {
  return FormatDspStatus(StatusOf(board.core)) + (board.held() ? " (halted)" : "");
}

std::string BoardDebugger::Command(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string verb, a, b;
  in >> verb >> a >> b;
  C6000Core& core = board.core;
  std::uint64_t x = 0;
  if (verb == "symbols") {
    symbols = ReadProgramSymbols(a.c_str());
    functions = ReadProgramSymbols(a.c_str(), true);
    // A debugger is at work: the branches are kept by their packets' own
    // addresses from now (the general path; its cycles are the blocks').
    core.KeepBranches(true);
    return "ok " + std::to_string(symbols.entries.size()) + " symbols";
  }
  if (verb == "break" || verb == "delete") {
    if (!Number(a, 0xFFFFFFFF, &x)) return "error: " + verb + " needs an address";
    if (verb == "break")
      core.SetStopBreakpoint(static_cast<std::uint32_t>(x));
    else
      core.ClearBreakpoint(static_cast<std::uint32_t>(x));
    return "ok";
  }
  if (verb == "halt") {
    board.hold(true);
    return Status();
  }
  // A halted core is still running as far as it knows.
  char halted[48];
  std::snprintf(halted, sizeof halted, "halted at 0x%08x", core.pc());
  const std::string what = board.held() ? halted : "";
  if (verb == "regs") return StopReportText(core, board.memory, &symbols, what);
  if (verb == "regs-json") return StopReportJson(core, board.memory, &symbols, what);
  if (verb == "set-reg") {
    const auto eq = a.find('=');
    if (eq == std::string::npos || !Number(a.substr(eq + 1), 0xFFFFFFFF, &x))
      return "error: set-reg needs REG=VALUE";
    return SetRegister(core, a.substr(0, eq), static_cast<std::uint32_t>(x));
  }
  if (verb == "status") return Status();
  if (verb == "profile-json") return profile.Json();
  if (verb == "profile-csv") return profile.Csv();
  return Run(verb, a, b);
}

std::string BoardDebugger::Run(const std::string& verb, const std::string& a,
                               const std::string& b) {
  C6000Core& core = board.core;
  std::uint64_t x = 0, y = 0;
  if (verb == "continue") {
    if (!Number(a, 0xFFFFFFFF, &x)) return "error: continue needs milliseconds";
    board.hold(false);
    board.run(static_cast<std::uint32_t>(x));
    return Status();
  }
  if (verb == "until") {
    if (!Number(a, 0xFFFFFFFF, &x) || !Number(b, 0xFFFFFFFF, &y))
      return "error: until needs an address and milliseconds";
    const auto address = static_cast<std::uint32_t>(x) & ~3u;
    const std::vector<std::uint32_t> before = core.Breakpoints();
    const bool had = std::find(before.begin(), before.end(), address) != before.end();
    if (!had) core.SetStopBreakpoint(address);
    board.hold(false);
    board.run(static_cast<std::uint32_t>(y));
    if (!had) core.ClearBreakpoint(address);
    return Status();
  }
  const bool known = verb == "step" || verb == "profile" || verb == "trace";
  if (!known) return "error: unknown command '" + verb + "'";
  if (!Number(a.empty() && verb == "step" ? "1" : a, 0xFFFFFFFF, &x))
    return "error: " + verb + " needs a number";
  if (core.state() != CoreState::Running) return "error: the DSP is not running";
  if (verb == "step") {
    for (std::uint64_t i = 0; i < x && core.state() == CoreState::Running; ++i) core.Step();
    board.hold(true);
    return Status();
  }
  if (verb == "profile") {
    board.hold(false);
    profile = ProfileRun(core, functions, x * board.cyclesPerMs);
    if (core.atBreakpoint()) board.hold(true);
    return profile.Table(kProfileTop);
  }
  if (b.empty()) return "error: trace needs a file";
  std::string lines;
  board.hold(false);
  const std::size_t ran = TraceRun(core, board.memory, &symbols, x, &lines);
  board.hold(true);  // where the trace ended, until let go
  std::FILE* f = std::fopen(b.c_str(), "wb");
  const bool written =
      f != nullptr && std::fwrite(lines.data(), 1, lines.size(), f) == lines.size();
  if ((f != nullptr && std::fclose(f) != 0) || !written)
    return "error: " + b + " cannot be written";
  return "ok " + std::to_string(ran) + " packets";
}

}  // namespace talvec::sim
