#include "plenum/logging/desktop_sdk_sampler.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/child_process.h"
#include "base/http_client.h"
#include "base/uuid.h"
#include "plenum/logging/zip_item.h"
#include "plenum/utils/log_redaction.h"

namespace plenum {
namespace {

constexpr auto kUploadTimeout = std::chrono::seconds(60);
constexpr auto kZipTimeout = std::chrono::seconds(600);
// perf's own start-up and the writing of its data, beyond the profile itself.
constexpr auto kPerfSlack = std::chrono::seconds(30);

// The address as the logs show it: no user information, no query.
std::string shownAddress(const std::string& url) {
  std::string shown = redactUrl(url);
  if (auto cut = shown.find_first_of("?#"); cut != std::string::npos) shown.erase(cut);
  return shown;
}

}  // namespace

std::shared_ptr<DesktopSdkSampler> DesktopSdkSampler::create(Dependencies dependencies) {
  return std::shared_ptr<DesktopSdkSampler>(new DesktopSdkSampler(std::move(dependencies)));
}

DesktopSdkSampler::DesktopSdkSampler(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "DesktopSdkSampler") {}

void DesktopSdkSampler::startCpuProfile(const std::string& uploadUrl) {
  logger_.info("Desktop SDK profiling started");
  auto archive = captureCpuProfile();
  if (!archive) return;
  if (uploadArchive(*archive, uploadUrl, "profile")) {
    logger_.info("Desktop SDK profile uploaded to " + shownAddress(uploadUrl));
  }
  removeTempFile(*archive);
}

std::optional<std::filesystem::path> DesktopSdkSampler::captureCpuProfile() {
  auto folder = deps_.tempDir ? deps_.tempDir() : std::nullopt;
  if (!folder) {
    logger_.warn("Desktop SDK profiling failed: no profile captured");
    return std::nullopt;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      deps_.logContext->clock().now().time_since_epoch());
  const std::string base = "plenum-profile-" + std::to_string(seconds.count()) + "-" + base::Uuid::random().toString();
  const auto data = *folder / (base + ".perf.data");
  const auto archive = *folder / (base + ".zip");

  bool captured = false;
  if (::access(deps_.perfProgram.c_str(), X_OK) == 0 &&
      runTool(deps_.perfProgram,
              {"record", "--quiet", "-g", "-p", std::to_string(::getpid()), "-o", data.string(), "--", "/usr/bin/sleep",
               std::to_string(deps_.profileDuration.count())},
              deps_.profileDuration + kPerfSlack)) {
    struct stat info{};
    captured = ::lstat(data.c_str(), &info) == 0 && S_ISREG(info.st_mode) && zip(data, archive);
  }
  removeTempFile(data);
  if (!captured) {
    removeTempFile(archive);
    logger_.warn("Desktop SDK profiling failed: no profile captured");
    return std::nullopt;
  }
  logger_.info("Desktop SDK profiling captured with perf");
  return archive;
}

bool DesktopSdkSampler::runTool(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::seconds timeout) {
  base::ChildProcessSpec spec;
  spec.program = program;
  spec.arguments = arguments;
  spec.timeout = timeout;
  auto result = base::ChildProcess::run(spec);
  if (!result) {
    logger_.warn("Desktop SDK profiling tool could not start: " + result.error().message);
    return false;
  }
  if (!result->succeeded()) {
    logger_.warn("Desktop SDK profiling tool " + program + " ended with " + result->describeStatus());
  }
  return result->succeeded();
}

bool DesktopSdkSampler::zip(const std::filesystem::path& source, const std::filesystem::path& destination) {
  removeTempFile(destination);
  auto zipped = zipItem(source, destination);
  if (!zipped) logger_.warn("Desktop SDK profiling failed to zip: " + zipped.error().message);
  return zipped.ok();
}

void DesktopSdkSampler::removeTempFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return;
  std::filesystem::remove_all(path, error);
  if (error) logger_.warn("Desktop SDK profiling failed to remove temp file: " + error.message());
}

bool DesktopSdkSampler::uploadArchive(const std::filesystem::path& file, const std::string& uploadUrl,
                                      const std::string& label) {
  base::HttpRequest request;
  request.method = "PUT";
  request.url = uploadUrl;
  request.headers.set("Content-Type", "application/zip");
  request.body = base::HttpBody::file(file);
  request.timeout = kUploadTimeout;
  // The address came from a reply: its credentials never go elsewhere.
  request.followRedirects = false;
  auto result = deps_.http->sendAndWait(std::move(request));
  const std::string what = "Desktop SDK " + label + " upload";
  if (!result) {
    if (result.error().kind == base::HttpErrorKind::timedOut) {
      logger_.warn(what + " timed out");
    } else {
      logger_.warn(what + " failed: " + result.error().message);
    }
    return false;
  }
  if (result->status >= 200 && result->status <= 299) {
    logger_.info("Desktop SDK " + label + " uploaded");
    return true;
  }
  logger_.warn(what + " failed with status " + std::to_string(result->status));
  return false;
}

void DesktopSdkSampler::updateMemoryProfiling(const std::string& uploadUrl) {
  deps_.memoryQueue->async([weak = weak_from_this(), uploadUrl] {
    if (auto self = weak.lock()) self->processMemoryProfilingUpdate(uploadUrl);
  });
}

void DesktopSdkSampler::processMemoryProfilingUpdate(const std::string&) {
  // glibc's allocator keeps no allocation stacks, so logging can never be armed.
  logger_.warn("Desktop SDK memory profiling failed to arm: MallocStackLogging symbols unavailable");
}

}  // namespace plenum
