#pragma once
// The detectors of a platform whose meetings run in a browser: one child
// detector per supported browser.
//
// perBrowser() makes the children, one per browser, in the browsers' order.
//
// BrowserFanOut is the meeting detector the host drives over such children:
// every command goes to every child, in order. startRecording is offered to
// each child, also after one took the meeting, and is true when any took
// it; a child that throws ends the offer and its error goes on to the host.
// Stop, pause and resume reach every child; only the one recording the named
// meeting acts. A platform's fan-out derives from it only to make its
// children. Thread-safe: the children are made once and only read
// afterwards, and each is thread-safe itself.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "plenum/core/meeting_detector.h"

namespace plenum {

template <class Browser, class Make>
auto perBrowser(const std::vector<Browser>& browsers, Make&& make) {
  std::vector<std::invoke_result_t<Make&, const Browser&>> children;
  for (const auto& browser : browsers) children.push_back(make(browser));
  return children;
}

template <class Child>
class BrowserFanOut : public MeetingDetector {
 public:
  void start() override {
    for (const auto& child : children_) child->start();
  }
  void setSystemAudioPermFlag() override {
    for (const auto& child : children_) child->setSystemAudioPermFlag();
  }
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override {
    bool taken = false;
    for (const auto& child : children_) {
      if (child->startRecording(windowId, uploadToken, realtimeEndpoints)) taken = true;
    }
    return taken;
  }
  void stopAllRecordings(RecordingStopReason reason) override {
    for (const auto& child : children_) child->stopAllRecordings(reason);
  }
  void stopRecording(const std::string& windowId) override {
    for (const auto& child : children_) child->stopRecording(windowId);
  }
  void pauseRecording(const std::string& windowId) override {
    for (const auto& child : children_) child->pauseRecording(windowId);
  }
  void resumeRecording(const std::string& windowId) override {
    for (const auto& child : children_) child->resumeRecording(windowId);
  }
  void uploadRecording(const std::string& windowId) override {
    for (const auto& child : children_) child->uploadRecording(windowId);
  }

  const std::vector<std::shared_ptr<Child>>& children() const { return children_; }

 protected:
  explicit BrowserFanOut(std::vector<std::shared_ptr<Child>> children) : children_(std::move(children)) {}

 private:
  const std::vector<std::shared_ptr<Child>> children_;
};

}  // namespace plenum
