#include "quill/ultra/ultra_model_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "hearken/download_error.h"
#include "hearken/model_hub.h"
#include "platform/sim/test_model_runtime.h"
#include "quill/ultra/local_transcription_service.h"
#include "quill/ultra/ultra_model_downloader.h"
#include "quill/ultra/ultra_models_directory.h"
#include "testing/model_server.h"
#include "testing/tar_builder.h"
#include "testing/temp_dir.h"
#include "ultra_test_support.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using State = UltraModelManager::State;

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() {
    qmtest::TempDir source;
    ultratest::installScriptedSpeech(source.path());
    server.setArchive(qmtest::makeTarOfFolder(source / "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"));
  }

  ~ManagerTest() override {
    server.server().releaseStalls();
    manager.reset();
    work->shutdown();
  }

  void makeManager(LocalTranscriptionService* service = nullptr) {
    manager = std::make_unique<UltraModelManager>(UltraModelManager::Services{
        models, &downloader,
        [this](const fs::path& folder, const hearken::ProgressHandler& progress, const hearken::CancellationToken& token) {
          ++hubDownloads;
          hub(folder, progress, token);
        },
        service ? service : &transcription, &main, work, printed.printer()});
    QObject::connect(manager.get(), &UltraModelManager::stateChanged, [this] { states.push_back(manager->state()); });
  }

  bool waitFor(const std::function<bool(const State&)>& done) {
    return main.runUntil([&] { return done(manager->state()); }, std::chrono::seconds(20));
  }
  bool waitFor(State::Kind kind) {
    return waitFor([kind](const State& state) { return state.kind == kind; });
  }

  std::vector<std::string> details() const {
    std::vector<std::string> texts;
    for (const auto& state : states) {
      if (state.kind == State::Kind::downloading) texts.push_back(state.text);
    }
    return texts;
  }

  bool sawDetail(const std::string& text) const {
    auto all = details();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  // Holds every ranged request of the archive until the server is released.
  void stallRanges() {
    for (int i = 0; i < 4; ++i) {
      server.adjustNextRange([this](const qmtest::ModelServer::Range&, qmtest::ServerResponse& response) {
        response.stallBeforeHead = std::chrono::seconds(30);
        ++stalled;
      });
    }
  }

  qmtest::TempDir dir;
  fs::path models = dir / "Models";
  qmtest::ModelServer server;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  ultratest::Printed printed;
  base::ManualScheduler main;
  std::shared_ptr<base::SerialQueue> work = std::make_shared<base::SerialQueue>("UltraModelManager.test");
  UltraModelDownloader downloader{{http, models, hearken::fixedEnvironment({{"QM_ULTRA_MODEL_BASE_URL", server.baseUrl()}}),
                                   printed.printer(), {}}};
  std::shared_ptr<platform::sim::TestModelRuntime> runtime = std::make_shared<platform::sim::TestModelRuntime>();
  LocalTranscriptionService transcription{
      {models,
       std::make_shared<hearken::ModelHub>(hearken::HubServices(http, std::make_shared<base::ManualScheduler>(), nullptr,
                                                                runtime, hearken::fixedEnvironment({}))),
       {}}};
  UltraModelManager::HubDownload hub = [](const fs::path&, const hearken::ProgressHandler&,
                                          const hearken::CancellationToken&) {
    throw std::runtime_error("The model hub is unreachable.");
  };
  std::atomic<int> hubDownloads{0};
  std::atomic<int> stalled{0};
  std::unique_ptr<UltraModelManager> manager;
  std::vector<State> states;
};

TEST_F(ManagerTest, DownloadsFromTheModelServerLoadsTheModelAndIsReady) {
  makeManager();
  EXPECT_EQ(manager->state(), State::notDownloaded());
  manager->startDownload();
  EXPECT_EQ(manager->state(), State::downloading(0, "Preparing…"));
  EXPECT_TRUE(manager->hasDownloadTask());
  manager->startDownload();  // one download at a time
  ASSERT_TRUE(waitFor(State::Kind::ready)) << manager->state().text;
  for (const char* text : {"Contacting server…", "Verifying…", "Unpacking…", "Done", "Optimising for this computer…"}) {
    EXPECT_TRUE(sawDetail(text)) << text;
  }
  EXPECT_EQ(details().back(), "Optimising for this computer…");
  EXPECT_TRUE(transcription.isLoaded());
  EXPECT_EQ(hubDownloads, 0);
  const std::size_t before = states.size();
  manager->startDownload();  // ready: nothing to do
  EXPECT_EQ(states.size(), before);
  EXPECT_EQ(server.archiveRequests(), 5u);  // the size probe and four ranges
}

