/*
 * Lists what a board can be reached through: the known variants, this machine's port devices, the
 * device folder's entries and the configuration file's named boards. ListCommand drives it: it
 * reads the options, loads the configuration, has the caller's check judge each named board, scans
 * with FindPorts and hands the results to ListText or ListJson. The refusals run parallel to
 * config.boards by index, an empty string meaning not refused, so both must keep their order. A
 * configuration error travels along as text and is shown in the listing rather than ending it.
 */
#include "board_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "board/variant.h"
#include "os/linux/device_names.h"
#include "output.h"
#include "tools/cli/option_parser.h"
#include "tools/cli/roff.h"

namespace talvec::tool {

namespace {

namespace devices = os::devices;

// DescribeVariant indexes this by variant number, so a row's place is its number. A larger
// kVariantCount without new rows would still compile and leave null names for the formatting in
// ListText.
const VariantDescription kVariants[kVariantCount] = {
    {"C6711-class DSK", "TMS320C6711 (C67x)"}, {"C6711-class DSK", "TMS320C6711 (C67x)"},
    {"C6713 DSK", "TMS320C6713 (C67x)"},       {"C6713 DSK", "TMS320C6713 (C67x)"},
    {"C6416 DSK", "TMS320C6416 (C64x)"},       {"C6416 DSK", "TMS320C6416 (C64x)"},
};

const char* LinkText(int variant) {
  switch (TraitsOf(variant).carrier) {
    case Carrier::LptHpi:
      return "parallel port, HPI link";
    case Carrier::LptHandshake:
      return "parallel port, packets";
    case Carrier::Serial:
      return "serial port, packets";
    case Carrier::None:
      break;
  }
  return "none";
}

// A folder that cannot be opened gives the same empty list as an empty one. "." and ".." are
// included; the callers' prefix tests drop them.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
  ::closedir(d);
  // readdir promises no order. The length compared is the whole name's, so prefixes are not kept
  // together: ttyUSB0 (8 characters) comes before ttyS10000 (9).
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // ttyS2 before ttyS10: by length first within a prefix.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

// Something must follow the prefix: "lpt1" passes for "lpt", "lpt" alone does not. What follows is
// not looked at.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0 && s.size() > std::strlen(prefix);
}

// What a device folder entry stands for.
std::string EntryTarget(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself; stat would follow a link, and the S_ISLNK branch would never
  // be taken.
  if (::lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return std::strerror(errno);
    std::string t(target, static_cast<std::size_t>(n));
    // stat follows the link this time, so a dangling one shows its target with the reason after
    // it. It overwrites st, which is fine only because this branch returns next.
    if (::stat(path.c_str(), &st) != 0) t += std::string(" (") + std::strerror(errno) + ")";
    return t;
  }
  // Only a regular file is opened, so a FIFO in the folder cannot hold up the listing. Its first
  // line alone counts; host and port are parsed just to test the form.
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(path);
    std::string line, host, port;
    std::getline(in, line);
    if (devices::ParseNetworkPort(line, &host, &port)) return line;
    return "a file that is no rfc2217://HOST:PORT line";
  }
  return S_ISCHR(st.st_mode) ? "a character device" : "not a device";
}

std::string Settings(const NamedBoard& b) {
  std::string text;
  for (const auto& s : b.settings) {
    if (!text.empty()) text += ", ";
    text += s.key + " " + s.value;
  }
  return text.empty() ? "(no settings)" : text;
}

std::string Joined(const std::vector<std::string>& names) {
  if (names.empty()) return "none found";
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : " ") + n;
  return text;
}

// JsonArray takes values that are already JSON text, so plain names need their quotes and escapes
// first.
std::vector<std::string> Quoted(const std::vector<std::string>& names) {
  std::vector<std::string> q;
  for (const auto& n : names) q.push_back(JsonString(n));
  return q;
}

}  // namespace

VariantDescription DescribeVariant(int variant) {
  if (variant < 0 || variant >= kVariantCount) return {"no such variant", ""};
  return kVariants[variant];
}

