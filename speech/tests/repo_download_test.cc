#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/hf_tree_lister.h"
#include "hearken/ml_model_configuration_utils.h"
#include "hub_fixture.h"

namespace hearken {
namespace {

namespace fs = std::filesystem;

class RepoDownloadTest : public test::HubFixture {
 protected:
  std::vector<DownloadProgress> reports() {
    std::lock_guard lock(mutex);
    return progress;
  }
  ProgressHandler handler() {
    return [this](const DownloadProgress& p) {
      std::lock_guard lock(mutex);
      progress.push_back(p);
    };
  }
  fs::path models() { return dir / "Models"; }
  fs::path repoFolder() { return models() / "parakeet-tdt-0.6b-v3"; }

  std::mutex mutex;
  std::vector<DownloadProgress> progress;
};

TEST_F(RepoDownloadTest, DownloadsRequiredFoldersAcrossPagesWithProgress) {
  serveParakeetV3();
  hub.addFile(test::kParakeetRepo, "Unrelated.mlmodelc/coremldata.bin", "x");
  hub.setPageSize(2);
  runWithVirtualTime([&] { modelHub().download(Repo::parakeetV3, models(), std::nullopt, {}, handler()); });

  for (const char* model : {"Preprocessor", "Encoder", "Decoder", "JointDecisionv3"}) {
    EXPECT_EQ(readFile(repoFolder() / (std::string(model) + ".mlmodelc") / "weights" / "weight.bin"),
              *hub.file(test::kParakeetRepo, std::string(model) + ".mlmodelc/weights/weight.bin"));
  }
  EXPECT_TRUE(fs::exists(repoFolder() / "parakeet_vocab.json"));  // root .json files come along
  EXPECT_FALSE(fs::exists(repoFolder() / "README.md"));
  EXPECT_FALSE(fs::exists(repoFolder() / "Unrelated.mlmodelc"));
  EXPECT_TRUE(hub.fileRequests(test::kParakeetRepo, "Unrelated.mlmodelc/coremldata.bin").empty());
  // Paged: every listing page was asked for once, through the Link header.
  for (const auto& r : hub.listingRequests()) EXPECT_EQ(r.header("Authorization"), "Bearer token-123");
  EXPECT_GT(hub.listingRequests().size(), 5u);

  // Nothing is compiled here: the transfers take the whole range.
  const auto all = reports();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), (DownloadProgress{0.0, DownloadPhase::listing()}));
  const int files = all.back().phase.totalFiles;
  EXPECT_EQ(all.back(), (DownloadProgress{1.0, DownloadPhase::downloading(files, files)}));
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i].fractionCompleted, all[i - 1].fractionCompleted);
  EXPECT_TRUE(log->contains("Downloaded all required models for parakeet-tdt-0.6b-v3"));

  // Everything present: the hub is listed again but no file is fetched, and
  // completion is reported straight after the listing.
  const auto fileRequests = hub.server().requestCount() - hub.listingRequests().size();
  progress.clear();
  runWithVirtualTime([&] { modelHub().download(Repo::parakeetV3, models(), std::nullopt, {}, handler()); });
  EXPECT_EQ(hub.server().requestCount() - hub.listingRequests().size(), fileRequests);
  EXPECT_EQ(reports(), (std::vector<DownloadProgress>{{0.0, DownloadPhase::listing()},
                                                      {1.0, DownloadPhase::downloading(files, files)}}));
}

