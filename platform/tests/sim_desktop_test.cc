#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/alerts.h"
#include "platform/login_items.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "platform/sim/sim_platform.h"
#include "platform/sounds.h"
#include "platform/system_log.h"
#include "platform/workspace.h"

namespace platform::sim {
namespace {

const RunningApplication kEditor{101, "org.example.Editor", "Editor"};
const RunningApplication kBrowser{202, "org.example.Browser", "Browser"};

SimPlatform twoApplications() {
  SimPlatform sim = create();
  sim.desktop->launch(kEditor);
  sim.desktop->launch(kBrowser);
  EXPECT_TRUE(sim.desktop->bringToFront(kEditor.pid));
  return sim;
}

TEST(SimDesktop, SceneFileSetsEveryService) {
  SimPlatform sim = create(std::filesystem::path("tests/fixtures/scene_desktop.json"));
  const Platform& p = sim.platform;

  EXPECT_EQ(p.workspace->runningApplications(), (std::vector{kEditor, kBrowser}));
  EXPECT_EQ(p.workspace->frontmostApplication(), kEditor);

  EXPECT_EQ(p.settings->boolValue("settings.playSoundEffects"), false);
  EXPECT_EQ(p.settings->intValue("settings.lifetimeWordsUsed"), 1200);
  EXPECT_EQ(p.settings->doubleValue("settings.ratio"), 1.0);
  EXPECT_EQ(p.settings->intValue("settings.ratio"), std::nullopt);
  EXPECT_EQ(p.settings->stringValue("settings.selectedMode"), "note");
  EXPECT_EQ(p.settings->dataValue("settings.userData"), (Bytes{'{', '"', 'i', 'd', '"', ':', '1', '}'}));
  EXPECT_EQ(p.settings->keys().size(), 5u);

  EXPECT_EQ(p.secrets->read("refreshToken").value(), "r-123");
  auto write = p.secrets->write("refreshToken", "new");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), (base::Error{"secrets.locked", "The keyring is locked"}));

  EXPECT_EQ(sim.desktop->permission("microphone"), "authorized");
  EXPECT_EQ(sim.desktop->permission("screenRecording"), std::nullopt);
  EXPECT_EQ(p.loginItems->status(), LoginItemStatus::enabled);
  EXPECT_EQ(p.alerts->runModal({"Title", "Text", {"OK", "Cancel"}}), 1);
}

TEST(SimDesktop, InvalidScenesAreRefusedWithoutChangingAnything) {
  struct Case {
    const char* scene;
    const char* expected;
  };
  const Case cases[] = {
      {"[1]", "must be a JSON object"},
      {"{\"applications\": [", "not valid JSON"},
      {"{\"windows\": []}", "unknown scene section \"windows\""},
      {"{\"applications\": [{\"pid\": 0}]}", "positive \"pid\""},
      {"{\"applications\": [{\"pid\": 5, \"title\": \"x\"}]}", "unknown application key"},
      {"{\"frontmost\": 999}", "no application has pid 999"},
      {"{\"settings\": {\"a\": true, \"b\": [1]}}", "setting \"b\""},
      {"{\"settings\": {\"a\": {\"$data\": \"%%%\"}}}", "setting \"a\""},
      {"{\"loginItem\": \"maybe\"}", "unknown login item status"},
      {"{\"alertAnswers\": [\"first\"]}", "button index"},
  };
  for (const auto& c : cases) {
    SimPlatform sim = twoApplications();
    auto status = sim.desktop->apply(std::string("{\"settings\": {\"kept\": 1}}"));
    ASSERT_TRUE(status.ok());
    status = sim.desktop->apply(c.scene);
    ASSERT_FALSE(status.ok()) << c.scene;
    EXPECT_EQ(status.error().code, "sim.scene");
    EXPECT_NE(status.error().message.find(c.expected), std::string::npos)
        << c.scene << " -> " << status.error().message;
    EXPECT_EQ(sim.desktop->settings().size(), 1u) << c.scene;
    EXPECT_EQ(sim.desktop->frontmost(), kEditor);
  }
  EXPECT_THROW(create(std::filesystem::path("tests/fixtures/no-such-scene.json")), std::runtime_error);
}

