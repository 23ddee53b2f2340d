// The DSP's state line that the stand-in and talvec-simboard give the tool.
#include "sim/board/dsp_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/c6000_encode.h"

namespace talvec::sim {
namespace {

TEST(DspStatus, EachStateOfTheCoreAndItsLine) {
  DspMemory memory;
  C6000Core core(memory);
  EXPECT_EQ(StatusOf(core).state, "reset");
  // At 0: one NOP, then an idle loop (B $ with NOP 5) at 0x20; at 0x40 a
  // word the core does not know.
  memory.Write(0x20, 0x00000010);
  memory.Write(0x24, 0x00008000);
  core.Start();
  core.Run(1);
  EXPECT_EQ(StatusOf(core).state, "running");
  core.Run(100);
  ASSERT_TRUE(core.idle()) << core.Describe();
  const DspStatus idle = StatusOf(core);
  EXPECT_EQ(idle.state, "idle");
  EXPECT_EQ(idle.pc, 0x20u);
  EXPECT_EQ(idle.cycles, core.cyclesRun());

  memory.Write(0x00, 0x00000010 | (0x40 / 4) << 7);  // B 0x40
  memory.Write(0x40, test::c6000::kStop);
  core.Start();
  core.Run(100);
  const DspStatus stopped = StatusOf(core);
  ASSERT_TRUE(stopped.stopped());
  EXPECT_EQ(stopped.pc, 0x40u);
  EXPECT_EQ(stopped.what, core.Describe());

  // The line carries it all, the description to the end of the line.
  const std::string line = FormatDspStatus(stopped);
  EXPECT_EQ(line.rfind("state=stopped pc=0x00000040 cycles=", 0), 0u) << line;
  DspStatus back;
  ASSERT_TRUE(ParseDspStatus(line, &back));
  EXPECT_EQ(back.state, "stopped");
  EXPECT_EQ(back.pc, 0x40u);
  EXPECT_EQ(back.cycles, stopped.cycles);
  EXPECT_EQ(back.what, stopped.what);
}

TEST(DspStatus, LinesOfAnotherFormAreRefused) {
  for (const char* line : {"", "state=running", "state=dozing pc=0x0 cycles=1 what=x",
                           "state=idle pc=0x0 cycles=many what=x", "running at 0x00000400"}) {
    SCOPED_TRACE(line);
    DspStatus status;
    EXPECT_FALSE(ParseDspStatus(line, &status));
  }
}

}  // namespace
}  // namespace talvec::sim
