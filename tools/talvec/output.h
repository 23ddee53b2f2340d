// The tool's output: text lines (quiet keeps only errors and reads), one
// JSON object for --json, and the progress line of a long step.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvec::tool {

// A JSON value's text.
std::string JsonString(const std::string& s);
std::string JsonNumber(std::uint64_t v);

// An object whose members keep the order they were added in.
class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& valueText);
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};
std::string JsonArray(const std::vector<std::string>& values);

// Everything `talvec run` prints goes through here: lines for people (none
// when quiet or JSON), reads (always, but collected for JSON), warnings and
// errors (standard error), and with JSON the one object at the end.
class RunOutput {
 public:
  RunOutput(bool quiet, bool json, std::FILE* jsonOut)
      : quiet_(quiet), json_(json), jsonOut_(jsonOut) {}

  void Info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Where the lines for people go (standard output unless a dump takes it).
  void SendInfoTo(std::FILE* out) { infoOut_ = out; }
  // The first error is the run's error in the JSON object.
  void Error(const std::string& text);
  void Warn(const std::string& text);
  void Reads(const std::string& lines);
  JsonObject& json() { return object_; }
  void AddAction(std::string text) { actions_.push_back(std::move(text)); }
  // Prints the JSON object (with JSON); returns `status`, or 1 when the
  // object could not be written.
  int Finish(int status);

 private:
  bool quiet_, json_;
  std::FILE* jsonOut_;
  std::FILE* infoOut_ = stdout;
  JsonObject object_;
  std::vector<std::string> actions_, warnings_;
  std::string error_;
};

// What a progress line shows at one moment.
struct ProgressView {
  const char* what = "";       // "loading prog.out"
  std::uint64_t total = 0;     // the step's size in `unit`s
  std::uint64_t done = 0;      // how much of it is done, when `counted`
  const char* unit = "bytes";  // "bytes", "ms"
  bool counted = false;        // `done` is known (the tool moves the pieces)
  double seconds = 0;          // since the step began
  double expectedSeconds = 0;  // the step's expected duration (0: none)
  int tick = 0;                // redraws so far, for the moving block
};

// The line: a bar, and when how far the step has come is known the per
// cent, the rate and the time left; an estimate from the expected duration
// says so; with neither a block moves along the bar.
std::string ProgressLine(const ProgressView& view);

// Draws a progress line on standard error while a long step runs, when
// standard error is a terminal: only once the step has lasted half a
// second, redrawn ten times a second.  The step's size is known; how far it
// has come is known when the tool moves the bytes in pieces itself
// (Advance).  While the library loads a program in one call it is not: the
// bar then fills with the time so far against an expected duration
// (ExpectSeconds), or, without one, a block moves along it.  The drawing
// thread waits on a condition variable, so a step that ends early ends at
// once: a short step costs a thread started and joined, nothing more.
class Progress {
 public:
  // `bytes` is the step's size in `unit`s ("bytes", "ms").
  Progress(const std::string& what, std::uint64_t bytes, bool enabled, const char* unit = "bytes");
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // `bytes` more are done.
  void Advance(std::uint64_t bytes) {
    done_bytes_ += bytes;
    counted_ = true;
  }
  // How long the step is expected to take, for a step that cannot Advance.
  void ExpectSeconds(double seconds) { expectedSeconds_ = seconds; }
  // Ends the line; the step's duration in seconds.
  double Finish();
  // The drawing thread runs (standard error is a terminal and the line
  // was asked for).
  bool drawing() const { return thread_.joinable(); }
  // How often the drawing thread woke because its tenth of a second had
  // passed (not because the step ended).
  int timedWakes() const { return timedWakes_; }

 private:
  void Draw();

  std::string what_;
  std::uint64_t bytes_;
  const char* unit_;
  std::atomic<std::uint64_t> done_bytes_{0};
  std::atomic<bool> counted_{false};
  std::atomic<double> expectedSeconds_{0};
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;  // under mutex_
  std::atomic<int> timedWakes_{0};
  bool drawn_ = false;
  std::thread thread_;
};

}  // namespace talvec::tool
