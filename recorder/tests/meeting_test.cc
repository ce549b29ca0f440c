#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "plenum/core/meeting.h"
#include "plenum/core/plenum_sdk_event.h"

namespace plenum {
namespace {

using nlohmann::json;

MeetingParticipant participant(std::int64_t id) {
  return MeetingParticipant{id, "u" + std::to_string(id), "Ann", std::nullopt, true, false, false, std::nullopt};
}

TEST(Meeting, PayloadHasPrivateIdsOnlyWithWindows) {
  Meeting bare({std::nullopt, "M1", {}, "whole-desktop", std::nullopt});
  EXPECT_EQ(bare.toPayload(), json::parse(R"({"id":"M1","title":null,"url":null,"platform":"whole-desktop"})"));

  Meeting windows({"Standup", "M2", {"w1", "w2"}, "zoom", "https://meet.example.test/x"});
  EXPECT_EQ(windows.toPayload(), json::parse(R"({"id":"M2","title":"Standup","url":"https://meet.example.test/x",
                                                 "platform":"zoom","__private":{"ids":["w1","w2"]}})"));
}

TEST(Meeting, EventsKeepThePayloadOfTheirCreation) {
  Meeting meeting({"T", "M", {}, "teams", std::nullopt});
  PlenumSdkEvent event("meeting-updated", meeting);
  meeting.setUrl("https://later.example.test");
  EXPECT_TRUE(event.payload["window"]["url"].is_null());
}

TEST(Meeting, DebugDescriptionsAndEquality) {
  MeetingFields fields{std::nullopt, "M", {"w"}, "slack", "u"};
  Meeting meeting(fields);
  EXPECT_EQ(meeting.debugDescription(),
            "Meeting(title: nil, meetingId: M, platform: slack, screenShareActive: false, activeSpeakerId: -1, "
            "participants: [:])");
  meeting.update([](MeetingFields& f) {
    f.participants[3] = participant(3);
    f.activeSpeakerId = 3;
  });
  EXPECT_EQ(meeting.debugDescription(),
            "Meeting(title: nil, meetingId: M, platform: slack, screenShareActive: false, activeSpeakerId: 3, "
            "participants: [3: MeetingParticipant(id: 3, uniqueId: u3, name: Ann, email: nil, videoOn: true, "
            "audioOn: false, isActiveSpeaker: false)])");

  Meeting same(meeting.fields());
  EXPECT_TRUE(same == meeting);
  same.setWindowIds({"other"});
  EXPECT_FALSE(same == meeting);
}

TEST(MeetingParticipant, FromDictionaryNeedsTheSixRequiredMembers) {
  json full = {{"id", 7},          {"uniqueId", "abc"}, {"name", "Bo"},   {"videoOn", true},
               {"audioOn", false}, {"isActiveSpeaker", true}, {"email", "bo@example.test"},
               {"mixedRect", {{"id", 7}, {"screen", false}, {"x", 1}, {"y", 2}, {"width", 3.5}, {"height", 4}, {"ar", 1.5}}}};
  auto read = MeetingParticipant::fromDictionary(full);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->email, "bo@example.test");
  ASSERT_TRUE(read->mixedRect);
  EXPECT_EQ(read->mixedRect->width, 3.5);

  json noEmail = full;
  noEmail.erase("email");
  noEmail["mixedRect"] = "not a rect";
  read = MeetingParticipant::fromDictionary(noEmail);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->email, std::nullopt);
  EXPECT_EQ(read->mixedRect, std::nullopt);

  for (const char* key : {"id", "uniqueId", "name", "videoOn", "audioOn", "isActiveSpeaker"}) {
    json missing = full;
    missing.erase(key);
    EXPECT_EQ(MeetingParticipant::fromDictionary(missing), std::nullopt) << key;
  }
  json stringId = full;
  stringId["id"] = "7";
  EXPECT_EQ(MeetingParticipant::fromDictionary(stringId), std::nullopt);
}

TEST(MixedVideoRect, DictionaryRoundTripAndNonFiniteNumbers) {
  MixedVideoRect rect{4, true, 0, 10, 640, 360, 16.0 / 9};
  EXPECT_EQ(MixedVideoRect::fromDictionary(rect.dictionary()), rect);
  EXPECT_EQ(json(rect).get<MixedVideoRect>(), rect);
  EXPECT_DOUBLE_EQ(rect.area(), 640 * 360);

  rect.width = std::nan("");
  rect.ar = INFINITY;
  auto dictionary = rect.dictionary();
  EXPECT_TRUE(dictionary["width"].is_number_integer());
  EXPECT_EQ(dictionary["width"], 0);
  EXPECT_EQ(dictionary["ar"], 0);

  EXPECT_EQ(MixedVideoRect::fromDictionary({{"id", 1LL << 40}, {"screen", false}, {"x", 0}, {"y", 0},
                                            {"width", 0}, {"height", 0}, {"ar", 0}}),
            std::nullopt);
  EXPECT_NE(rect.description().find("screen: true"), std::string::npos);
}

TEST(RecordingStopReason, TextRoundTrip) {
  for (auto reason : {RecordingStopReason::standard, RecordingStopReason::error, RecordingStopReason::disconnect,
                      RecordingStopReason::meetingClosed}) {
    EXPECT_EQ(recordingStopReasonFromString(toString(reason)), reason);
  }
  EXPECT_EQ(recordingStopReasonFromString("closed"), std::nullopt);
}

}  // namespace
}  // namespace plenum
