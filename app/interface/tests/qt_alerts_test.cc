#include "quill/interface/qt_alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace quill {
namespace {

// What the user does to the alert on screen, and the answer it gives.
struct Case {
  const char* name;
  std::vector<std::string> buttons;
  std::size_t defaultButton;
  std::function<void(QMessageBox&)> act;
  int answer;
};

TEST(QtAlerts, ReturnPressesTheDefaultAndEscapeOrClosingAnswerTheLastButton) {
  const std::vector<Case> cases{
      {"Return on a confirmation whose default is Cancel", {"Clear", "Cancel"}, 1,
       [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, 1},
      {"Return on an offer", {"Open Settings", "Cancel"}, 0,
       [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, 0},
      {"Escape", {"Clear", "Cancel"}, 1, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
      {"closing the window", {"Sign In", "Later"}, 0, [](QMessageBox& box) { box.close(); }, 1},
      {"a lone OK closed", {}, 0, [](QMessageBox& box) { box.close(); }, 0},
  };
  for (const Case& c : cases) {
    QTimer::singleShot(0, [&c] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr) << c.name;
      c.act(*box);
    });
    QtAlerts alerts;
    EXPECT_EQ(alerts.runModal({.title = "Title", .message = "Message", .buttons = c.buttons,
                               .defaultButton = c.defaultButton}),
              c.answer)
        << c.name;
  }
}

}  // namespace
}  // namespace quill
