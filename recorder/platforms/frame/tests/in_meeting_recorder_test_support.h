#pragma once
// What the in-meeting recorders' tests share: the stand-in core library
// running a call that joins at once and lasts until it is told to end, the
// loopback provider server, the simulated desktop with a microphone and
// speakers, the test's accessibility scene and shareable windows, and the
// toolkit over that desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_test_support.h"
#include "kestrel_test_support.h"
#include "platform/sim/ax_trees.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/core/kestrel_core_library.h"
#include "sim_toolkit.h"
#include "testing/core_script.h"
#include "testing/provider_server.h"

namespace plenum::test {

using qmtest::joinsAndEndsWhenTold;

class InMeetingRecorderTest : public ::testing::Test {
 protected:
  // `scene` holds the accessibility tree of the application `pid`; its
  // `windows` are the shareable windows on a 1920x1080 display.
  InMeetingRecorderTest(int pid, const char* scene, std::vector<platform::ShareableWindow> windows) : pid_(pid) {
    ::setenv("XDG_RUNTIME_DIR", script_.dir().path().c_str(), 1);
    script_.setScript(joinsAndEndsWhenTold());
    scene_.addMicrophoneAndSpeakers();
    EXPECT_TRUE(scene_.desktop().apply(scene).ok());
    platform::ShareableContent content;
    content.displays = {{1, {0, 0, 1920, 1080}}};
    content.windows = std::move(windows);
    scene_.desktop().screens().setContent(content);
    toolkit_ = simToolkit(scene_);
  }
  // The test's recorder is gone by now (it is a member of the derived
  // fixture); what it left queued runs before the toolkit shuts down.
  ~InMeetingRecorderTest() override {
    scene_.scheduler.runUntilIdle();
    toolkit_->shutdown();
    KestrelCoreLibrary::joinShutdownThreads();
  }

  std::shared_ptr<AXUIWrapper> window(const std::string& id) {
    return toolkit_->newWrapper(scene_.desktop().accessibility().element(pid_, id));
  }
  bool waitFor(const std::function<bool()>& condition) {
    return scene_.scheduler.runUntil(condition, std::chrono::seconds(10));
  }
  // The windows captured by running streams, in order of creation.
  std::vector<std::uint32_t> capturedWindows() const {
    std::vector<std::uint32_t> ids;
    for (const auto& stream : scene_.desktop().screens().streams()) {
      if (stream.started && !stream.stopped) ids.push_back(stream.filter.windowId);
    }
    return ids;
  }

  // One frame for each running stream, as a window that shows something.
  void deliverFrames(std::int64_t timestampNs) {
    auto& screens = scene_.desktop().screens();
    const auto streams = screens.streams();
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].started && !streams[i].stopped) screens.deliverFrame(i, timestampNs);
    }
    scene_.scheduler.runUntilIdle();
  }

  const int pid_;
  KestrelScript script_;
  qmtest::ProviderServer provider_;
  FrameScene scene_;
  std::shared_ptr<AxToolkit> toolkit_;
};

}  // namespace plenum::test
