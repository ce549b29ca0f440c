#include "http_transfer.h"

#include <cerrno>
#include <string_view>

#include "base/text.h"

namespace base {

namespace {

bool isToken(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isSafeValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// curl sends a request again, unasked, when a reused connection dies before
// any answer: the server may well have acted on the first copy. Only a
// request without a body whose method is idempotent may go twice.
bool mayBeSentTwice(const HttpRequest& request) {
  if (!request.body.empty()) return false;
  const std::string& method = request.method;
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "DELETE";
}

// Receive buffer of a body streamed to a data handler: large enough that a
// fast download costs few reads and few handler calls.
constexpr long kStreamingBufferSize = 512 * 1024;

HttpError makeError(HttpErrorKind kind, std::string message, int curlCode = 0) {
  return HttpError{kind, curlCode, std::move(message)};
}

}  // namespace

HttpTransfer::HttpTransfer(HttpRequest request, std::shared_ptr<HttpTask::State> task, Deliver deliver)
    : request_(std::move(request)), task_(std::move(task)), deliver_(std::move(deliver)) {}

HttpTransfer::~HttpTransfer() {
  if (easy_) curl_easy_cleanup(easy_);
  if (headerList_) curl_slist_free_all(headerList_);
}

std::optional<HttpError> HttpTransfer::configure() {
  easy_ = curl_easy_init();
  if (!easy_) return makeError(HttpErrorKind::other, "cannot create a transfer");

  const std::string& method = request_.method;
  if (!isToken(method)) return makeError(HttpErrorKind::other, "invalid request method");

  // Header fields. Names and values that could end the line or smuggle in
  // another field are refused rather than sent.
  for (const auto& [name, value] : request_.headers.fields()) {
    if (!isToken(name) || !isSafeValue(value)) {
      return makeError(HttpErrorKind::other, "invalid request header field");
    }
    // "Name;" is curl's way of sending a field with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  const bool hasBody = !request_.body.empty();
  if (!request_.headers.contains("Content-Type")) {
    // curl would label a POST body as a urlencoded form; send what the body says, or nothing.
    std::string line = request_.body.contentType().empty() ? "Content-Type:"
                                                            : "Content-Type: " + request_.body.contentType();
    if (!isSafeValue(line)) return makeError(HttpErrorKind::other, "invalid request header field");
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  // No "Expect: 100-continue" round trip before the body.
  if (!request_.headers.contains("Expect")) headerList_ = curl_slist_append(headerList_, "Expect:");

  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  const char* redirectProtocols = "http,https";
  if (request_.redirectsKeepScheme) {
    redirectProtocols = text::asciiLower(request_.url.substr(0, 6)) == "https:" ? "https" : "http";
  }
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols);
  if (curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str()) != CURLE_OK) {
    return makeError(HttpErrorKind::badURL, "invalid URL");
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  // A connection that is not reused cannot die "before the answer" in the
  // way that makes curl send the request again.
  if (!mayBeSentTwice(request_)) curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
  if (request_.onData) curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kStreamingBufferSize);

  // Redirects. curl leaves a custom Authorization (and Cookie) header out of
  // any request to another scheme, host or port than the first one.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, request_.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(request_.maxRedirects));
  curl_easy_setopt(easy_, CURLOPT_UNRESTRICTED_AUTH, 0L);

  // An empty proxy (and no-proxy list) keeps the environment out of it.
  curl_easy_setopt(easy_, CURLOPT_PROXY, request_.proxy ? request_.proxy->c_str() : "");
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  if (request_.connectTimeout) {
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connectTimeout->count()));
  }

  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (hasBody || method == "POST" || method == "PUT" || method == "PATCH") {
    reader_ = std::make_unique<HttpBodyReader>(request_.body);
    if (!reader_->prepare()) return makeError(HttpErrorKind::cannotReadBody, reader_->error());
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &HttpTransfer::onRead);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &HttpTransfer::onSeek);
    curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
    if (method == "PUT") {
      curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(reader_->size()));
    } else {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(reader_->size()));
      if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  lastProgress_.bytesToSend = reader_ ? reader_->size() : 0;
  return std::nullopt;
}

void HttpTransfer::markActivity() { lastActivity_ = Clock::system().monotonicNow(); }

std::optional<MonotonicTime> HttpTransfer::idleDeadline() const {
  if (request_.timeout.count() <= 0) return std::nullopt;
  return lastActivity_ + request_.timeout;
}

bool HttpTransfer::idleExpired(MonotonicTime now) const {
  auto deadline = idleDeadline();
  return deadline && now >= *deadline;
}

