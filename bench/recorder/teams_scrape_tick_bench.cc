// One frame tick of the Teams in-meeting recorder's scrapes, in real
// Chromium over AT-SPI on the stand-in Teams call page (served under the
// Teams host name on a private desktop): the roster of the call window, its
// remote share and compact layout, and the microphone below the browser.
//
// Each iteration runs the tick twice on the same tree: each search on its
// own (every search reads the tree afresh), and all of them inside one
// traversal scope, as the recorder's loop runs them (each element read once
// per tick). Both must scrape the same; the ratio of their attribute calls
// and of their times is the gain.
//
// Counters: attribute calls and seconds of each form per tick, and the
// ratios scoped / separate.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/teams_scraper.h"
#include "plenum/teams/teams_top_level_scraper.h"
#include "native_toolkit.h"
#include "testing/chromium_browser.h"
#include "testing/desktop_session.h"
#include "testing/https_stand_in.h"
#include "testing/listed_processes.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace {

using namespace std::chrono_literals;
using S = plenum::UiElementSelector;
using Window = std::shared_ptr<plenum::AXUIWrapper>;

std::string callPage() {
  std::ifstream file(TEAMS_CALL_PAGE, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// What one tick scraped, as text, so that both forms can be compared.
std::string tick(plenum::TeamsScraper& scraper, const Window& window, const Window& app) {
  std::string out;
  for (const auto& [p, host] : scraper.scrapeMeetingParticipants(window)) {
    out += p.name + (host ? " [me]" : "") + (p.audioOn ? "" : " muted") + (p.isActiveSpeaker ? " speaking" : "");
    if (p.mixedRect) out += " @" + std::to_string(p.mixedRect->x) + "," + std::to_string(p.mixedRect->y);
    out += "; ";
  }
  out += scraper.getRemoteScreenShareRect(window) ? "share; " : "no share; ";
  out += scraper.isWindowCompact(window) ? "compact; " : "full; ";
  out += scraper.isCurrentUserMuted(app) ? "muted" : "unmuted";
  return out;
}

double seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The site, the desktop, Chromium in the joined call and the toolkit, made
// once per process: every repetition scrapes the same call (the
// accessibility library and the platform's bus connections are set up once
// per process). Ended by main() after the last repetition.
struct World {
  qmtest::TempDir dir;
  const std::string page = callPage();
  qmtest::HttpsStandIn site{"teams.microsoft.com", [this](httplib::Server& server) {
                              server.Get("/v2/", [this](const httplib::Request&, httplib::Response& response) {
                                response.set_content(page, "text/html; charset=utf-8");
                              });
                            }};
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::ChromiumBrowser chromium{session, {.userDataDir = dir / "cfg",
                                             .url = "https://teams.microsoft.com/v2/?meetingjoin=true#/l/meetup-join/x",
                                             .loopbackHosts = {{site.host(), site.port()}}}};
  platform::Platform platform = platform::native::create({.applicationName = "plenum-bench"});
  std::shared_ptr<qmtest::ListedProcesses> processes = std::make_shared<qmtest::ListedProcesses>();
  std::shared_ptr<plenum::AxToolkit> toolkit;
  Window window;
  Window app;
  std::map<std::string, std::int64_t> ids;
  std::unique_ptr<plenum::TeamsScraper> scraper;

  World() {
    processes->add(chromium.pid(), "chromium");
    toolkit = plenum::test::nativeToolkit(platform, processes);
    auto& scraping = toolkit->scraping();
    // Join the call and find its window as the detector does.
    const S join = S::all({S::eq("AXRole", "AXButton"), S::eq("AXTitle", "Join now")});
    plenum::UiScrapingService::Wrappers buttons;
    const bool joined = qmtest::waitUntil(60s, [&] {
      return !(buttons = scraping.findElements(chromium.pid(), "", join, 60, 1)).empty();
    }) && buttons.front()->performAction("AXPress");
    plenum::TeamsTopLevelScraper top(*toolkit);
    if (!joined || !qmtest::waitUntil(30s, [&] {
          auto windows = top.getTeamsWebMeetingWindows(chromium.pid());
          if (!windows.empty()) window = windows.front();
          return window != nullptr;
        })) {
      return;
    }
    app = window->application();
    scraper = std::make_unique<plenum::TeamsScraper>(toolkit, [this](const std::string&, const std::string& key) {
      return ids.try_emplace(key, static_cast<std::int64_t>(ids.size())).first->second;
    });
  }
  ~World() {
    scraper.reset();
    toolkit->shutdown();
  }
};
std::unique_ptr<World> world;

void BM_TeamsScrapeTickScopedAgainstSeparateSearches(benchmark::State& state) {
  if (!world) world = std::make_unique<World>();
  if (!world->scraper) {
    state.SkipWithError("the stand-in call did not start in Chromium");
    return;
  }
  auto& toolkit = world->toolkit;
  auto& scraper = *world->scraper;
  const Window& window = world->window;
  const Window& app = world->app;

  double separateSeconds = 0, scopedSeconds = 0;
  std::int64_t separateCalls = 0, scopedCalls = 0;
  for (auto _ : state) {
    toolkit->calls().resetAttributeCallCount();
    auto start = std::chrono::steady_clock::now();
    const std::string separate = tick(scraper, window, app);
    const auto separateTime = std::chrono::steady_clock::now() - start;
    const std::int64_t separateCount = toolkit->calls().getAttributeCallCount();

    toolkit->calls().resetAttributeCallCount();
    start = std::chrono::steady_clock::now();
    const std::string scoped = plenum::AXUIWrapper::withTraversalCache([&] { return tick(scraper, window, app); });
    const auto scopedTime = std::chrono::steady_clock::now() - start;
    const std::int64_t scopedCount = toolkit->calls().getAttributeCallCount();

    if (separate != scoped) {
      state.SkipWithError(("the two forms scraped differently: " + separate + " | " + scoped).c_str());
      break;
    }
    separateSeconds += seconds(separateTime);
    scopedSeconds += seconds(scopedTime);
    separateCalls += separateCount;
    scopedCalls += scopedCount;
    state.SetIterationTime(seconds(scopedTime));
    std::fprintf(stderr, "separate %.3f s, %lld calls; scoped %.3f s, %lld calls; %s\n", seconds(separateTime),
                 static_cast<long long>(separateCount), seconds(scopedTime), static_cast<long long>(scopedCount),
                 scoped.c_str());
  }

  const double n = static_cast<double>(state.iterations());
  state.counters["separate_calls"] = static_cast<double>(separateCalls) / n;
  state.counters["scoped_calls"] = static_cast<double>(scopedCalls) / n;
  state.counters["separate_s"] = separateSeconds / n;
  state.counters["scoped_s"] = scopedSeconds / n;
  state.counters["calls_ratio_scoped_vs_separate"] =
      separateCalls > 0 ? static_cast<double>(scopedCalls) / static_cast<double>(separateCalls) : 0;
  state.counters["time_ratio_scoped_vs_separate"] = separateSeconds > 0 ? scopedSeconds / separateSeconds : 0;
}
BENCHMARK(BM_TeamsScrapeTickScopedAgainstSeparateSearches)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  world.reset();  // the browser and the desktop end before the process
  benchmark::Shutdown();
  return 0;
}
