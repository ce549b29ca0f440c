// Feature polling against the loopback provider server under virtual time,
// with the real profiler (perf, when the machine has it) behind it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "plenum/core/desktop_sdk_feature_poller.h"
#include "plenum/logging/desktop_sdk_sampler.h"
#include "recorder_test_support.h"
#include "testing/provider_server.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using nlohmann::json;

class FeaturePollerTest : public ::testing::Test {
 protected:
  std::shared_ptr<DesktopSdkFeaturePoller> make(std::string apiUrl, std::string perf = "/usr/bin/perf") {
    sampler_ = DesktopSdkSampler::create({http_, context_, [this] { return std::optional(temp_.path()); },
                                          time_.makeQueue("memory"), perf, std::chrono::seconds(1)});
    auto poller = DesktopSdkFeaturePoller::create({std::move(apiUrl), "C0FFEE-ABC", http_, time_.makeQueue("poller"),
                                                   sampler_, context_, false,
                                                   [] { return std::chrono::seconds(5); }});
    poller->start();
    return poller;
  }
  std::size_t polls() const { return provider_.requests(qmtest::ProviderServer::kFeaturesPath).size(); }
  // Moves virtual time, then lets the poll that came due finish for real.
  void pollAfter(std::chrono::seconds delay, const std::string& lastLine) {
    time_.advance(delay);
    ASSERT_TRUE(time_.runUntil([&] { return log_.logged(lastLine); })) << lastLine << "\n" << log_.text();
  }

  qmtest::ProviderServer provider_;
  qmtest::TempDir temp_;
  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::shared_ptr<base::HttpClient> http_ = std::make_shared<base::HttpClient>();
  std::shared_ptr<DesktopSdkSampler> sampler_;
};

TEST_F(FeaturePollerTest, PollsEveryTenMinutesWithTheClientIdInLowerCase) {
  auto poller = make(provider_.baseUrl() + "//");
  time_.advance(std::chrono::seconds(4));
  EXPECT_EQ(polls(), 0u);
  pollAfter(std::chrono::seconds(1), "Desktop SDK features updated:  for client c0ffee-abc");
  const auto request = provider_.requests(qmtest::ProviderServer::kFeaturesPath).at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(request.body), (json{{"client_uuid", "c0ffee-abc"}}));

  time_.advance(std::chrono::seconds(599));
  time_.runUntilIdle();
  EXPECT_EQ(polls(), 1u);
  provider_.setFeatures({{"profiling", 5}, {"other", "x"}});
  time_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(time_.runUntil([&] { return polls() == 2; }));
}

TEST_F(FeaturePollerTest, EveryFailedPollIsLoggedAndTheNextTickComes) {
  auto poller = make(provider_.baseUrl());
  // An empty 200 answer says nothing.
  provider_.failNext(qmtest::ProviderServer::kFeaturesPath, 200, "");
  time_.advance(std::chrono::seconds(5));
  ASSERT_TRUE(time_.runUntil([&] { return polls() == 1; }));
  time_.runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(log_.text(), "");

  struct Case {
    std::function<void()> arrange;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[&] { provider_.failNext(qmtest::ProviderServer::kFeaturesPath, 204); },
       "Desktop SDK feature poll failed with status 204"},
      {[&] { provider_.failNext(qmtest::ProviderServer::kFeaturesPath, 200, "[1]"); },
       "Desktop SDK feature poll failed: invalid JSON response"},
      {[&] { provider_.stallNext(qmtest::ProviderServer::kFeaturesPath); }, "Desktop SDK feature poll timed out"},
  };
  for (const auto& c : cases) {
    const auto before = polls();
    c.arrange();
    time_.advance(DesktopSdkFeaturePoller::kInterval);
    ASSERT_TRUE(time_.runUntil([&] { return polls() > before; }));
    if (c.line == "Desktop SDK feature poll timed out") time_.advance(DesktopSdkFeaturePoller::kAnswerTimeout);
    ASSERT_TRUE(time_.runUntil([&] { return log_.logged(c.line); })) << c.line << "\n" << log_.text();
  }
  provider_.releaseStalls();
}

TEST_F(FeaturePollerTest, ACpuProfileIsCapturedZippedAndUploadedToTheProvider) {
  if (::access("/usr/bin/perf", X_OK) != 0) GTEST_SKIP() << "perf is not installed (linux-perf)";
  auto poller = make(provider_.baseUrl());
  provider_.setFeatures({{"profiling", provider_.uploadUrl("cpu") + "?signature=SECRET"}});
  pollAfter(std::chrono::seconds(5), "Desktop SDK profile uploaded to " + provider_.uploadUrl("cpu"));
  EXPECT_TRUE(log_.logged("Desktop SDK profiling captured with perf"));
  EXPECT_TRUE(log_.logged("Desktop SDK profile uploaded"));
  const auto archive = provider_.uploaded("cpu");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_NE(archive->find(".perf.data"), std::string::npos);
  const auto upload = provider_.requests("/upload/cpu").at(0);
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.header("Content-Type"), "application/zip");
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path())) << "no temporary file stays";
}

