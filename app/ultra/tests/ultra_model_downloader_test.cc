#include "quill/ultra/ultra_model_downloader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "base/http_client.h"
#include "hearken/download_error.h"
#include "quill/ultra/ultra_download_error.h"
#include "quill/ultra/ultra_models_directory.h"
#include "testing/model_server.h"
#include "testing/tar_builder.h"
#include "testing/temp_dir.h"
#include "ultra_test_support.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Range = qmtest::ModelServer::Range;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A model archive of one folder with a weights file of about `size` bytes.
std::string modelArchive(const std::string& marker, std::size_t size = 9000) {
  std::string weights = marker;
  while (weights.size() < size) weights += static_cast<char>('a' + weights.size() % 26);
  return qmtest::makeTar({{qmtest::TarEntry::Kind::folder, "parakeet-tdt-0.6b-v3/", {}, {}},
                          {qmtest::TarEntry::Kind::file, "parakeet-tdt-0.6b-v3/weights.bin", weights, {}},
                          {qmtest::TarEntry::Kind::file, "parakeet-tdt-0.6b-v3/vocab.json", "{}", {}}});
}

class DownloaderTest : public ::testing::Test {
 protected:
  DownloaderTest() { server.setArchive(modelArchive("first")); }

  std::unique_ptr<UltraModelDownloader> makeDownloader() {
    return std::make_unique<UltraModelDownloader>(UltraModelDownloader::Services{
        http, models, hearken::fixedEnvironment(environment), printed.printer(), options});
  }

