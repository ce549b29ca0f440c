#include "base/http_request.h"

namespace base {

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest HttpRequest::post(std::string url, HttpBody body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  return request;
}

HttpRequest HttpRequest::put(std::string url, HttpBody body) {
  HttpRequest request = post(std::move(url), std::move(body));
  request.method = "PUT";
  return request;
}

}  // namespace base
