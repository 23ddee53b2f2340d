// `talvec run` and talvec-simboard against inputs and ends a user does not
// plan for: files that are no files (a directory, a FIFO, a device), an
// endless standard input, a disk that fills under the audio output, and a
// serial board whose process goes away in the middle of a run.  Every one
// must end the program promptly with its reason; none may hang or leave
// the run looking like a success.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_programs.h"

namespace talvec {
namespace {

namespace fs = std::filesystem;

struct Ended {
  bool byItself = false;  // false: it had to be ended by a signal
  int status = -1;        // the exit status, -1 when a signal ended it
  std::string errors;
};

// How a started program is let run: a file for its standard input, a file
// size limit (0: none) as a shell's `ulimit -f`, with SIGXFSZ ignored or,
// as a shell leaves it, at its default (which ends a process that writes
// past the limit unless the process ignores it itself).
struct Launch {
  std::vector<std::string> argv;
  std::string input = "/dev/null";
  rlim_t fileSizeLimit = 0;
  bool fileSizeSignalIgnored = true;
};

// Waits for `pid` up to `ms`; true with its status when it ended.
bool WaitFor(pid_t pid, int ms, int* status) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    ::usleep(10000);
  }
  return false;
}

class RobustRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    if (!fs::exists(TALVEC_TOOL_PATH, ec)) GTEST_SKIP() << "talvec not built at " TALVEC_TOOL_PATH;
    lab1_ = (fs::path(TALVEC_COFF_SAMPLES_DIR) / "lab1.out").string();
    if (!fs::exists(lab1_, ec)) GTEST_SKIP() << "no COFF samples at " << TALVEC_COFF_SAMPLES_DIR;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("talvec-robust-") + info->name() + "-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "adir");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Starts the program; `during(pid)` runs while it does (may be empty).
  // A program still there after `ms` gets SIGINT (then, two seconds on,
  // SIGTERM, then SIGKILL): one that needs a signal has not ended by itself.
  template <typename During>
  Ended Run(const Launch& launch, int ms, During during) {
    const std::string errors = Path("stderr.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open(launch.input.c_str(), O_RDONLY);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || err < 0 || out < 0) ::_exit(126);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      if (launch.fileSizeLimit != 0) {
        ::signal(SIGXFSZ, launch.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    Ended ended;
    if (pid < 0) return ended;
    during(pid);
    int status = 0;
    ended.byItself = WaitFor(pid, ms, &status);
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
      if (ended.byItself || WaitFor(pid, 0, &status)) break;
      ::kill(pid, sig);
      if (WaitFor(pid, 2000, &status)) break;
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    ended.errors.assign(std::istreambuf_iterator<char>(in), {});
    return ended;
  }
  Ended Run(const Launch& launch, int ms) {
    return Run(launch, ms, [](pid_t) {});
  }

  std::string lab1_;
  fs::path dir_;
};

// A directory, a FIFO or a device as a script or an audio file, and an
// endless standard input as the script: each is a usage error at once,
// before any board is touched (a FIFO used to hold the run up for ever, a
// directory given as audio input to end it by an uncaught exception,
// /dev/zero to be read until memory ran out).
TEST_F(RobustRun, TheToolRefusesWhatIsNoFileAtOnce) {
  const std::string tool = TALVEC_TOOL_PATH;
  struct Case {
    std::vector<std::string> args;
    std::string input, reason;
  };
  const Case cases[] = {
      {{"--script", "/dev/zero"}, "/dev/null", "cannot read /dev/zero: a device"},
      {{"--script", Path("fifo")}, "/dev/null", "a FIFO, not a regular file"},
      {{"--script", "-"}, "/dev/zero", "standard input goes on past 4194304 bytes"},
      {{"--audio-in", Path("adir")}, "/dev/null", "a directory, not a regular file"},
      {{"--audio-in", Path("fifo")}, "/dev/null", "a FIFO, not a regular file"},
      {{"--audio-in", "/dev/zero"}, "/dev/null", "a device, not a regular file"},
      {{"--audio-out", Path("fifo")}, "/dev/null", "cannot be written (a FIFO"},
      {{"--audio-out", "/dev/full"}, "/dev/null", "cannot be written (a device"},
  };
  for (const Case& c : cases) {
    Launch launch{{tool, "run", lab1_, "--read", "_z"}, c.input};
    launch.argv.insert(launch.argv.begin() + 3, c.args.begin(), c.args.end());
    const Ended e = Run(launch, 3000);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_TRUE(e.byItself) << what << ": needed a signal to end";
    EXPECT_EQ(e.status, 2) << what << ": " << e.errors;
    EXPECT_NE(e.errors.find(c.reason), std::string::npos) << what << ": " << e.errors;
  }
}

// Output for another program (a dump, a trace) may go to a FIFO that a
// process reads; one that no process reads fails its step at once instead
// of holding the run up until a reader comes.
TEST_F(RobustRun, OutputToAFifoNoProcessReadsFailsInsteadOfWaiting) {
  const std::string tool = TALVEC_TOOL_PATH;
  const std::string fifo = Path("fifo");
  const std::vector<std::string> cases[] = {
      {"--dump", "0:4", fifo},
      {"--trace-port", fifo},
  };
  for (const auto& args : cases) {
    Launch launch{{tool, "run", "-q", lab1_}};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    const Ended e = Run(launch, 5000);
    EXPECT_TRUE(e.byItself) << args[0] << ": needed a signal to end";
    EXPECT_EQ(e.status, 1) << args[0] << ": " << e.errors;
    EXPECT_NE(e.errors.find("cannot write " + fifo + ": a FIFO no process reads"),
              std::string::npos)
        << args[0] << ": " << e.errors;
  }
}

// The serial board's own audio options likewise: it says what is wrong
// and exits before it offers a line (with SIGINT and SIGTERM held back
// there, a FIFO's open used to leave only SIGKILL to end it).
TEST_F(RobustRun, TheSerialBoardRefusesWhatIsNoFileAtOnce) {
  const std::string board = TALVEC_SIMBOARD_PATH;
  const std::pair<std::string, std::string> cases[] = {
      {"--audio-in", Path("adir")},
      {"--audio-in", Path("fifo")},
      {"--audio-in", "/dev/zero"},
      {"--audio-out", Path("fifo")},
  };
  for (const auto& [option, path] : cases) {
    const Ended e = Run({{board, option, path}}, 3000);
    EXPECT_TRUE(e.byItself) << option << " " << path << ": needed a signal to end";
    EXPECT_EQ(e.status, 1) << option << " " << path << ": " << e.errors;
    EXPECT_NE(e.errors.find(path + ": cannot be "), std::string::npos) << e.errors;
    EXPECT_NE(e.errors.find("not a regular file"), std::string::npos) << e.errors;
  }
}

// The process of the board's, if the tool has started it by now.
pid_t BoardOf(pid_t tool) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(talvec-simboard)") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == tool)
      return std::stoi(name);
  }
  return -1;
}

