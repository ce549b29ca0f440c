#pragma once
// The meeting state machine under virtual time: a scripted facade, the
// loopback product server behind the real meeting API client, the
// simulated desktop's notifications and a recording analytics client.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "quill/account/analytics_service.h"
#include "quill/meetings/meeting_recorder.h"
#include "quill/support/network_session.h"
#include "scripted_meeting_sdk.h"
#include "quill/support/console.h"
#include "../../core/tests/test_services.h"
#include "testing/product_server.h"
#include "testing/temp_dir.h"

namespace quill::test {

class MeetingRecorderTest : public ::testing::Test {
 protected:
  ~MeetingRecorderTest() override {
    recorder.reset();
    // Before the scheduler goes: requests still waiting complete onto it.
    session.reset();
    http.shutdown();
  }

  // A recorder signed in as the server's account, its facade started.
  MeetingRecorder& makeRecorder(bool startFacade = true, std::string account = "user-1") {
    analytics = std::make_unique<AnalyticsService>("test-token", analyticsClient, scheduler);
    MeetingRecorder::Services services;
    services.mainQueue = &scheduler;
    services.clock = &scheduler;
    services.console = &console;
    services.analytics = analytics.get();
    services.notifications = sim.platform.notifications;
    services.sdkSupported = true;
    services.makeSDK = [this](const std::string& apiURL) -> std::shared_ptr<MeetingSDK> {
      madeWith.push_back(apiURL);
      if (!executablePresent) return nullptr;
      sdk = std::make_shared<ScriptedMeetingSDK>(scheduler);
      sdk->holdStart = holdStart;
      sdk->startAnswer = startAnswer;
      return sdk;
    };
    services.environment = [this](std::string_view name) -> std::optional<std::string> {
      auto it = environment.find(std::string(name));
      return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    services.pendingFolder = dir.path() / "pending";
    services.accountId = [account] { return std::optional<std::string>(account); };
    session = std::make_shared<NetworkSession>(NetworkSession::Options{.http = &http, .network = network});
    MeetingAPI api([this](auto answer) { answer(signedIn ? std::optional<std::string>(accessToken) : std::nullopt); },
                   session, scheduler, apiBase.value_or(server.baseUrl()));
    recorder = std::make_unique<MeetingRecorder>(
        std::move(api), [this] { return notify; }, [this](const SavedMeeting& m) { saved.push_back(m); },
        std::move(services));
    if (startFacade) run([this](auto done) { recorder->startSDK(done); });
    return *recorder;
  }

  // Runs an operation to its completion (waiting in real time for replies).
  void run(const std::function<void(MeetingRecorder::Done)>& operation) {
    bool finished = false;
    operation([&] { finished = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return finished; }));
  }
  // Lets queued work and replies settle until `done` holds.
  bool settle(const std::function<bool()>& done) { return scheduler.runUntil(done); }

  std::vector<std::string> captured() const { return analyticsClient->captured(); }
  std::string output() const { return out.str(); }
  std::vector<std::string> pendingFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "pending", error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  qmtest::TempDir dir;
  qmtest::ProductServer server;
  base::HttpClient http;
  // The network the meeting client's session watches; null: it never waits.
  std::shared_ptr<platform::NetworkPaths> network;
  std::shared_ptr<NetworkSession> session;
  // Replaces the server's address.
  std::optional<std::string> apiBase;
  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  std::ostringstream out;
  Console console{nullptr, out};
  std::shared_ptr<RecordingAnalyticsClient> analyticsClient = std::make_shared<RecordingAnalyticsClient>();
  std::unique_ptr<AnalyticsService> analytics;
  std::map<std::string, std::string> environment;
  std::string accessToken = server.issueTokens().accessToken;
  bool signedIn = true;
  bool notify = true;
  bool executablePresent = true;
  bool holdStart = false;
  PlenumStatus startAnswer;
  std::vector<std::string> madeWith;
  std::shared_ptr<ScriptedMeetingSDK> sdk;
  std::vector<SavedMeeting> saved;
  std::unique_ptr<MeetingRecorder> recorder;
};

}  // namespace quill::test
