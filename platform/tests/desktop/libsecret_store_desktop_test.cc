#include <gtest/gtest.h>

#include "platform/native/libsecret_store.h"
#include "testing/desktop_session.h"

namespace platform::native {
namespace {

TEST(LibsecretStoreDesktop, SecretsRoundTripThroughTheSecretService) {
  qmtest::DesktopSession session({.secretService = true});
  LibsecretStore store("qmtest");
  LibsecretStore other("qmtest-other");
  const std::string binary("a\0b\xff", 4);

  EXPECT_EQ(store.read("refreshToken").value(), std::nullopt);
  ASSERT_TRUE(store.write("refreshToken", "r-1").ok());
  ASSERT_TRUE(store.write("accessToken", binary).ok());
  EXPECT_EQ(store.read("refreshToken").value(), "r-1");
  EXPECT_EQ(store.read("accessToken").value(), binary);
  EXPECT_EQ(other.read("refreshToken").value(), std::nullopt);

  ASSERT_TRUE(store.write("refreshToken", "r-2").ok());
  EXPECT_EQ(store.read("refreshToken").value(), "r-2");
  ASSERT_TRUE(store.remove("refreshToken").ok());
  EXPECT_EQ(store.read("refreshToken").value(), std::nullopt);
  EXPECT_TRUE(store.remove("refreshToken").ok());
  EXPECT_EQ(store.read("accessToken").value(), binary);
}

}  // namespace
}  // namespace platform::native
