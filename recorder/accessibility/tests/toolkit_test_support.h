#pragma once
// The accessibility toolkit over the simulated desktop, in virtual time: a
// pause of the toolkit advances the scheduler (and lets the test's simulated
// applications react), so polls and waits of many seconds run at once.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/desktop.h"
#include "platform/sim/devices.h"
#include "platform/sim/keyboard.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "platform/sim/process_table.h"
#include "platform/sim/screens.h"
#include "platform/sim/sim_platform.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/logging/log_context.h"

namespace plenum::test {

class VirtualSleeper final : public Sleeper {
 public:
  explicit VirtualSleeper(base::ManualScheduler& scheduler) : scheduler_(scheduler) {}
  void pause(base::Duration duration) override {
    if (duration <= base::Duration::zero()) return;
    ++pauses;
    scheduler_.advance(duration);
    if (onPause) onPause();
  }
  const base::Clock& clock() const override { return scheduler_; }

  int pauses = 0;
  // Runs after each pause: the simulated applications' reactions.
  std::function<void()> onPause;

 private:
  base::ManualScheduler& scheduler_;
};

struct Toolkit {
  explicit Toolkit(AxToolkitOptions options = {}) {
    sleeper = std::make_shared<VirtualSleeper>(scheduler);
    log = std::make_shared<LogContext>(sim.platform.systemLog, nullptr, scheduler);
    AxToolkitServices services;
    services.accessibility = sim.platform.accessibility;
    services.screens = sim.platform.screenCapture;
    services.processes = sim.platform.processes;
    services.pointer = sim.platform.pointer;
    services.windowStack = sim.platform.windowStack;
    services.keyboard = sim.platform.keyboard;
    services.workspace = sim.platform.workspace;
    services.log = log;
    services.sleeper = sleeper;
    services.counterQueue = counterQueue;
    services.printLine = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      printed.emplace_back(line);
    };
    toolkit = AxToolkit::create(std::move(services), options);
    setDisplays({{{0, 0}, {1280, 800}}});
  }
  ~Toolkit() { toolkit->shutdown(); }

  void load(std::string_view scene) {
    auto status = sim.desktop->apply(scene);
    ASSERT_TRUE(status.ok()) << status.error().message;
  }
  platform::sim::Desktop& desktop() { return *sim.desktop; }
  // A running process; `applicationId` may be a bundle id.
  void launchProcess(int pid, std::string name, std::string applicationId = {}) {
    sim.desktop->processes().launch({.pid = pid, .applicationId = std::move(applicationId), .name = std::move(name)});
  }
  void setDisplays(const std::vector<platform::AXRect>& frames) {
    auto content = sim.desktop->screens().shareableContent().value();
    content.displays.clear();
    std::uint32_t id = 1;
    for (const auto& f : frames) content.displays.push_back({id++, {f.origin.x, f.origin.y, f.size.width, f.size.height}});
    sim.desktop->screens().setContent(content);
  }
  // The window list as the window server would give it for the
  // accessibility trees' windows (those with a window id), stacked in the
  // trees' order (the first window on top) at the frames the trees give
  // them.
  void publishWindows() {
    auto content = sim.desktop->screens().shareableContent().value();
    content.windows.clear();
    for (const auto& app : sim.desktop->applications()) {
      auto application = sim.platform.accessibility->application(app.pid);
      auto children = application.attribute("AXChildren");
      if (!children.ok()) continue;
      for (const auto& window : children->elements()) {
        auto id = window.windowId();
        if (!id.ok()) continue;
        platform::ShareableWindow info{.id = *id, .pid = app.pid, .ownerName = app.name};
        if (auto title = window.attribute("AXTitle"); title.ok() && title->get<std::string>()) info.title = *title->get<std::string>();
        auto position = window.attribute("AXPosition");
        auto size = window.attribute("AXSize");
        if (position.ok() && position->get<platform::AXPoint>() && size.ok() && size->get<platform::AXSize>()) {
          const auto& at = *position->get<platform::AXPoint>();
          const auto& extent = *size->get<platform::AXSize>();
          info.frame = {at.x, at.y, extent.width, extent.height};
        }
        if (auto minimized = window.attribute("AXMinimized"); minimized.ok() && minimized->get<bool>()) {
          info.onScreen = !*minimized->get<bool>();
        }
        content.windows.push_back(info);
      }
    }
    sim.desktop->screens().setContent(content);
  }
  std::shared_ptr<AXUIWrapper> app(int pid) { return toolkit->newWrapper(sim.platform.accessibility->application(pid)); }
  std::shared_ptr<AXUIWrapper> element(int pid, std::string_view id) {
    return toolkit->newWrapper(sim.desktop->accessibility().element(pid, id));
  }
  std::int64_t calls() { return toolkit->calls().getAttributeCallCount(); }
  // The log lines of one category, in order.
  std::vector<std::string> logged(std::string_view category) const {
    std::vector<std::string> lines;
    for (const auto& line : sim.desktop->logLines()) {
      if (line.category == category) lines.push_back(line.message);
    }
    return lines;
  }
  std::vector<std::string> printedLines() {
    std::lock_guard lock(mutex);
    return printed;
  }

  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  std::shared_ptr<base::SerialQueue> counterQueue = std::make_shared<base::SerialQueue>("test.counter");
  std::shared_ptr<VirtualSleeper> sleeper;
  std::shared_ptr<LogContext> log;
  std::shared_ptr<AxToolkit> toolkit;
  std::mutex mutex;
  std::vector<std::string> printed;
};

// A meeting window of pid 101: a participant list, a mute button and a chat
// box with a send button.
inline constexpr std::string_view kMeetingScene = R"({
  "applications": [{"pid": 101, "bundleIdentifier": "us.zoom.xos", "name": "zoom.us"}],
  "frontmost": 101,
  "accessibility": {"applications": [{"pid": 101, "children": [
    {"id": "window", "role": "AXWindow", "windowId": 11,
     "attributes": {"AXTitle": "Zoom Meeting", "AXMain": true, "AXMinimized": false,
                    "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 800, "height": 600}},
     "children": [
       {"id": "participants", "role": "AXList", "attributes": {"AXDescription": "Participants"},
        "children": [
          {"id": "alice", "role": "AXStaticText", "attributes": {"AXTitle": "Alice"}},
          {"id": "bob", "role": "AXStaticText", "attributes": {"AXTitle": "Bob"}}]},
       {"id": "mute", "role": "AXButton", "actions": ["AXPress"],
        "attributes": {"AXTitle": "Mute", "AXPosition": {"x": 200, "y": 300}, "AXSize": {"width": 100, "height": 40}}},
       {"id": "chat", "role": "AXGroup", "attributes": {"AXDescription": "Chat"}, "children": [
          {"id": "input", "role": "AXTextArea", "text": {"value": ""},
           "attributes": {"AXDescription": "Message everyone"}},
          {"id": "send", "role": "AXButton", "actions": ["AXPress"], "attributes": {"AXTitle": "Send"}}]}
     ]}]}]}
})";

}  // namespace plenum::test
