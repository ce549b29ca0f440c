// The memory profile report as a snapshot of this test process, from a heap
// profile in the heap profiler's text form.

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "plenum/logging/memory_profile_report.h"
#include "plenum/logging/plenum_logger.h"
#include "recorder_test_support.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

class MemoryProfileReportTest : public ::testing::Test {
 protected:
  std::optional<nlohmann::json> build(std::string_view profile, double window = 600.9) {
    auto text = buildMemoryProfileReport(logger_, window, profile);
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }

  base::ManualScheduler time_;
  test::SimLog log_;
  PlenumLogger logger_{std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_), "PlenumSdk",
                       "DesktopSdkSampler"};
};

// Two stacks hold memory; the last line was cut short by the profiler's
// buffer, so its last address is not whole.
constexpr std::string_view kProfile =
    "heap profile:    5:  12288 [     9:    20000] @ heapprofile\n"
    "     3:     8192 [     4:     9000] @ 0x1 0x2\n"
    "     2:     4096 [     5:    11000] @ 0x3\n"
    "     1:       64 [     1:       64] @ 0x4 0x5";

TEST_F(MemoryProfileReportTest, DescribesTheHeapTheLoadedImagesTheAllocatorAndTheResidentSetAndLogsItsWork) {
  auto held = std::make_unique<std::vector<char>>(1 << 20);
  const auto report = build(kProfile);
  ASSERT_TRUE(report) << log_.text();
  EXPECT_EQ((*report)["schema"], 2);
  EXPECT_EQ((*report)["window_secs"], 600);
  EXPECT_EQ((*report)["generated_unix_ms"],
            std::chrono::duration_cast<std::chrono::milliseconds>(time_.now().time_since_epoch()).count());
  EXPECT_EQ((*report)["blocks_enumerated"], 5);
  EXPECT_EQ((*report)["bytes_total_sampled"], 12288);
  ASSERT_EQ((*report)["sites"].size(), 2u);
  EXPECT_EQ((*report)["sites"][0]["frame_addresses"], nlohmann::json({"0x1", "0x2"}));
  EXPECT_EQ((*report)["sites"][1]["count"], 2);
  EXPECT_GE((*report)["malloc_in_use_bytes"].get<std::uint64_t>(), 1u << 20);
  EXPECT_GT((*report)["phys_footprint_bytes"].get<std::uint64_t>(), 0u);
  bool libcWithBuildId = false;
  for (const auto& image : (*report)["images"]) {
    EXPECT_EQ(image["load_address"].get<std::string>().rfind("0x", 0), 0u);
    if (image["name"].get<std::string>().find("libc.so") != std::string::npos && image.contains("uuid")) {
      libcWithBuildId = image["uuid"].get<std::string>().find_first_not_of("0123456789ABCDEF") == std::string::npos;
    }
  }
  EXPECT_TRUE(libcWithBuildId) << (*report)["images"].dump();

  // Virtual time stands still: every phase took 0 ms.
  EXPECT_TRUE(log_.logged("Desktop SDK memory profile timing: enumerate 0ms, lookups 0ms over 3 calls "
                          "(0.00us/call, 1 unrecorded)"))
      << log_.text();
  EXPECT_TRUE(log_.logged("Desktop SDK memory profile timing: symbolicate and encode 0ms")) << log_.text();
  EXPECT_TRUE(log_.logged("Desktop SDK memory profile built: 5 blocks enumerated, 5 sampled, stride 1, 2 sites, "
                          "0 dropped, 0 sites dropped, 0 implausible"))
      << log_.text();
}

TEST_F(MemoryProfileReportTest, AProfileWithoutLiveBlocksGivesNoReport) {
  for (std::string_view profile : {std::string_view(),
                                   std::string_view("heap profile:    0:      0 [     0:        0] @ heapprofile\n"),
                                   std::string_view("heap profile: 0: 0 [ 5: 500] @ heapprofile\n"
                                                    " 0: 0 [ 5: 500] @ 0x1\n"),
                                   std::string_view("heap profile: 1: 4096 [ 1: 4096] @ heapprofile\n"
                                                    " 1: 4096 [ 1: 4096] @ 0x1 0x2")}) {
    EXPECT_FALSE(build(profile)) << profile;
  }
  EXPECT_EQ(log_.messages(), std::vector<std::string>(
                                 4, "Desktop SDK memory profile failed: zone enumeration produced no blocks"));
}

std::string frameText(std::uint64_t frame) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIx64, frame);
  return text;
}

// A profile line: `count` blocks of `bytes` live at the one-frame stack
// `frame`.
std::string siteLine(std::int64_t count, std::uint64_t bytes, std::uint64_t frame) {
  const std::string live = std::to_string(count) + ": " + std::to_string(bytes);
  return " " + live + " [ " + live + "] @ " + frameText(frame) + "\n";
}

