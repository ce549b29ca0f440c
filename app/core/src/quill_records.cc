#include "quill/core/quill_records.h"

#include "base/json.h"
#include "base/percent_encoding.h"
#include "base/json_writer.h"
#include "json_fields.h"

namespace quill {

namespace {

// Passes a failed read on; `out` gets the value otherwise.
template <class T>
bool take(base::Result<T> read, T& out, base::Error& error) {
  if (!read.ok()) {
    error = read.error();
    return false;
  }
  out = std::move(read.value());
  return true;
}

}  // namespace

std::string taskPath(std::string_view taskId) { return "/posts/tasks/" + base::percentEncodePathSegment(taskId); }
std::string postPath(std::string_view postId) { return "/posts/" + base::percentEncodePathSegment(postId); }

base::Result<UploadTarget> UploadTarget::fromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  UploadTarget target;
  base::Error error;
  if (!take(fields::requiredString(*parsed, "url"), target.url, error) ||
      !take(fields::requiredNumber(*parsed, "timestamp"), target.timestamp, error) ||
      !take(fields::requiredString(*parsed, "filename"), target.filename, error)) {
    return base::failure(error);
  }
  return target;
}

std::string uploadURLRequestJson() {
  base::JsonWriter writer;
  writer.beginObject().member("filename", kUploadFileName).endObject();
  return writer.take();
}

std::string CreateQuillRequest::toJson() const {
  base::JsonWriter writer;
  writer.beginObject()
      .member("filename", filename)
      .member("timestamp", timestamp)
      .member("keyboardLocale", keyboardLocale)
      .member("style", style)
      .member("source", source)
      .endObject();
  return writer.take();
}

std::optional<std::string> CreateQuillRequest::styleOf(SayMode mode) {
  switch (mode) {
    case SayMode::note: return "NOTE";
    case SayMode::message: return "MESSAGE";
    case SayMode::article: return "ARTICLE";
    case SayMode::dictation:
    case SayMode::ultra: return std::nullopt;
  }
  return std::nullopt;
}

base::Result<std::string> taskIdFromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  return fields::requiredString(*parsed, "taskId");
}

base::Result<TaskResponse> TaskResponse::fromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  TaskResponse task;
  base::Error error;
  if (!take(fields::requiredString(*parsed, "id"), task.id, error) ||
      !take(fields::requiredString(*parsed, "status"), task.status, error)) {
    return base::failure(error);
  }
  const nlohmann::json* data = base::json::getMember(*parsed, "data");
  if (data && !data->is_null()) {
    if (!data->is_object()) return base::failure("json.decode", "\"data\" is not an object");
    TaskData read;
    if (!take(fields::optionalString(*data, "postId"), read.postId, error) ||
        !take(fields::optionalString(*data, "error"), read.error, error)) {
      return base::failure(error);
    }
    task.data = std::move(read);
  }
  return task;
}

base::Result<PostResponse> PostResponse::fromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  PostResponse post;
  base::Error error;
  if (!take(fields::optionalStrings(*parsed, "paragraphs"), post.paragraphs, error) ||
      !take(fields::optionalStrings(*parsed, "grammarParagraphs"), post.grammarParagraphs, error) ||
      !take(fields::optionalStrings(*parsed, "mimicParagraphs"), post.mimicParagraphs, error)) {
    return base::failure(error);
  }
  return post;
}

std::optional<std::string> PostResponse::text() const {
  for (const auto* list : {&paragraphs, &grammarParagraphs}) {
    if (!*list || (*list)->empty()) continue;
    std::string text = (*list)->front();
    for (std::size_t i = 1; i < (*list)->size(); ++i) text += "\n\n" + (**list)[i];
    return text;
  }
  return std::nullopt;
}

}  // namespace quill
