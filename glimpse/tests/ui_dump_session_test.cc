// A recording in virtual time over the simulated desktop: the schedule of
// snapshots and ticks, change-only writing, the end at the duration, and
// what a failing run leaves in the file.
#include "glimpse/ui_dump_session.h"

#include <limits>

#include "base/manual_scheduler.h"
#include "glimpse/ax_snapshot.h"
#include "glimpse_test_support.h"
#include "testing/temp_dir.h"

namespace glimpse {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kScene = R"({"accessibility": {"applications": [{"pid": 7, "children": [
  {"id": "w", "role": "AXWindow", "attributes": {"AXTitle": "Start"}}]}]}})";

// Virtual time that a snapshot can move on by itself (a slow snapshot).
class SteppedClock : public base::Clock {
 public:
  explicit SteppedClock(const base::ManualScheduler& scheduler) : scheduler_(scheduler) {}
  base::SystemTime now() const override { return scheduler_.now() + extra; }
  base::MonotonicTime monotonicNow() const override { return scheduler_.monotonicNow() + extra; }
  std::chrono::nanoseconds extra{0};

 private:
  const base::ManualScheduler& scheduler_;
};

class Recording : public ::testing::Test {
 protected:
  Recording() : sim_(test::desktopWith(kScene)), scheduler_(std::make_shared<base::ManualScheduler>()), clock_(*scheduler_) {}

  // Starts a recording of pid 7; `beforeSnapshot` runs before each snapshot.
  void start(UiDumpConfig config, std::optional<DiagnosticsContext> diagnostics = std::nullopt) {
    SessionServices services;
    services.snapshot = [this](const AxLimits& limits, const AxTarget& target) {
      ++snapshots_;
      if (beforeSnapshot_) beforeSnapshot_();
      return snapshotAxTree(SnapshotSources{sim_.platform.accessibility.get(), {}}, limits, target);
    };
    services.clock = &clock_;
    services.executor = scheduler_;
    startUiDumpSession(std::move(config), path(), std::move(services), std::move(diagnostics),
                       [this](DumpResult<void> result, std::exception_ptr) { outcome_ = std::move(result); });
    scheduler_->runUntilIdle();
  }

  static UiDumpConfig config(std::uint64_t durationMs, bool diagnostics = false) {
    return entryPointConfig(7, durationMs, diagnostics);
  }

  void retitle(const std::string& title) {
    ASSERT_TRUE(sim_.desktop->accessibility().setAttribute(7, "w", "AXTitle", platform::AXValue(title)));
  }

  std::filesystem::path path() const { return dir_ / "dump.jsonl"; }
  std::vector<json> lines() const { return test::jsonLines(path()); }

  qmtest::TempDir dir_;
  platform::sim::SimPlatform sim_;
  std::shared_ptr<base::ManualScheduler> scheduler_;
  SteppedClock clock_;
  std::function<void()> beforeSnapshot_;
  int snapshots_ = 0;
  std::optional<DumpResult<void>> outcome_;
};

TEST_F(Recording, AnUnchangingTreeIsWrittenOnceAndTheRunEndsAtItsDuration) {
  start(config(10000));
  scheduler_->advance(9999ms);
  EXPECT_FALSE(outcome_);
  scheduler_->advance(1ms);
  ASSERT_TRUE(outcome_ && outcome_->ok());
  EXPECT_EQ(snapshots_, 10);
  const auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["type"], "header");
  EXPECT_EQ(written[0]["target"], (json{{"kind", "process_id"}, {"value", 7}}));
  EXPECT_EQ(written[1]["type"], "ax_snapshot");
  EXPECT_EQ(written[1]["seq"], 0);
  EXPECT_EQ(written[1]["elapsed_ms"], 0);
  EXPECT_EQ(written[1]["ax_tree"]["children"][0]["attributes"]["AXTitle"], "Start");
}

TEST_F(Recording, EachChangeIsWrittenWithTheNextSequenceNumber) {
  start(config(3500));
  retitle("One");
  scheduler_->advance(1000ms);
  retitle("Two");
  scheduler_->advance(1000ms);
  scheduler_->advance(1000ms);  // unchanged: nothing written
  scheduler_->advance(500ms);   // the run ends at 3500, not at the next slot
  ASSERT_TRUE(outcome_ && outcome_->ok());
  EXPECT_EQ(scheduler_->elapsed(), 3500ms);
  const auto written = lines();
  ASSERT_EQ(written.size(), 4u);
  for (std::size_t i = 1; i < written.size(); ++i) {
    EXPECT_EQ(written[i]["seq"], i - 1);
    EXPECT_EQ(written[i]["elapsed_ms"], (i - 1) * 1000);
  }
}

TEST_F(Recording, ASlowSnapshotSkipsTheSlotsItMissed) {
  beforeSnapshot_ = [this] {
    if (snapshots_ == 1) clock_.extra = 2500ms;  // the first one takes 2.5 s
  };
  start(config(5000));
  EXPECT_EQ(snapshots_, 1);
  scheduler_->advance(499ms);  // 2999 ms on the clock
  EXPECT_EQ(snapshots_, 1);
  scheduler_->advance(1ms);  // the 3000 ms slot, not at once after the slow one
  EXPECT_EQ(snapshots_, 2);
}

