#pragma once
// How the server's answer to a dictation upload reads, before anything is
// done about it (the table of the upload road):
//   cancelled             the upload was cancelled (by the user, or shutdown)
//   transportError        no HTTP response: `errorDescription`
//   authenticationFailure 401; 400 without a body; 400 whose body is no
//                         validation body (one refresh and one retry follow)
//   invalidInput          400 with the constraint "invalid": ends silently
//   tooBig                400 with "too-big"
//   rejected              any other 400 with a validation body
//   transcription         201 with a decodable body: `transcription`
//   undecodable           201 whose body does not decode: `decodeError`
//   emptyCreated          201 without a body
//   unexpectedStatus      any other status
// `status` and `utf8Body` (when the body is valid UTF-8) are set whenever
// there was a response.

#include <optional>
#include <string>

#include "base/http_client.h"
#include "quill/core/transcription_response.h"

namespace quill {

struct DictationReply {
  enum class Kind {
    cancelled,
    transportError,
    authenticationFailure,
    invalidInput,
    tooBig,
    rejected,
    transcription,
    undecodable,
    emptyCreated,
    unexpectedStatus,
  };
  Kind kind = Kind::transportError;
  int status = 0;
  std::string errorDescription;
  std::optional<TranscriptionResponse> transcription;
  std::string decodeError;
  std::optional<std::string> utf8Body;

  static DictationReply classify(const base::HttpResult& result);
};

}  // namespace quill
