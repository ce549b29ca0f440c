// Dictations with the real quillmate into the browsers people type into,
// started as users start them, without accessibility switches (see
// dictation_scenario.h): a local page's field holds "Context marker 4711. "
// with the focus and the caret at its end, and tells its text through the
// page's title.

#include <gtest/gtest.h>

#include "apps_support.h"
#include "dictation_scenario.h"
#include "testing/chromium_browser.h"

namespace {

using namespace qmapps;

struct PageCase {
  std::string name;
  std::string field;
};

void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

// The fields a dictation goes into in each browser.
const std::vector<PageCase> kFields = {{"TextArea", R"(<textarea id="note" aria-label="Note"></textarea>)"},
                                       {"Input", R"(<input id="note" aria-label="Note">)"}};

std::string fieldName(const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; }

class DictationChromium : public ::testing::TestWithParam<PageCase> {};

// Chromium as users start it, without any accessibility switch: quillmate
// itself has it build the page's accessibility tree.
TEST_P(DictationChromium, TheTextLandsInTheFieldOfAPageOfABrowserStartedWithoutAccessibility) {
  qmtest::TempDir scratch;
  const auto page = scratch.write("note.html", pageWith(GetParam().field));
  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return std::make_unique<qmtest::SpawnedProgram>(
                session, qmtest::kChromiumProgram,
                qmtest::chromiumArguments({.userDataDir = scratch / "profile",
                                           .url = "file://" + page.string(),
                                           .asApp = true,
                                           .forceRendererAccessibility = false}));
          },
      .report = [] { return browserTitles("chromium"); },
      .fieldText = kFieldText,
  });
}

INSTANTIATE_TEST_SUITE_P(Fields, DictationChromium, ::testing::ValuesIn(kFields), fieldName);

// Firefox ESR as users start it (its own profile, nothing switched on for
// accessibility beyond the desktop's).
class DictationFirefox : public ::testing::TestWithParam<PageCase> {};

TEST_P(DictationFirefox, TheTextLandsInTheFieldOfAPage) {
  qmtest::TempDir scratch;
  const auto page = scratch.write("note.html", pageWith(GetParam().field));
  const auto profile = scratch / "firefox-profile";
  std::filesystem::create_directories(profile);
  scratch.write("firefox-profile/user.js", R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
)");
  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return program(session, "/usr/bin/firefox-esr",
                           {"--no-remote", "--profile", profile.string(), "file://" + page.string()});
          },
      .report = [] { return browserTitles("firefox"); },
      .fieldText = kFieldText,
  });
}

INSTANTIATE_TEST_SUITE_P(Fields, DictationFirefox, ::testing::ValuesIn(kFields), fieldName);

}  // namespace
