#include "platform/native/json_settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/sim/sim_platform.h"
#include "testing/temp_dir.h"

namespace platform::native {
namespace {

class JsonSettingsStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir / "app" / "settings.json"; }
  std::unique_ptr<JsonSettingsStore> open() {
    return std::make_unique<JsonSettingsStore>(file(), sim.platform.systemLog);
  }
  std::vector<std::string> logMessages() const {
    std::vector<std::string> messages;
    for (const auto& line : sim.desktop->logLines()) messages.push_back(line.message);
    return messages;
  }

  qmtest::TempDir dir;
  sim::SimPlatform sim = sim::create();
};

TEST_F(JsonSettingsStoreTest, EveryTypeSurvivesAReopenAndWrongTypesReadAbsent) {
  {
    auto store = open();
    EXPECT_TRUE(store->keys().empty());
    store->set("settings.playSoundEffects", true);
    store->set("settings.lifetimeWordsUsed", std::int64_t{1234567890123});
    store->set("settings.ratio", 3.0);
    store->set("settings.selectedMode", std::string("note"));
    store->set("settings.userData", Bytes{0x00, 0x7b, 0xff});
    store->set("gone", std::string("soon"));
    store->remove("gone");
  }
  auto store = open();
  EXPECT_EQ(store->boolValue("settings.playSoundEffects"), true);
  EXPECT_EQ(store->intValue("settings.lifetimeWordsUsed"), 1234567890123);
  EXPECT_EQ(store->doubleValue("settings.ratio"), 3.0);
  EXPECT_EQ(store->intValue("settings.ratio"), std::nullopt);
  EXPECT_EQ(store->stringValue("settings.selectedMode"), "note");
  EXPECT_EQ(store->dataValue("settings.userData"), (Bytes{0x00, 0x7b, 0xff}));
  EXPECT_EQ(store->boolValue("settings.selectedMode"), std::nullopt);
  EXPECT_EQ(store->stringValue("settings.userData"), std::nullopt);
  EXPECT_EQ(store->value("gone"), std::nullopt);
  EXPECT_EQ(store->keys().size(), 5u);

  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Only the document itself: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(logMessages().empty());
}

TEST_F(JsonSettingsStoreTest, EntriesOfOtherFormsReadAbsentButAreKept) {
  dir.write("app/settings.json",
            R"({"list": [1, 2], "text": "true", "nested": {"a": 1}, "nothing": null})");
  {
    auto store = open();
    EXPECT_EQ(store->value("list"), std::nullopt);
    EXPECT_EQ(store->boolValue("text"), std::nullopt);
    EXPECT_EQ(store->keys(), std::vector<std::string>{"text"});
    store->set("added", false);
  }
  std::string saved = dir.read("app/settings.json");
  EXPECT_NE(saved.find("\"list\""), std::string::npos);
  EXPECT_NE(saved.find("\"nested\""), std::string::npos);
  EXPECT_NE(saved.find("\"added\": false"), std::string::npos);
}

TEST_F(JsonSettingsStoreTest, AnUnreadableFileIsKeptAsABackupAndTheStoreStartsEmpty) {
  const std::string garbage = "{\"settings.accessToken\": \"abc\", trailing";
  dir.write("app/settings.json", garbage);
  dir.write("app/settings.json.corrupt", "an older backup");
  auto store = open();
  EXPECT_TRUE(store->keys().empty());
  EXPECT_EQ(dir.read("app/settings.json.corrupt-2"), garbage);
  EXPECT_EQ(dir.read("app/settings.json.corrupt"), "an older backup");
  ASSERT_EQ(logMessages().size(), 1u);
  EXPECT_NE(logMessages()[0].find("settings.json.corrupt-2"), std::string::npos);

  store->set("fresh", std::int64_t{1});
  EXPECT_EQ(open()->intValue("fresh"), 1);
  EXPECT_EQ(dir.read("app/settings.json.corrupt-2"), garbage);
}

TEST_F(JsonSettingsStoreTest, AFailedWriteIsReportedAndTheValueKeptForThisRun) {
  dir.write("app", "a file where the folder should be");
  auto store = open();
  store->set("settings.playSoundEffects", false);
  EXPECT_EQ(store->boolValue("settings.playSoundEffects"), false);
  ASSERT_FALSE(logMessages().empty());
  EXPECT_NE(logMessages().back().find("Cannot save settings"), std::string::npos);
}

TEST_F(JsonSettingsStoreTest, ConcurrentWritersLoseNothing) {
  auto store = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) store->set("k" + std::to_string(t * 100 + i), std::int64_t{i});
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(open()->keys().size(), 100u);
}

}  // namespace
}  // namespace platform::native
