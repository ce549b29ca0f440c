// The memory profile report as a snapshot of this test process.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "plenum/logging/memory_profile_report.h"

namespace plenum {
namespace {

TEST(MemoryProfileReport, DescribesTheLoadedImagesTheAllocatorAndTheResidentSet) {
  base::ManualScheduler time;
  auto held = std::make_unique<std::vector<char>>(1 << 20);
  const auto report = nlohmann::json::parse(buildMemoryProfileReport(time, 600.9));
  EXPECT_EQ(report["schema"], 2);
  EXPECT_EQ(report["window_secs"], 600);
  EXPECT_EQ(report["generated_unix_ms"],
            std::chrono::duration_cast<std::chrono::milliseconds>(time.now().time_since_epoch()).count());
  EXPECT_GE(report["malloc_in_use_bytes"].get<std::uint64_t>(), 1u << 20);
  EXPECT_GT(report["phys_footprint_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(report["sites"], nlohmann::json::array());
  bool libcWithBuildId = false;
  for (const auto& image : report["images"]) {
    EXPECT_EQ(image["load_address"].get<std::string>().rfind("0x", 0), 0u);
    if (image["name"].get<std::string>().find("libc.so") != std::string::npos && image.contains("uuid")) {
      libcWithBuildId = image["uuid"].get<std::string>().find_first_not_of("0123456789ABCDEF") == std::string::npos;
    }
  }
  EXPECT_TRUE(libcWithBuildId) << report["images"].dump();
}

}  // namespace
}  // namespace plenum
