#pragma once
// LocalizationStrings: the known translations of the interface texts the
// recorder looks for in meeting applications, and three ways of testing a
// text against such a list. Comparison is case-sensitive, without trimming,
// and treats canonically equivalent Unicode texts (precomposed or
// decomposed letters) as equal. Thread-safe (constant data).

#include <string>
#include <string_view>
#include <vector>

namespace plenum {

struct LocalizationStrings {
  using Words = std::vector<std::string>;

  static const Words& mute();
  static const Words& unmute();
  static const Words& stopVideo();
  static const Words& share();
  static const Words& endMeeting();
  static const Words& zoomMeetingWindow();
  static const Words& zoomMeetingMenu();
  static const Words& zoomViewMenu();
  static const Words& zoomShowChat();
  static const Words& zoomCloseChat();
  static const Words& zoomExitMinimalView();
  static const Words& zoomEveryoneTab();
  static const Words& zoomChatInputPlaceholder();
  static const Words& zoomSendButton();
  static const Words& scheduled();
  static const Words& connecting();
  static const Words& systemDialog();
  static const Words& zoomFloatingVideo();

  // "^(<each meeting-window title once, escaped>|...) Participant ID:".
  static const std::string& zoomMeetingParticipantIdTitleRegex();

  // Some word of the list is a substring of / equal to / a prefix of `text`.
  static bool contains(std::string_view text, const Words& anyOf);
  static bool matches(std::string_view text, const Words& anyOf);
  static bool startsWith(std::string_view text, const Words& anyOf);
};

}  // namespace plenum
