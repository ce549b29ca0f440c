// The live transcript: utterances, speakers, names and times from realtime
// event data.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "quill/meetings/meeting_transcript.h"

namespace quill {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const base::SystemTime kStart = base::ManualScheduler::defaultStart();

json words(std::vector<std::string> texts) {
  json list = json::array();
  for (auto& text : texts) list.push_back({{"text", text}});
  return list;
}

json said(std::vector<std::string> texts, json participant = nullptr) {
  json data = {{"words", words(std::move(texts))}};
  if (!participant.is_null()) data["participant"] = participant;
  return data;
}

TEST(MeetingTranscript, TimesComeFromTheWordsOrTheElapsedFallback) {
  struct Case {
    const char* name;
    json start;  // first word's "start_timestamp" (null: absent)
    json end;    // last word's "end_timestamp"
    std::int64_t expectedStart;
    std::int64_t expectedEnd;
  };
  // The fallback is 42 s: the time since the recording started.
  const Case cases[] = {
      {"absent", nullptr, nullptr, 42, 42},
      {"truncated", 12.9, 15.2, 12, 15},
      {"relative", {{"relative", 5.2}}, {{"relative", 7}}, 5, 7},
      {"below one", 0.7, -3.5, 0, 0},
      {"end raised to start", 20, 10, 20, 20},
      {"text is no time", "12", {{"relative", "7"}}, 42, 42},
      {"beyond 64 bits", 1e30, -1e30, 42, 42},
  };
  for (const auto& c : cases) {
    MeetingTranscript transcript(kStart);
    json data = said({"a", "b"});
    if (!c.start.is_null()) data["words"][0]["start_timestamp"] = c.start;
    if (!c.end.is_null()) data["words"][1]["end_timestamp"] = c.end;
    transcript.applyTranscriptData(data.dump(), kStart + 42900ms);
    ASSERT_EQ(transcript.utterances.size(), 1u) << c.name;
    EXPECT_EQ(transcript.utterances[0], (MeetingUtterance{"a b", 0, c.expectedStart, c.expectedEnd})) << c.name;
  }
}

TEST(MeetingTranscript, SpeakersAreNamedByIdAndPlaceholdersCollapse) {
  MeetingTranscript transcript(kStart);
  const auto now = kStart + 5s;
  // A join teaches a name with its spaces; the event's own name loses to it.
  transcript.applyParticipantJoin(json({{"data", {{"participant", {{"id", 17}, {"name", " Ada "}}}}}}).dump());
  transcript.applyTranscriptData(said({"one"}, {{"id", 17}, {"name", "Someone Else"}}).dump(), now);
  // An unknown id with a real name is learnt from the event.
  transcript.applyTranscriptData(said({"two"}, {{"id", "b"}, {"name", "Bob"}}).dump(), now);
  transcript.applyTranscriptData(said({"three"}, {{"id", "b"}, {"name", "Robert"}}).dump(), now);
  // Placeholders and missing participants are one unknown speaker.
  transcript.applyTranscriptData(said({"four"}, {{"id", "h"}, {"name", "Host"}}).dump(), now);
  transcript.applyTranscriptData(said({"five"}, {{"name", "Anna and 2 OTHERS"}}).dump(), now);
  transcript.applyTranscriptData(said({"six"}).dump(), now);
  // Two participants with one name share a speaker.
  transcript.applyTranscriptData(said({"seven"}, {{"id", "c"}, {"name", "Bob"}}).dump(), now);
  // The "data" object is the whole payload of a transcript event.
  transcript.applyTranscriptData(json({{"data", said({"eight"})}, {"participant", {{"name", "Zed"}}}}).dump(), now);

  EXPECT_EQ(transcript.speakers, (std::vector<std::string>{" Ada ", "Bob", "Unknown speaker"}));
  std::vector<std::int64_t> speakers;
  for (const auto& u : transcript.utterances) speakers.push_back(u.speaker);
  EXPECT_EQ(speakers, (std::vector<std::int64_t>{0, 1, 1, 2, 2, 2, 1, 2}));
  EXPECT_EQ(transcript.participantNames,
            (std::map<std::string, std::string>{{"17", " Ada "}, {"b", "Bob"}, {"c", "Bob"}}));

  // A join falls back to the root's participant; a placeholder name is no name.
  MeetingTranscript joins(kStart);
  joins.applyParticipantJoin(json({{"data", json::object()}, {"participant", {{"id", "x"}, {"name", "Xi"}}}}).dump());
  joins.applyParticipantJoin(json({{"participant", {{"id", "y"}, {"name", "  "}}}}).dump());
  joins.applyParticipantJoin(json({{"participant", {{"id", "z"}, {"name", "Unknown Participant"}}}}).dump());
  EXPECT_EQ(joins.participantNames, (std::map<std::string, std::string>{{"x", "Xi"}}));
  EXPECT_TRUE(joins.speakers.empty());
}

TEST(MeetingTranscript, EventsWithoutWordsOrOfAnotherFormChangeNothing) {
  MeetingTranscript transcript(kStart);
  for (const std::string& data : {std::string("not json"), std::string("[1]"), json({{"words", "hi"}}).dump(),
                                 json({{"words", {{{"text", "hi"}}, 5}}}).dump(),
                                 json({{"words", {{{"start_timestamp", 1}}}}}).dump(),
                                 json({{"words", words({" ", "\n"})}, {"participant", {{"name", "Ada"}}}}).dump()}) {
    transcript.applyTranscriptData(data, kStart);
    transcript.applyParticipantJoin(data);
  }
  EXPECT_EQ(transcript, MeetingTranscript(kStart));
  // The first speaker after them still gets index 0.
  transcript.applyTranscriptData(said({"hi"}, {{"name", "Ada"}}).dump(), kStart);
  EXPECT_EQ(transcript.utterances.at(0).speaker, 0);
}

TEST(MeetingTranscript, LiveTextAndWordCount) {
  MeetingTranscript transcript(kStart);
  EXPECT_EQ(transcript.liveText(3), "");
  for (const char* text : {"Hi", "there", "how  are", "you\ntoday", " fine "}) {
    transcript.applyTranscriptData(said({text}).dump(), kStart);
  }
  EXPECT_EQ(transcript.liveText(3), "how  are you\ntoday fine");
  EXPECT_EQ(transcript.liveText(10), "Hi there how  are you\ntoday fine");
  // Two spaces separate two words; a line break separates none.
  EXPECT_EQ(transcript.wordCount(), 6);
}

TEST(MeetingUtterance, ReadsAndWritesItsFourMembers) {
  const MeetingUtterance utterance{"hi", 1, 2, 3};
  EXPECT_EQ(utterance.toJson(), json::parse(R"({"text":"hi","speaker":1,"start":2,"end":3})"));
  EXPECT_EQ(MeetingUtterance::fromJson(utterance.toJson()), utterance);
  EXPECT_FALSE(MeetingUtterance::fromJson(json::parse(R"({"text":"hi","speaker":"1","start":2,"end":3})")));
}

}  // namespace
}  // namespace quill