TEST_F(Recording, DiagnosticsWriteEightRecordsEveryTenthOfASecond) {
  DiagnosticsProbes probes;
  probes.mic = [] { return MicSnapshot{false, "ok"}; };
  probes.chromeTabs = [] { return std::optional<std::vector<std::string>>({"https://example.com/"}); };
  double idle = 50;
  probes.pointerIdleSeconds = [&idle] { return idle; };
  probes.meetCall = [] { return std::optional<MeetCall>(MeetCall{"abc-defg-hij", "spaces/S", "c", "Sync"}); };
  start(config(1000, true), makeDiagnosticsContext(probes));
  idle = 0.25;  // the pointer moved
  retitle("Changed");
  scheduler_->advance(1000ms);
  ASSERT_TRUE(outcome_ && outcome_->ok());

  const auto written = lines();
  // The header, ten ticks of eight records, and the snapshot after the first tick.
  ASSERT_EQ(written.size(), 1u + 80u + 1u);
  const char* order[] = {"diag_mic_snapshot", "chrome_tabs_opened", "diag_mouse_idle", "diag_teams_link",
                         "diag_safari_tabs", "diag_screen_share_active", "diag_remote_screen_share_active",
                         "diag_google_meet_active"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(written[1 + i]["type"], order[i]);
    EXPECT_EQ(written[1 + i]["elapsed_ms"], 0);
    EXPECT_FALSE(written[1 + i].contains("seq"));
  }
  EXPECT_EQ(written[3]["ms_since_last_movement"], -1);  // not moved before the first tick
  EXPECT_EQ(written[9]["type"], "ax_snapshot");
  EXPECT_EQ(written[9]["seq"], 8);
  EXPECT_EQ(written[10]["type"], "diag_mic_snapshot");
  EXPECT_EQ(written[10]["elapsed_ms"], 100);
  EXPECT_EQ(written[12]["ms_since_last_movement"], 250);
  EXPECT_EQ(written.back()["elapsed_ms"], 900);
  EXPECT_EQ(written[8]["title"], "Sync");
}

TEST_F(Recording, ZeroPeriodsAreRefusedBeforeAnyFileExists) {
  for (int which = 0; which < 3; ++which) {
    auto refused = config(1000);
    (which == 0 ? refused.interval_ms : which == 1 ? refused.granularity.ax_tree_ms : refused.granularity.mic_ms) = 0;
    outcome_.reset();
    start(refused);
    ASSERT_TRUE(outcome_ && !outcome_->ok());
    EXPECT_EQ(outcome_->error().display(), "invalid config: intervals must be greater than 0");
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
}

// A duration the clock cannot count is refused, never wrapped into one that
// ends at once.
TEST_F(Recording, DurationsBeyondTheClocksRangeAreRefusedBeforeAnyFileExists) {
  for (std::uint64_t duration : {UiDumpConfig::kMaxDurationMs + 1, std::numeric_limits<std::uint64_t>::max()}) {
    outcome_.reset();
    start(config(duration));
    ASSERT_TRUE(outcome_ && !outcome_->ok()) << duration;
    EXPECT_EQ(outcome_->error().display(), "invalid config: duration_ms is longer than the clock counts");
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
}

TEST_F(Recording, WithoutAccessibilityTheFileHoldsWhatWasWrittenBeforeTheError) {
  sim_.desktop->setPermission("accessibility", "denied");
  DiagnosticsProbes probes;
  start(config(1000, true), makeDiagnosticsContext(probes));
  ASSERT_TRUE(outcome_ && !outcome_->ok());
  EXPECT_EQ(outcome_->error().display(), "provider error: accessibility permissions not granted");
  const auto written = lines();
  ASSERT_EQ(written.size(), 9u);  // the header and the first tick
  EXPECT_EQ(written[1]["type"], "diag_mic_snapshot");
  EXPECT_EQ(written[2]["type"], "chrome_tabs_failed");
  EXPECT_EQ(written[8]["type"], "diag_google_meet_inactive");
}

TEST_F(Recording, AnInternalFaultEndsTheRunAndClosesTheFile) {
  beforeSnapshot_ = [] { throw std::runtime_error("boom"); };
  std::exception_ptr fault;
  SessionServices services;
  services.snapshot = [this](const AxLimits&, const AxTarget&) -> DumpResult<json> {
    beforeSnapshot_();
    return json::object();
  };
  services.clock = &clock_;
  services.executor = scheduler_;
  startUiDumpSession(config(1000), path(), services, std::nullopt,
                     [&](DumpResult<void>, std::exception_ptr error) { fault = error; });
  scheduler_->runUntilIdle();
  ASSERT_TRUE(fault);
  EXPECT_EQ(lines().size(), 1u);
}

}  // namespace
}  // namespace glimpse