TEST_F(RepoDownloadTest, RelativeNextPageLinksAreFollowedOnTheSameOriginOnly) {
  serveParakeetV3();
  hub.setPageSize(2);
  hub.setRelativePageLinks(true);
  runWithVirtualTime([&] { modelHub().download(Repo::parakeetV3, models()); });
  EXPECT_TRUE(fs::exists(repoFolder() / "JointDecisionv3.mlmodelc" / "coremldata.bin"));
  EXPECT_TRUE(fs::exists(repoFolder() / "parakeet_vocab.json"));
  std::set<std::string> cursors;
  for (const auto& r : hub.listingRequests()) {
    if (auto cursor = r.queryValue("cursor")) cursors.insert(r.path + "?" + *cursor);
  }
  EXPECT_GE(cursors.size(), 3u);  // later pages of the root and of the model folders

  // A relative link to another host is still another origin.
  const std::string repo = "Hearkenworks/demo";
  hub.setListing(repo, "", R"([{"type":"file","path":"a.json","size":1}])", 200, "application/json",
                 {{"Link", "<//127.0.0.1:1/api/models/" + repo + "/tree/main?cursor=1>; rel=next"}});
  HFTreeLister lister(modelHub().session());
  testing::internal::CaptureStderr();
  const auto listed = lister.listTree(
      repo, "", [](const std::string&, bool) { return true; },
      [&](const std::string& url) { return lister.fetchPage(url, CancellationToken()); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(listed, (std::vector<RemoteFile>{{"a.json", 1, std::nullopt}}));
  EXPECT_TRUE(log->contains("Ignoring next page on another origin: http://127.0.0.1:1/api/models/" + repo +
                            "/tree/main?cursor=1"));
}

TEST_F(RepoDownloadTest, MissingRequiredModelIsReported) {
  serveParakeetV3();
  for (const char* f : {"coremldata.bin", "model.mil", "metadata.json", "weights/weight.bin"}) {
    hub.removeFile(test::kParakeetRepo, std::string("Encoder.mlmodelc/") + f);
    hub.removeFile(test::kParakeetRepo, std::string("Decoder.mlmodelc/") + f);
  }
  try {
    runWithVirtualTime([&] { modelHub().download(Repo::parakeetV3, models()); });
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadError::Kind::modelNotFound);
    EXPECT_EQ(e.path(), "Decoder.mlmodelc");
  }
}

TEST_F(RepoDownloadTest, HostileListingCannotWriteOutsideTheFolder) {
  serveParakeetV3();
  const std::string repo = test::kParakeetRepo;
  hub.addFile(repo, "../../escape.json", "evil");
  hub.setListing(repo, "",
                 R"([{"type":"file","path":"../../escape.json","size":4},
                     {"type":"file","path":"/tmp/abs.json","size":4},
                     {"type":"file","path":"Decoder.mlmodelc/../../../up.json","size":4},
                     {"type":"file","path":"","size":4},
                     {"type":"directory","path":"Preprocessor.mlmodelc"},
                     {"type":"directory","path":"Preprocessor.mlmodelc"},
                     {"type":"directory","path":"Encoder.mlmodelc"},
                     {"type":"directory","path":"Decoder.mlmodelc"},
                     {"type":"directory","path":"JointDecisionv3.mlmodelc"}])",
                 200, "application/json",
                 {{"Link", "<http://127.0.0.1:1/elsewhere?cursor=1>; rel=\"next\""}});
  // A folder whose listing points back at itself.
  hub.setListing(repo, "Preprocessor.mlmodelc",
                 R"([{"type":"directory","path":"Preprocessor.mlmodelc"},
                     {"type":"file","path":"Preprocessor.mlmodelc/coremldata.bin","size":3}])");
  hub.addFile(repo, "Preprocessor.mlmodelc/coremldata.bin", "abc", false);
  testing::internal::CaptureStderr();
  runWithVirtualTime([&] { modelHub().download(Repo::parakeetV3, models()); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(dir / "escape.json"));
  EXPECT_FALSE(fs::exists(models() / "escape.json"));
  EXPECT_FALSE(fs::exists(models() / "up.json"));
  EXPECT_FALSE(fs::exists("/tmp/abs.json"));
  EXPECT_EQ(log->count("Skipping unsafe path in listing"), 4u) << err;
  EXPECT_TRUE(log->contains("Folder Preprocessor.mlmodelc listed twice"));
  EXPECT_TRUE(log->contains("Ignoring next page on another origin"));
  for (const auto& r : hub.server().requests()) EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
}

TEST_F(RepoDownloadTest, ListingErrorsAndRepeatingCursor) {
  const std::string repo = "Hearkenworks/demo";
  HFTreeLister lister(modelHub().session());
  auto fetch = [&](const std::string& url) { return lister.fetchPage(url, CancellationToken()); };
  auto all = [](const std::string&, bool) { return true; };

  hub.setListing(repo, "", "[]", 200, "application/json", {{"Link", "<" + hub.baseUrl() + "/api/models/" + repo + "/tree/main>; rel=next"}});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(lister.listTree(repo, "", all, fetch).empty());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log->contains("Pagination cursor for repo root repeats " + hub.baseUrl() + "/api/models/" + repo +
                            "/tree/main; stopping after 1 page(s)."));

  struct Case {
    std::string body;
    int status;
    DownloadError::Kind kind;
  } cases[] = {{"<!DOCTYPE html><html>busy</html>", 200, DownloadError::Kind::htmlErrorResponse},
               {R"({"error":"not found"})", 404, DownloadError::Kind::invalidResponse},
               {"slow down", 429, DownloadError::Kind::rateLimited}};
  for (const auto& c : cases) {
    hub.setListing(repo, "sub", c.body, c.status);
    try {
      lister.listTree(repo, "sub", all, fetch);
      FAIL() << c.body;
    } catch (const DownloadError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.body;
      if (c.status == 429) {
        EXPECT_EQ(e.message(), "Rate limited while listing files in sub (HTTP 429)");
      }
    }
  }
  hub.setListing(repo, "sizes", R"([{"type":"file","path":"sizes/a.bin"},{"type":"weird","path":"sizes/b"}])");
  EXPECT_EQ(lister.listTree(repo, "sizes", all, fetch), (std::vector<RemoteFile>{{"sizes/a.bin", -1, std::nullopt}}));

  modelHub().setOfflineMode(true);
  const auto before = hub.server().requestCount();
  EXPECT_THROW(lister.listTree(repo, "", all, fetch), DownloadError);
  EXPECT_EQ(hub.server().requestCount(), before);
}

