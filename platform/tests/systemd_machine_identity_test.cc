#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "platform/native/systemd_machine_identity.h"
#include "testing/temp_dir.h"

namespace platform::native {
namespace {

constexpr SystemdMachineIdentity::AppId kApp{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(SystemdMachineIdentity, PrettyHostNameOfMachineInfo) {
  EXPECT_EQ(SystemdMachineIdentity::prettyHostName("PRETTY_HOSTNAME=\"Office Mac Mini\"\nCHASSIS=desktop\n"),
            "Office Mac Mini");
  EXPECT_EQ(SystemdMachineIdentity::prettyHostName("CHASSIS=laptop\nPRETTY_HOSTNAME='Jo\\'s'\n"), "Jo\\s");
  EXPECT_EQ(SystemdMachineIdentity::prettyHostName("PRETTY_HOSTNAME=a\\\"b"), "a\"b");
  EXPECT_EQ(SystemdMachineIdentity::prettyHostName("PRETTY_HOSTNAME=\n"), std::nullopt);
  EXPECT_EQ(SystemdMachineIdentity::prettyHostName("CHASSIS=vm"), std::nullopt);
}

TEST(SystemdMachineIdentity, ComputerNameFallsBackToTheHostName) {
  qmtest::TempDir dir;
  auto info = dir.write("machine-info", "PRETTY_HOSTNAME=\"Build Box\"\n");
  EXPECT_EQ(SystemdMachineIdentity(kApp, info).computerName(), "Build Box");
  auto name = SystemdMachineIdentity(kApp, dir / "missing").computerName();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
}

TEST(SystemdMachineIdentity, DerivedUuidIsStableAndNotTheRawMachineId) {
  std::ifstream raw("/etc/machine-id");
  std::string machineId;
  if (!(raw >> machineId)) GTEST_SKIP() << "this machine has no /etc/machine-id";

  auto first = SystemdMachineIdentity(kApp).machineUuid();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << *first;
  EXPECT_EQ(SystemdMachineIdentity(kApp).machineUuid(), first);

  std::string compact = *first;
  compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
  std::transform(compact.begin(), compact.end(), compact.begin(), ::tolower);
  EXPECT_NE(compact, machineId);

  auto other = SystemdMachineIdentity(SystemdMachineIdentity::AppId{9}).machineUuid();
  EXPECT_NE(other, first);  // another application sees another identifier
}

}  // namespace
}  // namespace platform::native
