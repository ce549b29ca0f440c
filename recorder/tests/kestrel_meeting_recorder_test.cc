// The per-meeting recorder over the bridge and the stand-in library, on virtual time.

#include <gtest/gtest.h>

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
