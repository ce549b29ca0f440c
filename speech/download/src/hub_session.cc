#include "hearken/hub_session.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "base/serial_queue.h"
#include "hearken/download_error.h"
#include "hearken/url.h"

namespace hearken {

DomainError transportError(const base::HttpError& error) {
  long code = urlcode::unknown;
  switch (error.kind) {
    case base::HttpErrorKind::timedOut: code = urlcode::timedOut; break;
    case base::HttpErrorKind::cannotFindHost: code = urlcode::cannotFindHost; break;
    case base::HttpErrorKind::cannotConnectToHost: code = urlcode::cannotConnectToHost; break;
    case base::HttpErrorKind::networkConnectionLost: code = urlcode::networkConnectionLost; break;
    case base::HttpErrorKind::notConnectedToInternet: code = urlcode::notConnectedToInternet; break;
    case base::HttpErrorKind::secureConnectionFailed: code = urlcode::secureConnectionFailed; break;
    case base::HttpErrorKind::tooManyRedirects: code = urlcode::httpTooManyRedirects; break;
    case base::HttpErrorKind::badURL: code = urlcode::badURL; break;
    case base::HttpErrorKind::cancelled: code = urlcode::cancelled; break;
    case base::HttpErrorKind::aborted:
    case base::HttpErrorKind::cannotReadBody:
    case base::HttpErrorKind::other: code = urlcode::unknown; break;
  }
  return DomainError(errordomain::url, code, error.message.empty() ? std::string(toString(error.kind)) : error.message);
}

HubServices::HubServices(std::shared_ptr<base::HttpClient> http, std::shared_ptr<base::Executor> timers,
                         std::shared_ptr<platform::SystemLog> log, std::shared_ptr<platform::ModelRuntime> runtime,
                         Environment environment)
    : http(std::move(http)),
      timers(std::move(timers)),
      log(std::move(log)),
      runtime(std::move(runtime)),
      environment(std::move(environment)) {
  if (!this->http) throw std::invalid_argument("HubServices: an HTTP client is required");
  if (!this->timers) throw std::invalid_argument("HubServices: an executor for retry timers is required");
}

HubSession::HubSession(HubServices services)
    : services_(std::move(services)),
      logger_(services_.log, "DownloadUtils"),
      registry_(AppLogger(services_.log, "ModelRegistry"), services_.environment) {
  if (!services_.runtime) services_.runtime = platform::makeUnavailableModelRuntime();
}

AppLogger HubSession::makeLogger(std::string category) const { return AppLogger(services_.log, std::move(category)); }

std::optional<std::string> HubSession::authToken() const {
  for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"}) {
    if (auto value = services_.environment(name)) return value;
  }
  return std::nullopt;
}

base::HttpRequest HubSession::makeRequest(const std::string& url,
                                          const std::optional<SessionConfiguration>& configuration) const {
  auto request = base::HttpRequest::get(url);
  const double timeout = configuration ? configuration->timeout : DownloadConfig::defaultConfig().timeout;
  request.timeout = std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
  const auto parsed = Url::parse(url);
  if (auto token = authToken(); token && parsed && (parsed->scheme == "https" || parsed->isLoopback())) {
    request.headers.set("Authorization", "Bearer " + *token);
  }
  if (configuration) {
    request.proxy = configuration->proxy;
  } else if (auto proxies = registry_.proxyConfiguration(); proxies && parsed) {
    request.proxy = proxyFor(*proxies, parsed->scheme);
  }
  return request;
}

base::HttpResponse sendCancellable(base::HttpClient& http, base::Executor& executor, base::HttpRequest request,
                                   const CancellationToken& token) {
  token.throwIfCancelled();
  auto promise = std::make_shared<std::promise<base::HttpResult>>();
  auto future = promise->get_future();
  base::HttpTask task = http.start(std::move(request), executor,
                                   [promise](base::HttpResult result) { promise->set_value(std::move(result)); });
  auto registration = token.onCancel([task] { task.cancel(); });
  base::HttpResult result = future.get();
  registration.reset();
  if (result.ok()) return std::move(result).value();
  if (token.isCancelled()) throw CancellationError();
  throw transportError(result.error());
}

base::HttpResponse HubSession::send(base::HttpRequest request, const CancellationToken& token) const {
  return sendCancellable(*services_.http, base::ThreadPool::shared(), std::move(request), token);
}

void HubSession::sleep(double seconds, const CancellationToken& token) const {
  token.throwIfCancelled();
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  auto wait = std::make_shared<Wait>();
  auto finish = [wait] {
    {
      std::lock_guard lock(wait->mutex);
      wait->finished = true;
    }
    wait->done.notify_all();
  };
  const auto delay = std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
  base::ScopedTask timer(services_.timers->asyncAfter(delay, finish));
  auto registration = token.onCancel(finish);
  {
    std::unique_lock lock(wait->mutex);
    wait->done.wait(lock, [&] { return wait->finished; });
  }
  token.throwIfCancelled();
}

}  // namespace hearken