  // Runs a whole download; the error it threw, if any.
  std::exception_ptr download(const hearken::CancellationToken& token = {}) {
    try {
      makeDownloader()->download(
          [this](double fraction, const std::string& detail) {
            std::lock_guard lock(mutex);
            reports.emplace_back(fraction, detail);
          },
          token);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  std::string failure(const std::exception_ptr& error) { return error ? hearken::describe(error) : "no error"; }

  // The ranges asked for since the last call.
  std::vector<Range> newRanges() {
    auto all = server.rangesRequested();
    std::vector<Range> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenRanges), all.end());
    seenRanges = all.size();
    std::sort(fresh.begin(), fresh.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    return fresh;
  }

  fs::path downloadFolder() const { return models / "download-tmp"; }
  std::string installed() const { return readFile(ultraModelFolder(models) / "weights.bin"); }

  qmtest::TempDir dir;
  fs::path models = dir / "Models";
  qmtest::ModelServer server;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  ultratest::Printed printed;
  std::map<std::string, std::string, std::less<>> environment{{"QM_ULTRA_MODEL_BASE_URL", server.baseUrl()}};
  UltraModelDownloader::Options options;
  std::mutex mutex;
  std::vector<std::pair<double, std::string>> reports;
  std::size_t seenRanges = 0;
};

TEST_F(DownloaderTest, FetchesFourRangesVerifiesUnpacksAndInstalls) {
  const auto size = static_cast<std::int64_t>(server.archive().size());
  ASSERT_EQ(download(), nullptr);
  EXPECT_TRUE(installed().starts_with("first"));
  EXPECT_FALSE(fs::exists(downloadFolder()));
  const std::int64_t quarter = (size + 3) / 4;
  EXPECT_EQ(newRanges(), (std::vector<Range>{{0, quarter - 1},
                                             {quarter, 2 * quarter - 1},
                                             {2 * quarter, 3 * quarter - 1},
                                             {3 * quarter, size - 1}}));
  ASSERT_GE(reports.size(), 8u);
  EXPECT_EQ(reports.front(), std::make_pair(0.0, std::string("Contacting server…")));
  EXPECT_EQ(reports[reports.size() - 3], std::make_pair(0.92, std::string("Verifying…")));
  EXPECT_EQ(reports[reports.size() - 2], std::make_pair(0.96, std::string("Unpacking…")));
  EXPECT_EQ(reports.back(), std::make_pair(1.0, std::string("Done")));
  EXPECT_EQ(reports[reports.size() - 4], std::make_pair(0.9, std::string("Downloading… 0 of 0 MB")));
}

TEST_F(DownloaderTest, AnArchiveIsSplitIntoFourQuartersRoundedUp) {
  using Part = UltraModelDownloader::Part;
  EXPECT_EQ(UltraModelDownloader::planParts(10), (std::vector<Part>{{0, 3}, {3, 3}, {6, 3}, {9, 1}}));
  EXPECT_EQ(UltraModelDownloader::planParts(2), (std::vector<Part>{{0, 1}, {1, 1}, {2, 0}, {3, -1}}));

  server.setArchive("0123456789");
  makeDownloader()->transferArchive({}, {});
  EXPECT_EQ(newRanges(), (std::vector<Range>{{0, 2}, {3, 5}, {6, 8}, {9, 9}}));
  EXPECT_EQ(readFile(downloadFolder() / "model.tar"), "0123456789");
  server.setArchive("ab");
  fs::remove_all(downloadFolder());
  makeDownloader()->transferArchive({}, {});
  EXPECT_EQ(newRanges(), (std::vector<Range>{{0, 0}, {1, 1}}));
}

TEST_F(DownloaderTest, TheChecksumFileHoldsTheDigestFirst) {
  const std::string digest(64, 'a');
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {digest + "  parakeet-tdt-0.6b-v3.tar\n", digest},
      {std::string(64, 'B'), std::string(64, 'b')},
      {digest + "\n", digest},
      {"  " + digest + "\r\n", digest},
      {digest + "\tparakeet-tdt-0.6b-v3.tar", digest},
      {std::string(63, 'a'), std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {std::string(63, 'a') + "g", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(UltraModelDownloader::parseChecksumFile(text), expected) << text;
}

TEST_F(DownloaderTest, WhatTheServerGetsWrongEndsTheRunWithItsReason) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Case> cases{
      {"no ranges", [&] { server.setRangesSupported(false); },
       "The model server doesn't support resumable downloads."},
      {"head fails", [&] { server.failHead(404); }, "The model server gave an unexpected response (HEAD 404)."},
      {"head without a length", [&] { server.failHead(200); },
       "The model server gave an unexpected response (HEAD 200)."},
      {"no checksum", [&] { server.setChecksumFile("missing", 404); },
       "The model server gave an unexpected response (checksum file)."},
      {"short checksum", [&] { server.setChecksumFile("abc\n"); },
       "The model server gave an unexpected response (checksum file)."},
      {"range error", [&] { server.failNextRange(500); },
       "The model server gave an unexpected response (range request 500)."},
      {"empty range", [&] { server.emptyNextRange(); },
       "The model server gave an unexpected response (range request 206 with an empty body)."},
      {"misplaced range", [&] { server.misplaceNextRange(); },
       "The model server gave an unexpected response (range request 206 for another range)."},
      {"too large", [&] { options.maxArchiveBytes = 1000; },
       "The model server gave an unexpected response (archive size " + std::to_string(server.archive().size()) + ")."},
      {"no room", [&] { options.freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(10'000); }; },
       "There isn't enough free disk space for the speech model (1 MB needed)."},
  };
  for (const auto& c : cases) {
    fs::remove_all(models);
    server.setArchive(modelArchive("first"));
    server.setChecksumFile(std::nullopt);
    server.setRangesSupported(true);
    server.failHead(std::nullopt);
    options = {};
    c.arrange();
    EXPECT_EQ(failure(download()), c.message) << c.name;
    EXPECT_FALSE(fs::exists(ultraModelFolder(models))) << c.name;
  }
}

TEST_F(DownloaderTest, ARangedReplyNeverWritesPastWhatWasAsked) {
  server.adjustNextRange([&](const Range& range, qmtest::ServerResponse& response) {
    const auto length = static_cast<std::size_t>(range.last - range.first + 1);
    response = {};
    response.status = 206;
    response.headers.set("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                              "/" + std::to_string(server.archive().size()));
    response.body = server.archive().substr(static_cast<std::size_t>(range.first), length) + std::string(500, 'X');
    response.chunked = true;
  });
  EXPECT_EQ(failure(download()), "The model server gave an unexpected response (range request 206 longer than asked).");
  EXPECT_EQ(readFile(downloadFolder() / "model.tar").find('X'), std::string::npos);
}

TEST_F(DownloaderTest, ACutTransferResumesWhereItsPartStopped) {
  options.chunkBytes = 1000;
  // The first chunk of every part arrives; the next request is cut.
  for (int i = 0; i < 4; ++i) server.adjustNextRange([](const Range&, qmtest::ServerResponse&) {});
  server.cutNextRange(300);
  const auto error = download();
  ASSERT_NE(error, nullptr);
  EXPECT_THROW(std::rethrow_exception(error), hearken::DomainError);
  ASSERT_TRUE(fs::exists(downloadFolder() / "resume.json"));
  const auto state = UltraModelDownloader::decodeResumeState(readFile(downloadFolder() / "resume.json"));
  ASSERT_TRUE(state);
  newRanges();

  ASSERT_EQ(download(), nullptr);
  EXPECT_TRUE(installed().starts_with("first"));
  // Only what the resume record lacked was asked for again.
  const auto parts = UltraModelDownloader::planParts(static_cast<std::int64_t>(server.archive().size()));
  std::int64_t missing = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) missing += parts[i].length - state->partBytes[i];
  std::int64_t fetched = 0;
  for (const auto& range : newRanges()) fetched += range.last - range.first + 1;
  EXPECT_EQ(fetched, missing);
  EXPECT_GT(missing, 0);
  EXPECT_LT(missing, static_cast<std::int64_t>(server.archive().size()) - 3000);
}

TEST_F(DownloaderTest, AResumeRecordThatDoesNotFitStartsAfresh) {
  const std::string archive = server.archive();
  const auto size = static_cast<std::int64_t>(archive.size());
  const auto parts = UltraModelDownloader::planParts(size);
  const std::string tag(UltraModelDownloader::kBuildTag);
  const std::vector<std::int64_t> complete{parts[0].length, parts[1].length, parts[2].length, parts[3].length};
  struct Case {
    std::string name;
    std::string record;
    std::optional<std::int64_t> fileSize;  // none: no model.tar
  };
  const auto record = [](const std::string& version, std::int64_t total, std::vector<std::int64_t> counts) {
    return UltraModelDownloader::encodeResumeState({version, total, std::move(counts)});
  };
  const std::vector<Case> cases{
      {"another build", record("2025-01-01", size, complete), size},
      {"another total", record(tag, size + 1, complete), size},
      {"three counts", record(tag, size, {parts[0].length, 0, 0}), size},
      {"five counts", record(tag, size, {0, 0, 0, 0, 0}), size},
      {"no archive", record(tag, size, complete), std::nullopt},
      {"archive of another size", record(tag, size, complete), size - 1},
      {"count past its part", record(tag, size, {parts[0].length + 1, 0, 0, 0}), size},
      {"negative count", record(tag, size, {-5, 0, 0, 0}), size},
      {"not a record", "{\"version\": 1}", size},
  };
  for (const auto& c : cases) {
    fs::remove_all(models);
    fs::create_directories(downloadFolder());
    std::ofstream(downloadFolder() / "resume.json") << c.record;
    if (c.fileSize) std::ofstream(downloadFolder() / "model.tar") << std::string(static_cast<std::size_t>(*c.fileSize), 'Z');
    newRanges();
    makeDownloader()->transferArchive({}, {});
    EXPECT_EQ(newRanges().size(), 4u) << c.name;
    EXPECT_EQ(readFile(downloadFolder() / "model.tar"), archive) << c.name;
  }
  // A record of finished parts beside a whole archive: straight to verification.
  fs::remove_all(models);
  fs::create_directories(downloadFolder());
  std::ofstream(downloadFolder() / "resume.json") << record(tag, size, complete);
  std::ofstream(downloadFolder() / "model.tar", std::ios::binary) << archive;
  newRanges();
  ASSERT_EQ(download(), nullptr);
  EXPECT_TRUE(newRanges().empty());
  EXPECT_TRUE(installed().starts_with("first"));
}

TEST_F(DownloaderTest, AChecksumMismatchStartsTheNextRunFromZero) {
  server.setChecksumFile(std::string(64, '0') + "  parakeet-tdt-0.6b-v3.tar\n");
  EXPECT_EQ(failure(download()), "The downloaded model failed verification. Please try again.");
  EXPECT_FALSE(fs::exists(downloadFolder()));
  server.setChecksumFile(std::nullopt);
  newRanges();
  ASSERT_EQ(download(), nullptr);
  EXPECT_EQ(newRanges().size(), 4u);
}

TEST_F(DownloaderTest, TheInstalledModelIsReplacedOnlyOnceTheNewOneIsInPlace) {
  fs::create_directories(ultraModelFolder(models));
  std::ofstream(ultraModelFolder(models) / "weights.bin") << "old";
  server.setArchive(qmtest::makeTar({{qmtest::TarEntry::Kind::file, "other/weights.bin", "x", {}}}));
  EXPECT_EQ(failure(download()),
            "The model archive couldn't be unpacked (archive did not contain parakeet-tdt-0.6b-v3/).");
  EXPECT_EQ(installed(), "old");
  // The download stays: the next run fetches nothing and unpacks again.
  EXPECT_TRUE(fs::exists(downloadFolder() / "model.tar"));
  newRanges();
  EXPECT_NE(download(), nullptr);
  EXPECT_TRUE(newRanges().empty());

  fs::remove_all(downloadFolder());
  server.setArchive(modelArchive("second"));
  ASSERT_EQ(download(), nullptr);
  EXPECT_TRUE(installed().starts_with("second"));
  EXPECT_EQ(std::distance(fs::directory_iterator(models), fs::directory_iterator()), 1);
}

TEST_F(DownloaderTest, AHostileArchiveWritesNothingOutsideTheModelsFolder) {
  using Kind = qmtest::TarEntry::Kind;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  struct Case {
    std::string reason;
    std::vector<qmtest::TarEntry> entries;
  };
  const std::vector<Case> cases{
      {"absolute path", {{Kind::file, (outside / "evil").string(), "x", {}}}},
      {"path leaves the folder", {{Kind::file, "parakeet-tdt-0.6b-v3/../../../outside/evil", "x", {}}}},
      {"not a file or folder: parakeet-tdt-0.6b-v3/link",
       {{Kind::symlink, "parakeet-tdt-0.6b-v3/link", {}, outside.string()},
        {Kind::file, "parakeet-tdt-0.6b-v3/link/evil", "x", {}}}},
      {"not a file or folder", {{Kind::hardlink, "parakeet-tdt-0.6b-v3/evil", {}, (outside / "target").string()}}},
      {"not a file or folder", {{Kind::fifo, "parakeet-tdt-0.6b-v3/evil", {}, {}}}},
  };
  std::ofstream(outside / "target") << "untouched";
  for (const auto& [name, entries] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(models);
    std::vector<qmtest::TarEntry> all{{Kind::folder, "parakeet-tdt-0.6b-v3/", {}, {}}};
    all.insert(all.end(), entries.begin(), entries.end());
    server.setArchive(qmtest::makeTar(all));
    const std::string message = failure(download());
    EXPECT_TRUE(message.starts_with("The model archive couldn't be unpacked (" + name)) << message;
    EXPECT_FALSE(fs::exists(outside / "evil"));
    EXPECT_EQ(readFile(outside / "target"), "untouched");
    EXPECT_FALSE(fs::exists(ultraModelFolder(models)));
  }
}

TEST_F(DownloaderTest, UnpackingIsBoundedAndTakesCompressedArchives) {
  qmtest::TempDir source;
  fs::create_directories(source / "sub");
  std::ofstream(source / "sub" / "weights.bin") << std::string(5000, 'w');
  server.setArchive(qmtest::makeTarGzOfFolder(source.path(), "parakeet-tdt-0.6b-v3"));
  options.archiveLimits.maxBytes = 4000;
  EXPECT_EQ(failure(download()),
            "The model archive couldn't be unpacked (the archive unpacks to more than allowed).");
  options.archiveLimits = {};
  ASSERT_EQ(download(), nullptr);
  EXPECT_EQ(readFile(ultraModelFolder(models) / "sub" / "weights.bin"), std::string(5000, 'w'));
}

TEST_F(DownloaderTest, CancellingStopsTheTransferAndKeepsWhatArrived) {
  options.chunkBytes = 1000;
  std::promise<void> asked;
  server.adjustNextRange([&](const Range&, qmtest::ServerResponse& response) {
    response.stallBeforeHead = std::chrono::seconds(30);
    asked.set_value();
  });
  hearken::CancellationToken token;
  std::thread canceller([&] {
    asked.get_future().wait();
    token.cancel();
  });
  const auto error = download(token);
  canceller.join();
  EXPECT_THROW(std::rethrow_exception(error), hearken::CancellationError);
  EXPECT_TRUE(fs::exists(downloadFolder() / "resume.json"));
  server.server().releaseStalls();
}

TEST_F(DownloaderTest, OnlyHttpsOrLoopbackAddressesReplaceTheDefault) {
  const std::string fallback(UltraModelDownloader::kDefaultBaseURL);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://mirror.example/models", "https://mirror.example/models"},
      {"http://127.0.0.1:8080/m", "http://127.0.0.1:8080/m"},
      {"http://localhost/m/", "http://localhost/m/"},
      {"http://mirror.example/models", fallback},
      {"https://user:secret@mirror.example/m", fallback},
      {"ftp://mirror.example/models", fallback},
      {"", fallback},
  };
  for (const auto& [value, base] : cases) {
    environment["QM_ULTRA_MODEL_BASE_URL"] = value;
    EXPECT_EQ(makeDownloader()->archiveURL(), base + "/parakeet-tdt-0.6b-v3.tar") << value;
  }
  EXPECT_TRUE(printed.contains(
      "⚠️ [Ultra] Ignoring QM_ULTRA_MODEL_BASE_URL: only https or loopback http addresses are accepted"));
  environment.erase("QM_ULTRA_MODEL_BASE_URL");
  EXPECT_EQ(makeDownloader()->checksumURL(), fallback + "/parakeet-tdt-0.6b-v3.tar.sha256");
  EXPECT_TRUE(fallback.ends_with("parakeet-tdt-0.6b-v3/2026-08-11"));
}

}  // namespace
}  // namespace quill