TEST_F(RepoDownloadTest, LoadsModelsAndRecoversOnceFromABrokenCache) {
  serveParakeetV3();
  const std::vector<std::string> names = {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
                                          "JointDecisionv3.mlmodelc"};
  LoadedModels models;
  runWithVirtualTime([&] {
    models = modelHub().loadModels(Repo::parakeetV3, names, this->models(), platform::ComputeUnits::cpuOnly,
                                   std::nullopt, handler());
  });
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(runtime->loads().size(), 4u);
  EXPECT_TRUE(runtime->loads()[0].configuration.allowLowPrecisionAccumulationOnGPU);
  auto last = reports().back();
  EXPECT_EQ(last, (DownloadProgress{1.0, DownloadPhase::compiling("")}));
  EXPECT_EQ(log->count("Host environment: "), 1u);
  EXPECT_TRUE(log->contains("Compiled model Encoder.mlmodelc in "));

  // A cached model without its description: deleted, downloaded again, loaded.
  fs::remove(repoFolder() / "Encoder.mlmodelc" / "coremldata.bin");
  progress.clear();
  testing::internal::CaptureStderr();
  runWithVirtualTime([&] {
    models = modelHub().loadModels(Repo::parakeetV3, names, this->models(), platform::ComputeUnits::all);
  });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(models.size(), 4u);
  EXPECT_TRUE(log->contains("First load failed: Missing coremldata.bin in model: Encoder.mlmodelc"));
  EXPECT_TRUE(log->contains("Deleting cache and re-downloading\u2026"));
  EXPECT_TRUE(log->contains("Successfully deleted corrupted cache at " + repoFolder().string()));
  EXPECT_EQ(log->count("Host environment: "), 1u);

  // Broken on the hub as well: the second attempt's error is final.
  hub.corruptFile(test::kParakeetRepo, "Decoder.mlmodelc/coremldata.bin", "corrupt");
  hub.addFile(test::kParakeetRepo, "Decoder.mlmodelc/coremldata.bin", "corrupt");
  fs::remove_all(repoFolder() / "Decoder.mlmodelc");
  testing::internal::CaptureStderr();
  EXPECT_THROW(runWithVirtualTime([&] {
                 modelHub().loadModels(Repo::parakeetV3, names, this->models(), platform::ComputeUnits::all);
               }),
               ModelRuntimeError);
  testing::internal::GetCapturedStderr();
}

TEST_F(RepoDownloadTest, OfflineAndCancelledLoadsKeepTheCache) {
  serveParakeetV3();
  modelHub().setOfflineMode(true);
  testing::internal::CaptureStderr();
  try {
    modelHub().loadModels(Repo::parakeetV3, {"Encoder.mlmodelc"}, models(), platform::ComputeUnits::all);
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadError::Kind::modelMissing);
    EXPECT_EQ(e.missing(), (std::vector<std::string>{"Decoder.mlmodelc", "Encoder.mlmodelc",
                                                     "JointDecisionv3.mlmodelc", "Preprocessor.mlmodelc"}));
  }
  EXPECT_TRUE(log->contains("Offline mode: required models missing at " + repoFolder().string() +
                            ": [\"Decoder.mlmodelc\", \"Encoder.mlmodelc\", \"JointDecisionv3.mlmodelc\", "
                            "\"Preprocessor.mlmodelc\"]"));
  EXPECT_TRUE(log->contains("Offline mode: load failed and re-download blocked. "));
  EXPECT_EQ(hub.server().requestCount(), 0u);
  modelHub().setOfflineMode(false);

  CancellationToken token;
  fs::create_directories(repoFolder());
  dir.write("Models/parakeet-tdt-0.6b-v3/keep.txt", "kept");
  hub.adjustNext(test::kParakeetRepo, "Decoder.mlmodelc/coremldata.bin",
                 [token](const qmtest::ReceivedRequest&, qmtest::ServerResponse&) { token.cancel(); });
  EXPECT_THROW(runWithVirtualTime([&] {
                 modelHub().loadModels(Repo::parakeetV3, {"Encoder.mlmodelc"}, models(), platform::ComputeUnits::all,
                                       std::nullopt, {}, token);
               }),
               CancellationError);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log->contains("Load cancelled; preserving model cache. "));
  EXPECT_TRUE(fs::exists(repoFolder() / "keep.txt"));
}

TEST_F(RepoDownloadTest, SubfolderDownload) {
  const std::string repo = RepoInfo::remotePath(Repo::parakeetEou160);
  hub.addFile(repo, "160ms/decoder.mlmodelc/coremldata.bin", "abc");
  hub.addFile(repo, "160ms/notes.txt", "skip me");
  runWithVirtualTime([&] {
    modelHub().download(Repo::parakeetEou160, "160ms", dir / "out", handler(),
                        [](const std::string& path, bool) { return path.ends_with(".txt"); });
  });
  EXPECT_EQ(readFile(dir / "out" / "160ms" / "decoder.mlmodelc" / "coremldata.bin"), "abc");
  EXPECT_FALSE(fs::exists(dir / "out" / "160ms" / "notes.txt"));
  EXPECT_TRUE(log->contains("Downloaded 160ms from parakeet-eou-streaming/160ms"));
  EXPECT_EQ(reports().back(), (DownloadProgress{1.0, DownloadPhase::downloading(1, 1)}));
}

}  // namespace
}  // namespace hearken
