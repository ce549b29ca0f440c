#include <gtest/gtest.h>

#include "base/serial_queue.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hub_fixture.h"

namespace hearken {
namespace {

namespace fs = std::filesystem;

class FileTransferTest : public test::HubFixture {
 protected:
  FileTransferTest() {
    content.resize(200000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) % 251);
    hub.addFile(repo, path, content);
  }

  FileTransferRequest request() {
    FileTransferRequest r;
    r.path = path;
    r.size = static_cast<std::int64_t>(content.size());
    r.repo = repo;
    r.destination = dir / "models" / "weights.bin";
    r.root = dir / "models";
    r.repairParentDirectory = true;
    r.sha256 = qmtest::HubServer::sha256(content);
    return r;
  }

  FileDownloadOutcome download(const FileTransferRequest& r, const CancellationToken& token = {}) {
    FileDownloadOutcome outcome{};
    runWithVirtualTime([&] { outcome = DownloadUtils::downloadFile(modelHub().session(), r, token); });
    return outcome;
  }

  fs::path partial() { return DownloadUtils::partialPath(request().destination); }
  fs::path sidecar() { return DownloadUtils::validatorPath(partial()); }

  const std::string repo = "Hearkenworks/demo";
  const std::string path = "sub dir/weights.bin";
  std::string content;
};

TEST_F(FileTransferTest, InterruptedTransferResumesToIdenticalFile) {
  hub.cutNext(repo, path, 70000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(download(request()), FileDownloadOutcome::downloaded);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(request().destination), content);
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(sidecar()));
  const auto requests = hub.fileRequests(repo, path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("Range"));
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-123");
  EXPECT_EQ(requests[1].header("Range"), "bytes=70000-");
  EXPECT_EQ(requests[1].header("If-Range"), qmtest::HubServer::etag(content));
  EXPECT_TRUE(log->contains("Resuming sub dir/weights.bin from byte 70000 (attempt 2)"));
  EXPECT_EQ(timers->elapsed(), std::chrono::seconds(1));  // one back-off wait

  EXPECT_EQ(download(request()), FileDownloadOutcome::alreadyPresent);
  EXPECT_EQ(hub.fileRequests(repo, path).size(), 2u);
}

TEST_F(FileTransferTest, FailedValidationRemovesBothTransferFiles) {
  const std::string page = "<!DOCTYPE html><html><body>Too many requests</body></html>";
  for (int i = 0; i < 4; ++i) hub.failNext(repo, path, 200, page, {{"ETag", "\"abc\""}}, "application/octet-stream");
  testing::internal::CaptureStderr();
  try {
    download(request());
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadError::Kind::invalidArtifact);
    EXPECT_EQ(e.reason(), "response body begins with HTML markup");
  }
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(sidecar()));
  EXPECT_EQ(hub.fileRequests(repo, path).size(), 4u);
  EXPECT_EQ(timers->elapsed(), std::chrono::seconds(1 + 2 + 4));
}

TEST_F(FileTransferTest, ChecksumAndRangeMismatchesStartOver) {
  // Same size, other bytes: the listed checksum catches it; then a server
  // that resumes at byte 0 is not appended to the partial file.
  std::string tampered = content;
  tampered[100] ^= 0x55;
  hub.adjustNext(repo, path, [&](const qmtest::ReceivedRequest&, qmtest::ServerResponse& r) { r.body = tampered; });
  hub.cutNext(repo, path, 50000);
  hub.wrongRangeNext(repo, path);
  testing::internal::CaptureStderr();
  EXPECT_EQ(download(request()), FileDownloadOutcome::downloaded);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("checksum mismatch"), std::string::npos);
  EXPECT_NE(err.find("server resumed at another byte than 50000"), std::string::npos);
  EXPECT_EQ(readFile(request().destination), content);
  const auto requests = hub.fileRequests(repo, path);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[3].header("Range"));
}

