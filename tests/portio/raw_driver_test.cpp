// The raw driver: which access becomes which port instruction, the I/O
// permission asked for once per block, and the refusal.
#include "raw_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace talvec::portio {
namespace {

class FakeRaw : public RawCalls {
 public:
  std::set<std::uint32_t> refusedBlocks;  // first addresses of refused blocks
  int refusal = EPERM;
  std::vector<std::string> log;
  std::vector<std::string> reports;

  int Ioperm(std::uint32_t from, std::uint32_t count) override {
    log.push_back("ioperm " + Hex(from) + " " + std::to_string(count));
    return refusedBlocks.count(from) ? -refusal : 0;
  }
  void Out8(std::uint16_t port, std::uint8_t value) override {
    log.push_back("outb " + Hex(port) + " " + Hex(value));
  }
  void Out16(std::uint16_t port, std::uint16_t value) override {
    log.push_back("outw " + Hex(port) + " " + Hex(value));
  }
  std::uint8_t In8(std::uint16_t port) override {
    log.push_back("inb " + Hex(port));
    return static_cast<std::uint8_t>(port);
  }
  std::uint16_t In16(std::uint16_t port) override {
    log.push_back("inw " + Hex(port));
    return static_cast<std::uint16_t>(port ^ 0x8000);
  }
  void Report(const char* line) override { reports.push_back(line); }

  static std::string Hex(unsigned v) {
    char s[12];
    std::snprintf(s, sizeof s, "%x", v);
    return s;
  }
};

TEST(RawDriver, AccessesBecomeInstructionsAfterOnePermissionPerBlock) {
  FakeRaw fake;
  RawDriver driver(fake);
  driver.Write8(0x378, 0x5A);
  EXPECT_EQ(driver.Read8(0x379), 0x79);
  driver.Write8(0x37A, 0x04);
  driver.Write16(0x37C, 0x1234);  // a 16-bit EPP data cycle is one outw
  EXPECT_EQ(driver.Read16(0x37C), 0x837C);
  driver.Write8(0x77A, 0x80);               // the ECR of an ISA port
  driver.Write8(0x3412, 0x20);              // the ECR of a PCI card at 0x3010
  EXPECT_EQ(driver.Read16(0x37F), 0x837F);  // spans two blocks
  driver.Write8(0x10000, 1);                // beyond the I/O space
  driver.Write16(0xFFFF, 1);
  EXPECT_EQ(driver.Read8(0x10000), 0xFF);
  EXPECT_EQ(driver.Read16(0xFFFF), 0xFFFF);
  const std::vector<std::string> expected = {
      "ioperm 378 8", "outb 378 5a", "inb 379",       "outb 37a 4",   "outw 37c 1234", "inw 37c",
      "ioperm 778 8", "outb 77a 80", "ioperm 3410 8", "outb 3412 20", "ioperm 380 8",  "inw 37f"};
  EXPECT_EQ(fake.log, expected);
  EXPECT_TRUE(fake.reports.empty());
}

TEST(RawDriver, RefusedPermissionIsOneLineAndNoInstruction) {
  for (int refusal : {EPERM, ENOSYS}) {
    FakeRaw fake;
    fake.refusal = refusal;
    fake.refusedBlocks = {0x378, 0x778};
    RawDriver driver(fake);
    for (int i = 0; i < 3; ++i) {
      driver.Write8(0x77A, 0x80);
      driver.Write8(0x378, 0x01);
      EXPECT_EQ(driver.Read8(0x379), 0xFF);
      EXPECT_EQ(driver.Read16(0x37C), 0xFFFF);
    }
    // A granted block still works; a span into a refused one does not.
    driver.Write8(0x380, 0x02);
    EXPECT_EQ(driver.Read16(0x37F), 0xFFFF);
    const std::vector<std::string> expected = {"ioperm 778 8", "ioperm 378 8", "ioperm 380 8",
                                               "outb 380 2"};
    EXPECT_EQ(fake.log, expected) << refusal;
    ASSERT_EQ(fake.reports.size(), 1u) << refusal;
    for (const std::string& part :
         std::vector<std::string>{"0x778", "CAP_SYS_RAWIO", "root", std::strerror(refusal)}) {
      EXPECT_NE(fake.reports[0].find(part), std::string::npos)
          << fake.reports[0] << " lacks " << part;
    }
  }
}

}  // namespace
}  // namespace talvec::portio