// Goes by names alone and opens no port, so a listed one need not have working hardware behind it.
PortsFound FindPorts(const std::string& devRoot, const char* deviceDir) {
  PortsFound found;
  for (const auto& name : Entries(devRoot)) {
    if (StartsWith(name, "parport")) found.parallel.push_back(devRoot + "/" + name);
    if (StartsWith(name, "ttyS") || StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) {
      found.serial.push_back(devRoot + "/" + name);
    }
  }
  // An unset and an empty variable count alike: deviceDir stays empty, which ListText reports as
  // not set and ListJson as null.
  if (deviceDir == nullptr || *deviceDir == '\0') return found;
  found.deviceDir = deviceDir;
  for (const auto& name : Entries(deviceDir)) {
    if (StartsWith(name, "lpt") || StartsWith(name, "com")) {
      found.entries.emplace_back(name, EntryTarget(found.deviceDir + "/" + name));
    }
  }
  return found;
}

std::string ListText(const PortsFound& ports, const ConfigFile& config,
                     const std::string& configError, const std::vector<std::string>& refusals) {
  std::string text = "variants:\n";
  char line[200];
  for (int v = 0; v < kVariantCount; ++v) {
    const VariantDescription d = DescribeVariant(v);
    std::snprintf(line, sizeof line, "  %d  %-16s %-19s %s\n", v, d.board, d.dsp, LinkText(v));
    text += line;
  }
  text += "\nparallel ports: " + Joined(ports.parallel) + "\n";
  text += "serial ports:   " + Joined(ports.serial) + "\n";
  if (ports.deviceDir.empty()) {
    text += "device folder:  none (" + std::string(devices::kDeviceDirVariable) + " is not set)\n";
  } else {
    text += "device folder:  " + ports.deviceDir + "\n";
    for (const auto& [name, target] : ports.entries) text += "  " + name + " -> " + target + "\n";
  }
  text += "\nnamed boards";
  // The error is tested before the empty path, so a failed load shows its own reason and not the
  // one about HOME.
  if (!configError.empty()) return text + ": " + configError + "\n";
  if (config.path.empty()) return text + ": no configuration file (HOME is not set)\n";
  text += " (" + config.path + "):";
  if (config.boards.empty()) return text + " none\n";
  text += "\n";
  // Settings line up after the longest name. With "a" and "bench" the width is 5: "a" gets 6
  // spaces and "bench" 2, so both settings start after 9 characters, the same as the refusal
  // line's indent of width + 4.
  std::size_t width = 0;
  for (const auto& b : config.boards) width = std::max(width, b.name.size());
  for (std::size_t i = 0; i < config.boards.size(); ++i) {
    const NamedBoard& b = config.boards[i];
    text += "  " + b.name + std::string(width + 2 - b.name.size(), ' ') + Settings(b) + "\n";
    if (i < refusals.size() && !refusals[i].empty()) {
      text += std::string(width + 4, ' ') + "refused by a run: " + refusals[i] + "\n";
    }
  }
  return text;
}

// Unlike ListText this does not stop at a configuration error: every key is written each time,
// with null for a folder, path or error that is absent.
std::string ListJson(const PortsFound& ports, const ConfigFile& config,
                     const std::string& configError, const std::vector<std::string>& refusals) {
  std::vector<std::string> variants, entries, boards;
  for (int v = 0; v < kVariantCount; ++v) {
    const VariantDescription d = DescribeVariant(v);
    variants.push_back(JsonObject()
                           .Add("variant", JsonNumber(static_cast<std::uint64_t>(v)))
                           .Add("board", JsonString(d.board))
                           .Add("dsp", JsonString(d.dsp))
                           .Add("link", JsonString(LinkText(v)))
                           .Text());
  }
  for (const auto& [name, target] : ports.entries) {
    entries.push_back(
        JsonObject().Add("name", JsonString(name)).Add("target", JsonString(target)).Text());
  }
  for (std::size_t i = 0; i < config.boards.size(); ++i) {
    const NamedBoard& b = config.boards[i];
    JsonObject settings;
    for (const auto& s : b.settings) settings.Add(s.key, JsonString(s.value));
    // refusals is empty when the configuration failed to load, hence the bounds test. A null
    // "refused" therefore means accepted only if "configError" is null too.
    const bool refused = i < refusals.size() && !refusals[i].empty();
    boards.push_back(JsonObject()
                         .Add("name", JsonString(b.name))
                         .Add("settings", settings.Text())
                         .Add("refused", refused ? JsonString(refusals[i]) : "null")
                         .Text());
  }
  return JsonObject()
      .Add("variants", JsonArray(variants))
      .Add("parallelPorts", JsonArray(Quoted(ports.parallel)))
      .Add("serialPorts", JsonArray(Quoted(ports.serial)))
      .Add("deviceFolder", ports.deviceDir.empty() ? "null" : JsonString(ports.deviceDir))
      .Add("deviceEntries", JsonArray(entries))
      .Add("configFile", config.path.empty() ? "null" : JsonString(config.path))
      .Add("configError", configError.empty() ? "null" : JsonString(configError))
      .Add("boards", JsonArray(boards))
      .Text();
}

