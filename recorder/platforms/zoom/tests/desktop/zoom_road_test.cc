// The Zoom detectors as plenumhost makes them: the real program (its speed
// factor at a tenth) on a private desktop with the accessibility bus, the
// stand-in client run as "zoom". A meeting is announced with platform
// "zoom", recording it is refused with a clear error (no Zoom in-meeting
// recorder in this build), its end is announced, and the install status is
// reported at start when the configuration asks for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/desktop_session.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(ZoomRoad, PlenumhostAnnouncesTheClientsMeetingAndRefusesToRecordIt) {
  qmtest::TempDir dir;
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true, .exportToProcess = false}};
  const fs::path program = dir / "bin/zoom";
  fs::create_directories(program.parent_path());
  fs::copy_file(QM_TEST_ZOOM_CLIENT, program);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path commands = dir / "commands";
  std::ofstream(commands) << "";
  qmtest::SpawnedProgram client{session, program.string(), {"--commands", commands.string()},
                                {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}};
  ASSERT_GT(client.pid(), 0);

  qmtest::ProviderServer provider;
  std::map<std::string, std::string> environment;
  for (const auto& [name, value] : session.environment()) environment[name] = value;
  environment.insert({{"XDG_RUNTIME_DIR", dir.path().string()},
                      {"TMPDIR", dir.path().string()},
                      {"TEST_SPEED_MODIFIER", "0.1"}});
  qmtest::PlenumClient host(qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir.path().string()});
  auto init = host.init({{"api_url", provider.baseUrl()}, {"config", {{"zoom_install_detection", true}}}});
  ASSERT_TRUE(init && init->success);
  auto installed = host.waitForEvent(
      [](const qmtest::PlenumEvent& e) { return e.type == "zoom-desktop-install-status"; }, 20s);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->payload, (json{{"installed", false}}));  // no desktop entry in the private home

  std::ofstream(commands, std::ios::app) << "meeting\n";
  auto detected = host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-detected"; }, 30s);
  ASSERT_TRUE(detected);
  const auto window = detected->payload.at("window");
  EXPECT_EQ(window.at("platform"), "zoom");
  const std::string id = window.at("id").get<std::string>();

  auto started = host.request("startRecording", {{"config", json({{"windowId", id}, {"uploadToken", "t"}}).dump()}}, 20s);
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->success);

  std::ofstream(commands, std::ios::app) << "end\n";
  auto closed = host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-closed"; }, 30s);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->payload.at("window").at("id"), id);
  auto answer = host.request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host.waitForExit(30s), 0);
}

}  // namespace
}  // namespace plenum
