#pragma once
// HttpResponse: the final HTTP response of a request (after any redirects
// that were followed). Any status counts as a response; an error status is
// for the caller to judge. A regular value type.

#include <cstdint>
#include <string>

#include "base/http_headers.h"

namespace base {

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;     // the final response's fields, in order received
  std::string url;         // the URL that answered (after redirects)
  std::int64_t expectedContentLength = -1;  // Content-Length of the body, -1 when unknown
  std::string body;        // empty when the request streamed its body to a data handler

  bool isSuccess() const { return status >= 200 && status < 300; }
  bool operator==(const HttpResponse&) const = default;
};

}  // namespace base
