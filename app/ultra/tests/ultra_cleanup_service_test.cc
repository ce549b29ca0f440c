#include "quill/ultra/ultra_cleanup_service.h"

#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "platform/sim/sim_platform.h"
#include "ultra_test_support.h"

namespace quill {
namespace {

// A language model that answers from the test and remembers what it was asked.
class ScriptedModel final : public OnDeviceLanguageModel {
 public:
  bool isSupported() const override { return true; }
  Availability availability() const override { return availability_; }
  base::Result<std::string> respond(const std::string& instructions, const std::string& prompt,
                                    double temperature) override {
    asked.push_back({instructions, prompt, temperature});
    return answer;
  }

  struct Request {
    std::string instructions;
    std::string prompt;
    double temperature = 0;
  };
  Availability availability_ = Availability::available;
  base::Result<std::string> answer = std::string();
  std::vector<Request> asked;
};

class CleanupTest : public ::testing::Test {
 protected:
  void switchOn() { sim.platform.settings->set(UltraCleanupService::kSmartCleanupKey, true); }

  platform::sim::SimPlatform sim = platform::sim::create();
  std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
  ultratest::Printed printed;
  UltraCleanupService service{sim.platform.settings, model, printed.printer()};
};

TEST_F(CleanupTest, InstructionsAreTheFixedTextWithTheLocaleParagraph) {
  const std::string base = UltraCleanupService::instructions(std::nullopt);
  EXPECT_EQ(base.size(), 2464u);
  EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 45);
  EXPECT_TRUE(base.starts_with("You clean disfluencies out of dictated speech."));
  EXPECT_TRUE(base.ends_with("(Three fillers deleted mid-sentence; every other word kept.)"));
  EXPECT_EQ(UltraCleanupService::instructions(""), base);
  const std::string swiss = UltraCleanupService::instructions("de_CH");
  EXPECT_EQ(swiss.substr(0, base.size()), base);
  EXPECT_EQ(swiss.size(), base.size() + std::string("\n\nThe speaker's keyboard locale is de_CH").size() + 235);
  EXPECT_TRUE(swiss.ends_with("structure — and keep the original language of the text."));
}

TEST_F(CleanupTest, AcceptsOnlyOutputsOfANearbyLength) {
  const std::string hundred(100, 'a');
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {std::string(50, 'b'), hundred, hundred},         // 0.50: excluded
      {std::string(51, 'b'), hundred, std::string(51, 'b')},
      {std::string(159, 'b'), hundred, std::string(159, 'b')},
      {std::string(160, 'b'), hundred, hundred},        // 1.60: excluded
      {"y", "x", "y"},
      {"yz", "x", "x"},
      {"  \n ", "x", "x"},
      {"\"Quoted text.\"", "quoted text", "Quoted text."},
      {"'Said so.'", "said so", "Said so."},
      {"\"'Both.'\"", "both.", "Both."},
      // An apostrophe at one end only is part of the text.
      {"I met the students'", "i met the students'", "I met the students'"},
      {"'tis the season", "'tis the season", "'tis the season"},
      {"é\u0301clair", "eclair", "é\u0301clair"},  // counted in characters, not bytes
  };
  for (const auto& [output, fallback, expected] : cases) {
    EXPECT_EQ(service.acceptCleanedText(output, fallback), expected) << output;
  }
  EXPECT_TRUE(printed.contains("⚠️ [Ultra] Cleanup output length ratio 0.50 — using verbatim transcript"));
  EXPECT_TRUE(printed.contains("⚠️ [Ultra] Cleanup output length ratio 1.60 — using verbatim transcript"));
}

TEST_F(CleanupTest, WithoutTheSwitchTheFilterDecidesQuietly) {
  EXPECT_EQ(service.cleanUp("  \n ", "en_GB"), "");
  EXPECT_EQ(service.cleanUp(" um so i think uh we should go\n", "en_GB"), "So i think we should go");
  EXPECT_TRUE(model->asked.empty());
  EXPECT_TRUE(printed.lines().empty());
}

TEST_F(CleanupTest, TheModelTidiesTheFilteredTextWhenSwitchedOnAndAvailable) {
  switchOn();
  model->answer = std::string("\"So I think we should go.\"");
  EXPECT_EQ(service.cleanUp("um so i think uh we should go", "en_GB"), "So I think we should go.");
  ASSERT_EQ(model->asked.size(), 1u);
  EXPECT_EQ(model->asked[0].prompt, "So i think we should go");
  EXPECT_EQ(model->asked[0].temperature, 0.1);
  EXPECT_EQ(model->asked[0].instructions, UltraCleanupService::instructions("en_GB"));
  EXPECT_TRUE(printed.lines().empty());
}

TEST_F(CleanupTest, EveryProblemFallsBackToTheFilteredTextWithItsLine) {
  switchOn();
  const std::string filtered = "So i think we should go";

  model->answer = filtered;
  EXPECT_EQ(service.cleanUp("so i think we should go", std::nullopt), filtered);
  EXPECT_TRUE(printed.contains("ℹ️ [Ultra] Cleanup returned the transcript unchanged"));

  model->answer = base::failure("model.failed", "The model is busy.");
  EXPECT_EQ(service.cleanUp("so i think we should go", std::nullopt), filtered);
  EXPECT_TRUE(printed.contains("⚠️ [Ultra] Local cleanup failed, using filtered transcript: The model is busy."));

  model->availability_ = OnDeviceLanguageModel::Availability::modelNotReady;
  EXPECT_EQ(service.cleanUp("so i think we should go", std::nullopt), filtered);
  EXPECT_TRUE(printed.contains(
      "⚠️ [Ultra] Cleanup unavailable (unavailable(\"The on-device language model is still downloading. Ultra will "
      "tidy up your dictation once it finishes.\")) — using filtered transcript"));
  EXPECT_EQ(model->asked.size(), 2u);
}

TEST(CleanupOnThisPlatform, ThereIsNoLanguageModel) {
  auto sim = platform::sim::create();
  sim.platform.settings->set(UltraCleanupService::kSmartCleanupKey, true);
  ultratest::Printed printed;
  UltraCleanupService service(sim.platform.settings, makeUnavailableLanguageModel(), printed.printer());
  EXPECT_FALSE(service.isSupported());
  EXPECT_FALSE(service.currentAvailability().ready);
  EXPECT_EQ(service.cleanUp("uh hello", "en_US"), "Hello");
  EXPECT_TRUE(printed.contains(
      "⚠️ [Ultra] Cleanup unavailable (unavailable(\"The on-device language model isn't available, so Ultra returns "
      "transcripts exactly as spoken.\")) — using filtered transcript"));
}

}  // namespace
}  // namespace quill
