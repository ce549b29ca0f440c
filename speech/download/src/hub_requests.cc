// Hub requests: Retry-After, HTML sniffing, the retry loop and whole-file fetches.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "base/text.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/retry_policy.h"

namespace hearken {
namespace {

// The whole text as a finite or infinite number; no surrounding space.
std::optional<double> parseNumber(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in GMT.
std::optional<std::time_t> parseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (!end) return std::nullopt;
  std::string_view zone(end);
  if (zone != " GMT" && zone != " UTC") return std::nullopt;
  return timegm(&tm);
}

}  // namespace

std::optional<double> DownloadUtils::retryAfterSeconds(const base::HttpResponse& response, const base::Clock& clock) {
  auto header = response.headers.get("Retry-After");
  if (!header) return std::nullopt;
  if (auto number = parseNumber(*header)) {
    if (std::isnan(*number) || *number < 0) return 0.0;
    return *number;
  }
  if (auto date = parseHttpDate(*header)) {
    const double seconds = std::difftime(*date, std::chrono::system_clock::to_time_t(clock.now()));
    return seconds > 0 ? seconds : 0.0;
  }
  return std::nullopt;
}

bool DownloadUtils::looksLikeHTML(std::string_view bytes) {
  const std::string head = base::text::asciiLower(base::text::trim(bytes.substr(0, 512)));
  return head.starts_with("<!doctype html") || head.starts_with("<html") || head.starts_with("<?xml");
}

void DownloadUtils::withRetry(HubSession& session, int maxAttempts, double baseDelay, std::string_view description,
                              const AppLogger& logger, const std::function<void(int)>& operation,
                              const CancellationToken& token) {
  if (maxAttempts < 1) std::terminate();  // a programming error
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr error;
    double hint = 0;
    try {
      operation(attempt);
      return;
    } catch (const RetryAfterHint& h) {
      error = h.underlying();
      hint = h.retryAfter();
    } catch (...) {
      error = std::current_exception();
    }
    if (attempt == maxAttempts || !RetryPolicy::isRetryable(error)) std::rethrow_exception(error);
    const double exponential = baseDelay * std::pow(2.0, attempt - 1);
    const double capped = std::isnan(hint) ? 0.0 : std::min(hint, 30.0);
    const double delay = std::max(exponential, capped);
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%.1f", delay);
    logger.warning("Download attempt " + std::to_string(attempt) + " for " + std::string(description) +
                   " failed: " + describe(error) + ". Retrying in " + formatted + "s" +
                   (capped > exponential ? " (server Retry-After)" : "") + ".");
    session.sleep(delay, token);
  }
}

std::string DownloadUtils::performFetch(HubSession& session, const std::string& path, const base::HttpRequest& request,
                                        const CancellationToken& token) {
  if (session.offlineMode()) throw DownloadError::networkDisabled("fetchFile(" + path + ")");
  base::HttpResponse response = session.send(request, token);
  const int status = response.status;
  if (status == 429 || status == 503) {
    auto error = DownloadError::rateLimited(
        status, "Rate limited while fetching " + path + " (HTTP " + std::to_string(status) + ")");
    if (auto seconds = retryAfterSeconds(response, base::Clock::system())) {
      throw RetryAfterHint(std::make_exception_ptr(error), *seconds);
    }
    throw error;
  }
  if (status < 200 || status > 299) {
    throw DownloadError::downloadFailed(path, std::make_exception_ptr(DomainError::httpStatus(status)));
  }
  if (auto type = response.headers.get("Content-Type")) {
    const std::string lowered = base::text::asciiLower(*type);
    if (lowered.find("text/html") != std::string::npos) {
      throw DownloadError::invalidArtifact(path, "server returned Content-Type: " + lowered);
    }
  }
  if (response.body.empty()) throw DownloadError::invalidArtifact(path, "empty file");
  if (looksLikeHTML(response.body)) {
    throw DownloadError::invalidArtifact(path, "response body begins with HTML markup");
  }
  return std::move(response.body);
}

}  // namespace hearken
