// Where the Zoom scraping logic may come from: the provider's storage over
// https (plain http to a loopback host only), without following a redirect,
// and no more of it than 4 MiB, downloaded or read from the development
// folder.
#include "plenum/zoom/zoom_scraping_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "zoom_scraping_test_support.h"

namespace plenum::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const ZoomScriptPin kZoomScript{"zoom", std::nullopt};

// "<n> bytes" for what was read, "<code>: <message>" for a failure.
std::string outcome(const base::Result<std::string>& text) {
  return text ? std::to_string(text->size()) + " bytes" : text.error().code + ": " + text.error().message;
}
std::string outcome(const base::Result<ScrapingScript>& script) {
  return script ? outcome(script->source()) : outcome(base::Result<std::string>(base::failure(script.error())));
}

// Scraping logic the server would hand out to anyone who asked.
void serveLogic(ScrapingProvider& provider) {
  provider.server.setScrapingFile("manifest.json", R"({"latest": "zoom"})");
  provider.server.setScrapingFile("zoom.js", "var ZoomScraperScripts = {}");
}

TEST(ZoomScrapingLogicTest, PlainHttpToAHostOtherThanLoopbackIsRefusedWithoutARequest) {
  ScrapingProvider provider;
  serveLogic(provider);
  const std::string port = std::to_string(provider.server.server().port());
  const std::vector<std::string> bases = {
      "http://scraping.example/scraping-logic",
      // A name, for all that it starts like a loopback address.
      "http://127.0.0.1.example:" + port + "/scraping-logic",
      // No loopback address to the rule, yet Linux connects it to this
      // machine: a request that went out would reach the server.
      "http://0.0.0.0:" + port + "/scraping-logic",
  };
  for (const auto& base : bases) {
    auto logic = provider.logicAt(base);
    const std::string refused = "script.fetch: Scraping logic is fetched over https only: " + base;
    EXPECT_EQ(outcome(logic->manifestText()), refused + "/manifest.json");
    EXPECT_EQ(outcome(logic->script(kZoomScript)), refused + "/zoom.js");
  }
  EXPECT_EQ(provider.server.requests().size(), 0u);
}

TEST(ZoomScrapingLogicTest, ARedirectIsNotFollowed) {
  ScrapingProvider provider;
  serveLogic(provider);
  // The address given answers with a redirect to the server that holds it.
  qmtest::LoopbackServer moved;
  moved.get("/scraping-logic/(.+)", [&provider](const qmtest::ReceivedRequest& request, qmtest::ServerResponse& response) {
    response.redirect(provider.server.scrapingLogicUrl() + "/" + request.matches.at(0));
  });
  const std::string base = moved.url("/scraping-logic");
  auto logic = provider.logicAt(base);
  EXPECT_EQ(outcome(logic->manifestText()), "script.fetch: Could not fetch " + base + "/manifest.json: HTTP status 302");
  EXPECT_EQ(outcome(logic->script(kZoomScript)), "script.fetch: Could not fetch " + base + "/zoom.js: HTTP status 302");
  EXPECT_EQ(moved.requestCount(), 2u);
  EXPECT_EQ(provider.server.requests().size(), 0u);
}

TEST(ZoomScrapingLogicTest, LogicLargerThanTheLimitIsRefusedAndLogicAtTheLimitIsRead) {
  constexpr std::size_t kLimit = 4194304;  // 4 MiB
  ScrapingProvider provider;
  qmtest::TempDir folder;
  struct Source {
    std::string refusal;  // how a refusal of it begins
    std::shared_ptr<ZoomScrapingLogic> logic;
  };
  const std::vector<Source> sources = {
      {"script.fetch: Could not fetch ", provider.logic()},
      {"script.fetch: Could not read ",
       std::make_shared<ZoomScrapingLogic>(ZoomScrapingLogic::Options{.developmentFolder = folder.path()})},
  };
  for (const std::size_t size : {kLimit, kLimit + 1}) {
    const std::string text(size, ' ');
    for (const std::string file : {"manifest.json", "zoom.js"}) {
      provider.server.setScrapingFile(file, text);
      folder.write(file, text);
    }
    for (const auto& source : sources) {
      const auto manifest = outcome(source.logic->manifestText());
      const auto script = outcome(source.logic->script(kZoomScript));
      if (size == kLimit) {
        EXPECT_EQ(manifest, std::to_string(kLimit) + " bytes") << source.logic->manifestLocation();
        EXPECT_EQ(script, std::to_string(kLimit) + " bytes") << source.logic->scriptLocation("zoom.js");
        continue;
      }
      const auto tooLarge = HasSubstr("is larger than the limit of " + std::to_string(kLimit) + " bytes");
      EXPECT_THAT(manifest, AllOf(StartsWith(source.refusal + source.logic->manifestLocation() + ": "), tooLarge));
      EXPECT_THAT(script, AllOf(StartsWith(source.refusal + source.logic->scriptLocation("zoom.js") + ": "), tooLarge));
    }
  }
}

}  // namespace
}  // namespace plenum::test
