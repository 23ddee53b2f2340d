// The board as the host's end of real-time data exchange: a program with a
// hand-written target library (tests/support/rtdx_programs.h) sends 100
// messages and echoes what it reads, through the emulation pipe's control
// registers and the message interrupt.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/board/rtdx_host.h"
#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"
#include "support/rtdx_programs.h"

namespace talvec::sim {
namespace {

namespace fs = std::filesystem;
using P = test::RtdxEchoProgram;

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  return test::ReadFileBytes(path.string());
}

// What an output channel's file holds: the records' payloads.
std::vector<std::vector<std::uint8_t>> Records(const std::vector<std::uint8_t>& file) {
  std::vector<std::vector<std::uint8_t>> records;
  for (std::size_t at = 0; at + 4 <= file.size();) {
    const std::uint32_t n = file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                            static_cast<std::uint32_t>(file[at + 3]) << 24;
    at += 4;
    EXPECT_LE(at + n, file.size());
    if (at + n > file.size()) break;
    records.emplace_back(file.begin() + static_cast<long>(at),
                         file.begin() + static_cast<long>(at + n));
    at += n;
  }
  return records;
}

class RtdxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("talvec-rtdx-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    program_ = test::BuildRtdxEchoProgram();
    coff_ = std::make_unique<test::TempCoffFile>(program_.Writer().Build());
    for (std::size_t i = 0; i < program_.code.size(); ++i)
      memory_.Write(4 * static_cast<std::uint32_t>(i), program_.code[i]);
    for (std::uint32_t i = 0; i < 256; ++i) memory_.Store8(P::kTable + i, P::PatternByte(i));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void WriteInput(const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(Path("in.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void Run(std::uint64_t cycles) {
    core_.Start();
    core_.Run(cycles);
    ASSERT_EQ(core_.state(), CoreState::Running) << core_.Describe();
  }
  // The message i the program sends first.
  static std::vector<std::uint8_t> Message(std::uint32_t i) {
    std::vector<std::uint8_t> m;
    for (std::uint32_t j = 0; j < i % 8 + 1; ++j) m.push_back(P::PatternByte(i + j));
    return m;
  }

  fs::path dir_;
  P program_;
  std::unique_ptr<test::TempCoffFile> coff_;
  DspMemory memory_;
  C6000Core core_{memory_};
};

TEST_F(RtdxHostTest, TheMessagesReachTheOutputFileAndTheInputIsReadByteForByte) {
  // Lengths that end in the middle of a 16-byte read and on its end.
  for (const std::size_t size : {std::size_t{333}, std::size_t{64}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> input;
    for (std::size_t i = 0; i < size; ++i) input.push_back(static_cast<std::uint8_t>(i * 151 + 17));
    WriteInput(input);
    DspMemory memory;
    for (std::size_t i = 0; i < program_.code.size(); ++i)
      memory.Write(4 * static_cast<std::uint32_t>(i), program_.code[i]);
    for (std::uint32_t i = 0; i < 256; ++i) memory.Store8(P::kTable + i, P::PatternByte(i));
    C6000Core core(memory);
    RtdxHost host(memory, core);
    std::string error;
    ASSERT_TRUE(host.Open(coff_->path(),
                          {{"ochan", Path("out.bin"), false}, {"ichan", Path("in.bin"), true}},
                          &error))
        << error;
    core.Start();
    core.Run(20'000'000);
    ASSERT_EQ(core.state(), CoreState::Running) << core.Describe();
    const auto records = Records(FileBytes(Path("out.bin")));
    ASSERT_GE(records.size(), std::size_t{P::kMessages});
    std::size_t messageBytes = 0;
    for (std::uint32_t i = 0; i < P::kMessages; ++i) {
      EXPECT_EQ(records[i], Message(i)) << "message " << i;
      messageBytes += records[i].size();
    }
    std::vector<std::uint8_t> echoed;
    std::size_t reads = 0;
    for (std::size_t i = P::kMessages; i < records.size(); ++i, ++reads) {
      EXPECT_LE(records[i].size(), P::kReadBytes);
      echoed.insert(echoed.end(), records[i].begin(), records[i].end());
    }
    EXPECT_EQ(echoed, input);
    // The input used up, the program waits in its read for more.
    EXPECT_EQ(reads, (size + P::kReadBytes - 1) / P::kReadBytes);
    const auto counts = host.Counts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].name, "ochan");
    EXPECT_EQ(counts[0].messages, records.size());
    EXPECT_EQ(counts[0].bytes, messageBytes + input.size());
    EXPECT_EQ(counts[1].name, "ichan");
    EXPECT_TRUE(counts[1].input);
    EXPECT_EQ(counts[1].messages, reads);
    EXPECT_EQ(counts[1].bytes, input.size());
  }
}

TEST_F(RtdxHostTest, AChannelNobodyEnabledKeepsTheProgramWaiting) {
  // No host at all: the program waits for its output channel.
  Run(2'000'000);
  EXPECT_EQ(core_.pc() & ~31u, program_.waitEnabled & ~31u) << core_.Describe();
  EXPECT_EQ(memory_.Read(P::kOchan), 0u);
}

TEST_F(RtdxHostTest, AnInputChannelWithoutAFileIsNeverEnabled) {
  RtdxHost host(memory_, core_);
  std::string error;
  ASSERT_TRUE(host.Open(coff_->path(), {{"ochan", Path("out.bin"), false}}, &error)) << error;
  Run(20'000'000);
  EXPECT_EQ(Records(FileBytes(Path("out.bin"))).size(), std::size_t{P::kMessages});
  // Nobody enabled the input channel: the program's reads fail and it
  // tries again, never marking the channel busy.
  EXPECT_EQ(memory_.Read(P::kIchan), 0u);
  EXPECT_EQ(memory_.Read(P::kIchan + 8), 0u);
  EXPECT_EQ(host.Counts()[0].messages, std::uint64_t{P::kMessages});
}

// A file that cannot take more (a full disk; here the process's file-size
// limit, which cuts a record part-way) keeps its whole records, takes no
// more, and says why; the count is what the file holds.
TEST_F(RtdxHostTest, AnOutputFileThatFillsKeepsItsWholeRecordsAndSaysWhy) {
  RtdxHost host(memory_, core_);
  std::string error;
  ASSERT_TRUE(host.Open(coff_->path(), {{"ochan", Path("out.bin"), false}}, &error)) << error;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 300;  // 36 records (298 bytes) and two bytes of the 37th
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Run(20'000'000);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  const auto file = FileBytes(Path("out.bin"));
  EXPECT_EQ(file.size(), 298u);
  const auto records = Records(file);
  ASSERT_EQ(records.size(), 36u);
  for (std::uint32_t i = 0; i < 36; ++i) EXPECT_EQ(records[i], Message(i)) << "message " << i;
  EXPECT_EQ(host.Counts()[0].messages, 36u);
  EXPECT_EQ(host.failure(), Path("out.bin") + ": cannot be written (" + std::strerror(EFBIG) +
                                "); the file holds the first 36 messages of RTDX channel ochan");
}

TEST_F(RtdxHostTest, ChannelsTheProgramDoesNotHaveOrFilesThatCannotBeOpenedAreRefused) {
  struct Case {
    RtdxChannelFile channel;
    std::string says;
  };
  const Case cases[] = {
      {{"nochan", Path("out.bin"), false}, "no RTDX channel nochan"},
      {{"ichan", Path("missing.bin"), true}, "missing.bin"},
      {{"ochan", dir_.string(), false}, dir_.string().c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    RtdxHost host(memory_, core_);
    std::string error;
    EXPECT_FALSE(host.Open(coff_->path(), {c.channel}, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  RtdxHost host(memory_, core_);
  std::string error;
  EXPECT_FALSE(host.Open(Path("no-such-program.out"), {{"ochan", Path("o"), false}}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(RtdxCountLine, ReadsBackWhatItWritesAndNothingElse) {
  for (const RtdxChannelCount& c :
       {RtdxChannelCount{"ochan", false, 100, 450}, RtdxChannelCount{"ichan", true, 0, 0},
        RtdxChannelCount{"x", true, UINT64_MAX, 1}}) {
    RtdxChannelCount back;
    ASSERT_TRUE(ParseRtdxCount(FormatRtdxCount(c), &back)) << FormatRtdxCount(c);
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.input, c.input);
    EXPECT_EQ(back.messages, c.messages);
    EXPECT_EQ(back.bytes, c.bytes);
  }
  RtdxChannelCount c;
  for (const char* bad :
       {"leds=0x5 cycles=12", "rtdx= dir=in messages=1 bytes=2", "rtdx=a dir=up messages=1 bytes=2",
        "rtdx=a dir=in messages=1 bytes=2 x", "rtdx=a dir=in messages=1"})
    EXPECT_FALSE(ParseRtdxCount(bad, &c)) << bad;
}

TEST(RtdxChannelOption, NameEqualsFile) {
  RtdxChannelFile c;
  EXPECT_TRUE(ParseRtdxChannel("ochan=out=1.bin", false, &c));
  EXPECT_EQ(c, (RtdxChannelFile{"ochan", "out=1.bin", false}));
  for (const char* bad : {"ochan", "=file", "ochan=", ""})
    EXPECT_FALSE(ParseRtdxChannel(bad, true, &c)) << bad;
}

// The emulation pipe as the core shows it: the host owns the status's bit
// 1, the program the rest; the data register reads the host's word and
// keeps the program's reply apart; interrupt 3 enters at ISTP + 0x60.
TEST(EmulationPipe, StatusDataAndTheMessageInterrupt) {
  using namespace test::c6000;
  DspMemory memory;
  const std::uint32_t program[] = {
      MvcFrom(B(4), 10),                  // status
      MvcFrom(B(5), 11),                  // the host's word
      Mvk(B(6), 0x1F0),                   //
      MvcTo(10, B(6)),                    // bit 1 stays the host's
      Mvk(B(7), 0x1234),                  //
      MvcTo(11, B(7)),                    // the reply
      MvcFrom(B(8), 11),                  // still the host's word
      Mvk(B(9), 0xB),    MvcTo(4, B(9)),  // IER: NMIE and interrupt 3
      Mvk(B(9), 1),      MvcTo(1, B(9)),  // GIE
  };
  for (std::uint32_t i = 0; i < std::size(program); ++i) memory.Write(0x100 + 4 * i, program[i]);
  memory.Write(0x140, BDisp(0));  // wait here, in a fetch packet of its own
  memory.Write(0x144, Nop(5));
  memory.Write(0x60, BDisp(0));  // the message interrupt's vector, a loop
  memory.Write(0x64, Nop(5));
  C6000Core core(memory);
  core.Start();
  core.SetPc(0x100);
  core.SetControl(kEmuStatus, kEmuHostWordWaiting);
  core.SetControl(kEmuData, 0xFE000001);
  core.Run(30);
  EXPECT_EQ(core.reg(1, 4), kEmuHostWordWaiting);
  EXPECT_EQ(core.reg(1, 5), 0xFE000001u);
  EXPECT_EQ(core.control(kEmuStatus), 0x1F0u | kEmuHostWordWaiting);
  EXPECT_EQ(core.emulationReply(), 0x1234u);
  EXPECT_EQ(core.reg(1, 8), 0xFE000001u);
  core.SetControl(kEmuStatus, 0x1F0);
  core.Run(20);
  EXPECT_EQ(core.pc() & ~31u, 0x140u) << "nothing raised";
  core.RaiseInterrupt(3);
  core.Run(20);
  EXPECT_EQ(core.pc(), 0x60u) << core.Describe();
  EXPECT_EQ(core.ifr() & 8u, 0u);
  core.Reset();
  EXPECT_EQ(core.control(kEmuStatus), 0u);
  EXPECT_EQ(core.emulationReply(), 0u);
}

}  // namespace
}  // namespace talvec::sim
