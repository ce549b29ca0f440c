#include "quill/ultra/local_transcription_service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "hearken/model_hub.h"
#include "platform/sim/test_model_runtime.h"
#include "quill/ultra/ultra_models_directory.h"
#include "testing/temp_dir.h"
#include "ultra_test_support.h"

namespace quill {
namespace {

// The test runtime behind a gate: while it is closed, loads wait.
class GatedRuntime final : public platform::ModelRuntime {
 public:
  bool available() const override { return true; }
  base::Result<std::shared_ptr<platform::Model>> load(const std::filesystem::path& folder,
                                                      const platform::ModelConfiguration& configuration) override {
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --waiting_;
    }
    return runtime_.load(folder, configuration);
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void waitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  std::size_t loads() const { return runtime_.loads().size(); }

 private:
  platform::sim::TestModelRuntime runtime_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
};

class TranscriptionTest : public ::testing::Test {
 protected:
  std::unique_ptr<LocalTranscriptionService> makeService(std::shared_ptr<platform::ModelRuntime> runtime) {
    auto hub = std::make_shared<hearken::ModelHub>(
        hearken::HubServices(http, timers, nullptr, std::move(runtime), hearken::fixedEnvironment({})));
    hearken::AsrManager::Services recognizer;
    recognizer.temporaryDirectory = dir.path();
    return std::make_unique<LocalTranscriptionService>(
        LocalTranscriptionService::Services{dir / "Models", std::move(hub), recognizer});
  }

  qmtest::TempDir dir;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  std::shared_ptr<base::ManualScheduler> timers = std::make_shared<base::ManualScheduler>();
  std::shared_ptr<GatedRuntime> runtime = std::make_shared<GatedRuntime>();
  std::unique_ptr<LocalTranscriptionService> service = makeService(runtime);
};

TEST_F(TranscriptionTest, MissingModelsOrRuntimeAndEmptyRecordingsAreTheirOwnErrors) {
  EXPECT_EQ(service->transcribe({}).error(), UltraError::nothingRecorded());
  EXPECT_EQ(service->transcribe(ultratest::spoken({8})).error(), UltraError::modelsUnavailable());
  EXPECT_EQ(service->loadModelIfNeeded().error(), UltraError::modelsUnavailable());
  EXPECT_EQ(UltraError::modelsUnavailable().description, "The Ultra speech model isn't ready yet.");
  EXPECT_EQ(UltraError::nothingRecorded().description, "No audio was captured.");

  // This machine's runtime: the installed folder is reported unavailable and left alone.
  ultratest::installScriptedSpeech(dir / "Models");
  auto shipped = makeService(platform::makeUnavailableModelRuntime());
  EXPECT_EQ(shipped->transcribe(ultratest::spoken({8})).error(), UltraError::modelsUnavailable());
  EXPECT_TRUE(ultraModelIsInstalled(dir / "Models"));
}

TEST_F(TranscriptionTest, TranscribesWithOneLoadAndTrimsTheText) {
  ultratest::installScriptedSpeech(dir / "Models");
  auto text = service->transcribe(ultratest::spoken({8, 9}));
  ASSERT_TRUE(text.ok()) << text.error().description;
  EXPECT_EQ(text.value(), "hello world");
  const std::size_t loads = runtime->loads();
  EXPECT_GT(loads, 0u);
  EXPECT_EQ(service->transcribe(std::vector<float>(16000, 0.0f)).value(), "");
  EXPECT_EQ(service->transcribe(ultratest::spoken({2, 7})).value(), "so go");
  EXPECT_EQ(runtime->loads(), loads);
}

TEST_F(TranscriptionTest, AfterDeletionAndUnloadNothingIsTranscribed) {
  service->unloadModel();  // nothing loaded: nothing happens
  ultratest::installScriptedSpeech(dir / "Models");
  ASSERT_TRUE(service->loadModelIfNeeded().ok());
  ASSERT_TRUE(deleteUltraModels(dir / "Models").ok());
  service->unloadModel();
  EXPECT_FALSE(service->isLoaded());
  EXPECT_EQ(service->transcribe(ultratest::spoken({8})).error(), UltraError::modelsUnavailable());
}

TEST_F(TranscriptionTest, CallersShareTheLoadInFlight) {
  ultratest::installScriptedSpeech(dir / "Models");
  runtime->close();
  auto first = std::async(std::launch::async, [&] { return service->loadModelIfNeeded(); });
  runtime->waitForWaiting(1);
  auto second = std::async(std::launch::async, [&] { return service->transcribe(ultratest::spoken({8})); });
  auto third = std::async(std::launch::async, [&] { return service->loadModelIfNeeded(); });
  runtime->open();
  EXPECT_TRUE(first.get().ok());
  EXPECT_EQ(second.get().value(), "hello");
  EXPECT_TRUE(third.get().ok());
  const std::size_t oneSet = runtime->loads();
  service->unloadModel();
  ASSERT_TRUE(service->loadModelIfNeeded().ok());
  EXPECT_EQ(runtime->loads(), 2 * oneSet);
}

TEST_F(TranscriptionTest, ALoadThatEndsAfterAnUnloadInstallsNothing) {
  ultratest::installScriptedSpeech(dir / "Models");
  runtime->close();
  auto loading = std::async(std::launch::async, [&] { return service->loadModelIfNeeded(); });
  runtime->waitForWaiting(1);
  service->unloadModel();  // the model was deleted meanwhile
  runtime->open();
  EXPECT_EQ(loading.get().error(), UltraError::modelsUnavailable());
  EXPECT_FALSE(service->isLoaded());
  // A later call loads afresh.
  EXPECT_EQ(service->transcribe(ultratest::spoken({9})).value(), "world");
}

}  // namespace
}  // namespace quill
