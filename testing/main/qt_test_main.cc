#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "test_process.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Before Qt starts any thread.
  qmtest::setUpTestProcess();
  // Qt aborts without a platform; test discovery runs these binaries at build
  // time, so choose offscreen whenever no display is present.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
