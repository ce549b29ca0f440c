#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "hearken/asr_error.h"
#include "hearken/download_error.h"
#include "hearken/ml_model_configuration_utils.h"
#include "hearken/model_folder_lock.h"
#include "recognizer_fixture.h"

namespace hearken {
namespace {

namespace fs = std::filesystem;

class AsrModelsTest : public test::RecognizerFixture {
 protected:
  void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    dir.write(fs::relative(path, dir.path()).string(), "");
  }
  // Fetches the served v3 set into the models folder once.
  void downloadV3() {
    serveParakeetV3();
    runWithVirtualTime([&] { AsrModels::download(modelHub(), folder()); });
  }
  std::size_t decoderFetches() { return hub.fileRequests(test::kParakeetRepo, "Decoder.mlmodelc/coremldata.bin").size(); }
};

TEST_F(AsrModelsTest, CompleteSetsAreFoundByTheFolderOwnName) {
  const auto v3 = dir / "a" / "parakeet-tdt-0.6b-v3";
  for (const char* name : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc",
                           "parakeet_vocab.json"}) {
    touch(v3 / name);  // empty files count
  }
  EXPECT_TRUE(AsrModels::modelsExist(v3));
  EXPECT_TRUE(AsrModels::modelsExist(dir / "a" / "anything"));  // no version named: v3, the sibling is checked
  EXPECT_FALSE(AsrModels::modelsExist(v3, AsrModelVersion::v3, ParakeetEncoderPrecision::int4));
  touch(v3 / "EncoderInt4.mlmodelc");
  EXPECT_TRUE(AsrModels::modelsExist(v3, AsrModelVersion::v3, ParakeetEncoderPrecision::int4));
  fs::remove(v3 / "parakeet_vocab.json");
  EXPECT_FALSE(AsrModels::modelsExist(v3));

  // A v3 folder inside a folder named after another version is v3.
  const auto nested = dir / "parakeet-tdt-ctc-110m" / "parakeet-tdt-0.6b-v3";
  for (const char* name : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc",
                           "parakeet_vocab.json"}) {
    touch(nested / name);
  }
  EXPECT_TRUE(AsrModels::modelsExist(nested));
  EXPECT_TRUE(AsrModels::modelsExist(nested.string() + "/"));

  struct Case {
    const char* path;
    AsrModelVersion version;
  } cases[] = {{"/m/PARAKEET-TDT-CTC-110M", AsrModelVersion::tdtCtc110m},
               {"/m/my-parakeet-tdt-0.6b-v2-copy", AsrModelVersion::v2},
               {"/m/parakeet-ja", AsrModelVersion::tdtJa},
               {"/parakeet-ja/other", AsrModelVersion::v3},
               {"/m/both-parakeet-tdt-ctc-110m-parakeet-tdt-0.6b-v3", AsrModelVersion::tdtCtc110m}};
  for (const auto& c : cases) EXPECT_EQ(AsrModelVersionInfo::recognize(c.path), c.version) << c.path;

  const auto ja = dir / "parakeet-ja";
  for (const char* name : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc",
                           "parakeet_vocab.json"}) {
    touch(ja / name);
  }
  EXPECT_FALSE(AsrModels::modelsExist(ja));  // its vocabulary is "vocab.json"
  touch(ja / "vocab.json");
  EXPECT_TRUE(AsrModels::modelsExist(ja));
}

