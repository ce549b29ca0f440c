#include "quill/core/dictation_reply.h"

#include "quill/account/account_api.h"
#include "quill/support/http_error_text.h"

namespace quill {

DictationReply DictationReply::classify(const base::HttpResult& result) {
  DictationReply reply;
  if (!result.ok()) {
    reply.kind = result.error().kind == base::HttpErrorKind::cancelled ? Kind::cancelled : Kind::transportError;
    reply.errorDescription = describeForUser(result.error());
    return reply;
  }
  const base::HttpResponse& response = result.value();
  reply.status = response.status;
  reply.utf8Body = utf8Text(response.body);
  const bool hasBody = !response.body.empty();
  if (response.status == 401 || (response.status == 400 && !hasBody)) {
    reply.kind = Kind::authenticationFailure;
  } else if (response.status == 400) {
    auto validation = ValidationErrorBody::fromJson(response.body);
    if (!validation.ok()) {
      reply.kind = Kind::authenticationFailure;
    } else {
      const auto names = validation->constraintNames();
      reply.kind = names.count("invalid") ? Kind::invalidInput : names.count("too-big") ? Kind::tooBig : Kind::rejected;
    }
  } else if (response.status == 201 && hasBody) {
    auto transcription = TranscriptionResponse::fromJson(response.body);
    if (transcription.ok()) {
      reply.kind = Kind::transcription;
      reply.transcription = std::move(transcription.value());
    } else {
      reply.kind = Kind::undecodable;
      reply.decodeError = transcription.error().message;
    }
  } else if (response.status == 201) {
    reply.kind = Kind::emptyCreated;
  } else {
    reply.kind = Kind::unexpectedStatus;
  }
  return reply;
}

}  // namespace quill
