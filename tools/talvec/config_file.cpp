#include "config_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/cli/option_parser.h"

namespace talvec::tool {

namespace {

struct KeyRow {
  const char* key;
  const char* variable;  // its environment default, or null
};

// The variant first: which of the others apply depends on it.
const KeyRow kKeys[] = {
    {"variant", "TALVEC_VARIANT"},
    {"device", "TALVEC_DEVICE"},
    {"baud", "TALVEC_BAUD"},
    {"com", nullptr},
    {"mode", nullptr},
    {"port", nullptr},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// "[board NAME]": the name, or why the line is not such a heading.
std::string SectionName(std::string_view line, std::string* name) {
  if (line.back() != ']') return "a section heading ends with ']'";
  std::string_view inside = Trim(line.substr(1, line.size() - 2));
  const auto space = inside.find_first_of(" \t");
  const std::string_view kind = inside.substr(0, space);
  if (kind != "board") {
    return "unknown section " + cli::Quoted(kind) + " (only [board NAME] sections are known)";
  }
  const std::string_view n =
      space == std::string_view::npos ? std::string_view() : Trim(inside.substr(space));
  if (n.empty()) return "a board needs a name: [board NAME]";
  for (char c : n) {
    if (!IsNameCharacter(c))
      return "the board name " + cli::Quoted(n) +
             " has a character other than letters, digits, '_', '-', '.'";
  }
  *name = std::string(n);
  return {};
}

std::string KeyProblem(std::string_view key) {
  std::vector<std::string> names;
  for (const auto& k : kKeys) {
    if (key == k.key) return {};
    names.push_back(k.key);
  }
  const std::string near = cli::Nearest(key, names);
  return "unknown setting " + cli::Quoted(key) +
         (near.empty() ? " (a board has variant, device, baud, com, mode, port)"
                       : " (did you mean " + cli::Quoted(near) + "?)");
}

}  // namespace

const ConfigSetting* NamedBoard::Find(std::string_view key) const {
  for (const auto& s : settings) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

const NamedBoard* ConfigFile::Find(std::string_view name) const {
  for (const auto& b : boards) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

std::string ConfigFile::Where(std::size_t line) const {
  return path + ":" + std::to_string(line) + ": ";
}

const std::vector<std::string>& ConfigKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& row : kKeys) k.push_back(row.key);
    return k;
  }();
  return keys;
}

const char* EnvironmentVariableOf(std::string_view key) {
  for (const auto& k : kKeys) {
    if (key == k.key) return k.variable;
  }
  return nullptr;
}

std::string ParseConfig(std::string_view text, const std::string& path, ConfigFile* config) {
  config->path = path;
  config->boards.clear();
  std::size_t number = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = Trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    // A byte-order mark some editors put first.
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
      return ParseConfig(std::string(line.substr(3)) + "\n" + std::string(text), path, config);
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string where = config->Where(number);
    if (line[0] == '[') {
      std::string name;
      if (auto e = SectionName(line, &name); !e.empty()) return where + e;
      if (const NamedBoard* earlier = config->Find(name)) {
        return where + "board " + cli::Quoted(name) + " is already named on line " +
               std::to_string(earlier->line);
      }
      config->boards.push_back({name, number, {}});
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return where + "expected KEY = VALUE or [board NAME]";
    if (config->boards.empty()) return where + "a setting before any [board NAME] section";
    const std::string key(Trim(line.substr(0, eq)));
    const std::string value(Trim(line.substr(eq + 1)));
    if (auto e = KeyProblem(key); !e.empty()) return where + e;
    if (value.empty()) return where + key + " has no value";
    NamedBoard& board = config->boards.back();
    if (const ConfigSetting* earlier = board.Find(key)) {
      return where + key + " is already set on line " + std::to_string(earlier->line);
    }
    board.settings.push_back({key, value, number});
  }
  return {};
}

std::string DefaultConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/talvec/talvec.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/talvec/talvec.conf";
  return {};
}

std::string LoadConfig(const std::string& path, bool required, ConfigFile* config) {
  *config = ConfigFile{};
  config->path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (!required && (errno == ENOENT || errno == ENOTDIR)) return {};
    return path + ": " + std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return path + " is a directory, not a configuration file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": " + std::strerror(errno);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return ParseConfig(text, path, config);
}

namespace {

// The named board, when --board names one, from --config's file or the
// default one (--config alone: its file is checked).
std::string FindBoard(const DefaultsRequest& r, ConfigFile* config, const NamedBoard** board) {
  *board = nullptr;
  if (r.board.empty() && r.config.empty()) return {};
  const std::string path = r.config.empty() ? DefaultConfigPath() : r.config;
  if (path.empty()) return "--board: no configuration file (HOME is not set; give --config FILE)";
  if (auto e = LoadConfig(path, true, config); !e.empty()) return e;
  if (r.board.empty()) return {};
  *board = config->Find(r.board);
  if (*board != nullptr) return {};
  std::vector<std::string> names;
  for (const auto& b : config->boards) names.push_back(b.name);
  const std::string near = cli::Nearest(r.board, names);
  return "--board: " + path + " names no board " + cli::Quoted(r.board) +
         (near.empty() ? "" : "; did you mean " + cli::Quoted(near) + "?") +
         " (talvec list shows the named boards)";
}

}  // namespace

std::string ApplyDefaults(const DefaultsRequest& r, const SettingMisfitFn& misfit,
                          const ApplySettingFn& apply, const ApplySettingFn& check) {
  ConfigFile config;
  const NamedBoard* board = nullptr;
  if (auto e = FindBoard(r, &config, &board); !e.empty()) return e;
  bool variantFromBoard = false;
  for (const std::string& key : ConfigKeys()) {
    if (std::find(r.given.begin(), r.given.end(), key) != r.given.end()) continue;
    const char* variable = EnvironmentVariableOf(key);
    const char* env = variable != nullptr && r.environment ? std::getenv(variable) : nullptr;
    const bool fromEnv = env != nullptr && *env != '\0';
    const ConfigSetting* setting = board != nullptr ? board->Find(key) : nullptr;
    if (!fromEnv && setting == nullptr) continue;
    const std::string source =
        fromEnv ? std::string(variable) + ": " : config.Where(setting->line) + key + ": ";
    if (!fromEnv && key == "variant") variantFromBoard = true;
    const std::string value = fromEnv ? env : setting->value;
    if (const char* why = misfit(key)) {
      if (!fromEnv && variantFromBoard) return source + why;
      // Left out, but a value no run could take is wrong all the same.
      if (auto e = check(key, value); !e.empty()) return source + e;
      continue;
    }
    if (auto e = apply(key, value); !e.empty()) return source + e;
  }
  return {};
}

}  // namespace talvec::tool
