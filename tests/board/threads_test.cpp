// Two threads calling the exports at once, on every variant's simulated
// board: each writes its own patterns to its own words and reads them back.
// The calls share the one board object, the packet link's buffers and the
// port, so without the call lock they interleave mid-exchange (replies taken
// by the other thread, a simulated board driven from two threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/variant.h"
#include "os/fake/fake_os.h"
#include "support/board_fixture.h"
#include "support/packet_rig.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

// Longer than one packet block (62 words), so a read is several exchanges.
constexpr std::uint32_t kWords = 70;
constexpr int kRounds = 12;

struct Tally {
  std::atomic<int> failedCalls{0};
  std::atomic<int> wrongWords{0};
};

void Hammer(std::uint32_t address, std::uint32_t seed, Tally& tally) {
  std::vector<std::uint32_t> out(kWords);
  std::vector<std::uint32_t> back(kWords);
  for (int round = 0; round < kRounds; ++round) {
    for (std::uint32_t i = 0; i < kWords; ++i) out[i] = seed ^ (round << 16) ^ (i * 0x01010101u);
    if (!TALVEC_Write(address, kWords, out.data())) ++tally.failedCalls;
    back.assign(kWords, 0);
    if (!TALVEC_Read(address, kWords, back.data())) ++tally.failedCalls;
    for (std::uint32_t i = 0; i < kWords; ++i) tally.wrongWords += back[i] != out[i];
  }
}

TEST(Threads, TwoThreadsReadAndWriteTheirOwnWordsOnEveryVariant) {
  for (int variant = 0; variant <= 5; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::FreshBoard();
    test::PacketRig rig(variant);
    const bool packet = TraitsOf(variant).link != LinkFamily::ParallelHpi;
    ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 1 : packet ? LPT_BYTE : LPT_EPP));
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());

    Tally tally;
    std::thread first(Hammer, 0x80001000u, 0xA5A50000u, std::ref(tally));
    std::thread second(Hammer, 0x80002000u, 0x5A5A0000u, std::ref(tally));
    first.join();
    second.join();
    EXPECT_EQ(tally.failedCalls.load(), 0);
    EXPECT_EQ(tally.wrongWords.load(), 0);
  }
}

// Callers are served in the order they came: a thread that asks for the
// lock while four others keep calling waits for at most the four calls
// that were there before it, never for a busy thread that comes back
// again and again.
TEST(Threads, AFifthCallerWaitsOnlyForTheCallsBeforeIt) {
  for (int variant : {0, 3}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    test::FreshBoard();
    test::PacketRig rig(variant);
    ASSERT_TRUE(rig.HostSetUp(rig.serial() ? 1 : LPT_EPP));
    ASSERT_TRUE(TALVEC_ResetAndOpenHPI());

    std::atomic<bool> stop{false};
    std::atomic<int> busyCalls{0};
    std::vector<std::thread> busy;
    for (std::uint32_t t = 0; t < 4; ++t) {
      busy.emplace_back([&, t] {
        std::uint32_t words[8];
        while (!stop.load()) {
          TALVEC_Read(0x80001000u + 0x100u * t, 8, words);
          ++busyCalls;
        }
      });
    }
    while (busyCalls.load() < 40) std::this_thread::yield();
    std::uint64_t worst = 0;
    for (int call = 0; call < 50; ++call) {
      std::uint32_t word = 0;
      EXPECT_TRUE(TALVEC_Read(0x80000000u, 1, &word));
      worst = std::max(worst, os::fake::TurnsBeforeLastCall());
    }
    stop = true;
    for (std::thread& t : busy) t.join();
    EXPECT_LE(worst, 4u);
  }
}

// A serial line that notes every call the library makes on it while no
// thread holds the call lock, and passes the call on to the board.
class LockWatch : public os::fake::Device {
 public:
  explicit LockWatch(os::fake::Device* line) : line_(line) {}
  bool GetTimeouts(os::CommTimeouts* t) override { return Note(), line_->GetTimeouts(t); }
  bool SetTimeouts(const os::CommTimeouts& t) override { return Note(), line_->SetTimeouts(t); }
  bool GetState(os::CommState* s) override { return Note(), line_->GetState(s); }
  bool SetState(const os::CommState& s) override { return Note(), line_->SetState(s); }
  bool Read(void* b, std::uint32_t n, std::uint32_t* got) override {
    return Note(), line_->Read(b, n, got);
  }
  bool Write(const void* b, std::uint32_t n, std::uint32_t* put) override {
    return Note(), line_->Write(b, n, put);
  }
  bool Purge() override { return Note(), line_->Purge(); }

  int calls = 0;
  int unlocked = 0;

 private:
  void Note() {
    ++calls;
    unlocked += !os::fake::LibraryLocked();
  }
  os::fake::Device* line_;
};

TEST(Threads, EveryExportThatDrivesTheLineHoldsTheCallLock) {
  test::FreshBoard();
  test::PacketRig rig(5);
  ASSERT_TRUE(rig.serial());
  auto watch = std::make_shared<LockWatch>(rig.device());
  os::fake::AddDevice("COM3:", watch);
  ASSERT_TRUE(rig.HostSetUp(1));

  std::uint32_t words[4] = {1, 2, 3, 4};
  const struct {
    const char* name;
    bool (*call)(std::uint32_t* words);
  } exports[] = {
      {"TALVEC_ResetDsk", [](std::uint32_t*) { return TALVEC_ResetDsk() == 1; }},
      {"TALVEC_ResetAndOpenHPI", [](std::uint32_t*) -> bool { return TALVEC_ResetAndOpenHPI(); }},
      {"TALVEC_Write", [](std::uint32_t* w) -> bool { return TALVEC_Write(0x80001000u, 4, w); }},
      {"TALVEC_Read", [](std::uint32_t* w) -> bool { return TALVEC_Read(0x80001000u, 4, w); }},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    watch->calls = watch->unlocked = 0;
    EXPECT_TRUE(e.call(words));
    EXPECT_GT(watch->calls, 0);
    EXPECT_EQ(watch->unlocked, 0);
  }
}

}  // namespace
}  // namespace talvec
