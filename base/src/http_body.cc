#include "base/http_body.h"

namespace base {

HttpBody HttpBody::bytes(std::string data, std::string contentType) {
  return HttpBody(Bytes{std::move(data)}, std::move(contentType));
}

HttpBody HttpBody::file(std::filesystem::path path, std::string contentType) {
  return HttpBody(File{std::move(path)}, std::move(contentType));
}

HttpBody HttpBody::form(HttpMultipartForm form) {
  auto type = form.contentType();
  return HttpBody(std::move(form), std::move(type));
}

}  // namespace base
