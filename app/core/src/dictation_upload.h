#pragma once
// One dictation's upload as it leaves the recording control: everything the
// first attempt and the one retry send and what the reply handler needs.
// Immutable once made; shared by the attempts.

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/workspace.h"
#include "quill/core/say_mode.h"

namespace quill {

struct DictationUpload {
  std::uint64_t id = 0;  // the dictation it belongs to
  std::string body;      // the multipart form, built once
  std::string boundary;
  SayMode mode = SayMode::dictation;  // the mode the body was built for
  bool focusFlag = false;  // a text field had the focus at stop
  std::optional<platform::RunningApplication> targetApplication;
  base::MonotonicTime stopTime;
};

}  // namespace quill
