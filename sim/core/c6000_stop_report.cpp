#include "sim/core/c6000_stop_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "sim/core/c6000_decode.h"

namespace talvec::sim {

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// A JSON string of text the report makes (symbol names, instruction
// text): quotes and backslashes escaped, control bytes as \u.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Named {
  const char* name;
  ControlRegister reg;
};
constexpr Named kControls[] = {{"CSR", kCsr}, {"IER", kIer}, {"IFR", kIfr}, {"ISTP", kIstp},
                               {"AMR", kAmr}, {"IRP", kIrp}, {"NRP", kNrp}};

}  // namespace

std::vector<std::uint32_t> PacketWordsAt(const C6000Core& core, const DspMemory& memory) {
  std::vector<std::uint32_t> words;
  const std::uint32_t pc = core.pc();
  if (!core.cpu().Fetchable(pc)) return words;
  for (std::uint32_t a = pc; words.empty() || (a % 32 != 0 && (words.back() & 1) != 0); a += 4)
    words.push_back(memory.Read(a));
  return words;
}

namespace {

// The execute packet that issued a kept branch.  The general path keeps
// that packet's address; a block keeps its entry, and may hold branches
// that were not taken before the one that was.  So, within a block's
// length (64 packets) from the address kept: the first packet with a
// branch whose displacement leads to `to`; else the first with a branch
// to a register's address; else the first with a branch.  Where none is
// found (the code changed since), the address kept.
std::uint32_t BranchSource(const C6000Core& core, const DspMemory& memory, std::uint32_t from,
                           std::uint32_t to) {
  constexpr int kBlockPackets = 64;
  std::optional<std::uint32_t> anyBranch, registerBranch;
  std::uint32_t a = from;
  for (int packet = 0; packet < kBlockPackets && core.cpu().Fetchable(a); ++packet) {
    const std::uint32_t start = a;
    for (bool more = true; more; a += 4) {
      const std::uint32_t word = memory.Read(a);
      more = (word & 1) != 0 && (a + 4) % 32 != 0;
      const DecodeRow* row = FindDecodeRow(word, core.cpu());
      if (row == nullptr || !IsBranchRow(*row)) continue;
      if (!anyBranch) anyBranch = start;
      const bool displacement =
          row->shape == Shape::kBDisp || row->shape == Shape::kBNop || row->shape == Shape::kBDec;
      Op op{};
      if (displacement && DecodeWord(word, a, core.cpu(), &op) != nullptr && (op.imm & ~3u) == to)
        return start;
      if (!displacement && !registerBranch) registerBranch = start;
    }
  }
  return registerBranch.value_or(anyBranch.value_or(from));
}

std::string Where(std::uint32_t address, const SymbolMap* symbols) {
  const std::string name = symbols != nullptr ? symbols->Describe(address) : "";
  return name.empty() ? Hex(address) : Hex(address) + " (" + name + ")";
}

// The registers of one side: 16 on the C62x/C67x, 32 on a C64x.
int PerSide(const C6000Core& core) { return core.cpu().registers / 2; }

// Register n of the numbering A0.. then B0..: side n / PerSide.
std::uint32_t Reg(const C6000Core& core, int n) {
  return core.reg(n / PerSide(core), n % PerSide(core));
}

std::uint32_t StackPointer(const C6000Core& core) { return core.reg(1, 15); }

}  // namespace

std::string StopReportText(const C6000Core& core, const DspMemory& memory, const SymbolMap* symbols,
                           const std::string& what) {
  std::string text =
      "pc     " + Where(core.pc(), symbols) + "  " + (what.empty() ? core.Describe() : what) + "\n";
  const std::vector<std::uint32_t> packet = PacketWordsAt(core, memory);
  if (!packet.empty()) {
    DisassembleWords(packet.data(), packet.size(), core.pc(), core.cpu(), symbols, &text);
  }
  char line[64];
  const int perSide = PerSide(core);
  for (int row = 0; row < perSide / 2; ++row) {
    // The A file beside the B file, two of each a line.
    std::string regs;
    for (int n : {row * 2, row * 2 + 1, perSide + row * 2, perSide + row * 2 + 1}) {
      std::snprintf(line, sizeof line, "%c%-3d %08x", n < perSide ? 'A' : 'B', n % perSide,
                    Reg(core, n));
      regs += regs.empty() ? "" : "  ";
      regs += line;
    }
    text += regs + "\n";
  }
  std::string controls;
  for (const Named& c : kControls) {
    std::snprintf(line, sizeof line, "%s %08x", c.name, core.control(c.reg));
    controls += controls.empty() ? "" : "  ";
    controls += line;
  }
  text += controls;
  text += "\nstack  B15 = " + Hex(StackPointer(core)) + ":";
  for (int i = 0; i < kStackWordsShown; ++i) {
    std::snprintf(line, sizeof line, " %08x", memory.Read(StackPointer(core) + 4u * (i + 1)));
    text += line;
  }
  text += "\n";
  if (const BranchRing* ring = core.branches(); ring != nullptr && ring->count() != 0) {
    text += "branches, the last first:\n";
    for (std::size_t i = ring->count(); i-- > 0;) {
      const std::uint32_t from = BranchSource(core, memory, (*ring)[i].from, (*ring)[i].to);
      text += "  " + Where(from, symbols) + " -> " + Where((*ring)[i].to, symbols) + "\n";
    }
  }
  return text;
}

