#pragma once
// AtspiElement: an AXElement on the accessibility bus: the system-wide
// element, an application (by pid), or one accessible object (by its bus name
// and object path, holding a reference that is released on the AT-SPI
// thread). Internal to platform_atspi. Thread-safe.

#include <atspi/atspi.h>

#include <memory>
#include <string>

#include "atspi_core.h"

namespace platform::native {

class AtspiElement final : public AXElementImpl {
 public:
  enum class Kind { systemWide, application, object };

  static AXElement systemWide(std::weak_ptr<AtspiCore> core);
  static AXElement application(std::weak_ptr<AtspiCore> core, int pid);
  // Takes a new reference on `accessible` (call on the AT-SPI thread).
  static AXElement object(std::weak_ptr<AtspiCore> core, AtspiAccessible* accessible, AccessibleHints hints = {});

  AtspiElement(std::weak_ptr<AtspiCore> core, Kind kind, int pid, AtspiAccessible* accessible,
               AccessibleHints hints = {});
  ~AtspiElement() override;

  Kind kind() const { return kind_; }
  int applicationPid() const { return pid_; }
  // The object, or for an application element its accessible now (a new
  // reference, on the AT-SPI thread); nullptr when there is none.
  AtspiAccessible* resolve(AtspiCore& core) const;

  AXResult<AXValue> attribute(std::string_view name) const override;
  AXResult<std::vector<AXResult<AXValue>>> attributes(std::span<const std::string> names) const override;
  AXResult<std::vector<std::string>> attributeNames() const override;
  AXResult<bool> isAttributeSettable(std::string_view name) const override;
  AXStatus setAttribute(std::string_view name, const AXValue& value) const override;
  AXResult<std::vector<std::string>> actionNames() const override;
  AXStatus performAction(std::string_view action) const override;
  // An application asks each of its windows in turn.
  AXResult<AXElement> elementAtPosition(const AXPoint& point) const override;
  AXResult<int> pid() const override;
  AXResult<std::uint32_t> windowId() const override;
  bool sameElement(const AXElementImpl& other) const override;
  std::size_t identityHash() const override;

 private:
  // Runs `work` with the element's accessible on the AT-SPI thread; fails
  // with apiDisabled without a bus and invalidUIElement (cannotComplete for
  // an application) when the element is gone.
  template <class T>
  AXResult<T> withAccessible(const std::function<AXResult<T>(AtspiCore&, AtspiAccessible*)>& work) const;

  // AXFocusedUIElement of the system-wide or an application element, off
  // the AT-SPI thread.
  AXResult<AXValue> focusedUIElement(const std::shared_ptr<AtspiCore>& core) const;

  std::weak_ptr<AtspiCore> core_;
  Kind kind_;
  int pid_ = 0;
  AtspiAccessible* accessible_ = nullptr;
  AccessibleHints hints_;
  std::string bus_;
  std::string path_;
};

}  // namespace platform::native