TEST_F(ManagerTest, TheModelHubIsTheSecondRoad) {
  server.setRangesSupported(false);
  hub = [](const fs::path& folder, const hearken::ProgressHandler& progress, const hearken::CancellationToken&) {
    progress({0.0, hearken::DownloadPhase::listing()});
    progress({0.4, hearken::DownloadPhase::downloading(1, 3)});
    progress({0.5, hearken::DownloadPhase::downloading(0, 0)});
    progress({0.8, hearken::DownloadPhase::compiling("Encoder")});
    ultratest::scriptedSpeech().write(folder);
  };
  makeManager();
  manager->startDownload();
  ASSERT_TRUE(waitFor(State::Kind::ready)) << manager->state().text;
  EXPECT_TRUE(printed.contains("⚠️ [Ultra] CDN download failed (The model server doesn't support resumable "
                               "downloads.) — falling back to HuggingFace"));
  for (const char* text : {"Downloading 1 of 3 files", "Downloading…", "Optimising Encoder for this computer…"}) {
    EXPECT_TRUE(sawDetail(text)) << text;
  }
  EXPECT_EQ(hubDownloads, 1);
}

TEST_F(ManagerTest, FailuresOfBothRoadsAndMissingFilesAreShown) {
  server.setChecksumFile("missing", 404);
  makeManager();
  manager->startDownload();
  ASSERT_TRUE(waitFor(State::Kind::failed));
  EXPECT_EQ(manager->state(), State::failed("The model hub is unreachable."));

  hub = [](const fs::path& folder, const hearken::ProgressHandler&, const hearken::CancellationToken&) {
    fs::create_directories(folder);  // "succeeds" without the files
  };
  manager->startDownload();
  ASSERT_TRUE(waitFor(State::Kind::failed));
  EXPECT_EQ(manager->state(), State::failed("The download finished but some model files are missing."));

  manager->refresh();
  EXPECT_EQ(manager->state(), State::notDownloaded());
  ultratest::installScriptedSpeech(models);
  manager->refresh();
  EXPECT_EQ(manager->state(), State::ready());
}

TEST_F(ManagerTest, CancelLeavesTheStateToTheEndingDownload) {
  stallRanges();
  makeManager();
  manager->startDownload();
  ASSERT_TRUE(main.runUntil([&] { return stalled == 4; }));
  manager->cancelDownload();
  EXPECT_FALSE(manager->hasDownloadTask());
  EXPECT_EQ(manager->state().kind, State::Kind::downloading);
  ASSERT_TRUE(waitFor(State::Kind::notDownloaded));
  EXPECT_EQ(hubDownloads, 0);
  // What arrived stays for the next attempt.
  EXPECT_TRUE(fs::exists(models / "download-tmp" / "resume.json"));
}

// After Cancel the ending download's reports still show while the state is
// "downloading"; Download chosen meanwhile starts a new download once the
// cancelled one has ended.
TEST_F(ManagerTest, CancelThenDownloadStartsTheNewDownloadOnceTheCancelledOneEnded) {
  server.setRangesSupported(false);  // every attempt takes the second road
  auto resume = std::make_shared<std::promise<void>>();
  std::shared_future<void> resumed = resume->get_future().share();
  // The cancelled download ends only once its late report was seen, so the
  // end cannot replace that report before the test looks.
  auto seen = std::make_shared<std::promise<void>>();
  std::shared_future<void> reportSeen = seen->get_future().share();
  hub = [&, resumed, reportSeen](const fs::path& folder, const hearken::ProgressHandler& progress,
                                 const hearken::CancellationToken& token) {
    if (hubDownloads == 1) {
      progress({0.2, hearken::DownloadPhase::downloading(1, 4)});
      resumed.wait_for(std::chrono::seconds(20));
      progress({0.6, hearken::DownloadPhase::downloading(2, 4)});
      reportSeen.wait_for(std::chrono::seconds(60));
      if (token.isCancelled()) throw std::runtime_error("cancelled");
    }
    ultratest::scriptedSpeech().write(folder);
  };
  makeManager();
  manager->startDownload();
  ASSERT_TRUE(waitFor([](const State& state) { return state.text == "Downloading 1 of 4 files"; }));
  manager->cancelDownload();
  resume->set_value();
  ASSERT_TRUE(waitFor([](const State& state) { return state.text == "Downloading 2 of 4 files"; }))
      << "a report after Cancel applies while the state is downloading";
  manager->startDownload();
  seen->set_value();
  EXPECT_EQ(manager->state().kind, State::Kind::downloading);
  ASSERT_TRUE(waitFor(State::Kind::ready)) << manager->state().text;
  EXPECT_EQ(hubDownloads, 2);
}

