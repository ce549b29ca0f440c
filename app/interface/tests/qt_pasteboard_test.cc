#include "quill/interface/qt_pasteboard.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(QtPasteboard, TextAndSnapshotsRoundTripAndEveryChangeCounts) {
  QtPasteboard pasteboard;
  const auto start = pasteboard.changeCount();
  ASSERT_TRUE(pasteboard.setText("Grüße, world"));
  EXPECT_EQ(pasteboard.text(), "Grüße, world");
  EXPECT_GT(pasteboard.changeCount(), start);

  platform::PasteboardContents rich{{{"text/html", "<b>hi</b>"}, {"text/plain", "hi"}}};
  ASSERT_TRUE(pasteboard.setContents(rich));
  auto snapshot = pasteboard.contents();
  EXPECT_NE(std::find(snapshot.formats.begin(), snapshot.formats.end(),
                      std::pair<std::string, std::string>{"text/html", "<b>hi</b>"}),
            snapshot.formats.end());
  EXPECT_EQ(pasteboard.text(), "hi");

  const auto beforeRestore = pasteboard.changeCount();
  pasteboard.setText("temporary");
  ASSERT_TRUE(pasteboard.setContents(snapshot));
  EXPECT_EQ(pasteboard.text(), "hi");
  EXPECT_GE(pasteboard.changeCount(), beforeRestore + 2);

  pasteboard.clear();
  EXPECT_FALSE(pasteboard.text());
  EXPECT_TRUE(pasteboard.contents().empty());
}

}  // namespace
}  // namespace quill
