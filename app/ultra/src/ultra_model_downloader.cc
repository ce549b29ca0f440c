#include "quill/ultra/ultra_model_downloader.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/safe_file.h"
#include "base/serial_queue.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/hub_session.h"
#include "hearken/url.h"
#include "quill/ultra/ultra_download_error.h"
#include "quill/ultra/ultra_models_directory.h"

namespace fs = std::filesystem;

namespace quill {

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr std::size_t kMaxChecksumFileBytes = 64 * 1024;
constexpr std::int64_t kMegabyte = 1'000'000;

[[noreturn]] void throwOsError(const base::OsError& error) {
  throw fs::filesystem_error(error.message, std::error_code(error.errorNumber, std::generic_category()));
}

void check(const base::OsStatus& status) {
  if (!status.ok()) throwOsError(status.error());
}

bool isAcceptableBase(const std::string& address) {
  const auto url = hearken::Url::parse(address);
  if (!url || url->hasUserInfo) return false;
  return url->scheme == "https" || (url->scheme == "http" && url->isLoopback());
}

// "bytes <first>-<last>/<total>": the first byte, when the field has that form.
std::optional<std::int64_t> contentRangeStart(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  std::string_view text = base::text::trim(*field);
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  if (dash == 0 || dash == std::string_view::npos) return std::nullopt;
  std::int64_t start = 0;
  for (char c : text.substr(0, dash)) {
    if (c < '0' || c > '9' || start > (INT64_MAX - 9) / 10) return std::nullopt;
    start = start * 10 + (c - '0');
  }
  return start;
}

}  // namespace

// --- One run's shared state: the parts in flight, their counts, the
// requests to cancel. Touched on the downloader's queue, except the request
// list (under its mutex) and each chunk's own counters (by its transfer).
struct UltraModelDownloader::Run : std::enable_shared_from_this<Run> {
  UltraModelDownloader* owner = nullptr;
  Progress progress;
  hearken::CancellationToken token;
  fs::path archive;
  fs::path resume;
  std::int64_t totalBytes = 0;
  std::vector<Part> parts;
  std::vector<std::int64_t> done;  // bytes of each part written, from its start
  int running = 0;
  std::exception_ptr firstError;
  std::promise<void> finished;

  std::mutex requestsMutex;
  std::map<int, base::HttpTask> requests;  // by part
  hearken::CancellationToken::Registration cancellation;

  void nextChunk(int index, std::shared_ptr<base::UniqueFd> fd);
  void partEnded(int index, std::exception_ptr error);

  // Records a part's count in the resume record, then reports progress.
  void recordProgress(int index, std::int64_t bytes) {
    done[index] = bytes;
    check(base::replaceAtomically(resume, encodeResumeState({std::string(kBuildTag), totalBytes, done})));
    if (!progress) return;
    std::int64_t sum = 0;
    for (auto count : done) sum += count;
    progress(0.9 * static_cast<double>(sum) / static_cast<double>(std::max<std::int64_t>(totalBytes, 1)),
             "Downloading… " + std::to_string(sum / kMegabyte) + " of " + std::to_string(totalBytes / kMegabyte) +
                 " MB");
  }
};

// One ranged request of a part: where it writes and what it has received.
// Written by the transfer's handlers, read by its completion afterwards.
struct UltraModelDownloader::PartTransfer {
  int index = 0;
  int fd = -1;
  std::int64_t from = 0;
  std::int64_t count = 0;
  std::int64_t received = 0;
  std::exception_ptr failure;

  bool acceptHead(const base::HttpResponse& head) {
    if (head.status == 200) {
      failure = std::make_exception_ptr(UltraDownloadError::noRangeSupport());
    } else if (head.status != 206) {
      failure = std::make_exception_ptr(UltraDownloadError::badResponse("range request " + std::to_string(head.status)));
    } else if (contentRangeStart(head.headers.get("Content-Range")) != from) {
      failure = std::make_exception_ptr(UltraDownloadError::badResponse("range request 206 for another range"));
    }
    return !failure;
  }

