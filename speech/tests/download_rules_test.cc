#include <gtest/gtest.h>

#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/hf_tree_lister.h"
#include "hearken/retry_policy.h"
#include "hub_fixture.h"

namespace hearken {
namespace {

std::exception_ptr ptr(auto error) { return std::make_exception_ptr(error); }

TEST(DownloadErrorTest, ExactTexts) {
  struct Case {
    DownloadError error;
    std::string text;
  } cases[] = {
      {DownloadError::rateLimited(503, "x"), "Hugging Face rate limit encountered: x"},
      {DownloadError::downloadFailed("a/b.bin", ptr(DomainError::httpStatus(404))),
       "Failed to download a/b.bin: The operation couldn't be completed. (HTTP error 404.)"},
      {DownloadError::modelNotFound("Encoder.mlmodelc"), "Model file not found: Encoder.mlmodelc"},
      {DownloadError::htmlErrorResponse("f", "<html>"),
       "HuggingFace returned HTML instead of JSON for f (rate limit or server issue): <html>"},
      {DownloadError::invalidArtifact("p", "empty file"),
       "Downloaded artifact for p is invalid (empty file); refusing to cache it."},
      {DownloadError::networkDisabled("fetchFile(v.json)"), "Hearken offline mode: fetchFile(v.json) blocked"},
      {DownloadError::modelMissing("r", {}), "Hearken offline mode: required models missing for r: "},
      {DownloadError::modelMissing("r", {"a", "b"}), "Hearken offline mode: required models missing for r: a, b"},
      {DownloadError::invalidResponse(), "Received an invalid response from Hugging Face."},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.error.what()), c.text);
  EXPECT_EQ(DownloadConfig::defaultConfig().timeout, 1800.0);
}

TEST(RetryPolicyTest, Classification) {
  struct Case {
    std::exception_ptr error;
    bool retryable;
    bool cancellation;
  } cases[] = {
      {ptr(DomainError(errordomain::url, urlcode::timedOut, "t")), true, false},
      {ptr(DomainError(errordomain::url, urlcode::cancelled, "c")), false, true},
      {ptr(DomainError(errordomain::url, urlcode::badServerResponse, "b")), false, false},
      {ptr(DownloadError::downloadFailed("p", ptr(DomainError::httpStatus(502)))), true, false},
      {ptr(DownloadError::downloadFailed("p", ptr(DomainError::httpStatus(404)))), false, false},
      {ptr(DownloadError::downloadFailed("p", ptr(DomainError("http", 502, "lower-case domain")))), false, false},
      {ptr(DownloadError::rateLimited(429, "m")), true, false},
      {ptr(DownloadError::invalidArtifact("p", "r")), true, false},
      {ptr(DownloadError::htmlErrorResponse("p", "s")), false, false},
      {ptr(DownloadError::networkDisabled("o")), false, false},
      {ptr(RetryAfterHint(ptr(DownloadError::rateLimited(429, "m")), 1)), false, false},
      {ptr(DomainError(errordomain::file, filecode::userCancelled, "u")), false, true},
      {ptr(DomainError(errordomain::file, urlcode::cancelled, "same code, other domain")), false, false},
      {ptr(DomainError("Other", 1, "wrapper", "",
                       std::make_shared<DomainError>(errordomain::url, urlcode::cancelled, "inner"))),
       false, true},
      {ptr(CancellationError()), false, true},
      {ptr(std::runtime_error("other")), false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RetryPolicy::isRetryable(cases[i].error), cases[i].retryable) << i;
    EXPECT_EQ(RetryPolicy::isCancellation(cases[i].error), cases[i].cancellation) << i;
  }
}

TEST(HubRequestsTest, RetryAfterAndHtmlSniffing) {
  base::ManualScheduler clock;  // 2026-01-01 00:00:00 UTC
  struct Case {
    const char* header;
    std::optional<double> seconds;
  } cases[] = {{"120", 120.0},
               {"-4", 0.0},
               {" 5", std::nullopt},
               {"Thu, 01 Jan 2026 00:01:00 GMT", 60.0},
               {"Wed, 31 Dec 2025 00:00:00 GMT", 0.0},
               {"soon", std::nullopt}};
  for (const auto& c : cases) {
    base::HttpResponse response;
    response.headers.set("Retry-After", c.header);
    EXPECT_EQ(DownloadUtils::retryAfterSeconds(response, clock), c.seconds) << c.header;
  }
  EXPECT_FALSE(DownloadUtils::retryAfterSeconds(base::HttpResponse{}, clock));

  EXPECT_TRUE(DownloadUtils::looksLikeHTML("\n\n  <!DOCTYPE HTML><html>"));
  EXPECT_TRUE(DownloadUtils::looksLikeHTML("<?xml version=\"1.0\"?>"));
  EXPECT_FALSE(DownloadUtils::looksLikeHTML(std::string(520, 'a') + "<html>"));
  EXPECT_FALSE(DownloadUtils::looksLikeHTML("{\"a\":1}"));

  EXPECT_NO_THROW(DownloadUtils::rejectHTMLResponse(" []", ""));
  try {
    DownloadUtils::rejectHTMLResponse(" <Error><Code>NoSuchKey</Code></Error>", "sub");
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadError::Kind::htmlErrorResponse);
    EXPECT_EQ(e.snippet(), "<Error><Code>NoSuchKey</Code></Error>");
    EXPECT_EQ(e.path(), "sub");
  }
}

