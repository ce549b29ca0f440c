#include "quill/ultra/ultra_usage_reporter.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "platform/settings_store.h"
#include "platform/sim/sim_platform.h"
#include "testing/loopback_server.h"
#include "ultra_test_support.h"

namespace quill {
namespace {

using Entry = UltraUsageReporter::Entry;

class UsageTest : public ::testing::Test {
 protected:
  UsageTest() {
    server.post(UltraUsageReporter::kPath, [this](const qmtest::ReceivedRequest&, qmtest::ServerResponse& response) {
      if (holdReplies) released.wait();
      response.status = status;
      response.setBody("{}", "application/json");
    });
  }

  ~UsageTest() override {
    try {
      release.set_value();  // a failed test must not leave the server's handler waiting
    } catch (const std::future_error&) {
    }
  }

  std::string stored() const {
    auto data = sim.platform.settings->dataValue(UltraUsageReporter::kPendingUsageKey);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }

  // Flushes and waits for the outcome; returns the accepted count.
  std::size_t flush() {
    std::optional<std::size_t> accepted;
    reporter.flush("token-1", [&](std::size_t n) { accepted = n; });
    EXPECT_TRUE(main.runUntil([&] { return accepted.has_value(); }));
    return accepted.value_or(999);
  }

  std::vector<std::optional<std::string>> texts() const {
    std::vector<std::optional<std::string>> out;
    for (const auto& entry : reporter.loadPending()) out.push_back(entry.text);
    return out;
  }

  platform::sim::SimPlatform sim = platform::sim::create();
  base::ManualScheduler main;
  base::HttpClient http;
  qmtest::LoopbackServer server;
  ultratest::Printed printed;
  int status = 201;
  bool holdReplies = false;  // until `release` is set
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  UltraUsageReporter reporter{{sim.platform.settings, &http, &main, &main, server.baseUrl(), printed.printer()}};
};

TEST_F(UsageTest, QueuesWordsDurationTimeAndTextInTheStoredForm) {
  const std::vector<std::pair<std::string, std::int64_t>> counts{
      {"", 0}, {"  \n\t ", 0}, {"one  two\nthree", 3}, {"  hello ", 1}, {"naïve café\u2003done", 3}};
  for (const auto& [text, words] : counts) EXPECT_EQ(UltraUsageReporter::wordCount(text), words) << text;

  reporter.enqueue(" \n ", 2.0);
  EXPECT_TRUE(reporter.loadPending().empty());
  reporter.enqueue("one  two\nthree", 1.9999);
  reporter.enqueue("four more words here", 0.5);
  EXPECT_EQ(reporter.pendingWordCount(), 7);

  const auto json = nlohmann::json::parse(stored());
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0].at("words"), 3);
  EXPECT_EQ(json[0].at("durationMs"), 1999);
  EXPECT_EQ(json[0].at("text"), "one  two\nthree");
  // Seconds from 2001-01-01 to the scheduler's 2026-01-01, UTC.
  EXPECT_DOUBLE_EQ(json[0].at("at").get<double>(), 788918400.0);
}

TEST_F(UsageTest, AnUnreadableQueueIsEmptyAndTheNextEntryReplacesIt) {
  const std::string garbage = "{not json";
  sim.platform.settings->set(UltraUsageReporter::kPendingUsageKey, platform::Bytes(garbage.begin(), garbage.end()));
  EXPECT_TRUE(reporter.loadPending().empty());
  EXPECT_EQ(reporter.pendingWordCount(), 0);
  reporter.enqueue("hello", 1);
  EXPECT_EQ(texts(), (std::vector<std::optional<std::string>>{"hello"}));
}

TEST_F(UsageTest, KeepsTheNewestFiveHundred) {
  std::vector<Entry> full;
  for (int i = 0; i < 500; ++i) full.push_back({1, 10, main.now(), std::to_string(i)});
  reporter.save(full);
  reporter.enqueue("newest", 1);
  const auto queue = reporter.loadPending();
  ASSERT_EQ(queue.size(), 500u);
  EXPECT_EQ(queue.front().text, "1");
  EXPECT_EQ(queue.back().text, "newest");
}

