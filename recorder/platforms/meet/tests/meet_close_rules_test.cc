// The close rules of the Chromium Meet detector: which unconfirming pass
// closes a detected meeting, which holds it back and for how long.

#include "plenum/meet/meet_close_rules.h"

#include <gtest/gtest.h>

namespace plenum {
namespace {

using namespace std::chrono_literals;
using Reason = MeetWindowResolver::SuppressReason;
using Action = MeetCloseVerdict::Action;

constexpr char kUrl[] = "https://meet.google.com/abc-defg-hij";

TEST(MeetCloseRules, EachSignalClosesHoldsOrCountsAsItsRuleSays) {
  struct Case {
    const char* name;
    Reason reason;
    std::int64_t nilPolls;
    std::vector<std::string> afterCall;
    bool veto, visible, microphone;
    Action action;
    std::int64_t nilPollsAfter;
    std::string line;  // the one line logged; empty: none
  };
  const std::string rest = "(nilPolls=3, reason=";
  const Case cases[] = {
      {"after-call screen of the meeting", Reason::urlNotInOpenTabs, 0, {"https://meet.google.com/abc-defg-hij?left"},
       false, false, false, Action::closeAtOnce, 0,
       "Quick-exit: after-call screen for recorded meeting (code=abc-defg-hij) detected; closing immediately without "
       "nil-poll grace"},
      {"after-call screen of another meeting", Reason::urlNotInOpenTabs, 0, {"https://meet.google.com/xyz-abcd-efg"},
       false, false, false, Action::keep, 1, "MeetResolver suppressed (1/3) reason=urlNotInOpenTabs, deferring close"},
      {"undecided read in the grace", Reason::idbIndeterminate, 2, {}, false, false, false, Action::keep, 2,
       "MeetResolver indeterminate during close grace; preserving nil poll count (2/3)"},
      {"undecided read outside the grace", Reason::idbIndeterminate, 0, {}, false, false, false, Action::keep, 0, ""},
      {"second pass", Reason::noRichCregCandidates, 1, {}, false, false, true, Action::keep, 2,
       "MeetResolver suppressed (2/3) reason=noRichCregCandidates, deferring close"},
      {"third pass", Reason::urlNotInOpenTabs, 2, {}, false, false, false, Action::close, 3,
       "Closing meeting after 3 consecutive non-detect polls; reason=urlNotInOpenTabs"},
      {"rotated session files", Reason::urlNotInOpenTabs, 2, {}, true, false, true, Action::keep, 3,
       "Session file rotated away from the detected meet URL but IndexedDB still shows it live; suppressing close " +
           rest + "urlNotInOpenTabs)"},
      {"rotation does not hold a missing registration", Reason::noRichCregCandidates, 2, {}, true, false, false,
       Action::close, 3, "Closing meeting after 3 consecutive non-detect polls; reason=noRichCregCandidates"},
      {"visible call without a Meet tab", Reason::noSessionMeetUrl, 2, {}, false, true, false, Action::keep, 3,
       "noSessionMeetUrl but fresh AX poll found a visible active Meet window; suppressing close " + rest +
           "noSessionMeetUrl)"},
      {"a visible window does not hold a tab of another meeting", Reason::urlNotInOpenTabs, 2, {}, false, true, false,
       Action::close, 3, "Closing meeting after 3 consecutive non-detect polls; reason=urlNotInOpenTabs"},
      {"microphone in use", Reason::noSessionMeetUrl, 2, {}, false, false, true, Action::keep, 3,
       "Session meet URL missing but browser mic still in use; suppressing close " + rest + "noSessionMeetUrl)"},
      {"the microphone does not hold a missing registration", Reason::noRichCregCandidates, 2, {}, false, false, true,
       Action::close, 3, "Closing meeting after 3 consecutive non-detect polls; reason=noRichCregCandidates"},
  };
  for (const auto& c : cases) {
    MeetCloseSignals signals{[&] { return c.afterCall; }, [&] { return c.veto; }, [&] { return c.visible; },
                             [&] { return c.microphone; }};
    const auto verdict = decideMeetClose(c.reason, c.nilPolls, std::string(kUrl), signals);
    EXPECT_EQ(verdict.action, c.action) << c.name;
    EXPECT_EQ(verdict.nilPolls, c.nilPollsAfter) << c.name;
    EXPECT_EQ(verdict.lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(MeetCloseRules, SessionFilesRotatedAwayOnlyWhileTheStoreStillRegistersTheMeeting) {
  const GoogleMeetIndexedDBResult live{"c1", "spaces/1", "abc-defg-hij", std::nullopt};
  const GoogleMeetIndexedDBResult other{"c2", "spaces/2", "xyz-abcd-efg", std::nullopt};
  const ChromeSessionSnapshot rotated{{{"/p/Default/Sessions/Session_2", {}}}, false};
  const ChromeSessionSnapshot same{{{"/p/Default/Sessions/Session_1", {}}}, false};
  const ChromeSessionSnapshot failed{{}, true};
  const std::set<std::string> seenIn{"/p/Default/Sessions/Session_1"};
  struct Case {
    const char* name;
    ChromeSessionSnapshot snapshot;
    std::set<std::string> remembered;
    GoogleMeetIndexedDBScanResult scan;
    bool rotatedAway;
  };
  const Case cases[] = {
      {"files rotated, meeting registered", rotated, seenIn, GoogleMeetIndexedDBScanResult::scanned({other, live}), true},
      {"read failed, meeting registered", failed, seenIn, GoogleMeetIndexedDBScanResult::scanned({live}), true},
      {"the same file still read", same, seenIn, GoogleMeetIndexedDBScanResult::scanned({live}), false},
      {"no file remembered", rotated, {}, GoogleMeetIndexedDBScanResult::scanned({live}), false},
      {"meeting no longer registered", rotated, seenIn, GoogleMeetIndexedDBScanResult::scanned({other}), false},
      {"undecided store", failed, seenIn, GoogleMeetIndexedDBScanResult::indeterminate("busy"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionFilesRotatedAway(kUrl, c.snapshot, c.remembered, c.scan), c.rotatedAway) << c.name;
  }
}

TEST(MeetCloseRules, ABoundedHoldEndsAtItsCapAndStartsAgainAfterAReset) {
  BoundedHold hold(600s);
  const base::MonotonicTime start{};
  EXPECT_TRUE(hold.holds(start + 5s));
  EXPECT_TRUE(hold.holds(start + 604s));
  EXPECT_FALSE(hold.holds(start + 605s));
  hold.reset();
  EXPECT_TRUE(hold.holds(start + 700s));
}

}  // namespace
}  // namespace plenum