TEST(HubRequestsTest, NextPageLinks) {
  const std::string page = "https://h.test/api/models/o/r/tree/main/sub?cursor=1";
  struct Case {
    const char* link;
    std::optional<std::string> next;
  } cases[] = {
      {"<https://h.test/a?c=1>; rel=\"prev\", <https://h.test/a?c=3>; rel=\"next\"", "https://h.test/a?c=3"},
      {"<https://h.test/a?c=2>; rel=next", "https://h.test/a?c=2"},
      {"<https://h.test/a?c=2>; REL=\"last next\"", "https://h.test/a?c=2"},
      {"<https://h.test/a?c=2>; title=x", std::nullopt},
      {"no link here", std::nullopt},
      // Relative targets are resolved against the page's own address.
      {"</api/models/o/r/tree/main/sub?cursor=2>; rel=next", "https://h.test/api/models/o/r/tree/main/sub?cursor=2"},
      {"<?cursor=2>; rel=next", "https://h.test/api/models/o/r/tree/main/sub?cursor=2"},
      {"<../main/other>; rel=next", "https://h.test/api/models/o/r/tree/main/other"},
      {"<//elsewhere.test/p?cursor=2>; rel=next", "https://elsewhere.test/p?cursor=2"},
      {"<a b>; rel=next", std::nullopt},
  };
  for (const auto& c : cases) {
    base::HttpResponse response;
    response.url = page;
    response.headers.set("Link", c.link);
    EXPECT_EQ(HFTreeLister::nextPageURL(response), c.next) << c.link;
  }
  // Without the response's address, the address the page was asked for.
  base::HttpResponse response;
  response.headers.set("Link", "<?cursor=2>; rel=next");
  EXPECT_EQ(HFTreeLister::nextPageURL(response, page), "https://h.test/api/models/o/r/tree/main/sub?cursor=2");
}

TEST(PathSafetyTest, RelativePaths) {
  for (const char* good : {"a", "a/b.bin", "Encoder.mlmodelc/weights/weight.bin", "..a/b.."}) {
    EXPECT_TRUE(isSafeRelativePath(good)) << good;
  }
  for (const std::string& bad : std::vector<std::string>{"", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.",
                                                         std::string("a\0b", 3), "..\\x", "a\\..\\..\\x",
                                                         "\\etc\\passwd", "a\\b.bin"}) {
    EXPECT_FALSE(isSafeRelativePath(bad)) << bad;
  }
}

TEST(HubServicesTest, TheClientAndTheTimersAreRequired) {
  auto http = std::make_shared<base::HttpClient>();
  auto timers = std::make_shared<base::ManualScheduler>();
  EXPECT_THROW(HubServices(nullptr, timers), std::invalid_argument);
  EXPECT_THROW(HubServices(http, nullptr), std::invalid_argument);
  EXPECT_NO_THROW(ModelHub(HubServices(http, timers)));
}

