#include "board_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "board/variant.h"

namespace talvec::tool {
namespace {

namespace fs = std::filesystem;

TEST(BoardListTest, VariantsNameTheirKitAndDsp) {
  // The parallel HPI boards are C6711-class, the packet boards C6713 and
  // C6416, by the variant table's link families.
  for (int v = 0; v < kVariantCount; ++v) {
    const std::string dsp = DescribeVariant(v).dsp;
    switch (TraitsOf(v).link) {
      case LinkFamily::ParallelHpi:
        EXPECT_NE(dsp.find("C6711"), std::string::npos) << v;
        break;
      case LinkFamily::Packet23:
        EXPECT_NE(dsp.find("C6713"), std::string::npos) << v;
        break;
      default:
        EXPECT_NE(dsp.find("C64x"), std::string::npos) << v;
    }
  }
}

TEST(BoardListTest, PortsAndTheDeviceFoldersEntries) {
  const fs::path root =
      fs::temp_directory_path() / ("talvec_list_test" + std::to_string(::getpid()));
  fs::create_directories(root / "dev");
  fs::create_directories(root / "devices");
  for (const char* n :
       {"parport0", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty", "null", "parport"}) {
    std::ofstream(root / "dev" / n);
  }
  fs::create_symlink(root / "dev" / "parport0", root / "devices" / "lpt1");
  fs::create_symlink(root / "dev" / "gone", root / "devices" / "com2");
  std::ofstream(root / "devices" / "com3") << "rfc2217://bench4:4000\n";
  std::ofstream(root / "devices" / "com4") << "not a port\n";
  std::ofstream(root / "devices" / "notes.txt") << "x";

  const PortsFound p = FindPorts((root / "dev").string(), (root / "devices").c_str());
  const std::string dev = (root / "dev").string() + "/";
  EXPECT_EQ(p.parallel, std::vector<std::string>{dev + "parport0"});
  EXPECT_EQ(p.serial, (std::vector<std::string>{dev + "ttyS2", dev + "ttyS10", dev + "ttyACM1",
                                                dev + "ttyUSB0"}));
  ASSERT_EQ(p.entries.size(), 4u);
  EXPECT_EQ(p.entries[0].first, "com2");
  EXPECT_NE(p.entries[0].second.find("No such file"), std::string::npos);
  EXPECT_EQ(p.entries[1], (std::pair<std::string, std::string>{"com3", "rfc2217://bench4:4000"}));
  EXPECT_NE(p.entries[2].second.find("no rfc2217"), std::string::npos);
  EXPECT_EQ(p.entries[3], (std::pair<std::string, std::string>{"lpt1", dev + "parport0"}));

  ConfigFile config;
  ASSERT_EQ(
      ParseConfig("[board lab3]\nvariant = 3\ndevice = rfc2217://bench4:4000\n", "t.conf", &config),
      "");
  const std::string text = ListText(p, config, "");
  EXPECT_NE(text.find("  com3 -> rfc2217://bench4:4000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("named boards (t.conf):\n  lab3  variant 3, device rfc2217://bench4:4000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(ListText(p, config, "t.conf:2: bad").find("named boards: t.conf:2: bad"),
            std::string::npos);
  const std::string json = ListJson(p, config, "");
  EXPECT_NE(json.find("\"boards\": [{\"name\": \"lab3\", \"settings\": {\"variant\": \"3\", "
                      "\"device\": \"rfc2217://bench4:4000\"}, \"refused\": null}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"configError\": null"), std::string::npos);

  // No folder: none listed.
  EXPECT_TRUE(FindPorts((root / "dev").string(), nullptr).entries.empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace talvec::tool
