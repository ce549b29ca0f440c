#pragma once
// SharedDesktop: one DesktopSession for the whole test binary, started before
// the first test and stopped after the last, for binaries whose process can
// connect to a desktop only once (the AT-SPI bus, for one). Register it once
// at namespace scope:
//
//   const auto* const kDesktop = qmtest::SharedDesktop::add({.accessibility = true});
//
// and reach the session with qmtest::SharedDesktop::session() from tests.

#include <gtest/gtest.h>

#include <memory>

#include "testing/desktop_session.h"

namespace qmtest {

class SharedDesktop : public ::testing::Environment {
 public:
  // Registers the shared desktop with GoogleTest; call once per binary.
  static const SharedDesktop* add(DesktopSession::Options options);
  // The running session; valid while tests run.
  static DesktopSession& session();

  void SetUp() override;
  void TearDown() override;

 private:
  explicit SharedDesktop(DesktopSession::Options options) : options_(std::move(options)) {}

  DesktopSession::Options options_;
  static inline std::unique_ptr<DesktopSession> session_;
};

}  // namespace qmtest