class RetryLoopTest : public test::HubFixture {
 protected:
  // Runs a loop of `attempts` whose operation fails with `errors` in turn
  // (succeeding after them); returns the virtual seconds it waited.
  double run(int attempts, std::vector<std::exception_ptr> errors, std::exception_ptr* thrown = nullptr) {
    ModelHub& hubApi = modelHub();
    const auto start = timers->elapsed();
    try {
      runWithVirtualTime([&] {
        DownloadUtils::withRetry(
            hubApi.session(), attempts, 1.0, "file.bin", hubApi.session().logger(),
            [&](int attempt) {
              if (static_cast<std::size_t>(attempt) <= errors.size()) std::rethrow_exception(errors[attempt - 1]);
            },
            CancellationToken());
      });
    } catch (...) {
      if (thrown) *thrown = std::current_exception();
    }
    return std::chrono::duration<double>(timers->elapsed() - start).count();
  }
};

TEST_F(RetryLoopTest, ExponentialBackOffAndServerHint) {
  auto limited = ptr(DownloadError::rateLimited(503, "busy"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(4, {ptr(RetryAfterHint(limited, 120))}), 30.0);
  EXPECT_TRUE(log->contains("Download attempt 1 for file.bin failed: Hugging Face rate limit encountered: busy. "
                            "Retrying in 30.0s (server Retry-After)."));
  EXPECT_EQ(run(4, {limited, limited, ptr(RetryAfterHint(limited, 2))}), 1 + 2 + 4.0);
  EXPECT_EQ(run(4, {limited, limited, ptr(RetryAfterHint(limited, 4))}), 1 + 2 + 4.0);
  EXPECT_TRUE(log->contains("Download attempt 3 for file.bin failed: Hugging Face rate limit encountered: busy. "
                            "Retrying in 4.0s."));
  EXPECT_EQ(run(4, {ptr(RetryAfterHint(limited, 0))}), 1.0);
  EXPECT_EQ(log->count("(server Retry-After)"), 1u);

  std::exception_ptr thrown;
  EXPECT_EQ(run(4, {ptr(DownloadError::networkDisabled("x"))}, &thrown), 0.0);
  EXPECT_THROW(std::rethrow_exception(thrown), DownloadError);
  EXPECT_EQ(run(4, {limited, limited, limited, ptr(RetryAfterHint(limited, 9))}, &thrown), 7.0);
  try {
    std::rethrow_exception(thrown);
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadError::Kind::rateLimited);  // the hint never escapes
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(RetryLoopTest, CancellationEndsTheWait) {
  CancellationToken token;
  auto limited = ptr(DownloadError::rateLimited(503, "busy"));
  std::thread canceller;
  testing::internal::CaptureStderr();
  EXPECT_THROW(runWithVirtualTime([&] {
                 DownloadUtils::withRetry(
                     modelHub().session(), 4, 1.0, "f", modelHub().session().logger(),
                     [&](int) {
                       token.cancel();  // cancelled while the attempt ran
                       std::rethrow_exception(limited);
                     },
                     token);
               }),
               CancellationError);
  testing::internal::GetCapturedStderr();
}

TEST_F(RetryLoopTest, FolderRepairStaysBelowTheRoot) {
  const auto root = dir / "Models";
  std::filesystem::create_directories(root / "repo");
  dir.write("Models/repo/blocker", "not a folder");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_symlink(dir / "elsewhere", root / "repo" / "link");
  testing::internal::CaptureStderr();
  DownloadUtils::ensureDirectory(modelHub().session(), root / "repo" / "blocker" / "inner", root / "repo");
  DownloadUtils::ensureDirectory(modelHub().session(), root / "repo" / "link" / "inner", root / "repo");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_directory(root / "repo" / "blocker" / "inner"));
  EXPECT_EQ(log->count("Removing file blocking directory creation: " + (root / "repo" / "blocker").string()), 1u);
  EXPECT_FALSE(std::filesystem::is_symlink(root / "repo" / "link"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "inner"));
  EXPECT_THROW(DownloadUtils::ensureDirectory(modelHub().session(), dir / "outside", root / "repo"),
               std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace hearken
