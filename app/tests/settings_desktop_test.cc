// The settings pages of the real quillmate on a private desktop (Xvfb,
// window manager, D-Bus session with the accessibility bus, secret service),
// driven as a user with a screen reader and the keyboard drives them: every
// control is found by its role and name. A signed-in start with
// accessibility switched off opens the Permissions page, whose row grants
// it; a mode row is chosen with the keyboard; the on-device model is
// deleted and downloaded again from the Modes page against the loopback
// model server; "Sign Out" on the Account page turns the window into the
// sign-in view. On the History page an entry is copied to the clipboard
// and deleted, and the clearing confirmation answers Return with Cancel.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "hearken/scripted_model_set.h"
#include "platform/setting_value_json.h"
#include "testing/model_server.h"
#include "testing/product_server.h"
#include "testing/tar_builder.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qmdesktop::DesktopAccessibility;
using qmdesktop::eventually;
using qmdesktop::readFile;
using qmdesktop::runTool;
using qmdesktop::sessionVariable;

constexpr const char* kApp = "Quillmate";

// Switches the desktop's accessibility support off, as on a desktop where
// the user never turned it on (the bus itself keeps running).
void switchAccessibilityOff() {
  runTool("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                 "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                 "string:IsEnabled", "variant:boolean:false"});
}

bool accessibilityIsOn() {
  const auto reply = runTool("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                                     "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                                                     "string:org.a11y.Status", "string:IsEnabled"});
  return reply.standardOutput.find("boolean true") != std::string::npos;
}

// A value of the settings file; null when absent or unreadable.
nlohmann::json stored(const fs::path& config, const std::string& key) {
  const auto settings = nlohmann::json::parse(readFile(config / "settings.json"), nullptr, false);
  return settings.is_object() && settings.contains(key) ? settings[key] : nlohmann::json();
}

class SettingsPagesDesktop : public ::testing::Test {
 protected:
  // Waits for the element, then presses it through its action.
  void press(AtspiRole role, const std::string& name) {
    AtspiAccessible* element = nullptr;
    ASSERT_TRUE(eventually([&] { return (element = a11y.find(kApp, role, name)) != nullptr; }))
        << "no " << name << "\n" << readFile(log);
    EXPECT_TRUE(DesktopAccessibility::press(element)) << name;
    g_object_unref(element);
  }
  // Waits until the element shows (or is gone).
  bool showing(AtspiRole role, const std::string& name, bool shown = true, std::chrono::milliseconds limit = qmtest::kStepLimit) {
    return eventually([&] { return a11y.shows(kApp, role, name) == shown; }, limit);
  }
  // A mode row's check, a sidebar row's selection, a sidebar row's warning.
  bool checked(const std::string& mode) { return state(ATSPI_ROLE_RADIO_BUTTON, mode, ATSPI_STATE_CHECKED); }
  bool selected(const std::string& page) { return state(ATSPI_ROLE_PAGE_TAB, page, ATSPI_STATE_SELECTED); }
  std::string described(const std::string& page) {
    AtspiAccessible* element = a11y.find(kApp, ATSPI_ROLE_PAGE_TAB, page);
    gchar* text = element ? atspi_accessible_get_description(element, nullptr) : nullptr;
    std::string result = text ? text : "";
    g_free(text);
    if (element) g_object_unref(element);
    return result;
  }
  bool state(AtspiRole role, const std::string& name, AtspiStateType state) {
    AtspiAccessible* element = a11y.find(kApp, role, name);
    const bool result = element && DesktopAccessibility::has(element, state);
    if (element) g_object_unref(element);
    return result;
  }

  // Writes the settings file of a signed-in user (a token good for an hour)
  // with `more` settings; returns the settings folder.
  fs::path signIn(nlohmann::json more = nlohmann::json::object()) {
    const auto tokens = server.issueTokens();
    const auto config = session.home() / ".config" / "quillmate";
    fs::create_directories(config);
    more["settings.accessToken"] = tokens.accessToken;
    more["settings.qmRefreshToken"] = tokens.refreshToken;
    more["settings.qmAccessTokenExpiresAt"] =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch() + 1h).count();
    more["settings.startAtLogin"] = false;
    std::ofstream(config / "settings.json") << more.dump();
    return config;
  }

  qmtest::DesktopSession session{
      {.accessibility = true, .trayHost = true, .privateHome = true, .secretService = true}};
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  fs::path log = scratch / "quillmate.log";
  DesktopAccessibility a11y;
};

