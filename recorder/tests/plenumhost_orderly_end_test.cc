// The real plenumhost asked to end (SIGTERM, as at logout, or "shutdown")
// with a recording still open, while the stand-in core library takes
// longer to finish the recording's file than the steps on the desktop are
// given (12 s, within the library's own 20 s for a file): the end waits for
// the file, which is finished and playable, and says how long that took.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/core_script.h"
#include "testing/kestrel_trace.h"
#include "testing/media_discoverer.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;

const std::string kOrderlyEndToken = "upload-token-orderly-end";

// Longer than the end's bound for the steps on the desktop (10 s).
constexpr int kSlowFinishMs = 12000;

struct OrderlyEnding {
  std::string name;
  std::function<void(qmtest::PlenumClient&)> begin;
  int status;  // or minus the signal
};

void PrintTo(const OrderlyEnding& ending, std::ostream* out) { *out << ending.name; }

const OrderlyEnding kOrderlyEndings[] = {
    {"Sigterm", [](qmtest::PlenumClient& host) { ASSERT_EQ(::kill(host.pid(), SIGTERM), 0); }, -SIGTERM},
    {"ShutdownCommand",
     [](qmtest::PlenumClient& host) {
       auto answer = host.request("shutdown");
       EXPECT_TRUE(answer && answer->success) << "no answer to shutdown";
     },
     0},
};

std::vector<json> slowToFinish() {
  std::vector<json> steps = {{{"do", "slow_finish"}, {"ms", kSlowFinishMs}}};
  for (auto& step : qmtest::joinsAndEndsWhenTold()) steps.push_back(std::move(step));
  return steps;
}

class PlenumHostOrderlyEnd : public ::testing::TestWithParam<OrderlyEnding> {};

TEST_P(PlenumHostOrderlyEnd, WaitsForTheCoreLibraryToFinishARecordingStillOpen) {
  qmtest::TempDir dir;
  qmtest::ProviderServer provider;
  provider.setUploadToken(kOrderlyEndToken);
  provider.setRecordingConfig({{"recording_id", "rec-orderly-end"}});
  const qmtest::StandInCore core(dir.path(), slowToFinish());
  const json scene = {{"permissions",
                       {{"microphone", "authorized"}, {"accessibility", "authorized"}, {"screenRecording", "authorized"}}}};
  auto environment = core.environment();
  environment.insert({{"PLENUM_PLATFORM", dir.write("scene.json", scene.dump()).string()},
                      {"XDG_RUNTIME_DIR", dir.path().string()},
                      {"TMPDIR", dir.path().string()},
                      {"TEST_MODE", "1"},
                      {"PLENUM_DESKTOP_SDK_DEV", "1"},
                      {"PLENUM_TEST_DETECTOR", "1"},
                      {"PLENUM_TEST_WINDOWS", "window-1"}});
  qmtest::PlenumClient host(qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir.path().string()});

  auto init = host.init({{"api_url", provider.baseUrl()}});
  ASSERT_TRUE(init && init->success);
  auto started = host.request(
      "startRecording", {{"config", json({{"windowId", "window-1"}, {"uploadToken", kOrderlyEndToken}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
  // A second of the recording's sound is on its way into the file.
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return core.trace.countStarting("media-file ") > 0 && core.trace.total("on_audio_data") >= 50;
  })) << core.trace.file();

  GetParam().begin(host);
  EXPECT_EQ(host.waitForExit(), GetParam().status) << host.standardError();

  const auto finished = core.trace.lastAfter("media-finished ");
  ASSERT_TRUE(finished) << "the file was not finished\n" << host.standardError();
  auto discovered = qmtest::discoverMedia(*finished);
  ASSERT_TRUE(discovered) << discovered.error().message;
  EXPECT_TRUE(discovered->succeeded()) << discovered->describeStatus() << discovered->standardOutput;
  EXPECT_NE(discovered->standardOutput.find("audio"), std::string::npos) << discovered->standardOutput;
  // The line says how long finishing took: at least the time the file was
  // held back, longer than the desktop's bound.
  const std::string error = host.standardError();
  const std::string took = "plenumhost: finishing the core library's recordings took ";
  const auto at = error.find(took);
  ASSERT_NE(at, std::string::npos) << error;
  EXPECT_GE(std::stod(error.substr(at + took.size())), kSlowFinishMs / 1000.0) << error;
}

INSTANTIATE_TEST_SUITE_P(Endings, PlenumHostOrderlyEnd, ::testing::ValuesIn(kOrderlyEndings),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plenum
