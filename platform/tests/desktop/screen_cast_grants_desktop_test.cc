// One recording's screen-cast grants, against the portal's stand-in backed
// by a real PipeWire (a daemon, its session manager and a video source of
// GStreamer's): the captures of a recording share the session the user
// granted, PipeWire node included (each pipeline on a PipeWire connection
// of its own), until the portal closes it or the node goes; a refusal stands for the recording; the recording's end
// closes its session.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/native/wayland_screen_capture.h"
#include "portal_stand_in.h"
#include "testing/desktop_session.h"
#include "testing/pipewire_service.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace {

using platform::ScreenCaptureConfiguration;
using platform::ScreenCaptureFilter;
using qmtest::PortalStandIn;

constexpr const char* kCastName = "quillmate-test-cast";

// What pw-dump shows of the session's PipeWire; not an array when it does
// not answer.
nlohmann::json pipeWireObjects() {
  std::vector<std::pair<std::string, std::string>> environment;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) environment.emplace_back("XDG_RUNTIME_DIR", runtime);
  return qmtest::pipeWireObjects(environment);
}

// PipeWire's id of the node named `name`; 0 while there is none.
std::uint32_t nodeNamed(const std::string& name) {
  const auto objects = pipeWireObjects();
  if (!objects.is_array()) return 0;
  for (const auto& object : objects) {
    const auto properties = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
    if (properties.value("node.name", "") == name) return object.value("id", 0u);
  }
  return 0;
}

// Whether PipeWire shows an active link out of node `node`.
bool linkedFrom(std::uint32_t node) {
  const auto objects = pipeWireObjects();
  if (!objects.is_array()) return false;
  for (const auto& object : objects) {
    if (object.value("type", "") != "PipeWire:Interface:Link") continue;
    const auto info = object.value("info", nlohmann::json::object());
    if (info.value("output-node-id", 0u) == node && info.value("state", "") == "active") return true;
  }
  return false;
}

// The session's PipeWire with one live video source, as a compositor's
// screen cast offers it.
class CastSource {
 public:
  explicit CastSource(const qmtest::DesktopSession& session) : session_(session), pipewire_(session, folder_.path()) {
    begin();
  }

  // A new source in place of the last one (a node of its own): what one
  // case of a test did to the last one stays with it.
  void renew() {
    end();
    begin();
  }

  std::uint32_t node() const { return node_; }
  std::string socket() const { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pipewire-0"; }
  // The source goes away (its node with it).
  void end() {
    viewer_.reset();
    producer_.reset();
    qmtest::waitUntil(qmtest::kStepLimit, [&] { return nodeNamed(kCastName) == 0; });
  }

 private:
  void begin() {
    producer_ = std::make_unique<qmtest::SpawnedProgram>(
        session_, "/usr/bin/gst-launch-1.0",
        std::vector<std::string>{"videotestsrc", "is-live=true", "!",
                                 "video/x-raw,format=BGRx,width=320,height=240,framerate=20/1", "!", "pipewiresink",
                                 "mode=provide",
                                 std::string("stream-properties=props,media.class=Video/Source,node.name=") + kCastName},
        std::map<std::string, std::string>{}, folder_ / ("producer-" + std::to_string(++producers_) + ".txt"));
    node_ = 0;
    qmtest::waitUntil(qmtest::kStepLimit, [&] { return (node_ = nodeNamed(kCastName)) != 0; });
    if (node_ == 0) return;
    // A viewer of its own keeps the source running while captures come and
    // go, as a compositor's does: GStreamer's PipeWire sink, which drives
    // the graph when it provides, waits for a free buffer forever once its
    // last consumer left and another came. Once the session manager linked
    // the viewer, it links a capture naming the node too (a renewed source
    // takes the id of the last one, which it may not have dropped before).
    viewer_ = std::make_unique<qmtest::SpawnedProgram>(
        session_, "/usr/bin/gst-launch-1.0",
        std::vector<std::string>{"pipewiresrc", "path=" + std::to_string(node_), "!", "videoconvert", "!", "fakesink"},
        std::map<std::string, std::string>{}, folder_ / ("viewer-" + std::to_string(producers_) + ".txt"));
    qmtest::waitUntil(qmtest::kStepLimit, [&] { return linkedFrom(node_); });
  }

  const qmtest::DesktopSession& session_;
  int producers_ = 0;
  qmtest::TempDir folder_;
  qmtest::PipeWireService pipewire_;
  std::unique_ptr<qmtest::SpawnedProgram> producer_;
  std::unique_ptr<qmtest::SpawnedProgram> viewer_;
  std::uint32_t node_ = 0;
};

// A capture of the described window within the recording `grants`; counts
// its frames.
class Capture {
 public:
  Capture(platform::native::WaylandScreenCapture& capture, std::shared_ptr<platform::ScreenCaptureGrants> grants) {
    ScreenCaptureFilter filter;
    filter.kind = ScreenCaptureFilter::Kind::window;
    filter.describedWindow = platform::DescribedWindow{4321, "Meet - abc-defg-hij", std::nullopt};
    filter.grants = std::move(grants);
    ScreenCaptureConfiguration configuration;
    configuration.width = 160;
    configuration.height = 120;
    auto created = capture.createStream(
        filter, configuration, [this](const platform::CapturedFrame&) { ++frames_; },
        [](const std::optional<base::Error>&) {});
    if (created) stream_ = std::move(*created);
  }
  ~Capture() { stop(); }