TEST_F(SettingsPagesDesktop, GrantSwitchModeDeleteAndDownloadTheModelAndSignOut) {
  // The on-device model as the model server serves it.
  qmtest::TempDir source;
  hearken::ScriptedModelSet model;
  model.vocabulary[0] = "<unk>";
  model.vocabulary[1] = "\u2581hello";
  model.write(source / "parakeet-tdt-0.6b-v3");
  qmtest::ModelServer models(qmtest::makeTarOfFolder(source / "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"));
  const fs::path modelFolder =
      fs::path(sessionVariable(session, "XDG_DATA_HOME")) / "Quillmate" / "Models" / "parakeet-tdt-0.6b-v3";

  const auto config = signIn();
  switchAccessibilityOff();
  ASSERT_FALSE(accessibilityIsOn());

  const std::map<std::string, std::string> environment{
      {"QT_QPA_PLATFORM", "xcb"},
      // Qt exposes itself to the test's screen reader whatever the switch says.
      {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
      {"ENVIRONMENT", "development"},
      {"QM_STRICT_PERMISSIONS", "1"},
      {"QM_API_BASE_URL", server.baseUrl()},
      {"QM_AUDIO_SOURCE", "test"},
      // The Modes page lists the on-device mode, whose model arrives at launch.
      {"QM_ULTRA_DEVELOPMENT", "1"},
      {"HEARKEN_MODEL_RUNTIME", "scripted"},
      {"QM_ULTRA_MODEL_BASE_URL", models.baseUrl()},
      {"REGISTRY_URL", models.server().baseUrl()}};
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment, log);

  // A required permission is missing: the Permissions row of the sidebar
  // warns, and the accessibility row's button on its page switches it on.
  ASSERT_TRUE(showing(ATSPI_ROLE_PAGE_TAB, "Permissions")) << readFile(log) << a11y.dump(kApp);
  EXPECT_TRUE(eventually([&] { return described("Permissions") == "A required permission is missing"; }));
  press(ATSPI_ROLE_PAGE_TAB, "Permissions");
  ASSERT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Grant Access: Accessibility")) << readFile(log) << a11y.dump(kApp);
  EXPECT_TRUE(selected("Permissions"));
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "click here"));
  press(ATSPI_ROLE_PUSH_BUTTON, "Grant Access: Accessibility");
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Grant Access: Accessibility", false)) << readFile(log);
  EXPECT_TRUE(accessibilityIsOn());
  EXPECT_TRUE(showing(ATSPI_ROLE_LABEL, "All Set!"));
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "click here", false));
  EXPECT_TRUE(eventually([&] { return described("Permissions").empty(); }));

  // Modes: choose "Note" with the keyboard.
  press(ATSPI_ROLE_PAGE_TAB, "Modes");
  ASSERT_TRUE(showing(ATSPI_ROLE_RADIO_BUTTON, "Note")) << readFile(log) << a11y.dump(kApp);
  EXPECT_TRUE(checked("Ultra"));  // selected at launch by the development switch
  {
    AtspiAccessible* note = a11y.find(kApp, ATSPI_ROLE_RADIO_BUTTON, "Note");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(eventually([&] {
      DesktopAccessibility::focus(note);
      return DesktopAccessibility::has(note, ATSPI_STATE_FOCUSED);
    }));
    g_object_unref(note);
  }
  runTool("/usr/bin/xdotool", {"key", "space"});
  EXPECT_TRUE(eventually([&] { return checked("Note") && !checked("Ultra"); }));
  EXPECT_TRUE(eventually([&] { return stored(config, "settings.selectedMode") == "note"; }))
      << readFile(config / "settings.json");

  // The model arrived at launch: delete it after the confirmation ...
  ASSERT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Delete")) << readFile(log);
  EXPECT_TRUE(fs::exists(modelFolder));
  press(ATSPI_ROLE_PUSH_BUTTON, "Delete");
  AtspiAccessible* dialog = nullptr;
  ASSERT_TRUE(eventually([&] {
    return (dialog = a11y.find(kApp, ATSPI_ROLE_INVALID, "Delete the Ultra speech model?")) != nullptr;
  })) << readFile(log);
  g_object_unref(dialog);
  // The confirmation's own "Delete" is the dialog's; the panel's link stays
  // behind it. Both carry the name; the dialog's is found by its default
  // focus order through the keyboard: Cancel is the default, so Shift+Tab
  // reaches Delete.
  ASSERT_TRUE(eventually([&] {
    AtspiAccessible* cancel = a11y.find(kApp, ATSPI_ROLE_PUSH_BUTTON, "Cancel");
    const bool focused = cancel && DesktopAccessibility::has(cancel, ATSPI_STATE_FOCUSED);
    if (cancel) g_object_unref(cancel);
    return focused;
  }));
  runTool("/usr/bin/xdotool", {"key", "shift+Tab", "key", "space"});
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Download")) << readFile(log);
  EXPECT_FALSE(fs::exists(modelFolder));
  EXPECT_TRUE(showing(ATSPI_ROLE_LABEL, "One-time 483 MB download"));

  // ... and download it again.
  press(ATSPI_ROLE_PUSH_BUTTON, "Download");
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Delete")) << readFile(log);
  EXPECT_TRUE(fs::exists(modelFolder));

  // Account: "Sign Out" brings the sign-in view.
  press(ATSPI_ROLE_PAGE_TAB, "Account");
  ASSERT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Sign Out")) << readFile(log);
  press(ATSPI_ROLE_PUSH_BUTTON, "Sign Out");
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Sign in")) << readFile(log);
  EXPECT_TRUE(showing(ATSPI_ROLE_PAGE_TAB, "Account", false));
  EXPECT_TRUE(eventually([&] { return stored(config, "settings.userData").is_null(); }));
}