constexpr std::string_view kProfileHeader = "heap profile: 1: 1 [ 1: 1] @ heapprofile\n";
constexpr std::uint64_t kFirstFrame = 0x100000;

// A written site as (bytes, count, its one frame's address).
using WrittenSite = std::tuple<std::uint64_t, std::int64_t, std::string>;

std::vector<WrittenSite> writtenSites(const nlohmann::json& report) {
  std::vector<WrittenSite> sites;
  for (const auto& site : report["sites"]) {
    sites.emplace_back(site["bytes"].get<std::uint64_t>(), site["count"].get<std::int64_t>(),
                       site["frame_addresses"][0].get<std::string>());
  }
  return sites;
}

// 250 stacks in no order of size, one of them met twice: the stacks are
// summed, and the 200 largest are written, largest first.
TEST_F(MemoryProfileReportTest, TheTwoHundredLargestSitesAreWrittenLargestFirst) {
  constexpr std::uint64_t kStacks = 250;
  std::string profile(kProfileHeader);
  // Stack i holds ((i·97 + 50) mod 250) + 1 blocks of 16 bytes: every size
  // from 16 to 4000 bytes once, in a scattered order.
  auto blocksOf = [](std::uint64_t stack) { return static_cast<std::int64_t>((stack * 97 + 50) % kStacks + 1); };
  for (std::uint64_t stack = 0; stack < kStacks; ++stack) {
    profile += siteLine(blocksOf(stack), 16 * static_cast<std::uint64_t>(blocksOf(stack)), kFirstFrame + stack);
  }
  // The smallest stack again, now with 1000 blocks more: it becomes the largest.
  std::uint64_t smallest = 0;
  while (blocksOf(smallest) != 1) ++smallest;
  profile += siteLine(1000, 16000, kFirstFrame + smallest);

  const auto report = build(profile);
  ASSERT_TRUE(report) << log_.text();
  std::vector<WrittenSite> expected{
      {16016, 1001, frameText(kFirstFrame + smallest)}};
  for (std::int64_t blocks = kStacks; expected.size() < 200; --blocks) {
    std::uint64_t stack = 0;
    while (blocksOf(stack) != blocks) ++stack;
    expected.emplace_back(16 * static_cast<std::uint64_t>(blocks), blocks, frameText(kFirstFrame + stack));
  }
  EXPECT_EQ(writtenSites(*report), expected);
  EXPECT_EQ((*report)["sites_dropped"], 0);
  EXPECT_EQ((*report)["blocks_enumerated"], kStacks * (kStacks + 1) / 2 + 1000);
  EXPECT_TRUE(log_.logged("Desktop SDK memory profile built: 32375 blocks enumerated, 32375 sampled, stride 1, "
                          "200 sites, 0 dropped, 0 sites dropped, 0 implausible"))
      << log_.text();
}

// The first 50,000 stacks met are kept; the blocks of a stack met after
// them count as dropped, however large, while a kept stack met again still
// adds to its site. Every block counts in the totals.
TEST_F(MemoryProfileReportTest, StacksBeyondTheFirstFiftyThousandCountAsDropped) {
  struct Case {
    std::uint64_t stacksBefore;  // stacks of one 16-byte block each, met first
    bool newStackDropped;
  };
  for (const Case& c : {Case{49999, false}, Case{50000, true}}) {
    SCOPED_TRACE(c.stacksBefore);
    std::string profile(kProfileHeader);
    for (std::uint64_t stack = 0; stack < c.stacksBefore; ++stack) profile += siteLine(1, 16, kFirstFrame + stack);
    // A new stack, the largest of all, then the first stack again.
    const std::uint64_t newStack = kFirstFrame + c.stacksBefore;
    profile += siteLine(7, 7 << 20, newStack);
    profile += siteLine(2, 32, kFirstFrame);

    const auto report = build(profile);
    ASSERT_TRUE(report) << log_.text();
    const std::int64_t dropped = c.newStackDropped ? 7 : 0;
    const std::int64_t blocks = static_cast<std::int64_t>(c.stacksBefore) + 7 + 2;
    EXPECT_EQ((*report)["sites_dropped"], dropped);
    EXPECT_EQ((*report)["blocks_enumerated"], blocks);
    EXPECT_EQ((*report)["bytes_total_sampled"], c.stacksBefore * 16 + (7 << 20) + 32);
    const auto sites = writtenSites(*report);
    ASSERT_EQ(sites.size(), 200u);
    const WrittenSite firstStack{48, 3, frameText(kFirstFrame)};
    if (c.newStackDropped) {
      EXPECT_EQ(sites[0], firstStack);
      for (const auto& site : sites) EXPECT_NE(std::get<2>(site), frameText(newStack));
    } else {
      EXPECT_EQ(sites[0], WrittenSite(7 << 20, 7, frameText(newStack)));
      EXPECT_EQ(sites[1], firstStack);
    }
    const std::string count = std::to_string(blocks);
    EXPECT_TRUE(log_.logged("Desktop SDK memory profile built: " + count + " blocks enumerated, " + count +
                            " sampled, stride 1, 200 sites, 0 dropped, " + std::to_string(dropped) +
                            " sites dropped, 0 implausible"))
        << log_.text();
  }
}

