// Whether window video counts as captured, from what the window capturers
// report: delivering makes it so, only all of a set failing or audio alone
// undoes it, reports of a replaced set count for nothing.
#include "plenum/capture/video_capture_status.h"

#include <gtest/gtest.h>

namespace plenum {
namespace {

class VideoCaptureStatusTest : public ::testing::Test {
 protected:
  std::vector<std::string> events;
  std::shared_ptr<VideoCaptureStatus> status = VideoCaptureStatus::create(
      {[this](bool capturing) { events.push_back(capturing ? "capturing" : "not capturing"); },
       [this](const std::string& reason) { events.push_back("failed: " + reason); }});
};

TEST_F(VideoCaptureStatusTest, CapturingFollowsTheCurrentSetsReports) {
  auto first = status->newCapturerSet(2);
  EXPECT_TRUE(events.empty());  // asked to capture is not capturing
  first[0].failed("no window id");
  first[0].failed("no window id");  // the same failure, retried: told once
  EXPECT_EQ(events, (std::vector<std::string>{"failed: no window id"}));
  EXPECT_FALSE(status->capturing());

  first[1].delivering();
  first[1].delivering();
  first[0].delivering();
  EXPECT_TRUE(status->capturing());
  first[1].failed("stopped");  // the other window still delivers
  first[0].failed("silent");
  EXPECT_EQ(events, (std::vector<std::string>{"failed: no window id", "capturing", "failed: stopped", "failed: silent",
                                              "not capturing"}));

  // A new set: the old one's reports count for nothing; the last answer
  // stands until the new set tells.
  events.clear();
  auto second = status->newCapturerSet(1);
  first[0].delivering();
  EXPECT_TRUE(events.empty());
  second[0].delivering();
  auto third = status->newCapturerSet(1);
  EXPECT_TRUE(status->capturing());
  status->audioOnly();
  third[0].delivering();
  EXPECT_EQ(events, (std::vector<std::string>{"capturing", "not capturing"}));
  EXPECT_FALSE(status->capturing());
}

}  // namespace
}  // namespace plenum