// A serial board that goes away in the middle of a run fails it (exit 1)
// with how it ended, even when no action after it touches the board.
TEST_F(RobustRun, ASerialBoardThatGoesAwayMidRunFailsTheRun) {
  const std::string tool = TALVEC_TOOL_PATH;
  const Ended e =
      Run({{tool, "run", "-q", lab1_, "--variant", "3", "--wait", "4000"}}, 10000, [](pid_t pid) {
        pid_t board = -1;
        for (int i = 0; i < 300 && board < 0; ++i) {
          ::usleep(10000);
          board = BoardOf(pid);
        }
        // Once the run is in its wait.
        ::usleep(1500000);
        if (board > 0) ::kill(board, SIGKILL);
      });
  EXPECT_TRUE(e.byItself);
  EXPECT_EQ(e.status, 1) << e.errors;
  EXPECT_NE(e.errors.find("the simulated board (talvec-simboard) ended during the run: killed by "
                          "signal 9"),
            std::string::npos)
      << e.errors;
}

// The serial board lives as long as the run needs it: a wait past half a
// minute with no byte on the line (the board used to be started with a
// 30 s idle exit) is followed by a read that the board answers.
TEST_F(RobustRun, TheSerialBoardOutlivesALongWait) {
  const std::string tool = TALVEC_TOOL_PATH;
  const std::string out = Path("stdout.txt");
  const Ended e = Run(
      {{"/bin/sh", "-c", "exec \"$0\" run -q \"$1\" --variant 3 --wait 31000 --read _z > \"$2\"",
        tool, lab1_, out}},
      40000);
  EXPECT_TRUE(e.byItself);
  EXPECT_EQ(e.status, 0) << e.errors;
  std::ifstream in(out);
  const std::string read((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(read.rfind("0x", 0), 0u) << read;
}

// A disk that fills under the audio output (here the file-size limit of
// the process, with its signal ignored or not) fails the run with the
// system's reason, and the file keeps a valid header for the whole frames
// it holds: in-process (variant 0) and on the serial board (variant 3).
class RobustAudioRun : public RobustRun, public ::testing::WithParamInterface<int> {};

TEST_P(RobustAudioRun, AnAudioFileThatCannotBeWrittenFailsTheRunAndStaysValid) {
  if (test::CodecSamples().empty()) GTEST_SKIP() << "no codec samples";
  const std::string tool = TALVEC_TOOL_PATH;
  const std::string program = (test::CodecSamples() / "sine8_buf.out").string();
  const std::string out = Path("out.wav");
  constexpr rlim_t kLimit = 40000;  // about 1.2 s of the tone; the run asks for 3
  for (const bool signalIgnored : {true, false}) {
    SCOPED_TRACE(signalIgnored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    fs::remove(out);
    Launch launch{{tool, "run", "-q", program, "--variant", std::to_string(GetParam()),
                   "--audio-out", out, "--wait", "3000"},
                  "/dev/null",
                  kLimit};
    launch.fileSizeSignalIgnored = signalIgnored;
    const Ended e = Run(launch, 15000, [](pid_t) {});
    EXPECT_TRUE(e.byItself);
    EXPECT_EQ(e.status, 1) << e.errors;
    EXPECT_NE(e.errors.find(out + ": cannot be written (" + std::strerror(EFBIG) + ")"),
              std::string::npos)
        << e.errors;
    std::string error;
    const auto audio = sim::ReadWavFile(out, &error);
    ASSERT_TRUE(audio.has_value()) << error;
    EXPECT_EQ(fs::file_size(out), 44 + 4 * audio->frames());
    EXPECT_LE(fs::file_size(out), kLimit);
    EXPECT_TRUE(test::IsTheTone(*audio, 4096));
  }
}

// A line input of 1.5 GB (a sparse file here) is read as the codec takes
// it: the run starts at once and no process of it grows by the file's size
// (it used to be read whole, by the tool's check and again by the board,
// which then missed the host's first request).
TEST_P(RobustAudioRun, AHugeInputIsReadAsTheCodecTakesIt) {
  if (test::CodecSamples().empty()) GTEST_SKIP() << "no codec samples";
  const std::string in = Path("huge.wav");
  constexpr std::uint32_t kFrames = 375u << 20;  // 1.5 GiB of stereo frames
  {
    const std::vector<std::uint8_t> header = sim::StereoWavHeader(8000, kFrames);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), static_cast<long>(header.size()));
    fs::resize_file(in, header.size() + std::uint64_t{kFrames} * 4);
  }
  const std::string tool = TALVEC_TOOL_PATH;
  const std::string program = (test::CodecSamples() / "loop_intr.out").string();
  const Ended e = Run({{tool, "run", "-q", program, "--variant", std::to_string(GetParam()),
                        "--audio-in", in, "--wait", "200"}},
                      15000);
  EXPECT_TRUE(e.byItself);
  EXPECT_EQ(e.status, 0) << e.errors;
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 512 * 1024) << "KiB at the most of a process of the run";
}

INSTANTIATE_TEST_SUITE_P(Variants, RobustAudioRun, ::testing::Values(0, 3));

}  // namespace
}  // namespace talvec
