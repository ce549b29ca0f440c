#include <gtest/gtest.h>

#include "test_process.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qmtest::setUpTestProcess();
  return RUN_ALL_TESTS();
}
