// The per-meeting recorder over the bridge and the stand-in library, on virtual time.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "base/manual_scheduler.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/core/plenum_sdk_event.h"
#include "kestrel_test_support.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using nlohmann::json;

class EventList : public EventSink {
 public:
  void sendEvent(const PlenumSdkEvent& event) override { events.push_back(event); }
  std::vector<std::string> states() const {
    std::vector<std::string> codes;
    for (const auto& e : events) {
      if (e.type == "sdk-state-change") codes.push_back(e.payload["sdk"]["state"]["code"]);
    }
    return codes;
  }
  std::vector<PlenumSdkEvent> events;
};

class KestrelMeetingRecorderTest : public ::testing::Test {
 protected:
  KestrelMeetingRecorderTest() {
    KestrelBridge::Options options;
    options.meetingId = "m-1";
    options.uploadToken = "t";
    options.apiUrl = "https://api.example.test";
    options.logContext = context_;
    bridge_ = KestrelBridge::create(options);
    meeting_ = std::make_shared<Meeting>(MeetingFields{"Standup", "m-1", {"m-1"}, "zoom"});
    recorder_ = KestrelMeetingRecorder::create(meeting_, PlenumDesktopSdkConfig{},
                                               {bridge_, &events_, context_, time_.makeQueue("MeetingRecorder.queue")});
  }
  ~KestrelMeetingRecorderTest() override {
    recorder_.reset();
    // The library's bot may be about to shut the bridge down itself (its
    // script ends with "done"); shutting it down here first leaves no
    // shutdown thread to start after the join.
    bridge_->shutdown();
    bridge_.reset();
  }
  std::vector<std::string> calls(const std::vector<std::string>& prefixes) {
    return script_.only(prefixes);
  }

  // The library's bot reports done (and so shuts the bridge down) only after
  // two call ends, so that a test's second end still reaches it.
  test::KestrelScript script_{{{{"do", "wait_for"}, {"call", "on_call_ended"}, {"count", 2}, {"timeout_ms", 0}},
                               {{"do", "done"}}}};
  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  EventList events_;
  std::shared_ptr<KestrelBridge> bridge_;
  std::shared_ptr<Meeting> meeting_;
  std::shared_ptr<KestrelMeetingRecorder> recorder_;
};

TEST_F(KestrelMeetingRecorderTest, TheInCallSequenceRunsOnceInOrderAndEndBalancesTheActiveCount) {
  recorder_->setNearAudioEnabled(false);
  recorder_->start();
  recorder_->start();
  time_.runUntilIdle();
  EXPECT_EQ(context_->activeRecordings().value(), 1);
  recorder_->pause();
  recorder_->resume();
  recorder_->end();
  recorder_->end();  // a second end never drives the count below zero
  EXPECT_EQ(context_->activeRecordings().value(), 0);
  recorder_->start();  // after end: no second in-call sequence
  time_.runUntilIdle();
  ASSERT_TRUE(script_.waitFor("on_call_ended", std::chrono::seconds(10), 2));
  EXPECT_EQ(calls({"on_", "participant", "speaker"}),
            (std::vector<std::string>{"on_ready", "on_joining_call", "on_in_call", "on_media_started",
                                      "on_set_active_speaker_detection_mode", "on_participant_join",
                                      "participant 32766 Host host", "on_participant_join", "participant 32767 Guest",
                                      "on_participant_audio_off", "on_participant_audio_on", "on_active_speaker_change",
                                      "speaker 32766", "on_pause_recording", "on_resume_recording", "on_call_ended",
                                      "on_call_ended"}));
  EXPECT_EQ(events_.states(), (std::vector<std::string>{"recording", "paused", "recording", "idle", "idle"}));
  EXPECT_EQ(events_.events[0].payload["window"]["id"], "m-1");
}

TEST_F(KestrelMeetingRecorderTest, TileRectanglesWaitForTheInCallSequenceAndStopRetryingAfterEnd) {
  const std::vector<MixedVideoRect> rects = {{7, false, 0.5, 0.5, 0.5, 0.5, 1.0}};
  recorder_->setMixedVideoRects(rects);
  time_.advance(std::chrono::seconds(3));
  EXPECT_TRUE(events_.events.empty());
  recorder_->updateMixedContentPlacement(MixedContentPlacement{{0, 40, 1280, 640}, 1280, 720});
  recorder_->start();
  time_.advance(std::chrono::seconds(1));
  recorder_->setMixedVideoRects(rects);  // already sent: nothing
  ASSERT_EQ(events_.events.size(), 2u);  // "recording", then the rects once
  EXPECT_EQ(events_.events[1].type, "participant-rects");
  EXPECT_EQ(events_.events[1].payload["rects"][0]["id"], 7);
  EXPECT_EQ(script_.count("on_mixed_rects"), 1u);

  // A fresh recorder that ends before its call started never retries again.
  auto other = KestrelMeetingRecorder::create(meeting_, PlenumDesktopSdkConfig{},
                                              {bridge_, &events_, context_, time_.makeQueue("other")});
  other->setMixedVideoRects(rects);
  other->end();
  const std::size_t before = events_.events.size();
  time_.advance(std::chrono::seconds(5));
  EXPECT_EQ(events_.events.size(), before);
  EXPECT_EQ(time_.pendingCount(), 0u);
}

