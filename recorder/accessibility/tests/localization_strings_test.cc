#include "plenum/accessibility/localization_strings.h"

#include <gtest/gtest.h>

#include "base/regex.h"
#include "base/text.h"

namespace plenum {
namespace {

using L = LocalizationStrings;

TEST(LocalizationStringsTest, Tests) {
  EXPECT_TRUE(L::startsWith("Zoom Meeting 40", L::zoomMeetingWindow()));
  EXPECT_FALSE(L::startsWith("zoom meeting 40", L::zoomMeetingWindow()));
  EXPECT_TRUE(L::contains("Mute (\u2318\u21e7A)", L::mute()));
  EXPECT_FALSE(L::contains("mute", L::mute()));
  EXPECT_TRUE(L::matches("Show chat", L::zoomShowChat()));
  EXPECT_FALSE(L::matches("Show chat ", L::zoomShowChat()));
  std::string precomposed = base::text::normalize("Cuộc họp Zoom", base::text::NormalizationForm::nfc);
  EXPECT_TRUE(L::matches(precomposed, L::zoomMeetingWindow()));
  EXPECT_FALSE(L::contains("anything", {}));
  EXPECT_EQ(L::zoomMeetingWindow().size(), 17u);
}

TEST(LocalizationStringsTest, ParticipantIdTitles) {
  auto pattern = base::Regex::compile(L::zoomMeetingParticipantIdTitleRegex());
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->contains("Zoom-möte Participant ID: 123"));
  EXPECT_FALSE(pattern->contains("My Zoom-möte Participant ID: 123"));
}

}  // namespace
}  // namespace plenum
