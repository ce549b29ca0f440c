#pragma once
// The upload of a server dictation: one multipart form to "/posts/desktop"
// with the optional text parts "fullText", "selection", "screenContext",
// "keyboardLocale" and "mode" (in that order, each only when present; "mode"
// only for a mode other than dictation), then the recording as the part
// "file" ("audio/m4a"). Values go byte for byte; an empty value is still sent.

#include <filesystem>
#include <optional>
#include <string>

#include "base/http_request.h"
#include "base/result.h"
#include "quill/core/say_mode.h"

namespace quill {

struct DictationRequestInputs {
  std::optional<std::string> fullText;
  std::optional<std::string> selection;
  std::optional<std::string> screenContext;
  std::optional<std::string> keyboardLocale;
  SayMode mode = SayMode::dictation;
  std::filesystem::path recording;
  // A fresh boundary per dictation: the text form of a random UUID.
  std::string boundary;
};

// The whole body in memory (the recording is read once). Fails when the
// recording cannot be read or the boundary is not usable.
base::Result<std::string> makeDictationRequestBody(const DictationRequestInputs& inputs);

// The request for one attempt: POST, 60 s time-out, the form's content type,
// and "Authorization: Bearer <token>" when there is a token.
base::HttpRequest makeDictationRequest(const std::string& apiBaseURL, std::string body, const std::string& boundary,
                                       const std::optional<std::string>& accessToken);

inline constexpr const char* kDictationPath = "/posts/desktop";

}  // namespace quill
