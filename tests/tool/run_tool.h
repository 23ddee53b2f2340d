// Runs the built talvec tool (TALVEC_TOOL_PATH) through the shell: its
// exit status and standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace talvec::test {

struct ToolResult {
  int status = -1;
  std::string out;
};

// Standard error is dropped, or with `withErrors` comes after standard
// output in `out`.
inline ToolResult RunTool(const std::string& arguments, bool withErrors = false) {
  ToolResult r;
  const std::string command =
      std::string(TALVEC_TOOL_PATH) + " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace talvec::test
