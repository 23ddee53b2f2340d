#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace talvec::tool {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (no overlong form,
// no surrogate, at most U+10FFFF), or 0.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (c > 0xF4 || n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
  }
  if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))) return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  char b[8];
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(b, sizeof b, "\\u%04X", c);
      out += b;
    } else if (c >= 0x80) {
      // A file name need not be UTF-8.  A byte that does not start a
      // well-formed sequence becomes U+DC80 + byte, a lone low surrogate
      // as Python's "surrogateescape" makes it, so that the name's bytes
      // can be recovered and the text stays valid JSON.
      if (const std::size_t n = Utf8Length(s, i)) {
        out.append(s, i, n);
        i += n;
        continue;
      }
      std::snprintf(b, sizeof b, "\\u%04X", 0xDC00 + c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string JsonNumber(std::uint64_t v) { return std::to_string(v); }

JsonObject& JsonObject::Add(const std::string& key, const std::string& valueText) {
  members_.emplace_back(key, valueText);
  return *this;
}

std::string JsonObject::Text() const {
  std::string out = "{";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i) out += ", ";
    out += JsonString(members_[i].first) + ": " + members_[i].second;
  }
  return out + "}";
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out + "]";
}

void RunOutput::Info(const char* fmt, ...) {
  if (quiet_ || json_) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(infoOut_, fmt, ap);
  va_end(ap);
  std::fflush(infoOut_);
}

void RunOutput::Error(const std::string& text) {
  std::fprintf(stderr, "talvec: %s\n", text.c_str());
  std::fflush(stderr);
  if (error_.empty()) error_ = text;
}

void RunOutput::Warn(const std::string& text) {
  if (!quiet_) std::fprintf(stderr, "talvec: warning: %s\n", text.c_str());
  warnings_.push_back(JsonString(text));
}

void RunOutput::Reads(const std::string& lines) {
  if (json_) return;
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

int RunOutput::Finish(int status) {
  if (!json_) return status;
  object_.Add("actions", JsonArray(actions_));
  object_.Add("warnings", JsonArray(warnings_));
  object_.Add("ok", status == 0 ? "true" : "false");
  // Status 2 is a usage error found once the file was read (a symbol it
  // lacks): the same member as for one the options show.
  if (status == 2) object_.Add("usageError", "true");
  object_.Add("error", error_.empty() ? "null" : JsonString(error_));
  std::fprintf(jsonOut_, "%s\n", object_.Text().c_str());
  if (std::fflush(jsonOut_) != 0 || std::ferror(jsonOut_)) {
    std::fprintf(stderr, "talvec: the JSON object could not be written: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return status;
}

std::string ProgressLine(const ProgressView& v) {
  constexpr int kWidth = 24;
  double fraction = -1;
  if (v.counted && v.total > 0) {
    fraction = static_cast<double>(v.done) / static_cast<double>(v.total);
  } else if (v.expectedSeconds > 0) {
    fraction = v.seconds / v.expectedSeconds < 0.99 ? v.seconds / v.expectedSeconds : 0.99;
  }
  if (fraction > 1) fraction = 1;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) {
    // How far the step has come unknown: a block moves along the bar.
    bar[i] = fraction >= 0 ? (i < static_cast<int>(fraction * kWidth) ? '#' : '-')
                           : ((i - v.tick % kWidth + kWidth) % kWidth < 4 ? '#' : '-');
  }
  bar[kWidth] = 0;
  char text[160];
  if (fraction < 0) {
    std::snprintf(text, sizeof text, " [%s] %llu %s, %.1f s", bar,
                  static_cast<unsigned long long>(v.total), v.unit, v.seconds);
    return std::string(v.what) + text;
  }
  // The rate of what is done (bytes in KB), and the time left at it.
  const double done = v.counted ? static_cast<double>(v.done) : fraction * v.total;
  const double rate = v.seconds > 0 ? done / v.seconds : 0;
  const bool bytes = std::strcmp(v.unit, "bytes") == 0;
  const double left = rate > 0 ? (static_cast<double>(v.total) - done) / rate : 0;
  std::snprintf(text, sizeof text, " [%s] %3d%%  %.1f %s/s  %.0f s left%s", bar,
                static_cast<int>(fraction * 100), bytes ? rate / 1024 : rate, bytes ? "KB" : v.unit,
                left, v.counted ? "" : " (estimated)");
  return std::string(v.what) + text;
}

Progress::Progress(const std::string& what, std::uint64_t bytes, bool enabled, const char* unit)
    : what_(what), bytes_(bytes), unit_(unit), start_(std::chrono::steady_clock::now()) {
  if (!enabled || !::isatty(STDERR_FILENO)) return;
  thread_ = std::thread([this] { Draw(); });
}

void Progress::Draw() {
  using namespace std::chrono;
  int tick = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto next = start_ + milliseconds(100);; next += milliseconds(100)) {
    // Woken by Finish at once; otherwise every tenth of a second.
    if (wake_.wait_until(lock, next, [this] { return done_; })) return;
    ++timedWakes_;
    const double s = duration<double>(steady_clock::now() - start_).count();
    if (s < 0.5) continue;
    const ProgressView view{what_.c_str(),   bytes_, done_bytes_.load(), unit_,
                            counted_.load(), s,      expectedSeconds_,   tick++};
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(view).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
}

double Progress::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

Progress::~Progress() { Finish(); }

}  // namespace talvec::tool
