#include "quill/meetings/meeting_api.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "quill/account/account_api.h"
#include "quill/support/network_session.h"

namespace quill {

namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

template <class T>
MeetingAPIResult<T> failed(MeetingAPIError error) {
  return base::failure(std::move(error));
}

// The status of a reply as the client reads it; the body of a 2xx reply.
MeetingAPIResult<std::string> classify(base::HttpResult result) {
  if (!result.ok()) return failed<std::string>(MeetingAPIError::transport(result.error()));
  base::HttpResponse& response = result.value();
  if (response.isSuccess()) return std::move(response.body);
  if (response.status == 401 || response.status == 403) return failed<std::string>(MeetingAPIError::notAuthenticated());
  if (response.status == 503) return failed<std::string>(MeetingAPIError::notConfigured());
  return failed<std::string>(MeetingAPIError::server(response.status, utf8Text(response.body).value_or("")));
}

// A reply object, or nothing when the body is no JSON object.
std::optional<nlohmann::json> replyObject(const std::string& body) {
  auto parsed = base::json::parseObjectBounded(body);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed.value());
}

}  // namespace

MeetingAPI::MeetingAPI(TokenProvider tokenProvider, std::shared_ptr<NetworkSession> session,
                       base::Executor& completionQueue, std::string apiBaseURL)
    : tokenProvider_(std::move(tokenProvider)),
      session_(std::move(session)),
      queue_(completionQueue),
      apiBaseURL_(std::move(apiBaseURL)) {}

void MeetingAPI::post(const std::string& path, std::string body, ReplyHandler done) {
  std::shared_ptr<NetworkSession> session = session_;
  base::Executor* queue = &queue_;
  std::string url = apiBaseURL_ + path;
  auto withToken = [session, queue, url = std::move(url), body = std::move(body),
                    done = std::move(done)](std::optional<std::string> token) mutable {
    if (!token) {
      queue->async([done = std::move(done)] { done(failed<std::string>(MeetingAPIError::notAuthenticated())); });
      return;
    }
    if (!session) {
      queue->async([done = std::move(done)] {
        done(failed<std::string>(MeetingAPIError::transport({base::HttpErrorKind::other, 0, "no HTTP client"})));
      });
      return;
    }
    base::HttpRequest request = base::HttpRequest::post(std::move(url), base::HttpBody::bytes(std::move(body)));
    request.timeout = kTimeout;
    request.headers.set("Authorization", "Bearer " + *token);
    request.headers.set("Content-Type", "application/json");
    session->start(std::move(request), *queue,
                   [done = std::move(done)](base::HttpResult result) { done(classify(std::move(result))); });
  };
  if (!tokenProvider_) return withToken(std::nullopt);
  tokenProvider_(std::move(withToken));
}

void MeetingAPI::requestRecordingToken(std::function<void(MeetingAPIResult<RecordingToken>)> done) {
  post(kRecordingTokenPath, "{}", [done = std::move(done)](MeetingAPIResult<std::string> reply) {
    if (!reply.ok()) return done(base::failure(reply.error()));
    const auto object = replyObject(reply.value());
    auto uploadToken = object ? base::json::getString(*object, "uploadToken") : std::nullopt;
    if (!uploadToken) return done(failed<RecordingToken>(MeetingAPIError::malformedResponse()));
    const auto* recordingId = base::json::getMember(*object, "recordingId");
    if (recordingId && !recordingId->is_null() && !recordingId->is_string()) {
      return done(failed<RecordingToken>(MeetingAPIError::malformedResponse()));
    }
    done(RecordingToken{std::move(*uploadToken), base::json::getString(*object, "recordingId")});
  });
}

void MeetingAPI::createMeeting(const CreateMeetingPayload& payload,
                               std::function<void(MeetingAPIResult<CreatedMeeting>)> done) {
  post(kMeetingsPath, payload.toJsonText(), [done = std::move(done)](MeetingAPIResult<std::string> reply) {
    if (!reply.ok()) return done(base::failure(reply.error()));
    const auto object = replyObject(reply.value());
    auto id = object ? base::json::getString(*object, "id") : std::nullopt;
    if (!id) return done(failed<CreatedMeeting>(MeetingAPIError::malformedResponse()));
    const auto* taskId = base::json::getMember(*object, "taskId");
    if (taskId && !taskId->is_null() && !taskId->is_string()) {
      return done(failed<CreatedMeeting>(MeetingAPIError::malformedResponse()));
    }
    done(CreatedMeeting{std::move(*id), base::json::getString(*object, "taskId")});
  });
}

}  // namespace quill