TEST(AsrModelNamesTest, RequiredModelNamesAreTheV2Set) {
  const NameSet v2{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"};
  EXPECT_EQ(AsrModels::requiredModelNames(), v2);
  EXPECT_EQ(AsrModels::requiredModelNames(), ModelNames::ASR::requiredModels());
}

TEST_F(AsrModelsTest, LoadUsesTheComputeUnitsOfEachRoleAndTheSiblingFolder) {
  set.write(folder());
  AsrModels::LoadOptions options;
  options.encoderComputeUnits = platform::ComputeUnits::cpuAndGPU;
  const auto custom = modelsRoot() / "custom";
  const auto models = AsrModels::load(modelHub(), custom, options);
  EXPECT_TRUE(models.encoder && models.preprocessor && models.decoder && models.joint);
  EXPECT_FALSE(models.ctcHead);
  EXPECT_EQ(models.configuration.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
  EXPECT_EQ(models.vocabulary->at(test::kFox), "\u2581fox");
  EXPECT_TRUE(models.usesSplitFrontend());
  EXPECT_TRUE(log->contains("Loading ASR models from: " + custom.string()));
  EXPECT_TRUE(log->contains("Loaded Preprocessor.mlmodelc with compute units: cpuOnly"));
  EXPECT_TRUE(log->contains("Loaded Encoder.mlmodelc with compute units: cpuAndGPU"));
  EXPECT_TRUE(log->contains("Loaded JointDecisionv3.mlmodelc"));
  EXPECT_TRUE(log->contains("Successfully loaded all ASR models with optimized compute units"));
  ASSERT_EQ(runtime->loads().size(), 4u);
  EXPECT_EQ(runtime->loads()[2].folder, folder() / "Decoder.mlmodelc");
  EXPECT_EQ(runtime->loads()[2].configuration.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
}

TEST_F(AsrModelsTest, FusedSetLoadsWithoutEncoderOrCtcHead) {
  set.version = AsrModelVersion::tdtCtc110m;
  set.write(folder(set.version));
  touch(folder(set.version) / "CtcHead.mlmodelc" / "coremldata.bin");  // present but not loadable
  AsrModels::LoadOptions options;
  options.version = set.version;
  options.configuration = MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::all);
  AsrModels models;
  testing::internal::CaptureStderr();
  runWithVirtualTime([&] { models = AsrModels::load(modelHub(), folder(set.version), options); });
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(models.encoder);
  EXPECT_FALSE(models.ctcHead);
  EXPECT_FALSE(models.usesSplitFrontend());
  EXPECT_TRUE(log->contains("Loaded Preprocessor.mlmodelc with compute units: all"));
  EXPECT_TRUE(log->contains("CTC head model found but failed to load: " +
                            (folder(set.version) / "CtcHead.mlmodelc").string()));
  EXPECT_TRUE(log->contains("CTC head model not available: "));
}

TEST_F(AsrModelsTest, VocabularyForms) {
  const AppLogger logger(log, "AsrModels");
  const auto file = folder() / "parakeet_vocab.json";
  fs::create_directories(folder());
  struct Case {
    std::string json;
    Vocabulary expected;
    std::string error;  // empty: read
  } cases[] = {
      {R"(["a","b"])", {{0, "a"}, {1, "b"}}, ""},
      {R"({"5":"x","abc":"y","-1":"z","+7":"w","99999999999":"big"})", {{5, "x"}, {-1, "z"}, {7, "w"}}, ""},
      {"[1,2]", {}, "Failed to load ASR models: Vocabulary file has unexpected format"},
      {R"({"1":2})", {}, "Failed to load ASR models: Vocabulary file has unexpected format"},
      {"{not json", {}, "Failed to load ASR models: Vocabulary parsing failed"},
      {"42", {}, "Failed to load ASR models: Vocabulary parsing failed"},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    dir.write(fs::relative(file, dir.path()).string(), c.json);
    try {
      EXPECT_EQ(AsrModels::loadVocabulary(folder(), AsrModelVersion::v3, logger), c.expected) << c.json;
      EXPECT_EQ(c.error, "") << c.json;
    } catch (const AsrModelsError& e) {
      EXPECT_EQ(e.what(), c.error) << c.json;
    }
  }
  EXPECT_TRUE(log->contains("Failed to load or parse vocabulary file at " + file.string() + ": "));

  // Read as a regular file only, never through a link.
  const auto elsewhere = dir.write("elsewhere.json", R"(["a"])");
  fs::remove(file);
  fs::create_symlink(elsewhere, file);
  EXPECT_THROW(AsrModels::loadVocabulary(folder(), AsrModelVersion::v3, logger), AsrModelsError);
  fs::remove(file);
  try {
    AsrModels::loadVocabulary(folder(), AsrModelVersion::v3, logger);
    ADD_FAILURE();
  } catch (const AsrModelsError& e) {
    EXPECT_EQ(e.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(e.what(), "ASR model 'parakeet_vocab.json' not found at: " + file.string());
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(AsrModelsTest, BrokenCacheIsFetchedAgainOnceAndTheWholeSetLoadsFromTheNewCopy) {
  testing::internal::CaptureStderr();
  downloadV3();
  ASSERT_EQ(decoderFetches(), 1u);
  dir.write("Models/parakeet-tdt-0.6b-v3/Decoder.mlmodelc/coremldata.bin", "broken");
  runtime = std::make_shared<platform::sim::TestModelRuntime>();
  AsrModels models;
  {
    HubServices fresh = services();
    ModelHub loader(fresh);
    runWithVirtualTime([&] { models = AsrModels::load(loader, folder()); });
  }
  EXPECT_EQ(decoderFetches(), 2u);
  EXPECT_EQ(log->count("Deleting cache and re-downloading"), 1u);
  // Preprocessor and encoder loaded once from the broken copy, then every model from the new one.
  const auto loads = runtime->loads();
  ASSERT_EQ(loads.size(), 6u);
  EXPECT_EQ(loads[2].folder.filename(), "Preprocessor.mlmodelc");
  EXPECT_EQ(loads[5].folder.filename(), "JointDecisionv3.mlmodelc");

  // Broken on the hub too: one more fetch, then the failure.
  hub.addFile(test::kParakeetRepo, "Decoder.mlmodelc/coremldata.bin", "broken");
  dir.write("Models/parakeet-tdt-0.6b-v3/Decoder.mlmodelc/coremldata.bin", "broken");
  EXPECT_THROW(runWithVirtualTime([&] { AsrModels::load(modelHub(), folder()); }), ModelRuntimeError);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoderFetches(), 3u);
  EXPECT_EQ(log->count("Deleting cache and re-downloading"), 2u);
}

TEST_F(AsrModelsTest, WithoutAModelRuntimeTheSetIsUnavailableAndTheFolderKept) {
  set.write(folder());
  HubServices unavailable = services();
  unavailable.runtime = platform::makeUnavailableModelRuntime();
  ModelHub loader(unavailable);
  testing::internal::CaptureStderr();
  try {
    AsrModels::load(loader, folder());
    ADD_FAILURE();
  } catch (const ModelRuntimeError& e) {
    EXPECT_EQ(e.code(), "modelLoad");
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(AsrModels::modelsExist(folder()));
  EXPECT_TRUE(log->contains("No model runtime on this machine; preserving model cache."));
  EXPECT_EQ(hub.server().requestCount(), 0u);

  // A download fails the same way at once: nothing is fetched that could
  // not be loaded.
  serveParakeetV3();
  try {
    AsrModels::download(loader, dir / "Other" / "parakeet-tdt-0.6b-v3");
    ADD_FAILURE();
  } catch (const ModelRuntimeError& e) {
    EXPECT_EQ(e.code(), "modelLoad");
  }
  EXPECT_EQ(hub.server().requestCount(), 0u);
}

// Two loads of one folder while it must be recovered: the second waits for
// the first and finds a good copy.
TEST_F(AsrModelsTest, RaceTwoLoadsOfOneFolderDuringRecovery) {
  testing::internal::CaptureStderr();
  downloadV3();
  for (int round = 0; round < 3; ++round) {
    dir.write("Models/parakeet-tdt-0.6b-v3/Decoder.mlmodelc/coremldata.bin", "broken");
    const auto fetchesBefore = decoderFetches();
    std::exception_ptr errors[2];
    runWithVirtualTime([&] {
      std::thread loads[2];
      for (int i = 0; i < 2; ++i) {
        loads[i] = std::thread([&, i] {
          try {
            auto models = AsrModels::load(modelHub(), folder());
            EXPECT_TRUE(models.decoder);
          } catch (...) {
            errors[i] = std::current_exception();
          }
        });
      }
      for (auto& t : loads) t.join();
    });
    EXPECT_FALSE(errors[0] || errors[1]) << describe(errors[0] ? errors[0] : errors[1]);
    EXPECT_EQ(decoderFetches(), fetchesBefore + 1);
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(AsrModelsTest, DownloadSkipsCompleteFoldersAndForceRemovesOnlyTheVersionFolder) {
  testing::internal::CaptureStderr();
  downloadV3();
  EXPECT_TRUE(AsrModels::modelsExist(folder()));
  EXPECT_TRUE(log->contains("Successfully downloaded ASR models"));
  const auto requests = hub.server().requestCount();
  EXPECT_EQ(AsrModels::download(modelHub(), folder()), folder());
  EXPECT_EQ(hub.server().requestCount(), requests);
  EXPECT_TRUE(log->contains("ASR models already present at: " + folder().string()));

  // Forced through another folder's name: that folder stays, the version's is fetched anew.
  const auto named = modelsRoot() / "named-by-caller";
  dir.write("Models/named-by-caller/keep.txt", "mine");
  dir.write("Models/parakeet-tdt-0.6b-v3/stale.txt", "old");
  AsrModels::DownloadOptions force;
  force.force = true;
  runWithVirtualTime([&] { EXPECT_EQ(AsrModels::download(modelHub(), named, force), named); });
  EXPECT_TRUE(fs::exists(named / "keep.txt"));
  EXPECT_FALSE(fs::exists(folder() / "stale.txt"));
  EXPECT_TRUE(AsrModels::modelsExist(folder()));
  EXPECT_EQ(decoderFetches(), 2u);

  // A link in the version folder's place is removed itself, never what it points to.
  const auto target = dir / "elsewhere";
  fs::rename(folder(), target);
  fs::create_symlink(target, folder());
  runWithVirtualTime([&] { AsrModels::download(modelHub(), folder(), force); });
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(target / "Decoder.mlmodelc" / "coremldata.bin"));
  EXPECT_FALSE(fs::is_symlink(folder()));
  EXPECT_TRUE(AsrModels::modelsExist(folder()));
}

TEST_F(AsrModelsTest, MissingVocabularyIsFetchedOnItsOwn) {
  testing::internal::CaptureStderr();
  downloadV3();
  hub.addFile(test::kParakeetRepo, "parakeet_vocab.json", "[" + std::string(1018, ' ') + "\"a\"]", false);
  fs::remove(folder() / "parakeet_vocab.json");
  runWithVirtualTime([&] { AsrModels::ensureVocabularyFile(modelHub(), AsrModelVersion::v3, folder()); });
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log->contains("Vocabulary parakeet_vocab.json missing after model download; fetching directly"));
  EXPECT_TRUE(log->contains("Downloaded vocabulary parakeet_vocab.json (0 KB)"));  // 1023 bytes
  EXPECT_EQ(fs::file_size(folder() / "parakeet_vocab.json"), 1023u);
}

TEST_F(AsrModelsTest, FolderLockKeepsOtherOpenersOut) {
  const AppLogger logger(log, "AsrModels");
  const auto lockFile = ModelFolderLock::lockFile(folder());
  EXPECT_EQ(lockFile, modelsRoot() / ".parakeet-tdt-0.6b-v3.lock");
  {
    ModelFolderLock lock(folder(), logger);
    struct stat status {};
    ASSERT_EQ(::stat(lockFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);  // another process's view: held
    ::close(fd);
  }
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  EXPECT_THROW(AsrModels::isModelValid(AsrModelVersion::v3, ParakeetEncoderPrecision::int8), ASRError);
}

}  // namespace
}  // namespace hearken
