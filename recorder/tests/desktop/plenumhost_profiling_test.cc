// Memory profiling inside the real plenumhost on the native platform: the
// loopback provider's feature answer asks for it, the process's own heap
// profiler (tcmalloc is its allocator) arms, and the interim report reaches
// the provider as a zip whose sites name the functions holding memory. The
// profiler's journal goes to a private folder in the cache folder, on disk.
// Virtual time does not reach another process, so the development speed
// factor shortens the first poll's delay and the 120 s before the report.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The first file of a zip archive whose name ends in `suffix`.
std::optional<std::string> zipEntry(const std::string& archive, const std::string& suffix) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) return std::nullopt;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    const std::string name = archive_entry_pathname(entry);
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string text;
    char buffer[8192];
    for (la_ssize_t n; (n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  return std::nullopt;
}

TEST(PlenumHostMemoryProfiling, TheProvidersRequestGetsAHeapReportFromTheProcesssOwnAllocator) {
#ifndef PLENUMHOST_LINKS_TCMALLOC
  GTEST_SKIP() << "this build's plenumhost keeps the sanitizer's allocator";
#endif
  qmtest::TempDir dir;
  qmtest::ProviderServer provider;
  provider.setFeatures({{"profiling_memory", provider.uploadUrl("memory")}});
  qmtest::PlenumClient client(qmtest::PlenumClient::Options{PLENUMHOST_PATH,
                                                            {{"XDG_RUNTIME_DIR", dir.path().string()},
                                                             {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                             {"XDG_CACHE_HOME", (dir / "cache").string()},
                                                             {"TMPDIR", dir.path().string()},
                                                             {"PLENUM_DESKTOP_SDK_DEV", "1"},
                                                             {"TEST_SPEED_MODIFIER", "0.02"}},
                                                            dir.path().string()});
  auto init = client.init({{"api_url", provider.baseUrl()}});
  ASSERT_TRUE(init && init->success);

  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return provider.uploaded("memory").has_value(); }))
      << client.standardOutput() << client.standardError();
  const auto text = zipEntry(*provider.uploaded("memory"), ".json");
  ASSERT_TRUE(text) << "the archive holds the report";
  const auto report = json::parse(*text);
  EXPECT_GT(report["malloc_in_use_bytes"].get<std::uint64_t>(), 0u);
  // The allocator's own count of the blocks held covers the whole heap, the
  // profile only what was taken since it started.
  EXPECT_GE(report["malloc_blocks_in_use"].get<std::uint64_t>(), report["blocks_enumerated"].get<std::uint64_t>());
  ASSERT_FALSE(report["sites"].empty()) << report.dump(1);
  bool named = false;
  for (const auto& site : report["sites"]) {
    for (const auto& frame : site["frames"]) named = named || frame.get<std::string>().rfind("0x", 0) != 0;
  }
  EXPECT_TRUE(named) << report["sites"].dump(1);
  // The journal's folder, held by this arming, is private.
  std::vector<std::filesystem::path> journals;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "cache/plenum")) {
    const auto name = entry.path().filename().string();
    if (name.rfind("heap-journal-" + std::to_string(client.pid()) + "-", 0) == 0) journals.push_back(entry.path());
  }
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(std::filesystem::status(journals.front()).permissions(), std::filesystem::perms::owner_all);

  auto answer = client.request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(client.waitForExit(), 0);
}

}  // namespace
}  // namespace plenum
