#pragma once
// AXElement: a handle on one element of an application's accessibility tree
// (a window, a button, a text field, the application itself, or the
// system-wide element). Cheap to copy; two handles on the same element
// compare equal and hash alike, whichever way they were obtained. A handle
// outlives its element: calls on a gone element fail with invalidUIElement.
//
// Every call asks the application that owns the element (on Linux, over the
// accessibility bus), so each one may take time; none is cached here.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax_error.h"

namespace platform {

struct AXValue;
struct AXPoint;
class AXElementImpl;

class AXElement {
 public:
  // A null handle: every call fails with invalidUIElement.
  AXElement() = default;
  explicit AXElement(std::shared_ptr<const AXElementImpl> impl) : impl_(std::move(impl)) {}

  bool isNull() const { return impl_ == nullptr; }
  explicit operator bool() const { return impl_ != nullptr; }

  // One attribute ("AXRole", "AXValue", ...). Fails with noValue or
  // attributeUnsupported when the element has no such value.
  AXResult<AXValue> attribute(std::string_view name) const;
  // Several attributes in one call, one result per name in order. The outer
  // result fails only when the element itself cannot be asked.
  AXResult<std::vector<AXResult<AXValue>>> attributes(std::span<const std::string> names) const;
  // The names of the attributes the element has.
  AXResult<std::vector<std::string>> attributeNames() const;
  AXResult<bool> isAttributeSettable(std::string_view name) const;
  AXStatus setAttribute(std::string_view name, const AXValue& value) const;

  AXResult<std::vector<std::string>> actionNames() const;
  AXStatus performAction(std::string_view action) const;

  // The element shown at `point` (global accessibility coordinates) among
  // this element and its descendants: the deepest one that takes a click
  // there, as the application itself hit-tests it (an element scrolled out
  // of a panel is not found where its box lies). Fails with noValue when
  // nothing of this element is at the point, and with notImplemented where
  // the application does not tell.
  AXResult<AXElement> elementAtPosition(const AXPoint& point) const;

  // The process that owns the element.
  AXResult<int> pid() const;
  // The window-server id (the X window on Linux) of a window element.
  AXResult<std::uint32_t> windowId() const;

  friend bool operator==(const AXElement& a, const AXElement& b);
  std::size_t hash() const;
  // A stable text that identifies the element (on Linux its bus name and
  // object path), for diagnostic dumps; "null" for a null handle.
  std::string description() const;

  // For backends.
  const AXElementImpl* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<const AXElementImpl> impl_;
};

// What a backend implements for its elements; see AXElement for the meaning.
class AXElementImpl {
 public:
  virtual ~AXElementImpl() = default;
  virtual AXResult<AXValue> attribute(std::string_view name) const = 0;
  // Defaults to one attribute() call per name.
  virtual AXResult<std::vector<AXResult<AXValue>>> attributes(std::span<const std::string> names) const;
  virtual AXResult<std::vector<std::string>> attributeNames() const = 0;
  virtual AXResult<bool> isAttributeSettable(std::string_view name) const = 0;
  virtual AXStatus setAttribute(std::string_view name, const AXValue& value) const = 0;
  virtual AXResult<std::vector<std::string>> actionNames() const = 0;
  virtual AXStatus performAction(std::string_view action) const = 0;
  virtual AXResult<AXElement> elementAtPosition(const AXPoint& point) const = 0;
  virtual AXResult<int> pid() const = 0;
  virtual AXResult<std::uint32_t> windowId() const = 0;
  // Identity: true when `other` (from any backend) designates the same element.
  virtual bool sameElement(const AXElementImpl& other) const = 0;
  virtual std::size_t identityHash() const = 0;
  // Defaults to the identity hash in hexadecimal.
  virtual std::string description() const;
};

}  // namespace platform

template <>
struct std::hash<platform::AXElement> {
  std::size_t operator()(const platform::AXElement& element) const noexcept { return element.hash(); }
};
