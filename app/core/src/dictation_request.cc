#include "quill/core/dictation_request.h"

#include <stdexcept>

#include "base/http_multipart_form.h"

namespace quill {

base::Result<std::string> makeDictationRequestBody(const DictationRequestInputs& inputs) {
  if (!base::HttpMultipartForm::isValidBoundary(inputs.boundary)) {
    return base::failure("dictation.boundary", "The form boundary is not usable");
  }
  base::HttpMultipartForm form(inputs.boundary);
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"fullText", &inputs.fullText},
      {"selection", &inputs.selection},
      {"screenContext", &inputs.screenContext},
      {"keyboardLocale", &inputs.keyboardLocale},
  };
  for (const auto& [name, value] : fields) {
    if (*value) form.addField(name, **value);
  }
  if (inputs.mode != SayMode::dictation) form.addField("mode", std::string(toString(inputs.mode)));
  form.addFile("file", inputs.recording, inputs.recording.filename().string(), "audio/m4a");
  return form.encode();
}

base::HttpRequest makeDictationRequest(const std::string& apiBaseURL, std::string body, const std::string& boundary,
                                       const std::optional<std::string>& accessToken) {
  base::HttpRequest request = base::HttpRequest::post(apiBaseURL + kDictationPath, base::HttpBody::bytes(std::move(body)));
  request.timeout = std::chrono::seconds(60);
  request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
  if (accessToken) request.headers.set("Authorization", "Bearer " + *accessToken);
  return request;
}

}  // namespace quill