TEST_F(FeaturePollerTest, UploadAddressesOffTheProvidersHostOrSchemeAreRefused) {
  auto poller = make(provider_.baseUrl(), "/nonexistent/perf");
  const std::string port = provider_.baseUrl().substr(provider_.baseUrl().rfind(':'));
  const std::vector<std::string> hostile = {"http://localhost" + port + "/upload/cpu", "file:///etc/passwd",
                                            "https://example.invalid/upload/cpu", "ftp://127.0.0.1/x"};
  auto delay = std::chrono::seconds(5);
  for (const auto& address : hostile) {
    SCOPED_TRACE(address);
    provider_.setFeatures({{"profiling", address}, {"profiling_memory", address}});
    const auto before = polls();
    time_.advance(delay);
    delay = std::chrono::seconds(600);
    ASSERT_TRUE(time_.runUntil([&] { return polls() > before; }));
    // This poll's own refusal (each poll ends with it).
    const std::string refusal =
        "Desktop SDK feature poll: refused \"profiling_memory\" address outside the provider's host or without https";
    ASSERT_TRUE(time_.runUntil([&] {
      auto all = log_.messages();
      return static_cast<std::size_t>(std::count(all.begin(), all.end(), refusal)) == before + 1;
    }));
  }
  EXPECT_TRUE(log_.logged(
      "Desktop SDK feature poll: refused \"profiling\" address outside the provider's host or without https"));
  EXPECT_FALSE(log_.logged("Desktop SDK profiling started"));
  EXPECT_TRUE(provider_.requests("/upload/cpu").empty());

  // Without perf the in-process CPU profiler takes the profile; memory
  // profiling cannot arm here (this program's allocator is not tcmalloc).
  provider_.setFeatures({{"profiling", provider_.uploadUrl("cpu")}, {"profiling_memory", provider_.uploadUrl("m")}});
  pollAfter(delay, "Desktop SDK profiling captured with sample fallback");
  ASSERT_TRUE(time_.runUntil([&] {
    return log_.logged("Desktop SDK memory profiling failed to arm: MallocStackLogging symbols unavailable");
  }));
  EXPECT_EQ(provider_.requests("/upload/cpu").size(), 1u);
}

// A queue whose owner let go of it, while its memory stays for the test to
// see whether anything was posted to it afterwards.
struct WatchedQueue final : base::Executor {
  explicit WatchedQueue(std::shared_ptr<base::Executor> inner) : inner(std::move(inner)) {}
  void async(base::Task task) override {
    if (gone) {
      ++postedAfterGone;
      return;
    }
    inner->async(std::move(task));
  }
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override {
    if (gone) {
      ++postedAfterGone;
      return {};
    }
    return inner->asyncAfter(delay, std::move(task));
  }
  bool isCurrent() const override { return inner->isCurrent(); }
  std::shared_ptr<base::Executor> inner;
  std::atomic<bool> gone{false};
  std::atomic<int> postedAfterGone{0};
};

// The poller owns its queue: destroyed while its request is on the way, the
// request's end posts nothing to the queue that went with it.
TEST_F(FeaturePollerTest, APollerDestroyedWithItsRequestInFlightPostsNothingAfterItsQueueWent) {
  WatchedQueue watched(time_.makeQueue("poller"));
  std::shared_ptr<base::Executor> queue(&watched, [](base::Executor* q) { static_cast<WatchedQueue*>(q)->gone = true; });
  auto poller = DesktopSdkFeaturePoller::create({provider_.baseUrl(), "id", http_, std::move(queue), nullptr, context_,
                                                 false, [] { return std::chrono::seconds(5); }});
  poller->start();
  provider_.stallNext(qmtest::ProviderServer::kFeaturesPath);
  time_.advance(std::chrono::seconds(5));
  ASSERT_TRUE(time_.runUntil([&] { return polls() == 1; }));

  poller.reset();
  ASSERT_TRUE(watched.gone);
  // Every request in flight ends before this returns.
  http_->shutdown();
  provider_.releaseStalls();
  EXPECT_EQ(watched.postedAfterGone.load(), 0);
}

TEST_F(FeaturePollerTest, NoPollerWithoutAClientIdAndNoPollsInTestModes) {
  EXPECT_EQ(DesktopSdkFeaturePoller::create({provider_.baseUrl(), std::nullopt, http_, time_.makeQueue("p"), nullptr,
                                             context_}),
            nullptr);
  EXPECT_TRUE(log_.logged("Desktop SDK feature poller disabled: missing client UUID"));
  auto poller = DesktopSdkFeaturePoller::create(
      {provider_.baseUrl(), "id", http_, time_.makeQueue("p"), nullptr, context_, true});
  poller->start();
  time_.advance(std::chrono::hours(1));
  EXPECT_EQ(polls(), 0u);
  EXPECT_TRUE(log_.logged("Desktop SDK feature poller disabled in test/smoketest mode"));

  ::setenv("PLENUM_SMOKETEST", "", 1);
  EXPECT_TRUE(DesktopSdkFeaturePoller::disabledByEnvironment());
  ::unsetenv("PLENUM_SMOKETEST");
}

}  // namespace
}  // namespace plenum
