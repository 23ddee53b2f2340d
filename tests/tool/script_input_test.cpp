// Reading a script's text: from a regular file or standard input, within
// its bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "actions.h"

namespace talvec::tool {
namespace {

namespace fs = std::filesystem;

// A script comes from a regular file or standard input, and no more of it
// is read than the bound (here a small one set for the test): an endless
// source is refused quickly, one that is not a file at once.
TEST(ActionTest, ScriptsAreReadWithinTheirBoundFromFilesAndStandardInput) {
  const fs::path dir = fs::temp_directory_path() / ("talvec-script-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string small = (dir / "small.txt").string(), big = (dir / "big.txt").string();
  std::ofstream(small) << "read 0\nwait 5\n";
  std::ofstream(big) << std::string(1001, '#');
  struct Case {
    std::string path, error, text;
  };
  const Case cases[] = {
      {small, "", "read 0\nwait 5\n"},
      {big, big + " goes on past 1000 bytes: a script holds at most that much", ""},
      {"/dev/zero", "cannot read /dev/zero: a device, not a regular file", ""},
      {fifo, "cannot read " + fifo + ": a FIFO, not a regular file", ""},
      {dir.string(), dir.string() + " is a directory, not a script", ""},
      {(dir / "none").string(),
       "cannot read " + (dir / "none").string() + ": " + std::strerror(ENOENT), ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ReadScriptText(c.path.c_str(), 1000, &text), c.error) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  // Standard input that never ends, and one that ends within the bound.
  const int saved = ::dup(STDIN_FILENO);
  for (const auto& [source, error] :
       {std::pair<std::string, std::string>{
            "/dev/zero",
            "standard input goes on past 1000 bytes: a script holds at most that much"},
        {small, ""}}) {
    const int fd = ::open(source.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    std::string text;
    EXPECT_EQ(ReadScriptText("-", 1000, &text), error) << source;
    EXPECT_EQ(text.size(), error.empty() ? 14u : 0u) << source;
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talvec::tool