// Under glibc's allocator the block count is of the mapped blocks: blocks
// above the mapping threshold move it by as many.
TEST_F(MemoryProfileReportTest, UnderGlibcTheMappedBlocksAreCounted) {
  // A fixed threshold: glibc would otherwise raise it as mapped blocks are freed.
  ASSERT_EQ(::mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  auto blocksInUse = [this]() -> std::int64_t {
    const auto report = build(kProfile);
    return report ? (*report)["malloc_blocks_in_use"].get<std::int64_t>() : -1;
  };
  const std::int64_t before = blocksInUse();
  ASSERT_GE(before, 0) << log_.text();
  std::vector<std::unique_ptr<char[]>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique_for_overwrite<char[]>(1 << 20));
  EXPECT_EQ(blocksInUse() - before, 4);
  held.clear();
  EXPECT_EQ(blocksInUse(), before);
}

// The profile sees only blocks allocated since it began: an allocator
// holding more than twice the blocks it lists is told in the log, and one
// holding fewer is not.
TEST_F(MemoryProfileReportTest, AnAllocatorHoldingOverTwiceTheBlocksSeenIsLoggedAsIncomplete) {
  ASSERT_EQ(::mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  const auto incompleteLines = [this] {
    const auto all = log_.messages();
    return std::count_if(all.begin(), all.end(),
                         [](const std::string& m) { return m.find("enumeration incomplete") != std::string::npos; });
  };
  std::vector<std::unique_ptr<char[]>> held;
  for (int i = 0; i < 16; ++i) held.push_back(std::make_unique_for_overwrite<char[]>(1 << 20));
  const auto report = build(kProfile);
  ASSERT_TRUE(report) << log_.text();
  const auto inUse = (*report)["malloc_blocks_in_use"].get<std::int64_t>();
  ASSERT_GE(inUse, 16);
  EXPECT_TRUE(log_.logged("Desktop SDK memory profile enumeration incomplete: saw 5 of " + std::to_string(inUse) +
                          " live blocks"))
      << log_.text();
  ASSERT_EQ(incompleteLines(), 1);

  const std::string many =
      "heap profile: 100000: 409600000 [100000: 409600000] @ heapprofile\n"
      "100000: 409600000 [100000: 409600000] @ 0x1 0x2\n";
  ASSERT_TRUE(build(many)) << log_.text();
  EXPECT_EQ(incompleteLines(), 1) << log_.text();
}

// The path of a loaded image whose name holds `part`.
std::string loadedImage(const char* part) {
  std::pair<const char*, std::string> search{part, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& [wanted, found] = *static_cast<std::pair<const char*, std::string>*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, wanted)) found = info->dlpi_name;
        return found.empty() ? 0 : 1;
      },
      &search);
  return search.second;
}

// Loader names are bytes: a folder named in another encoding, or a long path
// cut where a character straddles the 511-byte mark, still gives a report
// whose image names are text.
TEST_F(MemoryProfileReportTest, ImageNamesThatAreNotUtf8OrAreCutStillGiveAReport) {
  const std::string library = loadedImage("libz.so");
  ASSERT_FALSE(library.empty()) << "this program loads zlib";
  qmtest::TempDir temp;
  const std::string base = temp.path().string() + "/";
  // Folders of 'a' up to byte 510 of the path, then a two-byte character.
  std::string padding;
  while (base.size() + padding.size() < 510) {
    if (!padding.empty()) padding += '/';
    padding.append(std::min<std::size_t>(200, 510 - base.size() - padding.size()), 'a');
  }
  const std::string longName = base + padding + "\xC3\xA9t\xC3\xA9/libz.so.1";
  struct Case {
    std::string path;
    std::string expected;  // the image's name in the report
  };
  const Case cases[] = {
      {base + "caf\xE9/libz.so.1", base + "caf\xEF\xBF\xBD/libz.so.1"},  // Latin-1 é: U+FFFD
      {longName, longName.substr(0, 510)},
  };
  std::vector<void*> handles;
  for (const auto& c : cases) {
    fs::create_directories(fs::path(c.path).parent_path());
    fs::copy_file(library, c.path);
    handles.push_back(::dlopen(c.path.c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(handles.back(), nullptr) << ::dlerror();
  }
  const auto report = build(kProfile);
  for (void* handle : handles) ::dlclose(handle);
  ASSERT_TRUE(report) << log_.text();
  std::vector<std::string> names;
  for (const auto& image : (*report)["images"]) {
    const auto name = image["name"].get<std::string>();
    if (name.rfind(base, 0) == 0) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{cases[0].expected, cases[1].expected}));
}

}  // namespace
}  // namespace plenum