TEST(SimDesktop, RecordsWhatTheProductDidInOrder) {
  SimPlatform sim = twoApplications();
  const Platform& p = sim.platform;

  EXPECT_TRUE(p.workspace->openURL("https://example.org/login?x=1").ok());
  // What the real opener refuses, the simulated one refuses too.
  EXPECT_EQ(p.workspace->openURL("https://example.org/a b").error().code, "workspace.invalidURL");
  EXPECT_TRUE(p.sounds->play("Blow"));
  EXPECT_FALSE(p.sounds->play("NoSuchSound"));
  EXPECT_TRUE(p.workspace->activate(kBrowser));
  EXPECT_FALSE(p.workspace->activate(RunningApplication{999, "gone", "Gone"}));
  EXPECT_TRUE(p.loginItems->registerMainApp().ok());
  EXPECT_EQ(p.loginItems->status(), LoginItemStatus::enabled);
  EXPECT_TRUE(p.loginItems->unregisterMainApp().ok());
  EXPECT_EQ(p.loginItems->status(), LoginItemStatus::notRegistered);
  EXPECT_TRUE(p.sounds->play("Bottle"));
  p.systemLog->write(LogLevel::warning, "com.quillmate.app", "AppState", "hello");

  EXPECT_EQ(p.workspace->frontmostApplication(), kBrowser);
  EXPECT_EQ(sim.desktop->openedURLs(), std::vector<std::string>{"https://example.org/login?x=1"});
  EXPECT_EQ(sim.desktop->activationRequests(), std::vector{kBrowser});
  EXPECT_EQ(sim.desktop->soundsPlayed(), (std::vector<std::string>{"Blow", "Bottle"}));
  EXPECT_EQ(sim.desktop->loginItemCalls(),
            (std::vector{LoginItemCall::registerMainApp, LoginItemCall::unregisterMainApp}));
  EXPECT_EQ(sim.desktop->logLines(),
            (std::vector<LogLine>{{LogLevel::warning, "com.quillmate.app", "AppState", "hello"}}));
  EXPECT_EQ(sim.desktop->actions(),
            (std::vector<std::string>{"open https://example.org/login?x=1", "play Blow",
                                      "activate org.example.Browser", "login item register",
                                      "login item unregister", "play Bottle"}));
}

TEST(SimDesktop, ScriptedFailuresAreAnsweredUntilCleared) {
  SimPlatform sim = twoApplications();
  const Platform& p = sim.platform;
  sim.desktop->setFailure(operation::openURL, base::Error{"open.failed", "no browser"});
  sim.desktop->setFailure(operation::readSecret, base::Error{"secrets.unavailable", "no service"});
  sim.desktop->setFailure(operation::registerLoginItem, base::Error{"login", "refused"});
  sim.desktop->setFailure(operation::playSound, base::Error{"sound", "muted"});

  EXPECT_EQ(p.workspace->openURL("https://example.org").error().message, "no browser");
  EXPECT_EQ(p.secrets->read("a").error().code, "secrets.unavailable");
  EXPECT_FALSE(p.loginItems->registerMainApp().ok());
  EXPECT_EQ(p.loginItems->status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(p.sounds->play("Blow"));
  EXPECT_TRUE(sim.desktop->actions().empty());

  ASSERT_TRUE(sim.desktop->apply(R"({"failures": {"workspace.openURL": null}})").ok());
  EXPECT_TRUE(p.workspace->openURL("https://example.org").ok());
  EXPECT_EQ(sim.desktop->openedURLs().size(), 1u);
}

TEST(SimDesktop, AlertsTakeScriptedAnswersThenTheFirstButton) {
  SimPlatform sim = create();
  sim.desktop->queueAlertAnswer(1);
  AlertRequest permissions{"Permissions Required", "Quillmate needs ...", {"Open Settings", "Cancel"}};
  AlertRequest network{"Network failure", "Please check ...", {}};

  EXPECT_EQ(sim.platform.alerts->runModal(permissions), 1);
  EXPECT_EQ(sim.platform.alerts->runModal(permissions), 0);
  EXPECT_EQ(sim.platform.alerts->runModal(network), 0);
  EXPECT_EQ(sim.desktop->alertsShown(),
            (std::vector<ShownAlert>{{permissions, 1}, {permissions, 0}, {network, 0}}));

  // A scripted answer that is no button of the alert is a mistake of the test.
  sim.desktop->queueAlertAnswer(1);
  EXPECT_THROW(sim.platform.alerts->runModal(network), std::out_of_range);
}

TEST(SimDesktop, ActivationObserversHearEachChangeOfTheFrontmostApplication) {
  SimPlatform sim = twoApplications();
  std::vector<std::string> seen;
  Subscription subscription = sim.platform.workspace->observeActivation(
      [&](const RunningApplication& app) { seen.push_back(app.bundleIdentifier); });

  EXPECT_TRUE(sim.desktop->bringToFront(kBrowser.pid));
  EXPECT_TRUE(sim.desktop->bringToFront(kBrowser.pid));  // already in front: no news
  EXPECT_TRUE(sim.platform.workspace->activate(kEditor));
  ASSERT_TRUE(sim.desktop->apply(R"({"frontmost": 202})").ok());
  EXPECT_FALSE(sim.desktop->bringToFront(12345));
  sim.desktop->quit(kBrowser.pid);
  EXPECT_EQ(sim.platform.workspace->frontmostApplication(), std::nullopt);
  subscription.reset();
  EXPECT_TRUE(sim.desktop->bringToFront(kEditor.pid));

  EXPECT_EQ(seen, (std::vector<std::string>{"org.example.Browser", "org.example.Editor",
                                            "org.example.Browser"}));
}

TEST(SimDesktop, ServicesMayBeUsedFromManyThreads) {
  SimPlatform sim = create();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string key = "k" + std::to_string(t) + "." + std::to_string(i);
        sim.platform.settings->set(key, std::int64_t{i});
        sim.platform.systemLog->write(LogLevel::info, "s", "c", key);
        EXPECT_EQ(sim.platform.settings->intValue(key), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(sim.platform.settings->keys().size(), 800u);
  EXPECT_EQ(sim.desktop->logLines().size(), 800u);
}

}  // namespace
}  // namespace platform::sim
