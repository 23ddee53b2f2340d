#include "simulator_setup.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "board/variant.h"

namespace talvec::tool {

namespace fs = std::filesystem;

namespace {

std::string FirstExisting(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!c.empty() && fs::exists(c, ec)) return c;
  }
  return {};
}

}  // namespace

std::string ExecutableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

SimulatorSetup::~SimulatorSetup() {
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
  if (!deviceDir_.empty()) {
    std::error_code ec;
    fs::remove_all(deviceDir_, ec);
  }
}

bool SimulatorSetup::Prepare(int variant, std::uint32_t lptBase, int comPort, int revision) {
  char dirTemplate[] = "/tmp/talvec-devices-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) {
    error_ = "cannot make a device folder";
    return false;
  }
  deviceDir_ = dirTemplate;
  ::setenv("TALVEC_DEVICE_DIR", deviceDir_.c_str(), 1);
  const std::string exeDir = ExecutableDir();
  const bool serial = talvec::CarrierOf(variant) == talvec::Carrier::Serial;

  if (!serial) {
    // The parallel link opens "LPTn:" and then works the port registers
    // through the driver library: the stand-in answers them.
    // It must be a character device: the null device does.
    for (int n = 1; n <= 3; ++n) {
      std::error_code ec;
      fs::create_symlink("/dev/null", deviceDir_ + "/lpt" + std::to_string(n), ec);
    }
    portioPath_ =
        FirstExisting({exeDir + "/../lib/libtalvec-portio-sim.so",
                       exeDir + "/../lib64/libtalvec-portio-sim.so", TALVEC_BUILD_PORTIO_SIM});
    if (portioPath_.empty()) {
      error_ = "libtalvec-portio-sim.so not found";
      return false;
    }
    ::setenv("TALVEC_PORT_DRIVER", portioPath_.c_str(), 1);
    ::setenv("TALVEC_SIM_VARIANT", std::to_string(variant).c_str(), 1);
    char base[16];
    std::snprintf(base, sizeof base, "0x%X", lptBase);
    ::setenv("TALVEC_SIM_BASE", base, 1);
    if (revision >= 0) ::setenv("TALVEC_SIM_REVISION", std::to_string(revision).c_str(), 1);
    return true;
  }

  // The serial variants: a board served on a pseudo-terminal by
  // talvec-simboard, reached as "COMn:" through the device folder.
  const std::string server = FirstExisting({exeDir + "/talvec-simboard", TALVEC_BUILD_SIMBOARD});
  if (server.empty()) {
    error_ = "talvec-simboard not found";
    return false;
  }
  int out[2];
  if (::pipe(out) != 0) {
    error_ = "cannot start talvec-simboard";
    return false;
  }
  server_ = ::fork();
  if (server_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::string v = std::to_string(variant);
    std::string r = std::to_string(revision < 0 ? 0 : revision);
    ::execl(server.c_str(), server.c_str(), "--variant", v.c_str(), "--revision", r.c_str(),
            "--exit-after-idle", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string slave;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') slave.push_back(c);
  ::close(out[0]);
  if (server_ < 0 || slave.empty()) {
    error_ = "talvec-simboard did not start";
    return false;
  }
  const std::string link = deviceDir_ + "/com" + std::to_string(comPort);
  if (::symlink(slave.c_str(), link.c_str()) != 0) {
    error_ = "cannot link " + link;
    return false;
  }
  return true;
}

std::string SimulatorSetup::DescribeDsp() const {
  if (portioPath_.empty()) return "on the serial board (runs in talvec-simboard)";
  // The stand-in is already loaded by the library; this finds the same copy.
  void* lib = ::dlopen(portioPath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return "unknown (the simulator was not loaded)";
  using Describe = std::size_t (*)(char*, std::size_t);
  auto describe = reinterpret_cast<Describe>(::dlsym(lib, "TalvecSimDescribeDsp"));
  std::string text = "unknown";
  if (describe != nullptr) {
    char buffer[256] = {};
    describe(buffer, sizeof buffer);
    text = buffer;
  }
  ::dlclose(lib);
  return text;
}

}  // namespace talvec::tool
