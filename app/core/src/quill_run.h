#pragma once
// QuillRun: one run of the post pipeline after a recording stopped: the
// token (asked once; every request of the run uses it), the upload address
// (the prefetched one when there is one), the upload, the creation of the
// post, the wait for its task and the fetch of its text. Reports once, on
// the service's queue, unless cancelled first; a cancelled run sends
// nothing more and never reports.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quill/core/quill_upload_service.h"

namespace quill {

class QuillRun : public std::enable_shared_from_this<QuillRun> {
 public:
  struct Inputs {
    std::filesystem::path recording;
    SayMode mode = SayMode::note;
    std::optional<std::string> keyboardLocale;
    std::optional<UploadTarget> prefetched;
  };
  using Done = std::function<void(base::Result<std::string, QuillUploadError>)>;

  QuillRun(std::shared_ptr<QuillUploadService> service, Inputs inputs, Done done);

  void start();
  void cancel();

 private:
  template <class T>
  using Outcome = base::Result<T, QuillUploadError>;

  void tokenArrived(std::optional<std::string> token);
  void upload(UploadTarget target);
  void create(const UploadTarget& target);
  void await(const std::string& taskId);
  void fetch(const std::string& postId);
  // Runs `next` with the value, or ends the run with the error.
  template <class T, class Next>
  auto then(Next next);
  void finish(Outcome<std::string> outcome);

  std::shared_ptr<QuillUploadService> service_;
  Inputs inputs_;
  Done done_;
  std::string token_;
  QuillUploadService::Call current_;
  bool cancelled_ = false;
};

}  // namespace quill
