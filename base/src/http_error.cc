#include "base/http_error.h"

#include <array>
#include <utility>

namespace base {

namespace {
constexpr std::array<std::pair<HttpErrorKind, std::string_view>, 12> kNames{{
    {HttpErrorKind::timedOut, "timedOut"},
    {HttpErrorKind::cannotFindHost, "cannotFindHost"},
    {HttpErrorKind::cannotConnectToHost, "cannotConnectToHost"},
    {HttpErrorKind::networkConnectionLost, "networkConnectionLost"},
    {HttpErrorKind::notConnectedToInternet, "notConnectedToInternet"},
    {HttpErrorKind::secureConnectionFailed, "secureConnectionFailed"},
    {HttpErrorKind::tooManyRedirects, "tooManyRedirects"},
    {HttpErrorKind::badURL, "badURL"},
    {HttpErrorKind::cancelled, "cancelled"},
    {HttpErrorKind::aborted, "aborted"},
    {HttpErrorKind::cannotReadBody, "cannotReadBody"},
    {HttpErrorKind::other, "other"},
}};
}  // namespace

std::string_view toString(HttpErrorKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "other";
}

std::optional<HttpErrorKind> httpErrorKindFromString(std::string_view text) {
  for (const auto& [k, name] : kNames) {
    if (name == text) return k;
  }
  return std::nullopt;
}

}  // namespace base
