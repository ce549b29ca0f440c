#include "hearken/retry_policy.h"

#include <set>

#include "hearken/download_error.h"

namespace hearken {
namespace {

bool retryableUrlCode(long code) {
  switch (code) {
    case urlcode::timedOut:
    case urlcode::cannotConnectToHost:
    case urlcode::cannotFindHost:
    case urlcode::networkConnectionLost:
    case urlcode::notConnectedToInternet:
    case urlcode::dnsLookupFailed:
    case urlcode::secureConnectionFailed:
    case urlcode::resourceUnavailable: return true;
    default: return false;
  }
}

}  // namespace

bool RetryPolicy::isRetryable(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const DomainError& e) {
    return e.domain() == errordomain::url && retryableUrlCode(e.code());
  } catch (const DownloadError& e) {
    switch (e.kind()) {
      case DownloadError::Kind::rateLimited:
      case DownloadError::Kind::invalidArtifact: return true;
      case DownloadError::Kind::downloadFailed:
        try {
          std::rethrow_exception(e.underlying());
        } catch (const DomainError& u) {
          return u.domain() == errordomain::http && u.code() >= 500 && u.code() <= 599;
        } catch (...) {
          return false;
        }
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

bool RetryPolicy::isCancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (const DomainError& e) {
    std::set<const DomainError*> examined;
    const DomainError* current = &e;
    while (current && examined.insert(current).second) {
      if (current->domain() == errordomain::url && current->code() == urlcode::cancelled) return true;
      if (current->domain() == errordomain::file && current->code() == filecode::userCancelled) return true;
      current = current->underlying().get();
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace hearken
