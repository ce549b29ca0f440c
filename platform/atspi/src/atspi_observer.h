#pragma once
// AtspiObserver: AX notifications of one application from AT-SPI events
// (focus, text and value changes, names, selections, removals, windows).
// Listeners for an event type are registered on the bus only while some
// registration needs them. Callbacks run on the AT-SPI thread, from its main
// loop. Internal to platform_atspi.

#include <memory>
#include <string>

#include "atspi_core.h"

namespace platform::native {

class AtspiObserver final : public AXObserver {
 public:
  AtspiObserver(std::weak_ptr<AtspiCore> core, std::uint64_t id, int pid, std::string bus);
  ~AtspiObserver() override;

  AXStatus addNotification(const AXElement& element, std::string_view notification) override;
  AXStatus removeNotification(const AXElement& element, std::string_view notification) override;

 private:
  std::weak_ptr<AtspiCore> core_;
  std::uint64_t id_;
  int pid_;
  std::string bus_;
};

}  // namespace platform::native
