// Meeting entries of the history fetch their summary from the loopback
// product server; every failure leaves the entry waiting, silently.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../account/tests/account_fixture.h"
#include "quill/core/settings_keys.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

// The main queue: the scheduler, counting the tasks that came from other
// threads (the HTTP client's replies) once they have run, so a test can wait
// until a fetch has handled its reply.
class ReplyCountingQueue final : public base::Executor {
 public:
  explicit ReplyCountingQueue(base::ManualScheduler& scheduler) : scheduler_(scheduler) {}
  void async(base::Task task) override {
    if (std::this_thread::get_id() == testThread_) return scheduler_.async(std::move(task));
    scheduler_.async([this, task = std::move(task)] {
      task();
      ++handled_;
    });
  }
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override {
    return scheduler_.asyncAfter(delay, std::move(task));
  }
  bool isCurrent() const override { return scheduler_.isCurrent(); }
  std::size_t handled() const { return handled_; }

 private:
  base::ManualScheduler& scheduler_;
  const std::thread::id testThread_ = std::this_thread::get_id();
  std::atomic<std::size_t> handled_{0};
};

class HistorySummaryTest : public AccountTest {
 protected:
  // No reply reaches the counting queue once it is gone.
  ~HistorySummaryTest() override { http.shutdown(); }

  void configureServices(AppState::Services& services) override {
    AccountTest::configureServices(services);
    services.mainQueue = &mainQueue;
  }
  // A signed-in state with one saved meeting, whose post is "post 7".
  std::unique_ptr<AppState> withMeeting() {
    auto state = makeSignedInState(scheduler.now() + 1h);
    state->addMeetingToHistory(SavedMeeting{"post 7", "Weekly sync", "zoom", 1805, 900});
    return state;
  }
  const HistoryItem& meeting(const AppState& state) const {
    for (const auto& item : state.historyItems()) {
      if (item.kind == HistoryItem::Kind::meeting) return item;
    }
    throw std::logic_error("no meeting entry");
  }
  std::string stored() const {
    auto data = settings->dataValue(keys::kHistoryItems);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
  // Starts the fetch and lets its reply come back and be handled.
  void fetch(AppState& state, const base::Uuid& entry) {
    const auto before = mainQueue.handled();
    state.loadSummary("post 7", entry);
    ASSERT_TRUE(runUntil([&] { return mainQueue.handled() > before; }));
  }

  ReplyCountingQueue mainQueue{scheduler};
};

TEST_F(HistorySummaryTest, TheSummaryIsKeptInItsEntryAndStored) {
  server.addPost("post 7", R"({"id":"post 7","title":"Weekly sync","summary":["Budget agreed","Ship Friday"]})");
  auto state = withMeeting();
  const base::Uuid entry = meeting(*state).id;
  state->loadSummary("post 7", entry);
  // A dictation added meanwhile moves the meeting down; the entry is found by its id.
  state->addDictationToHistory("a newer result", SayMode::dictation);
  ASSERT_TRUE(runUntil([&] { return meeting(*state).summary.has_value(); }));

  EXPECT_EQ(meeting(*state).summary, (std::vector<std::string>{"Budget agreed", "Ship Friday"}));
  EXPECT_EQ(state->historyItems()[0].text, "a newer result");
  const auto request = server.requests("/posts/post 7").at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + tokens.accessToken);
  EXPECT_NE(stored().find(R"("summary":["Budget agreed","Ship Friday"])"), std::string::npos) << stored();
  auto reloaded = makeState();
  EXPECT_EQ(meeting(*reloaded).summary, meeting(*state).summary);
}

TEST_F(HistorySummaryTest, ARepliesWithoutAUsableSummaryChangeNothing) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"empty summary", 200, R"({"summary":[]})"},
      {"no summary", 200, R"({"id":"post 7"})"},
      {"null summary", 200, R"({"summary":null})"},
      {"summary of another type", 200, R"({"summary":"one line"})"},
      {"not JSON", 200, "<html>"},
      {"201", 201, R"({"summary":["x"]})"},
      {"404", 404, R"({"message":"no such post"})"},
      {"500", 500, ""},
  };
  auto state = withMeeting();
  const base::Uuid entry = meeting(*state).id;
  const std::string before = stored();
  // The first reply comes late, as on a loaded machine.
  server.adjustNext("/posts/post 7", [](const auto&, auto& response) {
    response.status = 200;
    response.setBody(R"({"summary":[]})", "application/json");
    response.stallBeforeHead = 300ms;
  });
  fetch(*state, entry);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.failNext("/posts/post 7", c.status, c.body);
    fetch(*state, entry);
    EXPECT_FALSE(meeting(*state).summary.has_value());
    EXPECT_EQ(stored(), before);
  }
  EXPECT_EQ(output().find("summary"), std::string::npos) << output();
}

TEST_F(HistorySummaryTest, OneFetchPerPostRunsAtATime) {
  auto state = withMeeting();
  const base::Uuid entry = meeting(*state).id;
  // Asked again (the page opened anew) while the first fetch runs: no second request.
  state->loadSummary("post 7", entry);
  state->loadSummary("post 7", entry);
  ASSERT_TRUE(runUntil([&] { return mainQueue.handled() > 0; }));
  EXPECT_EQ(server.requests("/posts/post 7").size(), 1u);
  // Once it ended (the post is unknown), the next showing asks again.
  fetch(*state, entry);
  EXPECT_EQ(server.requests("/posts/post 7").size(), 2u);
}

TEST_F(HistorySummaryTest, ASummaryForAnEntryThatIsGoneIsDropped) {
  server.addPost("post 7", R"({"summary":["Budget agreed"]})");
  auto state = withMeeting();
  const std::string before = stored();
  fetch(*state, base::Uuid::random());
  EXPECT_FALSE(meeting(*state).summary.has_value());
  EXPECT_EQ(stored(), before);

  // Without a sign-in nothing is asked.
  state->signOut();
  scheduler.runUntilIdle();
  server.server().clearRequests();
  state->loadSummary("post 7", meeting(*state).id);
  scheduler.runUntil([] { return false; }, 50ms);
  EXPECT_TRUE(server.requests("/posts/post 7").empty());
  EXPECT_FALSE(meeting(*state).summary.has_value());
}

}  // namespace
}  // namespace quill::test
