// Scripts through the JavaScript bridge: finding, reading, refusing.
#include "plenum/accessibility/js_scraping_bridge.h"


#include "base/http_client.h"
#include "base/sha256.h"
#include "testing/loopback_server.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

std::string run(JsScrapingContext& context, const std::string& source) {
  auto script = ScrapingScript::verify("test.js", source, base::sha256Hex(source));
  auto result = context.run(script.value());
  return result.ok() ? result.value() : "exception: " + result.error().message;
}

struct Bridge {
  Bridge() {
    t.load(kMeetingScene);
    t.launchProcess(101, "zoom.us");
    t.load(R"({"applications": [{"pid": 102, "name": "login"}],
      "accessibility": {"applications": [{"pid": 102, "children": [
        {"id": "pw", "role": "AXTextField", "text": {"value": "hunter2"}, "attributes": {"AXSubrole": "AXSecureTextField"}}]}]}})");
    t.launchProcess(102, "login");
  }
  Toolkit t;
  JsScrapingContext context{*t.toolkit};
};

TEST(JsScrapingBridgeTest, ScriptsFindAndReadThroughTheService) {
  Bridge b;
  EXPECT_EQ(run(b.context, R"(
    const s = uiScrapingService;
    const rows = s.jsfindElementsProcName2("zoom.us", ["and", ["eq", "AXRole", "AXStaticText"],
        ["parent", ["eq", "AXDescription", "Participants"]]], null, ["Zoom", "participants"]);
    const mute = s.jsfindElement2(rows[0].application, ["eq", "AXTitle", "Mute"], 10);
    const box = s.jsfindElementsRoot2(mute.application, ["eq", "AXRole", "AXTextArea"], 5);
    [rows.map(r => r.title), mute.role, s.jsGetAttribute(mute, "AXTitle"), mute.frame.width, mute.position.x,
     box.length, box[0].desc, s.jsGetAttribute(mute, "AXHelp") === undefined,
     s.jsfindElement2(mute, ["eq", "AXTitle", "Mute"], 0) === undefined,
     s.jsfindElementsProcName2("no such process", ["and"]).length]
  )"),
            R"([["Alice","Bob"],"AXButton","Mute",100,200,1,"Message everyone",true,true,0])");
}

TEST(JsScrapingBridgeTest, UnusableSelectorsMatchNothingAndBadArgumentsThrow) {
  Bridge b;
  EXPECT_EQ(run(b.context, R"(uiScrapingService.jsfindElementsProcName2("zoom.us", ["regex", "AXTitle", ".*"]).length)"),
            "0");
  EXPECT_EQ(run(b.context, R"(uiScrapingService.jsfindElementsProcName2("zoom.us", ["EQ", "AXRole", "AXButton"]).length)"),
            "0");
  EXPECT_EQ(run(b.context, R"(uiScrapingService.jsfindElementsProcName2(42, ["and"]))").rfind("exception", 0), 0u);
  EXPECT_EQ(run(b.context, R"(uiScrapingService.jsfindElementsRoot2({}, ["and"]))").rfind("exception", 0), 0u);
  EXPECT_EQ(run(b.context, R"(uiScrapingService.usleep(-1))").rfind("exception", 0), 0u);
}

TEST(JsScrapingBridgeTest, AnElementValueIsNotWalked) {
  Bridge b;
  const auto before = b.t.calls();
  // Writing an element out would read its application, children and their
  // children without end.
  EXPECT_EQ(run(b.context, R"(uiScrapingService.jsfindElement2(
      uiScrapingService.jsfindElementsProcName2("zoom.us", ["eq", "AXRole", "AXWindow"])[0], ["eq", "AXTitle", "Mute"]))"),
            "null");
  EXPECT_EQ(run(b.context, R"(({b: [1, 0.5, "x", null, undefined], a: {c: true}, f() {}}))"),
            R"({"b":[1,0.5,"x",null,null],"a":{"c":true}})");
  EXPECT_LT(b.t.calls() - before, 50);
}

TEST(JsScrapingBridgeTest, PasswordValuesNeverReachAScript) {
  Bridge b;
  EXPECT_EQ(run(b.context, R"(
    const pw = uiScrapingService.jsfindElementsProcName2("login", ["eq", "AXRole", "AXTextField"])[0];
    [pw.value, pw.getAttributeWithAttribute("AXValue"), uiScrapingService.jsGetAttribute(pw, "AXValue") === undefined]
  )"),
            "[null,null,true]");
}

TEST(JsScrapingBridgeTest, SleepIsBoundedAndInVirtualTime) {
  Bridge b;
  run(b.context, "uiScrapingService.usleep(250000); uiScrapingService.usleep(4000000000)");
  EXPECT_EQ(b.t.scheduler.elapsed(), std::chrono::milliseconds(250) + JsScrapingContext::kMaxSleep);
}

TEST(JsScrapingBridgeTest, OnlyScriptsMatchingTheirManifestRun) {
  Bridge b;
  const std::string good = R"(uiScrapingService.jsfindElementsProcName2("zoom.us", ["eq", "AXTitle", "Mute"]).length)";
  const std::string tampered = "uiScrapingService.jsGetAttribute(null)";
  qmtest::LoopbackServer server;
  server.get("/good.js", [&](const auto&, auto& response) { response.setBody(good, "text/javascript"); });
  server.get("/bad.js", [&](const auto&, auto& response) { response.setBody(tampered, "text/javascript"); });
  server.get("/manifest.json", [&](const auto&, auto& response) {
    response.setBody(R"({"scripts": [{"name": "good.js", "url": ")" + server.url("/good.js") + R"(", "sha256": ")" +
                         base::sha256Hex(good) + R"("}]})",
                     "application/json");
  });
  server.get("/tampered.json", [&](const auto&, auto& response) {
    response.setBody(R"({"scripts": [{"name": "bad.js", "url": ")" + server.url("/bad.js") + R"(", "sha256": ")" +
                         base::sha256Hex(good) + R"("}]})",
                     "application/json");
  });
  base::HttpClient http;
  auto scripts = loadScrapingScripts(http, server.url("/manifest.json"));
  ASSERT_TRUE(scripts.ok()) << scripts.error().message;
  ASSERT_EQ(scripts->size(), 1u);
  EXPECT_EQ(b.context.run(scripts->front()).value(), "1");
  auto refused = loadScrapingScripts(http, server.url("/tampered.json"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "script.checksum");
  EXPECT_FALSE(ScrapingScript::verify("x.js", "1", std::string(64, '0')).ok());
}

}  // namespace
}  // namespace plenum::test
