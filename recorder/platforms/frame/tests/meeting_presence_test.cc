// Meeting presence: the verdicts of poll passes, the events they send, and
// the bounded list of recent meetings.

#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "plenum/frame/meeting_presence.h"

namespace plenum {
namespace {

struct Pass {
  std::vector<std::string> windows;
  bool otherSignal = false;  // a title on screen or the microphone
};

struct PassCase {
  const char* name;
  std::vector<Pass> passes;
  std::vector<std::string> events;  // types, in order
  std::vector<std::string> windowIdsAtEnd;
};

// A detector's pass, as the frame composes it.
std::vector<std::string> runPasses(const std::vector<Pass>& passes, std::vector<std::string>& windowIdsAtEnd) {
  test::HostEvents events;
  MeetingPresence presence(events, "zoom");
  for (const auto& pass : passes) {
    presence.addWindowIds(pass.windows);
    const bool open = !pass.windows.empty() || pass.otherSignal;
    switch (presence.verdict(!pass.windows.empty(), open)) {
      case MeetingPresence::Verdict::detect: presence.detect({std::nullopt, "", pass.windows, ""}); break;
      case MeetingPresence::Verdict::close: presence.close(); break;
      case MeetingPresence::Verdict::keep: break;
    }
  }
  windowIdsAtEnd = presence.detected() ? presence.detected()->windowIds() : std::vector<std::string>{};
  std::vector<std::string> types;
  for (const auto& event : events.all()) types.push_back(event.type);
  return types;
}

TEST(MeetingPresence, PassesDetectUpdateAndCloseAMeeting) {
  const PassCase cases[] = {
      {"windows then one empty pass keep the meeting", {{{"1"}}, {{}}}, {"meeting-detected"}, {"1"}},
      {"a second empty pass closes it", {{{"1"}}, {{}}, {{}}}, {"meeting-detected", "meeting-closed"}, {}},
      {"another signal keeps it open without windows", {{{"1"}}, {{}, true}, {{}, true}}, {"meeting-detected"}, {"1"}},
      {"another signal alone detects nothing and closes nothing", {{{}, true}, {{}, true}}, {}, {}},
      {"a new meeting after a close gets the ids of windows found later, updated once",
       {{{"1"}}, {{}}, {{}}, {{}, false}, {{"7"}}, {{}, true}, {{"7", "8"}}, {{"7", "8"}}},
       {"meeting-detected", "meeting-closed", "meeting-detected", "meeting-updated"},
       {"7", "8"}},
      {"a pass without windows after one with windows and the microphone on detects",
       {{{"1"}}, {{}}, {{}}, {{"2"}, false}},
       {"meeting-detected", "meeting-closed", "meeting-detected"},
       {"2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    EXPECT_EQ(runPasses(c.passes, ids), c.events) << c.name;
    EXPECT_EQ(ids, c.windowIdsAtEnd) << c.name;
  }
}

TEST(MeetingPresence, TheMicrophoneAfterWindowsDetectsAMeetingWithoutWindowIds) {
  test::HostEvents events;
  MeetingPresence presence(events, "zoom");
  EXPECT_EQ(presence.verdict(true, true), MeetingPresence::Verdict::detect);
  presence.detect({});
  presence.close();
  EXPECT_EQ(presence.verdict(false, true), MeetingPresence::Verdict::detect);  // the pass before had windows
  auto meeting = presence.detect({});
  EXPECT_TRUE(meeting->windowIds().empty());
  EXPECT_TRUE(presence.addWindowIds({"5", "6"}));
  EXPECT_FALSE(presence.addWindowIds({"6"}));
  EXPECT_EQ(events.lines().back(), "meeting-updated " + meeting->meetingId());
  EXPECT_EQ(events.count("meeting-updated"), 1u);
  // Replacing sends an update only for another list (order counts).
  EXPECT_FALSE(presence.replaceWindowIds({"5", "6"}));
  EXPECT_TRUE(presence.replaceWindowIds({"6", "5"}));
  EXPECT_TRUE(presence.replaceWindowIds({"7"}));
  EXPECT_EQ(meeting->windowIds(), (std::vector<std::string>{"7"}));
  EXPECT_EQ(events.count("meeting-updated"), 3u);
}

TEST(MeetingPresence, MeetingsGetFreshUpperCaseIdsAndOnlyRecentOnesAreRemembered) {
  test::HostEvents events;
  MeetingPresence presence(events, "whole-desktop");
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < MeetingPresence::kRecentMeetings + 4; ++i) {
    ids.push_back(presence.detect({"Whole system audio", "ignored", {}, "ignored"}, false)->meetingId());
  }
  EXPECT_TRUE(events.all().empty());
  const auto& first = ids.front();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(presence.detected()->platform(), "whole-desktop");
  EXPECT_EQ(presence.recent(first), nullptr);
  EXPECT_NE(presence.recent(ids.back()), nullptr);
  EXPECT_EQ(presence.recentIds(), std::vector<std::string>(ids.end() - MeetingPresence::kRecentMeetings, ids.end()));
  presence.forget();
  EXPECT_EQ(presence.detected(), nullptr);
  EXPECT_NE(presence.recent(ids.back()), nullptr);
}

}  // namespace
}  // namespace plenum
