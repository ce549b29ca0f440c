#pragma once
// What AppState keeps of the post pipeline, and what one run carries from
// the stopped recording to the insertion. Main thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "platform/workspace.h"
#include "quill/core/quill_upload_service.h"
#include "quill_run.h"

namespace quill {

struct QuillUpload {
  std::filesystem::path recording;
  base::MonotonicTime stopTime;
  SayMode mode = SayMode::note;
  std::optional<std::string> keyboardLocale;
  bool focusFlag = false;  // a text field had the focus at stop
  std::optional<platform::RunningApplication> targetApplication;
};

struct QuillRoad {
  std::shared_ptr<QuillUploadService> service;  // made on first use
  // The address fetched for the current recording, and the fetch under way.
  std::optional<UploadTarget> prefetched;
  QuillUploadService::Call prefetch;
  std::shared_ptr<QuillRun> run;

  // Stops the run under way; nothing of it reports afterwards. The
  // prefetch is left alone: it may already belong to a newer recording.
  void stopRun() {
    if (run) run->cancel();
    run.reset();
  }
  void stop() {
    prefetch.cancel();
    stopRun();
  }
  ~QuillRoad() { stop(); }
};

}  // namespace quill