namespace {

// Starting at 256 keeps the ids clear of character values such as the short option 'h'.
enum ListId { kConfig = 256, kJson, kHelp };

// The parser, its help text and the manual section all draw on this table, so an option added here
// shows up in each; its effect still has to be added in ListCommand's callback.
const std::vector<cli::OptionSpec> kListSpecs = {
    {"config", "FILE", "the configuration file", kConfig},
    {"json", nullptr, "one JSON object", kJson},
    {"help", nullptr, "this text", kHelp, 'h'},
};

const char kListAbout[] =
    "list: the board variants, this machine's ports, the device folder's entries\n"
    "and the named boards of the configuration file\n";

}  // namespace

std::string ListManSection() {
  return ".SH LIST OPTIONS\n" + cli::Roff(kListAbout) + cli::ManOptions(kListSpecs);
}

// Returns 2 for bad usage and 0 otherwise, even when the configuration could not be loaded; a
// script has to look at "configError" for that.
int ListCommand(int argc, char** argv, const BoardCheckFn& check) {
  const std::vector<cli::OptionSpec>& specs = kListSpecs;
  std::string configPath;
  bool json = false, help = false;
  cli::OptionParser parser(specs);
  std::vector<std::string> operands;
  // Parsing starts at index 2, past the program name and "list".
  const bool parsed = parser.Parse(
      argc, argv, 2,
      [&](int id, const char* v) {
        // v is read for --config only, the one option here that takes a value. If it is repeated,
        // the last one wins.
        if (id == kConfig) configPath = v;
        json = json || id == kJson;
        help = help || id == kHelp;
        return std::string();
      },
      &operands);
  // Tested before help, so --help together with an operand is still an error.
  if (!parsed || !operands.empty()) {
    std::fprintf(stderr, "talvec: %s\n(talvec list --help lists the options)\n",
                 parsed ? "list takes no operands" : parser.error().c_str());
    return 2;
  }
  if (help) {
    std::printf("usage: talvec list [--config FILE] [--json]\n\n%s%s\n", kListAbout,
                parser.Help().c_str());
    return 0;
  }
  ConfigFile config;
  // An empty --config value counts as not given and falls back to the default path. If that is
  // empty too, nothing is loaded and config.path stays empty, which ListText explains by HOME.
  const bool named = !configPath.empty();
  const std::string path = named ? configPath : DefaultConfigPath();
  std::string error;
  if (!path.empty()) error = LoadConfig(path, named, &config);
  // Each board as a run would take it: a value its option refuses, a
  // setting that does not fit the variant it chose.
  std::vector<std::string> refusals;
  if (error.empty()) {
    // One entry is pushed for each board, accepted or not; skipping the empty ones would pin a
    // refusal on the wrong board.
    for (const auto& b : config.boards) refusals.push_back(check(path, b.name));
  }
  const PortsFound ports = FindPorts("/dev", std::getenv(devices::kDeviceDirVariable));
  // ListText ends its own last line, ListJson does not.
  const std::string out = json ? ListJson(ports, config, error, refusals) + "\n"
                               : ListText(ports, config, error, refusals);
  // fputs and not printf: the text holds names and settings from files, where a % must stay a
  // plain character.
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace talvec::tool
