#pragma once
// AppState on the simulated desktop, talking to a real loopback product
// server through a real HTTP client. The main queue and the clock are
// virtual; replies arrive from the client's worker thread, so tests run the
// main queue until what they wait for holds.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../core/tests/app_state_fixture.h"
#include "base/http_client.h"
#include "quill/core/settings_keys.h"
#include "testing/product_server.h"
#include "testing/wait_until.h"

namespace quill::test {

class AccountTest : public AppStateTest {
 protected:
  static constexpr const char* kWebBase = "https://web.quillmate.test";

  ~AccountTest() override { http.shutdown(); }

  void configureServices(AppState::Services& services) override {
    services.http = &http;
    services.addresses = ServerAddresses{apiBase.value_or(server.baseUrl()), kWebBase};
  }

  // Runs the main queue (in virtual time, waiting in real time for replies)
  // until `done` holds.
  // Waits in real time for other threads (a recorder process among them),
  // with the bound for a step of a real program.
  bool runUntil(const std::function<bool()>& done) { return scheduler.runUntil(done, qmtest::kStepLimit); }
  // A signed-in start: tokens issued by the server, the user stored.
  qmtest::ProductServer::Tokens storeSignIn(std::optional<base::SystemTime> expiry) {
    auto tokens = server.issueTokens();
    desktop.setSecret(keys::kAccessTokenSecret, tokens.accessToken);
    desktop.setSecret(keys::kRefreshTokenSecret, tokens.refreshToken);
    if (expiry) {
      desktop.setSetting(keys::kAccessTokenExpiresAt,
                         std::chrono::duration<double>(expiry->time_since_epoch()).count());
    }
    const std::string user = R"({"id":"user-1","email":"ada@example.com"})";
    desktop.setSetting(keys::kUserData, platform::Bytes(user.begin(), user.end()));
    return tokens;
  }

  // A state signed in by setting its tokens (nothing is loaded at start-up).
  std::unique_ptr<AppState> makeSignedInState(std::optional<base::SystemTime> expiry, bool withRefreshToken = true) {
    auto state = makeState();
    tokens = server.issueTokens();
    state->setAccessToken(tokens.accessToken);
    if (withRefreshToken) state->setQmRefreshToken(tokens.refreshToken);
    state->setQmAccessTokenExpiresAt(expiry);
    state->setUser(UserResponse{"user-1", "ada@example.com"});
    state->saveUser();
    return state;
  }

  // Clears what a previous state of the same test stored, so the next one
  // starts signed out.
  void forgetSession() {
    for (auto account : {keys::kAccessTokenSecret, keys::kRefreshTokenSecret}) desktop.removeSecret(account);
    for (auto key : {keys::kUserData, keys::kAccessTokenExpiresAt, keys::kLifetimeWordsUsed}) desktop.removeSetting(key);
    server.server().clearRequests();
    out.str("");
  }

  // Runs refreshTokenIfNeeded to its answer.
  std::optional<bool> refresh(AppState& state, bool force) {
    std::optional<bool> answer;
    state.refreshTokenIfNeeded(force, [&](bool usable) { answer = usable; });
    runUntil([&] { return answer.has_value(); });
    return answer;
  }

  // Every console line so far, for checks that no secret was printed.
  bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }

  // Replaces the server's address (an unreachable one, for example).
  std::optional<std::string> apiBase;
  qmtest::ProductServer server;
  qmtest::ProductServer::Tokens tokens;
  base::HttpClient http;
};

}  // namespace quill::test
