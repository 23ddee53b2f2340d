// talvec shell: the board stays as the program left it between lines; each
// line is one of the run's actions in a script's words, or one of the
// shell's own (dis, delete, halt, help, quit).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions.h"
#include "disassembly.h"
#include "options.h"
#include "run_steps.h"
#include "sim/board/sim_board.h"
#include "talvec/talvec.h"
#include "tools/line_io/line_editor.h"

namespace talvec::tool {

namespace {

constexpr const char kShellHelp[] =
    "load FILE.out               a new program: the board reset, FILE loaded, started\n"
    "read ADDR|SYM[:N][/VIEW]    write ADDR|SYM=W[,W]   dump ADDR|SYM:N FILE\n"
    "load-file FILE@ADDR|SYM     sym NAME               wait MS\n"
    "break ADDR|SYM              delete ADDR|SYM        halt\n"
    "continue [MS]               step [N]               until ADDR|SYM[:MS]\n"
    "regs                        set-reg REG=V          profile MS[:FILE]\n"
    "dis ADDR|SYM [N]            help                   quit\n";
constexpr std::uint32_t kDisWords = 16;

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// An address or a symbol of the program, as an action's target.
std::string Target(const std::string& text, RunState& run, std::uint32_t* address) {
  Action a;
  if (auto e = ParseAction(Action::Kind::Break, text, &a); !e.empty()) return e;
  if (auto e = ResolveInRun(&a, run); !e.empty()) return e;
  *address = a.address;
  return {};
}

// dis ADDR|SYM [N]: N words of memory from there, in assembly.
void Disassemble(const std::string& args, RunState& run) {
  const auto space = args.find(' ');
  std::uint32_t address = 0;
  if (auto e = Target(args.substr(0, space), run, &address); !e.empty()) {
    std::fprintf(stderr, "dis: %s\n", e.c_str());
    return;
  }
  std::uint32_t count = kDisWords;
  if (space != std::string::npos)
    count = static_cast<std::uint32_t>(std::strtoul(args.c_str() + space, nullptr, 0));
  if (count == 0 || count > 4096) {
    std::fprintf(stderr, "dis: 1 to 4096 words\n");
    return;
  }
  std::vector<std::uint32_t> words(count);
  if (!TALVEC_Read(address, count, words.data())) {
    std::fprintf(stderr, "dis: reading %u words at %s failed\n", count, Hex32(address).c_str());
    return;
  }
  const sim::SymbolMap symbols = ProgramSymbols(run.file);
  std::string text;
  sim::DisassembleWords(words.data(), words.size(), address, sim::CpuOfVariant(run.o.variant),
                        &symbols, &text);
  std::fputs(text.c_str(), stdout);
}

// One of the board's own debugger words with an address (delete, halt).
void BoardWord(const std::string& verb, const std::string& args, RunState& run) {
  std::string command = verb, answer, error;
  if (!args.empty()) {
    std::uint32_t address = 0;
    if (auto e = Target(args, run, &address); !e.empty()) {
      std::fprintf(stderr, "%s: %s\n", verb.c_str(), e.c_str());
      return;
    }
    command += ' ';
    command += Hex32(address);
  }
  if (!run.board.Debug(command, &answer, &error)) {
    std::fprintf(stderr, "%s: %s\n", verb.c_str(), error.c_str());
    return;
  }
  std::printf("%s\n", answer.c_str());
}

void Line(const std::string& line, RunState& run) {
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string args = space == std::string::npos ? "" : Trim(line.substr(space));
  if (verb == "help") {
    std::fputs(ShellCommandsText(), stdout);
    return;
  }
  if (verb == "dis") return Disassemble(args, run);
  // `load FILE` alone is a new program; with @ADDR it is a file's words.
  if (verb == "load" && !args.empty() && args.find('@') == std::string::npos) {
    if (auto f = LoadNewProgram(run, args)) std::fprintf(stderr, "load: %s\n", f->text.c_str());
    return;
  }
  if (verb == "delete" || verb == "halt") return BoardWord(verb, args, run);
  std::vector<Action> actions;
  const std::string script = verb == "load-file" ? "load " + args : line;
  if (auto e = ParseScript(script, &actions); !e.empty()) {
    std::fprintf(stderr, "%s (help lists the commands)\n", e.c_str());
    return;
  }
  for (Action& a : actions) {
    if (auto e = ResolveInRun(&a, run); !e.empty()) {
      std::fprintf(stderr, "%s: %s\n", ActionName(a.kind), e.c_str());
      return;
    }
    if (auto f = DoOneAction(a, run)) {
      std::fprintf(stderr, "%s: %s\n", ActionName(a.kind), f->text.c_str());
      return;
    }
  }
}

// The next line of the session: edited on the terminal when both ends are
// one, else read as it comes (a pipe, a file).  False at end of file.
bool NextLine(bool prompt, bool edit, line_io::LineEditor& editor, std::string* line) {
  std::fflush(stdout);
  if (edit) return line_io::ReadEditedLine(STDIN_FILENO, STDOUT_FILENO, "talvec> ", editor, line);
  if (prompt) {
    std::fputs("talvec> ", stdout);
    std::fflush(stdout);
  }
  char buffer[4096];
  if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
  *line = buffer;
  return true;
}

}  // namespace

const char* ShellCommandsText() { return kShellHelp; }

int Shell(RunState& run) {
  const bool prompt = ::isatty(STDIN_FILENO) == 1;
  const bool edit = prompt && ::isatty(STDOUT_FILENO) == 1;
  // Stops and regs name places by the program's symbols (a board the
  // debugger cannot reach refuses; its memory commands work all the same).
  std::string answer, error;
  run.board.Debug("symbols " + run.o.file, &answer, &error);
  line_io::LineEditor editor;
  for (std::string text; NextLine(prompt, edit, editor, &text);) {
    const std::string line = Trim(text);
    if (line.empty() || line[0] == '#') continue;
    if (line == "quit" || line == "exit") break;
    Line(line, run);
    std::fflush(stdout);
  }
  return run.dspStopped ? 1 : 0;
}

}  // namespace talvec::tool
