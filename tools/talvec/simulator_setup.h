// The built-in board of the command-line tool: points the library at the
// board simulator through the same contract a real board uses on Linux.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace talvec::tool {

class SimulatorSetup {
 public:
  SimulatorSetup() = default;
  ~SimulatorSetup();
  SimulatorSetup(const SimulatorSetup&) = delete;
  SimulatorSetup& operator=(const SimulatorSetup&) = delete;

  // Prepares a simulated board of `variant`: for the parallel variants the
  // port-driver stand-in at `lptBase`, for the serial ones a board on a new
  // pseudo-terminal behind "COM<comPort>:".  False with a message in
  // error() when a piece of the simulator cannot be found or started.
  bool Prepare(int variant, std::uint32_t lptBase, int comPort, int revision);

  // One line on what the simulated DSP is doing (parallel variants only:
  // the serial board runs in a process of its own).
  std::string DescribeDsp() const;

  const std::string& error() const { return error_; }

 private:
  std::string deviceDir_;
  std::string portioPath_;
  pid_t server_ = -1;
  std::string error_;
};

// The folder of the running executable.
std::string ExecutableDir();

}  // namespace talvec::tool
