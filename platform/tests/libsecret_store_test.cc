#include "platform/native/libsecret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::native {
namespace {

// The round trip against a real secret service is a desktop test
// (tests/desktop/libsecret_store_desktop_test.cc).
TEST(LibsecretStore, WithoutASecretServiceEveryCallFailsClearly) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qmtest-bus", 1);
  LibsecretStore store("qmtest");
  auto read = store.read("refreshToken");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, "secrets.unavailable");
  EXPECT_NE(read.error().message.find("The secret service is not available"), std::string::npos);

  auto write = store.write("refreshToken", "do-not-log-me");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().code, "secrets.unavailable");
  EXPECT_EQ(write.error().message.find("do-not-log-me"), std::string::npos);
  EXPECT_FALSE(store.remove("refreshToken").ok());
}

}  // namespace
}  // namespace platform::native