// The tile rectangles the library receives: mapped from the captured
// content into the whole frame when a usable placement is known (buffer and
// content both non-empty), as they came otherwise, and none at all when a
// value is not finite.
TEST_F(KestrelMeetingRecorderTest, TileRectanglesReachTheLibraryMappedIntoTheFrame) {
  recorder_->start();
  time_.runUntilIdle();
  const double infinity = std::numeric_limits<double>::infinity();
  const MixedContentPlacement letterboxed{{0, 40, 1280, 640}, 1280, 720};
  struct Case {
    const char* what;
    std::optional<MixedContentPlacement> placement;
    MixedVideoRect rect;  // each case's own id, so that every rect is new
    // x, y, width, height, ar as sent; none: nothing sent.
    std::optional<std::array<double, 5>> sent;
  };
  const std::vector<Case> cases = {
      {"letterboxed", letterboxed, {1, false, 0.5, 0.5, 0.5, 0.5, 1.0}, {{0.5, 0.5, 0.5, 0.4444444, 1.7777778}}},
      {"content off the origin", MixedContentPlacement{{100, 0, 400, 300}, 800, 600},
       {2, true, 0.25, 0.0, 0.5, 1.0, 1.0}, {{0.25, 0.0, 0.25, 0.5, 1.3333333}}},
      {"no placement", std::nullopt, {3, false, 0.5, 0.5, 0.5, 0.5, 1.0}, {{0.5, 0.5, 0.5, 0.5, 1.0}}},
      {"empty buffer", MixedContentPlacement{{0, 40, 1280, 640}, 0, 720}, {4, false, 0.1, 0.2, 0.3, 0.4, 2.0},
       {{0.1, 0.2, 0.3, 0.4, 2.0}}},
      {"empty content", MixedContentPlacement{{0, 40, 1280, 0}, 1280, 720}, {5, false, 0.1, 0.2, 0.3, 0.4, 2.0},
       {{0.1, 0.2, 0.3, 0.4, 2.0}}},
      {"infinite width", std::nullopt, {6, false, 0.0, 0.0, infinity, 0.5, 1.0}, std::nullopt},
      {"infinite content", MixedContentPlacement{{0, 0, infinity, 720}, 1280, 720},
       {7, false, 0.5, 0.5, 0.5, 0.5, 1.0}, std::nullopt},
  };
  const auto sentRects = [&] { return script_.only({"rects "}); };
  const auto refusals = [&] {
    const auto all = log_.messages();
    return std::count_if(all.begin(), all.end(), [](const std::string& message) {
      return message.rfind("Failed to send mixed video rects: ", 0) == 0;
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_->updateMixedContentPlacement(c.placement);  // may send the last case's rects again
    time_.runUntilIdle();
    const auto before = sentRects().size();
    const auto refusedBefore = refusals();
    recorder_->setMixedVideoRects({c.rect});
    time_.runUntilIdle();
    const auto sent = sentRects();
    EXPECT_EQ(refusals(), refusedBefore + (c.sent ? 0 : 1));
    if (!c.sent) {
      EXPECT_EQ(sent.size(), before);
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    const auto rects = json::parse(sent.back().substr(std::string("rects ").size()));
    ASSERT_EQ(rects.size(), 1u);
    const auto& rect = rects[0];
    EXPECT_EQ(rect.at("id"), c.rect.id);
    EXPECT_EQ(rect.at("screen"), c.rect.screen);
    const char* keys[] = {"x", "y", "width", "height", "ar"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(rect.at(keys[i]).get<double>(), (*c.sent)[i], 1e-6) << keys[i];
  }
}

TEST_F(KestrelMeetingRecorderTest, ParticipantReportsAreDeduplicated) {
  recorder_->start();
  time_.runUntilIdle();
  MeetingParticipant ada{3, "u3", "Ada", std::nullopt, false, true};
  recorder_->syncParticipant(ada, false);
  recorder_->syncParticipant(ada, false);  // identical: no call
  ada.videoOn = true;
  recorder_->syncParticipant(ada, false);
  recorder_->participantUpdated(MeetingParticipant{99}, false);
  recorder_->handleActiveSpeakerChange(3);
  recorder_->handleActiveSpeakerChange(3);
  recorder_->handleActiveSpeakerChange(std::nullopt);
  recorder_->handleActiveSpeakerChange(std::nullopt);
  recorder_->updateHostSpeakerName("Grace");
  recorder_->updateHostSpeakerName("Grace");
  recorder_->screenShareStarted();
  recorder_->screenShareStarted();
  recorder_->participantLeft(3);
  const auto after = [&] {
    auto all = calls({"on_participant", "participant", "speaker"});
    return std::vector<std::string>(all.begin() + 7, all.end());  // past the in-call sequence
  }();
  EXPECT_EQ(after, (std::vector<std::string>{"on_participant_join", "participant 3 Ada", "on_participant_audio_on",
                                             "on_participant_video_on", "speaker 3", "speaker none",
                                             "on_participant_update", "on_participant_screen_on",
                                             "on_participant_leave"}));
  EXPECT_TRUE(meeting_->participants().empty());
}

TEST(KestrelMeetingRecorderStatics, BestGuessSpeakerAndStableIds) {
  using S = std::set<std::int64_t>;
  EXPECT_EQ(KestrelMeetingRecorder::pickBestGuessSpeaker(S{1, 2}, 2, S{1}), 2);
  EXPECT_EQ(KestrelMeetingRecorder::pickBestGuessSpeaker(S{1, 2}, 1, S{1, 2}), 1);
  EXPECT_EQ(KestrelMeetingRecorder::pickBestGuessSpeaker(S{}, 1, S{}), std::nullopt);
}

TEST_F(KestrelMeetingRecorderTest, IdsPerGroupStartAtZeroAndStayStable) {
  EXPECT_EQ(recorder_->getIdForString("participants", "ada"), 0);
  EXPECT_EQ(recorder_->getIdForString("participants", "bob"), 1);
  EXPECT_EQ(recorder_->getIdForString("participants", "ada"), 0);
  EXPECT_EQ(recorder_->getIdForString("other", "bob"), 0);
}

}  // namespace
}  // namespace plenum
