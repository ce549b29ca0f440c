#include "platform/native/x11_workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/sim/sim_platform.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

// Polls in real time for what another process or thread does.
template <class Condition>
bool eventually(Condition condition) {
  return qmtest::waitUntil(qmtest::kStepLimit, condition, 10ms);
}

class WorkspaceWithoutDisplay : public ::testing::Test {
 protected:
  // A fake opener that records its arguments, one a line, and fails on demand.
  std::filesystem::path writeOpener(int exitCode) {
    auto script = dir.write("opener", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                          (dir / "arguments").string() + ".tmp\"\nmv \"" +
                                          (dir / "arguments").string() + ".tmp\" \"" +
                                          (dir / "arguments").string() + "\"\necho \"cannot open $1\" >&2\nexit " +
                                          std::to_string(exitCode) + "\n");
    ::chmod(script.c_str(), 0700);
    return script;
  }

  qmtest::TempDir dir;
  sim::SimPlatform sim = sim::create();
};

TEST_F(WorkspaceWithoutDisplay, IsHonestlyUnavailable) {
  X11Workspace workspace({.display = ":65000", .log = sim.platform.systemLog});
  EXPECT_FALSE(workspace.available());
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  EXPECT_TRUE(workspace.runningApplications().empty());
  EXPECT_FALSE(workspace.activate(RunningApplication{1, "x", "x"}));
  auto subscription = workspace.observeActivation([](const RunningApplication&) {});
  EXPECT_EQ(sim.desktop->logLines().size(), 1u);
}

TEST_F(WorkspaceWithoutDisplay, OpensAnAddressAsOneArgumentOfTheOpener) {
  X11Workspace workspace({.display = ":65000", .opener = writeOpener(0), .log = sim.platform.systemLog});
  const std::string url = "https://example.org/a b?q=$(touch x);&t='1'";
  // White space is not part of an address; the same address encoded is.
  EXPECT_FALSE(workspace.openURL(url).ok());
  const std::string encoded = "https://example.org/a%20b?q=$(touch%20x);&t='1'";
  ASSERT_TRUE(workspace.openURL(encoded).ok());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "arguments"); }));
  EXPECT_EQ(dir.read("arguments"), encoded + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(WorkspaceWithoutDisplay, AFailingOpenerIsLoggedWithoutTheAddress) {
  X11Workspace workspace({.display = ":65000", .opener = writeOpener(3), .log = sim.platform.systemLog});
  ASSERT_TRUE(workspace.openURL("https://example.org/?token=secret").ok());
  ASSERT_TRUE(eventually([&] { return sim.desktop->logLines().size() >= 2; }));
  const std::string line = sim.desktop->logLines().back().message;
  EXPECT_NE(line.find("exit status 3"), std::string::npos) << line;
  EXPECT_NE(line.find("cannot open <address>"), std::string::npos) << line;
  EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(WorkspaceWithoutDisplay, AnAddressWithATokenReachesTheOpenerOnlyThroughAPrivateFile) {
  // The opener records its arguments, the forwarding file's mode and page.
  const auto out = dir / "seen";
  auto script = dir.write("reader", "#!/bin/sh\nf=\"${1#file://}\"\n"
                                    "{ printf '%s\\n' \"$@\"; stat -c %a \"$f\"; cat \"$f\"; } > \"" + out.string() +
                                    ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
  ::chmod(script.c_str(), 0700);
  const auto folder = dir / "run";
  X11Workspace workspace({.display = ":65000",
                          .opener = script,
                          .privateDirectory = folder,
                          .forwardingFileQuiet = 0ms,
                          .log = sim.platform.systemLog});
  const std::string url = "https://web.example/app/quill/p1?accessToken=tok-SECRET-1</script>\"'&x";
  ASSERT_TRUE(workspace.openSecretURL(url).ok());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); }));
  const std::string seen = dir.read("seen");
  const std::string argument = seen.substr(0, seen.find('\n'));
  EXPECT_TRUE(argument.starts_with("file://" + folder.string() + "/open-")) << argument;
  EXPECT_EQ(argument.find("SECRET"), std::string::npos);
  EXPECT_NE(seen.find("\n600\n"), std::string::npos) << seen;
  // The page forwards to the address, which cannot break out of the page.
  EXPECT_NE(seen.find("location.replace(\"https://web.example/app/quill/p1?accessToken=tok-SECRET-1\\u003c/script"
                      "\\u003e\\\"'\\u0026x\")"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("content=\"0;url=https://web.example/app/quill/p1?accessToken=tok-SECRET-1&lt;/script&gt;"
                      "&quot;&#39;&amp;x\""),
            std::string::npos)
      << seen;
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Read, then removed.
  EXPECT_TRUE(eventually([&] { return std::filesystem::is_empty(folder); }));

  // An opener that fails leaves no file behind either, and its log line
  // names no address.
  X11Workspace failing({.display = ":65000",
                        .opener = writeOpener(3),
                        .privateDirectory = folder,
                        .log = sim.platform.systemLog});
  ASSERT_TRUE(failing.openSecretURL(url).ok());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "arguments"); }));
  EXPECT_TRUE(eventually([&] { return std::filesystem::is_empty(folder); }));
  EXPECT_FALSE(failing.openSecretURL("https://a\nb").ok());
}

TEST_F(WorkspaceWithoutDisplay, RefusesWhatIsNoAddressOrHasNoOpener) {
  X11Workspace workspace({.display = ":65000", .opener = dir / "missing", .log = sim.platform.systemLog});
  for (const char* bad : {"", "-version", "--help=x", "example.org", ":nothing", "https:", "1http://x",
                          "https://a\nb", "https://a\tb"}) {
    auto status = workspace.openURL(bad);
    ASSERT_FALSE(status.ok()) << bad;
    EXPECT_EQ(status.error().code, "workspace.invalidURL") << bad;
  }
  auto status = workspace.openURL("https://example.org");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "workspace.noOpener");
}

}  // namespace
}  // namespace platform::native