TEST_F(UsageTest, ARequestCarriesTheBatchAndTheReplyDecidesWhatStays) {
  struct Case {
    int status;
    std::size_t left;
    std::size_t accepted;
    std::string line;
  };
  const std::vector<Case> cases{
      {201, 0, 2, ""},
      {200, 0, 2, ""},
      {202, 0, 2, ""},  // any success counts, so the batch is never sent twice
      {204, 0, 2, ""},
      {422, 0, 0, "⚠️ [Ultra] Usage batch rejected (422) — discarding 2 entries"},
      {400, 0, 0, "⚠️ [Ultra] Usage batch rejected (400) — discarding 2 entries"},
      {500, 2, 0, "⚠️ [Ultra] Usage flush failed (500) — keeping 2 entries queued"},
      {401, 2, 0, "⚠️ [Ultra] Usage flush failed (401) — keeping 2 entries queued"},
  };
  for (const auto& c : cases) {
    reporter.save({});
    reporter.enqueue("one two three", 1.5);
    reporter.enqueue("four", 0.25);
    status = c.status;
    EXPECT_EQ(flush(), c.accepted) << c.status;
    EXPECT_EQ(reporter.loadPending().size(), c.left) << c.status;
    if (!c.line.empty()) {
      EXPECT_TRUE(printed.contains(c.line)) << c.line;
    }
  }
  const auto request = server.lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("Authorization"), "Bearer token-1");
  EXPECT_EQ(request->header("Content-Type"), "application/json");
  const auto body = nlohmann::json::parse(request->body);
  ASSERT_EQ(body.at("entries").size(), 2u);
  EXPECT_EQ(body["entries"][0],
            (nlohmann::json{{"words", 3}, {"durationMs", 1500}, {"at", "2026-01-01T00:00:00Z"}, {"text", "one two three"}}));
}

TEST_F(UsageTest, ANetworkFailureKeepsTheQueueForTheNextFlush) {
  reporter.enqueue("kept words", 1);
  UltraUsageReporter unreachable{{sim.platform.settings, &http, &main, &main, "http://127.0.0.1:1", printed.printer()}};
  std::optional<std::size_t> accepted;
  unreachable.flush("token-1", [&](std::size_t n) { accepted = n; });
  ASSERT_TRUE(main.runUntil([&] { return accepted.has_value(); }));
  EXPECT_EQ(*accepted, 0u);
  EXPECT_EQ(reporter.loadPending().size(), 1u);
  ASSERT_FALSE(printed.lines().empty());
  EXPECT_TRUE(printed.lines().back().starts_with("⚠️ [Ultra] Usage flush failed: "));
  EXPECT_TRUE(printed.lines().back().ends_with(" — keeping 1 entries queued"));
}

TEST_F(UsageTest, EntriesQueuedDuringTheRequestStayAndASecondFlushSendsNothing) {
  std::vector<Entry> full;
  for (int i = 0; i < 500; ++i) full.push_back({1, 10, main.now(), "sent " + std::to_string(i)});
  reporter.save(full);
  holdReplies = true;
  std::optional<std::size_t> accepted;
  reporter.flush("token-1", [&](std::size_t n) { accepted = n; });
  ASSERT_TRUE(server.waitForRequests(1));

  std::optional<std::size_t> second;
  reporter.flush("token-1", [&](std::size_t n) { second = n; });
  ASSERT_TRUE(main.runUntil([&] { return second.has_value(); }));
  EXPECT_EQ(*second, 0u);
  // A new dictation while the batch is on its way pushes the oldest sent entry out.
  reporter.enqueue("queued meanwhile", 1);
  release.set_value();
  ASSERT_TRUE(main.runUntil([&] { return accepted.has_value(); }));
  EXPECT_EQ(*accepted, 500u);
  EXPECT_EQ(texts(), (std::vector<std::optional<std::string>>{"queued meanwhile"}));
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace quill