  bool write(std::string_view data) {
    if (static_cast<std::int64_t>(data.size()) > count - received) {
      failure = std::make_exception_ptr(UltraDownloadError::badResponse("range request 206 longer than asked"));
      return false;
    }
    while (!data.empty()) {
      const ssize_t n = ::pwrite(fd, data.data(), data.size(), from + received);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = std::make_exception_ptr(fs::filesystem_error(
            "write model.tar", std::error_code(n < 0 ? errno : EIO, std::generic_category())));
        return false;
      }
      received += n;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

UltraModelDownloader::UltraModelDownloader(Services services)
    : services_(std::move(services)), queue_(std::make_shared<base::SerialQueue>("UltraModelDownloader")) {
  if (!services_.options.freeSpace) {
    services_.options.freeSpace = [](const fs::path& folder) -> std::optional<std::int64_t> {
      struct statvfs info {};
      if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
      return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    };
  }
}

UltraModelDownloader::~UltraModelDownloader() { queue_->shutdown(); }

// --- Addresses

std::string UltraModelDownloader::baseURL() const {
  const auto value = services_.environment(kBaseURLVariable);
  if (!value) return std::string(kDefaultBaseURL);
  if (isAcceptableBase(*value)) return *value;
  printLine(services_.print, "⚠️ [Ultra] Ignoring " + std::string(kBaseURLVariable) +
                                 ": only https or loopback http addresses are accepted");
  return std::string(kDefaultBaseURL);
}

std::string UltraModelDownloader::archiveURL() const {
  return baseURL() + "/" + std::string(kUltraModelFolderName) + ".tar";
}

std::string UltraModelDownloader::checksumURL() const {
  return baseURL() + "/" + std::string(kUltraModelFolderName) + ".tar.sha256";
}

fs::path UltraModelDownloader::downloadFolder() const { return services_.modelsDirectory / "download-tmp"; }

// --- Pure pieces

std::vector<UltraModelDownloader::Part> UltraModelDownloader::planParts(std::int64_t totalBytes) {
  const std::int64_t partSize = (totalBytes + kPartCount - 1) / kPartCount;
  std::vector<Part> parts;
  for (int i = 0; i < kPartCount; ++i) {
    const std::int64_t start = i * partSize;
    parts.push_back({start, std::min(totalBytes - start, partSize)});
  }
  return parts;
}

std::string UltraModelDownloader::encodeResumeState(const ResumeState& state) {
  base::JsonWriter writer;
  writer.beginObject().member("version", state.version).member("totalBytes", state.totalBytes).key("partBytes");
  writer.beginArray();
  for (auto count : state.partBytes) writer.value(count);
  writer.endArray().endObject();
  return writer.take();
}

std::optional<UltraModelDownloader::ResumeState> UltraModelDownloader::decodeResumeState(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return std::nullopt;
  auto version = base::json::getString(*parsed, "version");
  auto total = base::json::getInt(*parsed, "totalBytes");
  const auto* counts = base::json::getArray(*parsed, "partBytes");
  if (!version || !total || !counts) return std::nullopt;
  ResumeState state{*version, *total, {}};
  for (const auto& count : *counts) {
    if (!count.is_number_integer()) return std::nullopt;
    state.partBytes.push_back(count.get<std::int64_t>());
  }
  return state;
}

std::optional<std::string> UltraModelDownloader::parseChecksumFile(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string_view::npos) return std::nullopt;
  const std::string_view field = text.substr(begin, text.find_first_of(" \t\r\n\v\f", begin) - begin);
  if (field.size() != 64 || field.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return std::nullopt;
  }
  return base::text::asciiLower(std::string(field));
}

// --- Requests

namespace {

// Sends one request and waits; cancelling the token cancels it, also once
// the reply is there.
base::HttpResponse sendAndWait(base::HttpClient& http, base::Executor& queue, base::HttpRequest request,
                               const hearken::CancellationToken& token) {
  base::HttpResponse reply = hearken::sendCancellable(http, queue, std::move(request), token);
  token.throwIfCancelled();
  return reply;
}

}  // namespace

std::string UltraModelDownloader::fetchExpectedChecksum(const hearken::CancellationToken& token) {
  auto body = std::make_shared<std::string>();
  base::HttpRequest request = base::HttpRequest::get(checksumURL());
  request.onData = [body](std::string_view chunk) {
    if (body->size() + chunk.size() > kMaxChecksumFileBytes) return false;
    body->append(chunk);
    return true;
  };
  base::HttpResponse reply = [&] {
    try {
      return sendAndWait(*services_.http, *queue_, std::move(request), token);
    } catch (const hearken::DomainError&) {
      if (body->size() >= kMaxChecksumFileBytes) throw UltraDownloadError::badResponse("checksum file");
      throw;
    }
  }();
  if (reply.status != 200 || !base::text::isValidUtf8(*body)) throw UltraDownloadError::badResponse("checksum file");
  auto digest = parseChecksumFile(*body);
  if (!digest) throw UltraDownloadError::badResponse("checksum file");
  return *digest;
}

std::int64_t UltraModelDownloader::fetchArchiveSize(const hearken::CancellationToken& token) {
  base::HttpRequest request = base::HttpRequest::get(archiveURL());
  request.method = "HEAD";
  request.timeout = kRequestTimeout;
  base::HttpResponse reply = sendAndWait(*services_.http, *queue_, std::move(request), token);
  if (reply.status != 200 || reply.expectedContentLength <= 0) {
    throw UltraDownloadError::badResponse("HEAD " + std::to_string(reply.status));
  }
  if (reply.expectedContentLength > services_.options.maxArchiveBytes) {
    throw UltraDownloadError::badResponse("archive size " + std::to_string(reply.expectedContentLength));
  }
  return reply.expectedContentLength;
}

// --- Resume record

std::vector<std::int64_t> UltraModelDownloader::prepareResumeState(std::int64_t totalBytes) {
  const fs::path folder = downloadFolder();
  const fs::path archive = folder / "model.tar";
  const fs::path resume = folder / "resume.json";
  const auto parts = planParts(totalBytes);
  if (auto text = base::readUntrusted(resume, 64 * 1024); text.ok()) {
    auto state = decodeResumeState(*text);
    std::error_code error;
    const auto status = fs::symlink_status(archive, error);
    bool usable = state && state->version == kBuildTag && state->totalBytes == totalBytes &&
                  state->partBytes.size() == parts.size() && fs::is_regular_file(status) &&
                  static_cast<std::int64_t>(fs::file_size(archive, error)) == totalBytes && !error;
    for (std::size_t i = 0; usable && i < parts.size(); ++i) {
      const std::int64_t count = state->partBytes[i];
      usable = count >= 0 && count <= std::max<std::int64_t>(parts[i].length, 0);
    }
    if (usable) return state->partBytes;
  }
  auto file = base::createFresh(archive, 0644);
  if (!file.ok()) throwOsError(file.error());
  if (::ftruncate(file->fd(), totalBytes) != 0) throwOsError(base::OsError::fromErrno(errno, "resize", archive));
  check(file->close());
  std::vector<std::int64_t> done(parts.size(), 0);
  check(base::replaceAtomically(resume, encodeResumeState({std::string(kBuildTag), totalBytes, done})));
  return done;
}

void UltraModelDownloader::checkFreeSpace(std::int64_t totalBytes, const std::vector<std::int64_t>& done) const {
  std::int64_t written = 0;
  for (auto count : done) written += count;
  // The rest of the archive, and as much again for the unpacked folder.
  const std::int64_t needed = (totalBytes - written) + totalBytes;
  const auto available = services_.options.freeSpace(downloadFolder());
  if (available && *available < needed) throw UltraDownloadError::notEnoughSpace(needed);
}

// --- Ranged parts

// Runs on the queue: the part's next chunk, until the part is complete or fails.
void UltraModelDownloader::Run::nextChunk(int index, std::shared_ptr<base::UniqueFd> fd) {
  const Part part = parts[index];
  if (done[index] >= part.length) return partEnded(index, nullptr);
  if (token.isCancelled()) return partEnded(index, std::make_exception_ptr(hearken::CancellationError()));
  auto transfer = std::make_shared<PartTransfer>();
  transfer->index = index;
  transfer->fd = fd->get();
  transfer->from = part.start + done[index];
  transfer->count = std::min(part.length - done[index], owner->services_.options.chunkBytes);
  base::HttpRequest request = base::HttpRequest::get(owner->archiveURL());
  request.timeout = kRequestTimeout;
  request.headers.set("Range", "bytes=" + std::to_string(transfer->from) + "-" +
                                   std::to_string(transfer->from + transfer->count - 1));
  request.onResponse = [transfer](const base::HttpResponse& head) { return transfer->acceptHead(head); };
  request.onData = [transfer](std::string_view chunk) { return transfer->write(chunk); };
  auto completion = [run = shared_from_this(), transfer, fd](base::HttpResult result) {
    {
      std::lock_guard lock(run->requestsMutex);
      run->requests.erase(transfer->index);
    }
    try {
      if (transfer->failure) std::rethrow_exception(transfer->failure);
      if (run->token.isCancelled()) throw hearken::CancellationError();
      if (!result.ok()) throw hearken::transportError(result.error());
      if (transfer->received == 0) throw UltraDownloadError::badResponse("range request 206 with an empty body");
      run->recordProgress(transfer->index, run->done[transfer->index] + transfer->received);
    } catch (...) {
      return run->partEnded(transfer->index, std::current_exception());
    }
    run->nextChunk(transfer->index, fd);
  };
  base::HttpTask task = owner->services_.http->start(std::move(request), *owner->queue_, std::move(completion));
  std::lock_guard lock(requestsMutex);
  requests[index] = task;
  if (token.isCancelled()) task.cancel();  // cancelled while it was being started
}

// Runs on the queue. The run's result is the first error once every part ended.
void UltraModelDownloader::Run::partEnded(int, std::exception_ptr error) {
  if (error && !firstError) firstError = error;
  if (--running > 0) return;
  cancellation.reset();
  if (firstError) {
    finished.set_exception(firstError);
  } else {
    finished.set_value();
  }
}

void UltraModelDownloader::downloadParts(const std::shared_ptr<Run>& run) {
  run->cancellation = run->token.onCancel([weak = std::weak_ptr<Run>(run)] {
    auto r = weak.lock();
    if (!r) return;
    std::lock_guard lock(r->requestsMutex);
    for (auto& [index, task] : r->requests) task.cancel();
  });
  std::vector<int> started;
  for (int i = 0; i < static_cast<int>(run->parts.size()); ++i) {
    if (run->parts[i].length > 0) started.push_back(i);
  }
  run->running = static_cast<int>(started.size());
  if (started.empty()) return run->finished.set_value();
  queue_->async([run, started] {
    for (int index : started) {
      // Each part writes through a handle of its own, at its own offsets.
      const int fd = ::open(run->archive.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        run->partEnded(index, std::make_exception_ptr(fs::filesystem_error(
                                  "open", run->archive, std::error_code(errno, std::generic_category()))));
        continue;
      }
      run->nextChunk(index, std::make_shared<base::UniqueFd>(fd));
    }
  });
}

std::string UltraModelDownloader::transferArchive(const Progress& progress, const hearken::CancellationToken& token) {
  fs::create_directories(downloadFolder());
  if (progress) progress(0.0, "Contacting server…");
  const std::string expected = fetchExpectedChecksum(token);
  const std::int64_t totalBytes = fetchArchiveSize(token);
  auto run = std::make_shared<Run>();
  run->owner = this;
  run->progress = progress;
  run->token = token;
  run->archive = downloadFolder() / "model.tar";
  run->resume = downloadFolder() / "resume.json";
  run->totalBytes = totalBytes;
  run->parts = planParts(totalBytes);
  run->done = prepareResumeState(totalBytes);
  checkFreeSpace(totalBytes, run->done);
  auto finished = run->finished.get_future();
  downloadParts(run);
  finished.get();
  return expected;
}

// --- Unpacking and installing

void UltraModelDownloader::extractAndInstall(const hearken::CancellationToken& token) {
  const fs::path scratch = downloadFolder() / "extract";
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  fs::create_directories(scratch);
  extractModelArchive(downloadFolder() / "model.tar", scratch, services_.options.archiveLimits);
  const fs::path extracted = scratch / kUltraModelFolderName;
  if (!fs::is_directory(fs::symlink_status(extracted, ignored))) {
    throw UltraDownloadError::extractFailed("archive did not contain " + std::string(kUltraModelFolderName) + "/");
  }
  token.throwIfCancelled();

  // The installed folder moves aside and goes only once the new one is in place.
  const fs::path target = ultraModelFolder(services_.modelsDirectory);
  const fs::path aside = downloadFolder() / "previous-model";
  fs::remove_all(aside, ignored);
  const bool hadModel = fs::exists(fs::symlink_status(target, ignored));
  if (hadModel) fs::rename(target, aside);
  std::error_code moved;
  fs::rename(extracted, target, moved);
  if (moved) {
    if (hadModel) fs::rename(aside, target, ignored);
    throw fs::filesystem_error("install", extracted, target, moved);
  }
  fs::remove_all(aside, ignored);
}

void UltraModelDownloader::download(const Progress& progress, const hearken::CancellationToken& token) {
  const std::string expected = transferArchive(progress, token);
  if (progress) progress(0.92, "Verifying…");
  const std::string actual = hearken::sha256OfFile(downloadFolder() / "model.tar");
  std::error_code ignored;
  if (actual != expected) {
    fs::remove_all(downloadFolder(), ignored);
    throw UltraDownloadError::checksumMismatch();
  }
  token.throwIfCancelled();
  if (progress) progress(0.96, "Unpacking…");
  extractAndInstall(token);
  fs::remove_all(downloadFolder(), ignored);
  if (progress) progress(1.0, "Done");
}

}  // namespace quill
