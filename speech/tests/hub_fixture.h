#pragma once
// A model hub on loopback, an HTTP client, virtual time for retry waits and
// a temporary models folder: the pieces every download test needs.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "hearken/model_hub.h"
#include "memory_log.h"
#include "platform/sim/test_model_runtime.h"
#include "testing/hub_server.h"
#include "testing/temp_dir.h"

namespace hearken::test {

inline const std::string kParakeetRepo = "Hearkenworks/parakeet-tdt-0.6b-v3-coreml";

class HubFixture : public ::testing::Test {
 protected:
  HubFixture() {
    environment["REGISTRY_URL"] = hub.baseUrl();
    environment["HF_TOKEN"] = "token-123";
  }

  HubServices services() {
    return HubServices{http, timers, log, runtime, fixedEnvironment(environment)};
  }
  ModelHub& modelHub() {
    if (!hub_) hub_ = std::make_unique<ModelHub>(services());
    return *hub_;
  }

  // Runs `work` on another thread while this one moves virtual time forward
  // whenever the work waits for a timer. Rethrows what the work threw.
  void runWithVirtualTime(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
    while (!done) {
      timers->runUntil([&] { return done.load() || timers->pendingCount() > 0; }, std::chrono::seconds(30));
      if (!done && timers->pendingCount() > 0) timers->advanceToNext();
    }
    worker.join();
    if (error) std::rethrow_exception(error);
  }

  // Serves a compiled test model folder under `prefix` of the repository.
  void serveModel(const std::string& repo, const std::string& prefix) {
    qmtest::TempDir scratch;
    platform::sim::TestModelSpec spec;
    spec.inputs = {{"x", {1, 2}, platform::TensorDataType::float32}};
    spec.outputs = {{"y", {1, 2}, platform::TensorDataType::float32}};
    platform::sim::writeTestModel(scratch / "m", spec);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch / "m")) {
      if (!entry.is_regular_file()) continue;
      const auto relative = std::filesystem::relative(entry.path(), scratch / "m").string();
      hub.addFile(repo, prefix + "/" + relative, readFile(entry.path()));
    }
  }

  void serveParakeetV3() {
    for (const char* model : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
                              "JointDecisionv3.mlmodelc"}) {
      serveModel(kParakeetRepo, model);
    }
    hub.addFile(kParakeetRepo, "parakeet_vocab.json", R"({"0":"<unk>","1":"\u2581the"})", false);
    hub.addFile(kParakeetRepo, "README.md", "# model card\n", false);
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  qmtest::HubServer hub;
  qmtest::TempDir dir;
  std::map<std::string, std::string, std::less<>> environment;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  std::shared_ptr<base::ManualScheduler> timers = std::make_shared<base::ManualScheduler>();
  std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
  std::shared_ptr<platform::sim::TestModelRuntime> runtime = std::make_shared<platform::sim::TestModelRuntime>();

 private:
  std::unique_ptr<ModelHub> hub_;
};

}  // namespace hearken::test
