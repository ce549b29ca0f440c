#pragma once
// The JSON records of the post pipeline. Key names are exactly the field
// names; keys a reply carries beyond these are ignored; an optional key that
// is null reads as absent; a required key that is missing, or any key of
// the wrong type, makes the reply undecodable (code "json.decode").
//
//   UploadURLRequest   {"filename": "recording.m4a"}
//   UploadURLResponse  {"url", "timestamp" (number), "filename"}: an UploadTarget
//   CreateQuillRequest {"filename", "timestamp", "keyboardLocale", "style", "source"}
//   CreateQuillResponse {"taskId"}
//   TaskResponse       {"id", "status", "data"?: {"postId"?, "error"?}}
//   PostResponse       {"paragraphs"?, "grammarParagraphs"?, "mimicParagraphs"?}: lists of strings

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quill/core/say_mode.h"

namespace quill {

// The signed address the audio is uploaded to, and the two values handed
// back unchanged when the post is created.
struct UploadTarget {
  std::string url;
  double timestamp = 0;
  std::string filename;
  bool operator==(const UploadTarget&) const = default;

  static base::Result<UploadTarget> fromJson(std::string_view json);
};

// The name every upload address is asked for.
inline constexpr const char* kUploadFileName = "recording.m4a";
std::string uploadURLRequestJson();

struct CreateQuillRequest {
  std::string filename;
  double timestamp = 0;
  std::string keyboardLocale;
  std::string style;
  std::string source = "DESKTOP";

  std::string toJson() const;
  // "NOTE", "MESSAGE", "ARTICLE"; nullopt for the other modes.
  static std::optional<std::string> styleOf(SayMode mode);
};

// The "taskId" of the reply to a creation.
base::Result<std::string> taskIdFromJson(std::string_view json);

struct TaskResponse {
  struct TaskData {
    std::optional<std::string> postId;
    std::optional<std::string> error;
    bool operator==(const TaskData&) const = default;
  };
  std::string id;
  std::string status;
  std::optional<TaskData> data;
  bool operator==(const TaskResponse&) const = default;

  static base::Result<TaskResponse> fromJson(std::string_view json);
};

struct PostResponse {
  std::optional<std::vector<std::string>> paragraphs;
  std::optional<std::vector<std::string>> grammarParagraphs;
  std::optional<std::vector<std::string>> mimicParagraphs;  // read, never used
  bool operator==(const PostResponse&) const = default;

  static base::Result<PostResponse> fromJson(std::string_view json);
  // The first of "paragraphs" and "grammarParagraphs" that has an element,
  // joined with one empty line; nullopt when neither has one.
  std::optional<std::string> text() const;
};

// The API paths of one task and one post: "/posts/tasks/" and "/posts/"
// followed by the id as the server gave it, percent-encoded as one path
// segment (unreserved characters stay; "." and ".." are encoded), so an
// id can never reach another path or add a query.
std::string taskPath(std::string_view taskId);
std::string postPath(std::string_view postId);

}  // namespace quill