TEST_F(ManagerTest, ADeletionDuringADownloadCancelsItAndNothingComesBack) {
  stallRanges();
  makeManager();
  manager->startDownload();
  ASSERT_TRUE(main.runUntil([&] { return stalled == 4; }));
  manager->deleteModel();
  EXPECT_EQ(manager->state(), State::notDownloaded());
  EXPECT_FALSE(manager->hasDownloadTask());
  // A new download waits for the cancelled one to end and the files to go.
  manager->startDownload();
  EXPECT_EQ(manager->state(), State::downloading(0, "Preparing…"));
  ASSERT_TRUE(waitFor(State::Kind::ready)) << manager->state().text;
  EXPECT_EQ(hubDownloads, 0);  // the cancelled download never took the second road
  EXPECT_FALSE(fs::exists(models / "download-tmp"));
}

// Without a model runtime nothing is fetched that could not be loaded, and
// model files on disk are not "ready".
TEST_F(ManagerTest, WithoutAModelRuntimeNothingIsDownloadedAndFilesAreNotReady) {
  LocalTranscriptionService unavailable{
      {models,
       std::make_shared<hearken::ModelHub>(hearken::HubServices(http, std::make_shared<base::ManualScheduler>(), nullptr,
                                                                platform::makeUnavailableModelRuntime(),
                                                                hearken::fixedEnvironment({}))),
       {}}};
  makeManager(&unavailable);
  EXPECT_EQ(manager->state(), State::notDownloaded());
  manager->startDownload();
  EXPECT_EQ(manager->state(), State::failed(std::string(UltraModelManager::kModelsNotAvailable)));
  EXPECT_TRUE(printed.contains("⚠️ [Ultra] Download skipped: " + std::string(UltraModelManager::kModelsNotAvailable)));
  main.runUntilIdle();
  EXPECT_EQ(server.archiveRequests(), 0u);
  EXPECT_EQ(hubDownloads, 0);

  ultratest::installScriptedSpeech(models);
  manager->refresh();
  EXPECT_EQ(manager->state(), State::failed(std::string(UltraModelManager::kModelsNotAvailable)));
  manager.reset();
}

TEST_F(ManagerTest, DeletingRemovesTheModelsAndUnloadsThem) {
  makeManager();
  manager->deleteModel();  // nothing there
  EXPECT_EQ(manager->state(), State::notDownloaded());
  // The unload this deletion queued has run: it cannot undo the load below.
  ASSERT_TRUE(work->sync([] {}));

  ultratest::installScriptedSpeech(models);
  const auto loaded = transcription.loadModelIfNeeded();
  ASSERT_TRUE(loaded.ok()) << loaded.error().description;
  manager->refresh();
  EXPECT_EQ(manager->state(), State::ready());
  manager->deleteModel();
  EXPECT_EQ(manager->state(), State::notDownloaded());
  EXPECT_FALSE(fs::exists(models));
  ASSERT_TRUE(main.runUntil([&] { return !transcription.isLoaded(); }));
}

// A models directory whose status cannot be read (here it lies beneath a
// file) is not "nothing to delete": the failure shows, and the loaded model
// stays loaded.
TEST_F(ManagerTest, ADeletionThatCannotReachTheModelsIsReportedNotClaimed) {
  ultratest::installScriptedSpeech(models);
  ASSERT_TRUE(transcription.loadModelIfNeeded().ok());
  UltraModelManager blocked({dir.write("file", "x") / "Models", &downloader, hub, &transcription, &main, work,
                             printed.printer()});
  blocked.deleteModel();
  EXPECT_EQ(blocked.state().kind, State::Kind::failed);
  EXPECT_EQ(blocked.state().text, "Couldn't delete the model files: Not a directory");
  ASSERT_TRUE(work->sync([] {}));
  EXPECT_TRUE(transcription.isLoaded());
}

}  // namespace
}  // namespace quill
