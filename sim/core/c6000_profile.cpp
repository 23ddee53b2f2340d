#include "sim/core/c6000_profile.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace talvec::sim {

namespace {

// The interrupts a vector can take: NMI and the maskable 4-15.
constexpr int kVectors[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint32_t kVectorBytes = 32;
constexpr std::size_t kMaxDepth = 256;

struct Tracker {
  const SymbolMap& symbols;
  std::map<std::uint32_t, FunctionProfile> byAddress;
  std::vector<std::uint32_t> chain;  // function addresses, the innermost last

  FunctionProfile& At(std::uint32_t pc) {
    const SymbolMap::Entry* e = symbols.Below(pc);
    const std::uint32_t address = e ? e->address : 0;
    FunctionProfile& f = byAddress[address];
    if (f.name.empty()) {
      f.name = e ? e->name : "?";
      f.address = address;
    }
    return f;
  }

  // Moves the chain to the function of `pc`: a call when pc is its first
  // address (or an interrupt's vector), a return when it is further up
  // the chain, else a jump that replaces the innermost.
  FunctionProfile& Enter(std::uint32_t pc, bool interrupt) {
    FunctionProfile& f = At(pc);
    if (!chain.empty() && chain.back() == f.address && pc != f.address && !interrupt) return f;
    if (pc == f.address || interrupt) {
      ++f.calls;
      // A chain that never unwinds (a routine that does not return where
      // it came from) forgets its outermost callers.
      if (chain.size() == kMaxDepth) chain.erase(chain.begin());
      chain.push_back(f.address);
      return f;
    }
    auto up = std::find(chain.rbegin(), chain.rend(), f.address);
    if (up != chain.rend()) {
      chain.erase(up.base(), chain.end());
    } else {
      if (!chain.empty()) chain.pop_back();
      chain.push_back(f.address);
    }
    return f;
  }

  void Charge(FunctionProfile& own, std::uint64_t cycles) {
    own.ownCycles += cycles;
    ++own.ownPackets;
    // Each function on the chain once, however deep its recursion.
    std::vector<std::uint32_t> seen;
    for (std::uint32_t address : chain) {
      if (std::find(seen.begin(), seen.end(), address) != seen.end()) continue;
      seen.push_back(address);
      byAddress[address].totalCycles += cycles;
    }
    if (std::find(seen.begin(), seen.end(), own.address) == seen.end()) own.totalCycles += cycles;
  }
};

std::string Percent(std::uint64_t part, std::uint64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", whole ? 100.0 * part / whole : 0.0);
  return text;
}

}  // namespace

Profile ProfileRun(C6000Core& core, const SymbolMap& symbols, std::uint64_t cycles) {
  // Stop breakpoints on the vectors the caller has not set.
  const std::vector<std::uint32_t> before = core.Breakpoints();
  const std::uint32_t istp = core.control(kIstp) & ~0x3FFu;
  std::vector<std::uint32_t> added;
  for (int n : kVectors) {
    const std::uint32_t vector = istp + kVectorBytes * static_cast<std::uint32_t>(n);
    if (std::find(before.begin(), before.end(), vector) != before.end()) continue;
    core.SetStopBreakpoint(vector);
    added.push_back(vector);
  }
  auto userStop = [&](std::uint32_t pc) {
    return std::find(before.begin(), before.end(), pc) != before.end();
  };
  Tracker tracker{symbols, {}, {}};
  Profile profile;
  const std::uint64_t start = core.cyclesRun(), end = start + cycles;
  bool first = true;
  while (core.state() == CoreState::Running && core.cyclesRun() < end) {
    if (!first && core.atBreakpoint() && userStop(core.pc())) break;
    first = false;
    const std::uint32_t pc = core.pc();
    // A vector reached is an interrupt taken: a call from wherever it came.
    const bool interrupt =
        std::find(added.begin(), added.end(), pc) != added.end() && core.atBreakpoint();
    FunctionProfile& f = tracker.Enter(pc, interrupt);
    const std::uint64_t at = core.cyclesRun();
    // An idle loop runs on by itself until an interrupt's vector (or the
    // end); any other packet is one step.
    if (core.idle())
      core.RunUntil(end);
    else
      core.Step();
    if (core.cyclesRun() == at && core.idle()) core.Step();  // ends the wait
    tracker.Charge(f, core.cyclesRun() - at);
    ++profile.packets;
  }
  for (std::uint32_t vector : added) core.ClearBreakpoint(vector);
  profile.cycles = core.cyclesRun() - start;
  for (auto& entry : tracker.byAddress) profile.functions.push_back(entry.second);
  std::stable_sort(
      profile.functions.begin(), profile.functions.end(),
      [](const FunctionProfile& a, const FunctionProfile& b) { return a.ownCycles > b.ownCycles; });
  return profile;
}

std::string Profile::Table(std::size_t top) const {
  std::string text =
      "function                      calls     own cycles          total cycles"
      "        packets\n";
  char line[160];
  for (std::size_t i = 0; i < functions.size() && i < top; ++i) {
    const FunctionProfile& f = functions[i];
    std::snprintf(
        line, sizeof line, "%-24.24s %10llu %14llu %s %14llu %s %12llu\n", f.name.c_str(),
        static_cast<unsigned long long>(f.calls), static_cast<unsigned long long>(f.ownCycles),
        Percent(f.ownCycles, cycles).c_str(), static_cast<unsigned long long>(f.totalCycles),
        Percent(f.totalCycles, cycles).c_str(), static_cast<unsigned long long>(f.ownPackets));
    text += line;
  }
  std::snprintf(line, sizeof line, "%zu functions, %llu cycles, %llu execute packets\n",
                functions.size(), static_cast<unsigned long long>(cycles),
                static_cast<unsigned long long>(packets));
  return text + line;
}

std::string Profile::Json() const {
  std::string json = "{\"cycles\":" + std::to_string(cycles) +
                     ",\"packets\":" + std::to_string(packets) + ",\"functions\":[";
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const FunctionProfile& f = functions[i];
    // Symbol names are C identifiers: nothing in them needs escaping.
    if (i) json += ",";
    json += "{\"name\":\"";
    json += f.name;
    json += "\",\"address\":" + std::to_string(f.address);
    json += ",\"calls\":" + std::to_string(f.calls);
    json += ",\"ownCycles\":" + std::to_string(f.ownCycles);
    json += ",\"totalCycles\":" + std::to_string(f.totalCycles);
    json += ",\"ownPackets\":" + std::to_string(f.ownPackets) + "}";
  }
  return json + "]}";
}

std::string Profile::Csv() const {
  std::string csv = "function,address,calls,own_cycles,total_cycles,own_packets\n";
  char line[128];
  for (const FunctionProfile& f : functions) {
    std::snprintf(line, sizeof line, ",0x%08x,%llu,%llu,%llu,%llu\n", f.address,
                  static_cast<unsigned long long>(f.calls),
                  static_cast<unsigned long long>(f.ownCycles),
                  static_cast<unsigned long long>(f.totalCycles),
                  static_cast<unsigned long long>(f.ownPackets));
    csv += f.name + line;
  }
  return csv;
}

}  // namespace talvec::sim