void HttpTransfer::abortWith(HttpErrorKind kind, std::string message) {
  if (!abort_) abort_ = makeError(kind, std::move(message));
}

std::size_t HttpTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  std::size_t length = size * count;
  t->markActivity();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx): only the
    // last one's fields count.
    t->response_.headers = HttpHeaders();
    return length;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response_.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return length;
}

void HttpTransfer::fillResponseInfo() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  response_.status = static_cast<int>(status);
  char* url = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) response_.url = url;
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  response_.expectedContentLength = length;
}

bool HttpTransfer::announceResponse() {
  if (announced_) return true;
  announced_ = true;
  fillResponseInfo();
  if (request_.onResponse && !request_.onResponse(response_)) {
    abortWith(HttpErrorKind::aborted, "the response handler stopped the transfer");
    return false;
  }
  return true;
}

std::size_t HttpTransfer::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  std::size_t length = size * count;
  t->markActivity();
  if (t->cancelRequested()) return CURL_WRITEFUNC_ERROR;
  if (!t->announceResponse()) return CURL_WRITEFUNC_ERROR;
  t->bodyBytes_ += static_cast<std::int64_t>(length);
  if (t->request_.onData) {
    if (!t->request_.onData(std::string_view(data, length))) {
      t->abortWith(HttpErrorKind::aborted, "the data handler stopped the transfer");
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    t->response_.body.append(data, length);
  }
  return length;
}

std::size_t HttpTransfer::onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  t->markActivity();
  if (t->cancelRequested()) return CURL_READFUNC_ABORT;
  auto got = t->reader_->read(buffer, size * count);
  if (!got) {
    t->abortWith(HttpErrorKind::cannotReadBody, t->reader_->error());
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

int HttpTransfer::onSeek(void* self, curl_off_t offset, int origin) {
  auto* t = static_cast<HttpTransfer*>(self);
  // curl only rewinds a body to resend it (after a 307/308, for example).
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  t->reader_->rewind();
  return CURL_SEEKFUNC_OK;
}

int HttpTransfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<HttpTransfer*>(self);
  if (t->cancelRequested()) return 1;
  t->reportProgress();
  return 0;
}

void HttpTransfer::reportProgress() {
  if (!request_.onProgress) return;
  HttpProgress progress = lastProgress_;
  progress.bytesReceived = bodyBytes_;
  curl_off_t sent = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK) progress.bytesSent = sent;
  curl_off_t length = -1;
  if (announced_ && curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    progress.bytesExpected = length;
  }
  if (progress != lastProgress_) {
    lastProgress_ = progress;
    request_.onProgress(progress);
  }
}

HttpError HttpTransfer::errorFor(CURLcode code) const {
  std::string message = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
  int curlCode = static_cast<int>(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return makeError(HttpErrorKind::timedOut, message, curlCode);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return makeError(HttpErrorKind::cannotFindHost, message, curlCode);
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
      // No route to the network at all: a matter of the machine's network.
      // A host that is unreachable (no answer on its link, or a router that
      // says so) is a matter of that server, like a refusal: the caller
      // tells it apart by the error number.
      bool offline = osError == ENETUNREACH || osError == ENETDOWN;
      HttpError error = makeError(offline ? HttpErrorKind::notConnectedToInternet : HttpErrorKind::cannotConnectToHost,
                                  message, curlCode);
      error.osError = static_cast<int>(osError);
      return error;
    }
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
      return makeError(HttpErrorKind::networkConnectionLost, message, curlCode);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return makeError(HttpErrorKind::secureConnectionFailed, message, curlCode);
    case CURLE_TOO_MANY_REDIRECTS:
      return makeError(HttpErrorKind::tooManyRedirects, message, curlCode);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return makeError(HttpErrorKind::badURL, message, curlCode);
    default:
      return makeError(HttpErrorKind::other, message, curlCode);
  }
}

HttpResult HttpTransfer::finish(CURLcode code) {
  if (cancelRequested()) return failure(makeError(HttpErrorKind::cancelled, "the request was cancelled"));
  if (abort_) {
    HttpError error = *abort_;
    error.curlCode = static_cast<int>(code);
    return failure(std::move(error));
  }
  if (code != CURLE_OK) return failure(errorFor(code));
  if (!announceResponse()) return failure(*abort_);
  if (response_.status == 0) return failure(makeError(HttpErrorKind::other, "no HTTP response"));
  reportProgress();
  return std::move(response_);
}

void HttpTransfer::deliver(HttpResult result) {
  if (deliver_) std::exchange(deliver_, nullptr)(std::move(result));
}

}  // namespace base
