#include "plenum/capture/capture_window.h"

#include "platform/ax_value.h"

namespace plenum {

namespace {

class AXCaptureWindow final : public CaptureWindow {
 public:
  explicit AXCaptureWindow(platform::AXElement element) : element_(std::move(element)) {}

  std::optional<std::string> title() const override {
    auto value = element_.attribute("AXTitle");
    if (!value) return std::nullopt;
    if (const auto* text = value->get<std::string>()) return *text;
    return std::nullopt;
  }
  bool isValid() const override { return element_.attribute("AXRole").ok(); }
  std::optional<std::uint32_t> windowId() const override {
    auto id = element_.windowId();
    return id ? std::optional<std::uint32_t>(*id) : std::nullopt;
  }
  std::optional<int> pid() const override {
    auto pid = element_.pid();
    return pid ? std::optional<int>(*pid) : std::nullopt;
  }
  std::optional<platform::ScreenRect> frame() const override {
    auto position = element_.attribute("AXPosition");
    auto size = element_.attribute("AXSize");
    if (!position || !size) return std::nullopt;
    const auto* point = position->get<platform::AXPoint>();
    const auto* extent = size->get<platform::AXSize>();
    if (!point || !extent) return std::nullopt;
    return platform::ScreenRect{point->x, point->y, extent->width, extent->height};
  }
  bool isSameElement(const CaptureWindow& other) const override {
    const auto* element = other.element();
    return element && *element == element_;
  }
  const platform::AXElement* element() const override { return &element_; }

 private:
  platform::AXElement element_;
};

}  // namespace

CaptureWindowPtr captureWindowOf(platform::AXElement element) {
  return std::make_shared<AXCaptureWindow>(std::move(element));
}

std::string titleOf(const CaptureWindow& window) { return window.title().value_or("unknown"); }

}  // namespace plenum
