#pragma once
// MeetingAPI: the product server's meeting endpoints. Before a recording it
// fetches an upload token ("POST /meetings/recording-token"); after it, it
// saves the transcript as a meeting ("POST /meetings"). Both are JSON POSTs
// authorized with the user's access token, which the token provider brings
// up to date first; without one no request is sent. They go through a
// session that waits for connectivity: one that finds no route to the
// server goes out once the network changes (within the session's resource
// time-out). Nothing else is retried and a 401 refreshes nothing here.
//
// Every call completes exactly once, later, on the completion executor
// (never inline). The access token travels only in the Authorization header
// and never appears in an error. Call from the completion executor (the
// main queue).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"
#include "quill/meetings/create_meeting_payload.h"
#include "quill/meetings/meeting_api_error.h"

namespace quill {

class NetworkSession;

class MeetingAPI {
 public:
  // Answers the current access token, or nothing when no usable sign-in
  // remains; may answer later, on the completion executor.
  using TokenProvider = std::function<void(std::function<void(std::optional<std::string>)>)>;

  struct RecordingToken {
    std::string uploadToken;
    std::optional<std::string> recordingId;
    bool operator==(const RecordingToken&) const = default;
  };
  struct CreatedMeeting {
    std::string id;
    std::optional<std::string> taskId;
    bool operator==(const CreatedMeeting&) const = default;
  };

  static constexpr const char* kRecordingTokenPath = "/meetings/recording-token";
  static constexpr const char* kMeetingsPath = "/meetings";

  // `session` may be null (every call fails as a transport failure);
  // `apiBaseURL` has no trailing slash.
  MeetingAPI(TokenProvider tokenProvider, std::shared_ptr<NetworkSession> session, base::Executor& completionQueue,
             std::string apiBaseURL);

  // The body is {}.
  void requestRecordingToken(std::function<void(MeetingAPIResult<RecordingToken>)> done);
  void createMeeting(const CreateMeetingPayload& payload, std::function<void(MeetingAPIResult<CreatedMeeting>)> done);

 private:
  using ReplyHandler = std::function<void(MeetingAPIResult<std::string>)>;
  // Fetches the token, posts `body` to `path` and maps the status; a 2xx
  // reply's body is handed on for decoding.
  void post(const std::string& path, std::string body, ReplyHandler done);

  TokenProvider tokenProvider_;
  std::shared_ptr<NetworkSession> session_;
  base::Executor& queue_;
  std::string apiBaseURL_;
};

}  // namespace quill
