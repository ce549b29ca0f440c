#pragma once
// HttpBody: what a request sends. Nothing, bytes in memory, a file streamed
// from disk, or a multipart form whose file parts are streamed from disk.
// A regular value type.

#include <filesystem>
#include <string>
#include <variant>

#include "base/http_multipart_form.h"

namespace base {

class HttpBody {
 public:
  struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
  };
  struct File {
    std::filesystem::path path;
    bool operator==(const File&) const = default;
  };
  using Content = std::variant<std::monostate, Bytes, File, HttpMultipartForm>;

  // No body.
  HttpBody() = default;

  // `contentType` becomes the request's Content-Type unless the request sets
  // one itself; empty means none.
  static HttpBody bytes(std::string data, std::string contentType = {});
  static HttpBody file(std::filesystem::path path, std::string contentType = {});
  // Content-Type "multipart/form-data; boundary=...".
  static HttpBody form(HttpMultipartForm form);

  bool empty() const { return std::holds_alternative<std::monostate>(content_); }
  const Content& content() const { return content_; }
  const std::string& contentType() const { return contentType_; }

  bool operator==(const HttpBody&) const = default;

 private:
  HttpBody(Content content, std::string contentType)
      : content_(std::move(content)), contentType_(std::move(contentType)) {}
  Content content_;
  std::string contentType_;
};

}  // namespace base
