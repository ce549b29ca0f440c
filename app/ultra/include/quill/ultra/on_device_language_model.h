#pragma once
// OnDeviceLanguageModel: the platform's on-device language model, which the
// clean-up service may ask to tidy a transcript. This platform has none:
// makeUnavailableLanguageModel() is what the application uses; tests give a
// scripted one.

#include <memory>
#include <string>

#include "base/result.h"

namespace quill {

class OnDeviceLanguageModel {
 public:
  enum class Availability { available, deviceNotEligible, notEnabled, modelNotReady, unavailable };

  virtual ~OnDeviceLanguageModel() = default;
  // Whether the platform has such a model at all (a capability, fixed for
  // the process); without it the model is never asked.
  virtual bool isSupported() const = 0;
  // Read afresh on every call. Thread-safe.
  virtual Availability availability() const = 0;
  // One request in a session of its own (no conversation carries over):
  // the model's answer to `prompt` under `instructions`. Blocks the caller.
  virtual base::Result<std::string> respond(const std::string& instructions, const std::string& prompt,
                                            double temperature) = 0;
};

// No model on this machine: unsupported, unavailable, every request fails.
std::shared_ptr<OnDeviceLanguageModel> makeUnavailableLanguageModel();

}  // namespace quill
