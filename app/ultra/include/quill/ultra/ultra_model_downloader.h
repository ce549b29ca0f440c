#pragma once
// UltraModelDownloader: installs the speech model folder
// "parakeet-tdt-0.6b-v3" from the product's model download server. The
// folder travels as one tar archive with a published SHA-256 digest; the
// archive is probed for its size and fetched in four byte ranges at once,
// each a run of ranged requests of at most 16 MiB written in place into
// "download-tmp/model.tar". A resume record ("download-tmp/resume.json")
// lets an interrupted download continue where it stopped, in this process
// or a later one. The archive is then verified, unpacked (see
// model_archive_extractor.h) and moved into the models directory; the
// folder it replaces is moved aside and removed only once the new one is in
// place. Progress is reported as a fraction and a short text.
//
// What the server says is checked: a ranged reply must start where it was
// asked and never carry more than was asked, an empty ranged reply is an
// error, the size probe is bounded and the disk must have room. A base
// address from QM_ULTRA_MODEL_BASE_URL is used only when it is https, or
// http to a loopback host.
//
// Threads: download() blocks the calling thread (a background queue) and
// makes no retries. Progress is reported on the downloader's own queue, one
// report at a time. One download at a time per downloader; the model
// manager sees to that.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearken/cancellation.h"
#include "hearken/environment.h"
#include "quill/ultra/line_printer.h"
#include "quill/ultra/model_archive_extractor.h"

namespace base {
class HttpClient;
class SerialQueue;
}  // namespace base

namespace quill {

class UltraModelDownloader {
 public:
  static constexpr std::string_view kBuildTag = "2026-08-11";
  static constexpr std::string_view kDefaultBaseURL =
      "https://models.quillmate.app/ultra/parakeet-tdt-0.6b-v3/2026-08-11";
  static constexpr std::string_view kBaseURLVariable = "QM_ULTRA_MODEL_BASE_URL";
  static constexpr int kPartCount = 4;

  struct Options {
    std::int64_t chunkBytes = std::int64_t(16) << 20;
    std::int64_t maxArchiveBytes = std::int64_t(8) << 30;
    ArchiveLimits archiveLimits;
    // Free bytes on the file system of a folder; statvfs when unset.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace;
  };

  struct Services {
    std::shared_ptr<base::HttpClient> http;
    std::filesystem::path modelsDirectory;
    hearken::Environment environment = hearken::processEnvironment();
    LinePrinter print;
    Options options;
  };

  // Fraction 0 ... 1 and a short text ("Downloading… 12 of 480 MB").
  using Progress = std::function<void(double fraction, const std::string& detail)>;

  explicit UltraModelDownloader(Services services);
  ~UltraModelDownloader();
  UltraModelDownloader(const UltraModelDownloader&) = delete;
  UltraModelDownloader& operator=(const UltraModelDownloader&) = delete;

  // Fetches, verifies, unpacks and installs the model folder. Throws
  // UltraDownloadError, the speech engine's DomainError ("URLError") for a
  // transport failure, std::filesystem::filesystem_error, or
  // CancellationError once `token` is cancelled (checked before each
  // request and before installing; requests in flight are cancelled).
  // The download folder stays for the next run unless the digest did not
  // match or the installation succeeded.
  void download(const Progress& progress, const hearken::CancellationToken& token = {});

  // Addresses, from the base read afresh (joined as text).
  std::string baseURL() const;
  std::string archiveURL() const;
  std::string checksumURL() const;

  // --- The pieces, for tests and the benchmark.
  struct Part {
    std::int64_t start = 0;
    std::int64_t length = 0;  // 0 or less: not fetched
    bool operator==(const Part&) const = default;
  };
  // Four parts of a quarter (rounded up) each.
  static std::vector<Part> planParts(std::int64_t totalBytes);

  struct ResumeState {
    std::string version;
    std::int64_t totalBytes = 0;
    std::vector<std::int64_t> partBytes;
    bool operator==(const ResumeState&) const = default;
  };
  static std::string encodeResumeState(const ResumeState& state);
  // None when a key is missing or has the wrong type; other keys are ignored.
  static std::optional<ResumeState> decodeResumeState(std::string_view json);

  // The digest of a checksum file: its first field (fields end at any white
  // space), lower-cased, when that is 64 hexadecimal digits.
  static std::optional<std::string> parseChecksumFile(std::string_view text);

  // Steps 1 to 7 of a run: the digest, the size, the resume record and the
  // parts, leaving a complete "model.tar". Returns the expected digest.
  std::string transferArchive(const Progress& progress, const hearken::CancellationToken& token);

  std::filesystem::path downloadFolder() const;

 private:
  struct Run;
  struct PartTransfer;

  std::string fetchExpectedChecksum(const hearken::CancellationToken& token);
  std::int64_t fetchArchiveSize(const hearken::CancellationToken& token);
  std::vector<std::int64_t> prepareResumeState(std::int64_t totalBytes);
  void checkFreeSpace(std::int64_t totalBytes, const std::vector<std::int64_t>& done) const;
  void downloadParts(const std::shared_ptr<Run>& run);
  void extractAndInstall(const hearken::CancellationToken& token);

  Services services_;
  std::shared_ptr<base::SerialQueue> queue_;
};

}  // namespace quill
