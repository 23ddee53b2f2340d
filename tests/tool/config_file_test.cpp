#include "config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talvec::tool {
namespace {

TEST(ConfigFileTest, NamedBoardsAndTheirSettings) {
  ConfigFile c;
  ASSERT_EQ(ParseConfig("\xEF\xBB\xBF# benches\n"
                        "[board lab3]\r\n"
                        "  variant = 3\n"
                        "device=rfc2217://bench4:4000\n"
                        "; a comment\n\n"
                        "[ board  par-1 ]\n"
                        "variant = 1\n"
                        "mode = epp\n",
                        "t.conf", &c),
            "");
  ASSERT_EQ(c.boards.size(), 2u);
  const NamedBoard* lab = c.Find("lab3");
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->line, 2u);
  ASSERT_NE(lab->Find("device"), nullptr);
  EXPECT_EQ(lab->Find("device")->value, "rfc2217://bench4:4000");
  EXPECT_EQ(lab->Find("variant")->line, 3u);
  EXPECT_EQ(lab->Find("baud"), nullptr);
  ASSERT_NE(c.Find("par-1"), nullptr);
  EXPECT_EQ(c.Find("par-1")->Find("mode")->value, "epp");
  EXPECT_EQ(c.Find("lab"), nullptr);
}

TEST(ConfigFileTest, BadFilesSayTheirFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"variant = 3\n", "t.conf:1: a setting before any [board NAME] section"},
      {"[board a]\nvarient = 3\n", "t.conf:2: unknown setting 'varient' (did you mean 'variant'?)"},
      {"[board a]\ncolour = red\n", "t.conf:2: unknown setting 'colour' (a board has"},
      {"[board a]\nvariant\n", "t.conf:2: expected KEY = VALUE or [board NAME]"},
      {"[board a]\nvariant =\n", "t.conf:2: variant has no value"},
      {"[board a]\nbaud = 1\nbaud = 2\n", "t.conf:3: baud is already set on line 2"},
      {"[board a]\n\n[board a]\n", "t.conf:3: board 'a' is already named on line 1"},
      {"[board]\n", "t.conf:1: a board needs a name"},
      {"[boards a]\n", "t.conf:1: unknown section 'boards'"},
      {"[board a\n", "t.conf:1: a section heading ends with ']'"},
      {"[board a b]\n", "t.conf:1: the board name 'a b' has a character"},
  };
  for (const auto& [text, reason] : cases) {
    ConfigFile c;
    const std::string e = ParseConfig(text, "t.conf", &c);
    EXPECT_EQ(e.rfind(reason, 0), 0u) << text << " gave: " << e;
  }
}

TEST(ConfigFileTest, WhereTheFileIsLookedFor) {
  const auto dir = std::filesystem::temp_directory_path() / "talvec_config_test";
  std::filesystem::create_directories(dir / "talvec");
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_EQ(DefaultConfigPath(), (dir / "talvec" / "talvec.conf").string());
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultConfigPath(), "/home/someone/.config/talvec/talvec.conf");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", savedHome.c_str(), 1);

  // Not there: nothing when looked for by default, an error when named.
  ConfigFile c;
  const std::string missing = (dir / "none.conf").string();
  EXPECT_EQ(LoadConfig(missing, false, &c), "");
  EXPECT_TRUE(c.boards.empty());
  EXPECT_NE(LoadConfig(missing, true, &c).find("No such file"), std::string::npos);
  EXPECT_NE(LoadConfig(dir.string(), true, &c).find("is a directory"), std::string::npos);
  const std::string file = (dir / "talvec" / "talvec.conf").string();
  std::ofstream(file) << "[board b]\nbaud = 115200\n";
  ASSERT_EQ(LoadConfig(file, true, &c), "");
  EXPECT_EQ(c.Where(2), file + ":2: ");
  ASSERT_NE(c.Find("b"), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvec::tool