std::string StopReportJson(const C6000Core& core, const DspMemory& memory, const SymbolMap* symbols,
                           const std::string& what) {
  std::string json = "{\"pc\":" + std::to_string(core.pc());
  const std::string name = symbols != nullptr ? symbols->Describe(core.pc()) : "";
  if (!name.empty()) json += ",\"symbol\":" + Quoted(name);
  json += ",\"what\":" + Quoted(what.empty() ? core.Describe() : what) + ",\"packet\":[";
  const std::vector<std::uint32_t> packet = PacketWordsAt(core, memory);
  for (std::size_t i = 0; i < packet.size(); ++i) {
    const std::uint32_t address = core.pc() + 4 * static_cast<std::uint32_t>(i);
    std::string text = DisassembleWord(packet[i], address, core.cpu(), symbols);
    if (text.empty()) text = ".word " + Hex(packet[i]);
    if (i) json += ",";
    json += "{\"address\":" + std::to_string(address);
    json += ",\"word\":" + std::to_string(packet[i]);
    json += ",\"text\":" + Quoted(text) + "}";
  }
  json += "],\"registers\":{";
  const int perSide = PerSide(core);
  for (int n = 0; n < 2 * perSide; ++n) {
    json += n ? ",\"" : "\"";
    json += n < perSide ? 'A' : 'B';
    json += std::to_string(n % perSide) + "\":" + std::to_string(Reg(core, n));
  }
  for (const Named& c : kControls) {
    json += ",\"";
    json += c.name;
    json += "\":" + std::to_string(core.control(c.reg));
  }
  json += "},\"stack\":[";
  for (int i = 0; i < kStackWordsShown; ++i) {
    if (i) json += ",";
    json += std::to_string(memory.Read(StackPointer(core) + 4u * (i + 1)));
  }
  json += "]";
  if (const BranchRing* ring = core.branches(); ring != nullptr) {
    // The last first, as the text has them.
    json += ",\"branches\":[";
    for (std::size_t i = ring->count(); i-- > 0;) {
      const BranchRing::Taken& b = (*ring)[i];
      const std::uint32_t source = BranchSource(core, memory, b.from, b.to);
      json += i + 1 == ring->count() ? "{" : ",{";
      json += "\"from\":" + std::to_string(source) + ",\"to\":" + std::to_string(b.to);
      const std::string from = symbols != nullptr ? symbols->Describe(source) : "";
      const std::string to = symbols != nullptr ? symbols->Describe(b.to) : "";
      if (!from.empty()) json += ",\"fromSymbol\":" + Quoted(from);
      if (!to.empty()) json += ",\"toSymbol\":" + Quoted(to);
      json += "}";
    }
    json += "]";
  }
  return json + "}";
}

std::size_t TraceRun(C6000Core& core, const DspMemory& memory, const SymbolMap* symbols,
                     std::size_t packets, std::string* out) {
  std::size_t ran = 0;
  char head[64];
  while (ran < packets && core.state() == CoreState::Running) {
    if (ran != 0 && core.atBreakpoint()) break;
    const std::uint32_t pc = core.pc();
    const std::vector<std::uint32_t> words = PacketWordsAt(core, memory);
    std::snprintf(head, sizeof head, "%12llu %08x ",
                  static_cast<unsigned long long>(core.cyclesRun()), pc);
    std::string line = head;
    std::string name = symbols != nullptr ? symbols->Describe(pc) : "";
    name.resize(std::max<std::size_t>(name.size(), 24), ' ');
    line += name;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string text =
          DisassembleWord(words[i], pc + 4 * static_cast<std::uint32_t>(i), core.cpu(), symbols);
      if (text.empty()) text = ".word " + Hex(words[i]);
      line += i ? " || " : " ";
      line += text;
    }
    *out += line + "\n";
    core.Step();
    ++ran;
  }
  return ran;
}

}  // namespace talvec::sim