  base::Status start() {
    if (!stream_) return base::failure(base::Error{"test", "no stream"});
    return stream_->start();
  }
  bool framesFlow() {
    return qmtest::waitUntil(qmtest::kStepLimit, [&] { return frames_ > 0; });
  }
  void stop() {
    if (stream_) (void)stream_->stop();
    stream_.reset();
  }

 private:
  std::atomic<int> frames_{0};
  std::unique_ptr<platform::ScreenCaptureStream> stream_;
};

long countOf(const std::vector<std::string>& calls, const std::string& call) {
  return std::count(calls.begin(), calls.end(), call);
}

class ScreenCastGrantsTest : public ::testing::Test {
 protected:
  qmtest::DesktopSession session{{.windowManager = false}};
  CastSource source{session};
  platform::native::WaylandScreenCapture capture{{.busAddress = session.busAddress(),
                                                  .choiceTimeout = std::chrono::seconds(20)}};

  void SetUp() override { ASSERT_NE(source.node(), 0u) << "PipeWire offers no test source"; }
  PortalStandIn::Options portalOptions() const { return {.pipeWireSocket = source.socket(), .node = source.node()}; }
};

TEST_F(ScreenCastGrantsTest, TheCapturesOfARecordingAskTheUserOnceAndEndingTheRecordingClosesTheSession) {
  PortalStandIn portal(session.busAddress(), portalOptions());
  auto recording = capture.newGrants();
  ASSERT_NE(recording, nullptr);
  {
    Capture first(capture, recording);
    const base::Status started = first.start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_TRUE(first.framesFlow());
  }
  // A restart: a new stream of the same window, on the node already
  // granted.
  Capture second(capture, recording);
  const base::Status restarted = second.start();
  ASSERT_TRUE(restarted.ok()) << restarted.error().message;
  EXPECT_TRUE(second.framesFlow());
  auto calls = portal.calls();
  EXPECT_EQ(countOf(calls, "CreateSession"), 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(countOf(calls, "Start"), 1);
  // Each pipeline on a PipeWire connection of its own.
  EXPECT_GE(countOf(calls, "OpenPipeWireRemote"), 2);
  EXPECT_EQ(countOf(calls, "Close"), 0);

  // The recording stops: its grants go, and its last stream.
  recording.reset();
  EXPECT_EQ(countOf(portal.calls(), "Close"), 0) << "the running stream still uses the session";
  second.stop();
  calls = portal.calls();
  EXPECT_EQ(calls.back(), "Close");
  EXPECT_EQ(countOf(calls, "Close"), 1);
}

// The share ends on the desktop's side: the next start of the recording
// asks the user again, once.
TEST_F(ScreenCastGrantsTest, ASessionThePortalClosedOrWhoseNodeWentIsAskedForAgain) {
  struct Case {
    const char* name;
    std::function<void(PortalStandIn&, CastSource&)> end;
  };
  const std::vector<Case> cases{
      {"closed by the portal", [](PortalStandIn& portal, CastSource&) { portal.closeScreenCast(); }},
      {"node gone", [](PortalStandIn&, CastSource& source) { source.end(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source.renew();
    ASSERT_NE(source.node(), 0u) << "PipeWire offers no test source";
    PortalStandIn portal(session.busAddress(), portalOptions());
    auto recording = capture.newGrants();
    {
      Capture first(capture, recording);
      const base::Status started = first.start();
      ASSERT_TRUE(started.ok()) << started.error().message;
      ASSERT_TRUE(first.framesFlow());
    }
    c.end(portal, source);
    (void)Capture(capture, recording).start();
    const auto calls = portal.calls();
    EXPECT_EQ(countOf(calls, "Start"), 2) << ::testing::PrintToString(calls);
  }
}

TEST_F(ScreenCastGrantsTest, ARefusalStandsForTheRestOfTheRecording) {
  PortalStandIn portal(session.busAddress(), {.userShares = false});
  auto recording = capture.newGrants();
  for (int start = 0; start < 2; ++start) {
    const base::Status started = Capture(capture, recording).start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().code, platform::kScreenCaptureRefused);
    EXPECT_EQ(started.error().message, "The user did not allow the screen to be shared");
  }
  EXPECT_EQ(countOf(portal.calls(), "Start"), 1);
  // Another recording asks again.
  (void)Capture(capture, capture.newGrants()).start();
  EXPECT_EQ(countOf(portal.calls(), "Start"), 2);
}

}  // namespace