TEST_F(FileTransferTest, RateLimitWaitsForRetryAfterAndOtherStatusesKeepPartialFile) {
  hub.failNext(repo, path, 503, "busy", {{"Retry-After", "10"}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(download(request()), FileDownloadOutcome::downloaded);
  EXPECT_EQ(timers->elapsed(), std::chrono::seconds(10));

  auto second = request();
  second.destination = dir / "models" / "second.bin";
  hub.cutNext(repo, path, 1000);
  hub.failNext(repo, path, 404, "missing");  // not retried
  try {
    download(second);
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadError::Kind::downloadFailed);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs::file_size(DownloadUtils::partialPath(second.destination)), 1000u);
  EXPECT_TRUE(fs::exists(DownloadUtils::validatorPath(DownloadUtils::partialPath(second.destination))));
  // A later call resumes from the kept bytes.
  EXPECT_EQ(download(second), FileDownloadOutcome::downloaded);
  EXPECT_EQ(hub.fileRequests(repo, path).back().header("Range"), "bytes=1000-");
  EXPECT_EQ(readFile(second.destination), content);
}

TEST_F(FileTransferTest, CancellationKeepsTransferFiles) {
  hub.adjustNext(repo, path, [](const qmtest::ReceivedRequest&, qmtest::ServerResponse& r) {
    r.stallAfterBytes = 30000;
  });
  CancellationToken token;
  auto r = request();
  r.progress = [token](std::int64_t written, std::int64_t total) {
    EXPECT_EQ(total, 200000);
    if (written >= 30000) token.cancel();
  };
  EXPECT_THROW(download(r, token), CancellationError);
  hub.server().releaseStalls();
  EXPECT_EQ(fs::file_size(partial()), 30000u);
  EXPECT_EQ(readFile(sidecar()), qmtest::HubServer::etag(content));
  EXPECT_FALSE(fs::exists(request().destination));
}

TEST_F(FileTransferTest, EmptyFilesSkipTheNetworkAndOfflineModeSendsNothing) {
  auto empty = request();
  empty.size = 0;
  empty.destination = dir / "models" / "a" / "empty.txt";
  EXPECT_EQ(download(empty), FileDownloadOutcome::createdEmpty);
  EXPECT_EQ(fs::file_size(empty.destination), 0u);

  modelHub().setOfflineMode(true);
  try {
    download(request());
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(std::string(e.what()), "Hearken offline mode: download(sub dir/weights.bin) blocked");
  }
  EXPECT_THROW(modelHub().fetchFile(hub.baseUrl() + "/x", "x.json"), DownloadError);
  EXPECT_THROW(modelHub().download(Repo::parakeetV3, dir / "models"), DownloadError);
  EXPECT_EQ(hub.server().requestCount(), 0u);
}

TEST_F(FileTransferTest, AuthorizationNeverFollowsARedirectToAnotherHost) {
  qmtest::LoopbackServer other;
  other.respond("GET", "/.*", 200, content, "application/octet-stream");
  hub.adjustNext(repo, path, [&](const qmtest::ReceivedRequest&, qmtest::ServerResponse& r) {
    r = qmtest::ServerResponse{};
    r.redirect(other.url("/cdn/weights.bin"));
  });
  EXPECT_EQ(download(request()), FileDownloadOutcome::downloaded);
  EXPECT_EQ(readFile(request().destination), content);
  ASSERT_EQ(other.requestCount(), 1u);
  EXPECT_FALSE(other.lastRequest()->header("Authorization"));
  EXPECT_TRUE(hub.fileRequests(repo, path)[0].header("Authorization"));
}

TEST_F(FileTransferTest, TokenIsNotSentOverPlainHttpToOtherHosts) {
  environment["REGISTRY_URL"] = "http://hub.invalid";
  auto request = modelHub().session().makeRequest("http://hub.invalid/x");
  EXPECT_FALSE(request.headers.contains("Authorization"));
  EXPECT_TRUE(modelHub().session().makeRequest("https://hub.invalid/x").headers.contains("Authorization"));
  EXPECT_TRUE(modelHub().session().makeRequest(hub.server().url("/x")).headers.contains("Authorization"));
}

TEST_F(FileTransferTest, FetchFileChecksContentAndRetries) {
  hub.addFile(repo, "vocab.json", "{\"1\":\"a\"}", false);
  hub.failNext(repo, "vocab.json", 502, "bad gateway");
  const std::string url = modelHub().registry().resolveModel(repo, "vocab.json");
  std::string body;
  testing::internal::CaptureStderr();
  runWithVirtualTime([&] { body = modelHub().fetchFile(url, "vocab.json", 4, 1.0); });
  EXPECT_EQ(body, "{\"1\":\"a\"}");
  hub.failNext(repo, "vocab.json", 200, "<html></html>", {}, "Text/HTML; charset=UTF-8");
  try {
    runWithVirtualTime([&] { modelHub().fetchFile(url, "vocab.json", 1, 1.0); });
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.reason(), "server returned Content-Type: text/html; charset=utf-8");
  }
  testing::internal::GetCapturedStderr();
}

// Wired as a program wires it: the wait between attempts runs on a real
// queue rather than in virtual time, and the retry happens.
TEST_F(FileTransferTest, RetryWaitsRunOnARealTimerQueue) {
  ModelHub wired(HubServices(http, std::make_shared<base::SerialQueue>("test.download.timers"), log, runtime,
                             fixedEnvironment(environment)));
  hub.addFile(repo, "vocab.json", "{\"1\":\"a\"}", false);
  hub.failNext(repo, "vocab.json", 503, "busy");
  testing::internal::CaptureStderr();
  EXPECT_EQ(wired.fetchFile(wired.registry().resolveModel(repo, "vocab.json"), "vocab.json", 2, 0.01),
            "{\"1\":\"a\"}");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(hub.fileRequests(repo, "vocab.json").size(), 2u);
}

}  // namespace
}  // namespace hearken
