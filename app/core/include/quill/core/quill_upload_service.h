#pragma once
// QuillUploadService: the requests that turn a recording into a post on the
// product's API server in the modes note, message and article: a signed
// upload address ("/posts/generate-upload-url"), the upload of the audio to
// it ("PUT", no token), the creation of the post ("/posts"), the polling of
// its processing task ("/posts/tasks/<id>") and the fetch of its text
// ("/posts/<id>").
//
// Every request has a 60 s time-out and, except the upload, carries
// "Authorization: Bearer <token>"; only a 2xx reply counts. Requests go over
// http and https only and follow no redirect to the other scheme. The
// upload address is used only when it is https (or, in development, plain
// http to a loopback host), so the audio never travels in the clear.
//
// Confined to the queue given at construction (the main queue): call it
// there; completions run there, later, never inline. Pending work holds the
// service weakly, so make it with std::make_shared. Each operation answers
// a Call; cancelling it ends the operation at once (nothing more is sent,
// the completion never runs).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/executor.h"
#include "base/http_client.h"
#include "quill/support/network_session.h"
#include "base/result.h"
#include "quill/core/quill_records.h"
#include "quill/core/quill_upload_error.h"
#include "quill/core/say_mode.h"

namespace quill {

class QuillUploadService : public std::enable_shared_from_this<QuillUploadService> {
 public:
  template <class T>
  using Completion = std::function<void(base::Result<T, QuillUploadError>)>;
  // Answers the access token for one run, or nullopt when there is none.
  using TokenProvider = std::function<void(std::function<void(std::optional<std::string>)>)>;

  struct Options {
    // Null: every request fails as a transport error.
    NetworkSession* session = nullptr;  // the requests' session
    base::Executor* queue = nullptr;
    const base::Clock* clock = nullptr;
    std::string apiBaseURL;
    // Accept plain http upload addresses to a loopback host.
    bool developmentEnvironment = false;
    TokenProvider tokenProvider;
  };

  static constexpr auto kRequestTimeout = std::chrono::seconds(60);
  static constexpr auto kPollInterval = std::chrono::milliseconds(1500);
  static constexpr auto kTaskDeadline = std::chrono::seconds(180);

  // A handle on one operation under way. Copies share it.
  class Call {
   public:
    Call() = default;
    void cancel() const;
    bool cancelled() const;

    struct State;
    explicit Call(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const std::shared_ptr<State>& state() const { return state_; }

   private:
    std::shared_ptr<State> state_;
  };

  explicit QuillUploadService(Options options);

  void token(std::function<void(std::optional<std::string>)> answer) const;

  // A token, then an upload address; nullopt when either is missing (the
  // error is dropped).
  Call prefetchUploadTarget(std::function<void(std::optional<UploadTarget>)> done);
  // Failures below the pipeline (no HTTP reply, an undecodable reply) come
  // as transport and decoding errors.
  // uploadURLFailed with the status.
  Call requestUploadTarget(const std::string& token, Completion<UploadTarget> done);
  // audioUploadFailed with the status; -1 for an address this service does
  // not send to. The recording is streamed from
  // the file; unreadableRecording when it cannot be read.
  Call uploadAudio(const std::filesystem::path& recording, const std::string& uploadURL, Completion<void> done);
  // The task id; postUnavailable for a mode without a style (no request),
  // createFailed with the status and the reply as text (empty when it is
  // not UTF-8).
  Call createQuill(const std::string& filename, double timestamp, SayMode mode,
                   const std::optional<std::string>& keyboardLocale, const std::string& token,
                   Completion<std::string> done);
  // Polls every 1.5 s until the task is "completed" (the post id) or
  // "failed" (processingFailed), up to 180 s of monotonic time (timedOut).
  // Polls that fail in any way are ignored; no poll starts at or after the
  // deadline.
  Call waitForTask(const std::string& taskId, const std::string& token, Completion<std::string> done);
  // The post's text (see PostResponse::text()); postUnavailable for a
  // reply other than 2xx or a post without text.
  Call fetchPost(const std::string& postId, const std::string& token, Completion<std::string> done);

  // https, or in development plain http to a loopback host; no white space
  // or control characters.
  bool acceptsUploadAddress(const std::string& url) const;

 private:
  base::HttpRequest apiRequest(std::string method, const std::string& path, const std::string& token) const;
  void requestUploadTargetOn(const Call& call, const std::string& token, Completion<UploadTarget> done);
  // Sends on `call`; `handle` runs on the queue unless the call was
  // cancelled or the service is gone.
  void send(const Call& call, base::HttpRequest request, std::function<void(base::HttpResult)> handle);
  void pollAfterPause(Call call, std::string taskId, std::string token, base::MonotonicTime deadline,
                      Completion<std::string> done);
  void poll(Call call, std::string taskId, std::string token, base::MonotonicTime deadline,
            Completion<std::string> done);

  Options options_;
};

}  // namespace quill
