#include "quill/core/say_mode.h"

#include <gtest/gtest.h>

#include "quill/core/settings_page.h"

namespace quill {
namespace {

TEST(SayMode, StoredValuesDecodeTolerantly) {
  const std::vector<std::pair<std::optional<std::string>, SayMode>> table{
      {std::nullopt, SayMode::dictation}, {"dictation", SayMode::dictation}, {"standard", SayMode::dictation},
      {"prompt", SayMode::dictation},     {"note", SayMode::note},           {"message", SayMode::message},
      {"email", SayMode::message},        {"article", SayMode::article},     {"ultra", SayMode::dictation},
      {"Note", SayMode::dictation},       {"", SayMode::dictation}};
  for (const auto& [stored, mode] : table) EXPECT_EQ(sayModeFromStoredValue(stored), mode) << stored.value_or("none");
}

TEST(SayMode, RawValuesConvertStrictly) {
  for (SayMode mode : allSayModes()) EXPECT_EQ(sayModeFromString(toString(mode)), mode);
  EXPECT_EQ(sayModeFromString("ultra"), SayMode::ultra);
  EXPECT_FALSE(sayModeFromString("email"));
  EXPECT_FALSE(sayModeFromString("Note"));
  EXPECT_EQ(listedSayModes(),
            (std::vector<SayMode>{SayMode::dictation, SayMode::note, SayMode::message, SayMode::article}));
}

TEST(SettingsPage, TitlesConvertStrictly) {
  for (SettingsPage page : allSettingsPages()) EXPECT_EQ(settingsPageFromString(toString(page)), page);
  EXPECT_EQ(settingsPageFromString("Account"), SettingsPage::account);
  EXPECT_FALSE(settingsPageFromString("account"));
  EXPECT_EQ(sidebarSymbol(SettingsPage::meetings), "person.2.wave.2");
}

}  // namespace
}  // namespace quill
