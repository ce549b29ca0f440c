// The meeting API client against the loopback product server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "platform/sim/system_events.h"
#include "quill/meetings/meeting_api.h"
#include "quill/support/network_session.h"
#include "testing/product_server.h"

namespace quill {
namespace {

using nlohmann::json;

class MeetingAPITest : public ::testing::Test {
 protected:
  ~MeetingAPITest() override { http.shutdown(); }

  MeetingAPI api(std::optional<std::string> token) {
    return MeetingAPI(
        [this, token](auto answer) {
          ++tokenRequests;
          answer(token);
        },
        session, scheduler, server.baseUrl());
  }

  template <class T>
  MeetingAPIResult<T> wait(const std::function<void(std::function<void(MeetingAPIResult<T>)>)>& call) {
    std::optional<MeetingAPIResult<T>> result;
    call([&](MeetingAPIResult<T> value) { result = std::move(value); });
    EXPECT_FALSE(result) << "completed inline";
    scheduler.runUntil([&] { return result.has_value(); });
    if (!result) return base::failure(MeetingAPIError::malformedResponse());
    return std::move(*result);
  }
  MeetingAPIResult<MeetingAPI::RecordingToken> token(MeetingAPI api) {
    return wait<MeetingAPI::RecordingToken>([&](auto done) { api.requestRecordingToken(done); });
  }
  MeetingAPIResult<MeetingAPI::CreatedMeeting> create(MeetingAPI api, const CreateMeetingPayload& payload) {
    return wait<MeetingAPI::CreatedMeeting>([&](auto done) { api.createMeeting(payload, done); });
  }

  static CreateMeetingPayload minimalPayload() {
    CreateMeetingPayload payload;
    payload.platform = "desktop";
    payload.startedAt = "2026-01-01T00:00:00Z";
    payload.endedAt = "2026-01-01T00:01:05Z";
    payload.durationSeconds = 65;
    return payload;
  }

