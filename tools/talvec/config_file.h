// The tool's configuration file: named boards, each a section of settings
// that stand for the run options of the same name.
//
//   # the bench by the window
//   [board lab3]
//   variant = 3
//   device = rfc2217://bench4:4000
//   baud = 921600
//
// Blank lines and lines starting with '#' or ';' are skipped.  Only
// [board NAME] sections are known, and in them only the settings below;
// anything else is refused with the file's name and line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvec::tool {

struct ConfigSetting {
  std::string key;  // a run option's name: "variant", "device", ...
  std::string value;
  std::size_t line = 0;
};

struct NamedBoard {
  std::string name;
  std::size_t line = 0;
  std::vector<ConfigSetting> settings;
  const ConfigSetting* Find(std::string_view key) const;
};

struct ConfigFile {
  std::string path;
  std::vector<NamedBoard> boards;
  const NamedBoard* Find(std::string_view name) const;
  // "path:line: " for messages about a setting.
  std::string Where(std::size_t line) const;
};

// The settings a board may have, in the order they are applied.
const std::vector<std::string>& ConfigKeys();

// The environment variable that gives a setting's default for every run
// ("TALVEC_VARIANT"), or null when none does.
const char* EnvironmentVariableOf(std::string_view key);

// Parses a file's text; empty on success, else "path:line: why".
std::string ParseConfig(std::string_view text, const std::string& path, ConfigFile* config);

// The file the tool reads when --config names none:
// $XDG_CONFIG_HOME/talvec/talvec.conf, else ~/.config/talvec/talvec.conf;
// empty when neither variable is set.
std::string DefaultConfigPath();

// Reads and parses `path`.  A file that is not there is an error only when
// `required` (it was named by --config); else `config` is left empty.
std::string LoadConfig(const std::string& path, bool required, ConfigFile* config);

// What the command line said about where defaults come from.
struct DefaultsRequest {
  std::string board;               // --board NAME; empty: none
  std::string config;              // --config FILE; empty: the default file
  std::vector<std::string> given;  // the options the command line gave, by name
  bool environment = true;         // false: the board's settings only (`talvec list`)
};

// For each setting of ConfigKeys() the command line did not give: the
// environment's value (EnvironmentVariableOf), else the named board's.
// `misfit` says why a setting does not fit the run as chosen so far (null:
// it does); such a setting is left out, unless the board chose the variant
// itself (then the file is wrong), but its value must still be one its
// option takes.  `apply` takes a value as its option would: empty, or why
// not; `check` says the same without taking it.  Empty on success, else why
// not, with the variable or the file and line.
using SettingMisfitFn = std::function<const char*(const std::string& key)>;
using ApplySettingFn = std::function<std::string(const std::string& key, const std::string& value)>;
std::string ApplyDefaults(const DefaultsRequest& request, const SettingMisfitFn& misfit,
                          const ApplySettingFn& apply, const ApplySettingFn& check);

}  // namespace talvec::tool