// The stored history's entries (id and text), newest first.
std::vector<std::pair<std::string, std::string>> storedEntries(const fs::path& config) {
  const auto value = platform::settingValueFromJson(stored(config, "history.items"));
  std::vector<std::pair<std::string, std::string>> entries;
  if (!value || !std::holds_alternative<platform::Bytes>(*value)) return entries;
  const auto& bytes = std::get<platform::Bytes>(*value);
  const auto items = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!items.is_array()) return entries;
  for (const auto& item : items) entries.emplace_back(item.value("id", ""), item.value("text", ""));
  return entries;
}

TEST_F(SettingsPagesDesktop, HistoryEntryIsCopiedToTheClipboardAndDeletedFromTheStore) {
  const nlohmann::json items = nlohmann::json::array(
      {{{"id", "6F1C2B9A-3D4E-4F50-8A61-7B8C9D0E1F21"}, {"text", "Newest words"}, {"mode", "dictation"},
        {"createdAt", 787000000.0}, {"kind", "dictation"}},
       {{"id", "3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"}, {"text", "Older words"}, {"mode", "message"},
        {"createdAt", 786000000.0}, {"kind", "dictation"}}});
  const std::string text = items.dump();
  const auto config = signIn({{"history.items", platform::settingValueToJson(platform::Bytes(text.begin(), text.end()))}});
  // Another application holds the clipboard.
  const auto clipboard = scratch / "clipboard.txt";
  qmtest::SpawnedProgram keeper(session, "/usr/bin/python3", {QM_CLIPBOARD_KEEPER, "earlier", clipboard.string()});
  ASSERT_TRUE(eventually([&] { return readFile(clipboard).find("clipboard:earlier") != std::string::npos; }));

  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {},
                                   {{"QT_QPA_PLATFORM", "xcb"},
                                    {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                    {"ENVIRONMENT", "development"},
                                    {"QM_OPEN_SETTINGS", "Account"},
                                    {"QM_API_BASE_URL", server.baseUrl()},
                                    {"QM_AUDIO_SOURCE", "test"}},
                                   log);
  press(ATSPI_ROLE_PAGE_TAB, "History");
  ASSERT_TRUE(showing(ATSPI_ROLE_LABEL, "2 transcriptions")) << readFile(log) << a11y.dump(kApp);

  // Copy: the first row's button puts its text on the clipboard.
  press(ATSPI_ROLE_PUSH_BUTTON, "Copy");
  EXPECT_TRUE(eventually([&] { return readFile(clipboard).find("clipboard:Newest words\n") != std::string::npos; }))
      << readFile(clipboard);

  // Delete it with the keyboard: the row goes, and from the store.
  {
    AtspiAccessible* remove = a11y.find(kApp, ATSPI_ROLE_PUSH_BUTTON, "Delete");
    ASSERT_NE(remove, nullptr) << a11y.dump(kApp);
    ASSERT_TRUE(eventually([&] {
      DesktopAccessibility::focus(remove);
      return DesktopAccessibility::has(remove, ATSPI_STATE_FOCUSED);
    }));
    g_object_unref(remove);
  }
  runTool("/usr/bin/xdotool", {"key", "space"});
  EXPECT_TRUE(showing(ATSPI_ROLE_LABEL, "1 transcription")) << a11y.dump(kApp);
  EXPECT_TRUE(eventually([&] {
    return storedEntries(config) ==
           std::vector<std::pair<std::string, std::string>>{{"3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B", "Older words"}};
  })) << readFile(config / "settings.json");

  // "Clear" asks first, and Return answers Cancel: nothing goes.
  auto asking = [&] {
    AtspiAccessible* alert = a11y.find(kApp, ATSPI_ROLE_INVALID, "Clear history?");
    if (alert) g_object_unref(alert);
    return alert != nullptr;
  };
  press(ATSPI_ROLE_PUSH_BUTTON, "Clear");
  ASSERT_TRUE(eventually(asking)) << a11y.dump(kApp);
  runTool("/usr/bin/xdotool", {"key", "Return"});
  EXPECT_TRUE(eventually([&] { return !asking(); })) << a11y.dump(kApp);
  EXPECT_TRUE(showing(ATSPI_ROLE_LABEL, "1 transcription"));
  EXPECT_EQ(storedEntries(config).size(), 1u);
}

}  // namespace