  qmtest::ProductServer server;
  base::HttpClient http;
  base::ManualScheduler scheduler;
  // A machine without a way out to the wide network still reaches the
  // loopback server at once, and a refused connection fails at once.
  std::shared_ptr<NetworkSession> session = std::make_shared<NetworkSession>(NetworkSession::Options{
      .http = &http, .network = std::make_shared<platform::sim::SimNetworkPaths>(platform::NetworkPathStatus::unsatisfied)});
  int tokenRequests = 0;
};

TEST_F(MeetingAPITest, FetchesAnUploadTokenWithTheBearerToken) {
  const auto access = server.issueTokens().accessToken;
  auto reply = token(api(access));
  ASSERT_TRUE(reply.ok()) << reply.error().description();
  EXPECT_EQ(reply.value(), (MeetingAPI::RecordingToken{"upload-token-1", "recording-1"}));
  const auto requests = server.requests(MeetingAPI::kRecordingTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + access);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

  // A null recording id is none.
  server.adjustNext(MeetingAPI::kRecordingTokenPath, [](const auto&, qmtest::ServerResponse& response) {
    response.setBody(R"({"uploadToken":"u","recordingId":null,"extra":1})", "application/json");
  });
  EXPECT_EQ(token(api(access)).value(), (MeetingAPI::RecordingToken{"u", std::nullopt}));
}

TEST_F(MeetingAPITest, WithoutASignInNothingIsSent) {
  auto reply = token(api(std::nullopt));
  EXPECT_EQ(reply.error(), MeetingAPIError::notAuthenticated());
  EXPECT_EQ(reply.error().description(), "You need to sign in to Quillmate to record meetings.");
  EXPECT_EQ(create(api(std::nullopt), minimalPayload()).error(), MeetingAPIError::notAuthenticated());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(tokenRequests, 2);
}

TEST_F(MeetingAPITest, StatusesAndBodiesMapToTheirErrors) {
  const auto access = server.issueTokens().accessToken;
  struct Case {
    int status;
    std::string body;
    MeetingAPIError expected;
    std::string description;
  };
  const Case cases[] = {
      {401, "", MeetingAPIError::notAuthenticated(), "You need to sign in to Quillmate to record meetings."},
      {403, "", MeetingAPIError::notAuthenticated(), "You need to sign in to Quillmate to record meetings."},
      {503, "", MeetingAPIError::notConfigured(), "Meeting recording isn't available on your account yet."},
      {500, "oops", MeetingAPIError::server(500, "oops"), "The Quillmate server couldn't process this meeting (500)."},
      {418, "\xff\xfe", MeetingAPIError::server(418, ""), "The Quillmate server couldn't process this meeting (418)."},
      {200, R"({"recordingId":"r"})", MeetingAPIError::malformedResponse(),
       "The Quillmate server sent an unexpected response."},
      {200, "not json", MeetingAPIError::malformedResponse(), "The Quillmate server sent an unexpected response."},
  };
  for (const auto& c : cases) {
    server.failNext(MeetingAPI::kRecordingTokenPath, c.status, c.body);
    auto reply = token(api(access));
    ASSERT_FALSE(reply.ok()) << c.status;
    EXPECT_EQ(reply.error(), c.expected) << c.status;
    EXPECT_EQ(reply.error().description(), c.description);
  }
  server.failNext(MeetingAPI::kMeetingsPath, 201, R"({"taskId":"t"})");
  EXPECT_EQ(create(api(access), minimalPayload()).error(), MeetingAPIError::malformedResponse());
}

TEST_F(MeetingAPITest, AMeetingIsPostedWithItsMembersInOrderAndNoAbsentKeys) {
  const auto access = server.issueTokens().accessToken;
  auto minimal = create(api(access), minimalPayload());
  ASSERT_TRUE(minimal.ok()) << minimal.error().description();
  EXPECT_EQ(minimal.value().id, server.savedMeetingIds().at(0));
  EXPECT_TRUE(minimal.value().taskId);
  EXPECT_EQ(server.requests(MeetingAPI::kMeetingsPath).at(0).body,
            R"({"platform":"desktop","startedAt":"2026-01-01T00:00:00Z","endedAt":"2026-01-01T00:01:05Z",)"
            R"("durationSeconds":65,"speakers":[],"utterances":[]})");

  CreateMeetingPayload full = minimalPayload();
  full.title = "Standup";
  full.meetingUrl = "https://meet.example/abc";
  full.speakers = {"Ada", "Unknown speaker"};
  full.utterances = {{"Hello there", 0, 1, 2}, {"Hi", 1, 3, 3}};
  full.plenumRecordingId = "recording-1";
  full.language = "en";
  ASSERT_TRUE(create(api(access), full).ok());
  const std::string body = server.requests(MeetingAPI::kMeetingsPath).at(1).body;
  EXPECT_EQ(body,
            R"({"title":"Standup","platform":"desktop","meetingUrl":"https://meet.example/abc",)"
            R"("startedAt":"2026-01-01T00:00:00Z","endedAt":"2026-01-01T00:01:05Z","durationSeconds":65,)"
            R"("speakers":["Ada","Unknown speaker"],"utterances":[{"text":"Hello there","speaker":0,"start":1,"end":2},)"
            R"({"text":"Hi","speaker":1,"start":3,"end":3}],"plenumRecordingId":"recording-1","language":"en"})");
  EXPECT_EQ(CreateMeetingPayload::fromJson(json::parse(body)), full);
}

TEST_F(MeetingAPITest, ATransportFailureIsDescribed) {
  MeetingAPI unreachable([](auto answer) { answer(std::string("token")); }, session, scheduler,
                         "http://127.0.0.1:1");
  auto reply = token(unreachable);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, MeetingAPIError::Kind::transport);
  EXPECT_EQ(reply.error().description(), "Could not connect to the server.");
  EXPECT_EQ(reply.error().description().find("token"), std::string::npos);
}

}  // namespace
}  // namespace quill
