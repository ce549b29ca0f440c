#pragma once
// The bodies the server answers a dictation upload with.
//   TranscriptionResponse (status 201): {"text": "...", "usage": {"lifetime_words_used": N}}
//   ValidationErrorBody (status 400 for invalid input):
//     {"message": [{"property": "...", "constraints": {"<name>": "<text>", ...}}, ...]}
// Every key is required; a body without one does not decode.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quill/account/usage_stats_response.h"

namespace quill {

struct TranscriptionResponse {
  std::string text;
  UsageStatsResponse usage;
  bool operator==(const TranscriptionResponse&) const = default;

  // Fails (code "json.decode" or "json.parse") with the reason.
  static base::Result<TranscriptionResponse> fromJson(std::string_view json);
};

struct ValidationErrorBody {
  struct Message {
    std::string property;
    std::map<std::string, std::string> constraints;
    bool operator==(const Message&) const = default;
  };
  std::vector<Message> message;
  bool operator==(const ValidationErrorBody&) const = default;

  static base::Result<ValidationErrorBody> fromJson(std::string_view json);
  // The names of every violated constraint, over all messages.
  std::set<std::string> constraintNames() const;
};

}  // namespace quill
