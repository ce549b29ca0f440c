#include "testing/shared_desktop.h"

#include <stdexcept>

namespace qmtest {

const SharedDesktop* SharedDesktop::add(DesktopSession::Options options) {
  auto* desktop = new SharedDesktop(std::move(options));
  ::testing::AddGlobalTestEnvironment(desktop);
  return desktop;
}

DesktopSession& SharedDesktop::session() {
  if (!session_) throw std::logic_error("the shared desktop is not running");
  return *session_;
}

void SharedDesktop::SetUp() { session_ = std::make_unique<DesktopSession>(options_); }

void SharedDesktop::TearDown() { session_.reset(); }

}  // namespace qmtest
