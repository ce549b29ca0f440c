#include "platform/ax_element.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/ax_value.h"

namespace platform {

namespace {

constexpr std::array<std::pair<AXError, std::string_view>, 16> kErrors = {{
    {AXError::success, "success"},
    {AXError::failure, "failure"},
    {AXError::illegalArgument, "illegalArgument"},
    {AXError::invalidUIElement, "invalidUIElement"},
    {AXError::invalidUIElementObserver, "invalidUIElementObserver"},
    {AXError::cannotComplete, "cannotComplete"},
    {AXError::attributeUnsupported, "attributeUnsupported"},
    {AXError::actionUnsupported, "actionUnsupported"},
    {AXError::notificationUnsupported, "notificationUnsupported"},
    {AXError::notImplemented, "notImplemented"},
    {AXError::notificationAlreadyRegistered, "notificationAlreadyRegistered"},
    {AXError::notificationNotRegistered, "notificationNotRegistered"},
    {AXError::apiDisabled, "apiDisabled"},
    {AXError::noValue, "noValue"},
    {AXError::parameterizedAttributeUnsupported, "parameterizedAttributeUnsupported"},
    {AXError::notEnoughPrecision, "notEnoughPrecision"},
}};

}  // namespace

std::string_view toString(AXError error) {
  for (const auto& [e, name] : kErrors) {
    if (e == error) return name;
  }
  return "unknown";
}

std::optional<AXError> axErrorFromString(std::string_view text) {
  for (const auto& [e, name] : kErrors) {
    if (name == text) return e;
  }
  return std::nullopt;
}

std::string describe(AXError error) {
  return "AXError(" + std::to_string(static_cast<int>(error)) + ")";
}

AXResult<std::vector<AXResult<AXValue>>> AXElementImpl::attributes(
    std::span<const std::string> names) const {
  std::vector<AXResult<AXValue>> values;
  values.reserve(names.size());
  for (const auto& name : names) {
    auto value = attribute(name);
    if (!value.ok() && value.error() == AXError::invalidUIElement) {
      return base::failure(AXError::invalidUIElement);
    }
    values.push_back(std::move(value));
  }
  return values;
}

AXResult<AXValue> AXElement::attribute(std::string_view name) const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->attribute(name);
}

AXResult<std::vector<AXResult<AXValue>>> AXElement::attributes(
    std::span<const std::string> names) const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->attributes(names);
}

AXResult<std::vector<std::string>> AXElement::attributeNames() const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->attributeNames();
}

AXResult<bool> AXElement::isAttributeSettable(std::string_view name) const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->isAttributeSettable(name);
}

AXStatus AXElement::setAttribute(std::string_view name, const AXValue& value) const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->setAttribute(name, value);
}

AXResult<std::vector<std::string>> AXElement::actionNames() const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->actionNames();
}

AXStatus AXElement::performAction(std::string_view action) const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->performAction(action);
}

AXResult<AXElement> AXElement::elementAtPosition(const AXPoint& point) const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->elementAtPosition(point);
}

AXResult<int> AXElement::pid() const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->pid();
}

AXResult<std::uint32_t> AXElement::windowId() const {
  if (!impl_) return base::failure(AXError::invalidUIElement);
  return impl_->windowId();
}

bool operator==(const AXElement& a, const AXElement& b) {
  if (a.impl_ == b.impl_) return true;
  if (!a.impl_ || !b.impl_) return false;
  return a.impl_->sameElement(*b.impl_);
}

std::size_t AXElement::hash() const { return impl_ ? impl_->identityHash() : 0; }

std::string AXElement::description() const { return impl_ ? impl_->description() : "null"; }

std::string AXElementImpl::description() const {
  char text[32];
  std::snprintf(text, sizeof text, "element-%zx", identityHash());
  return text;
}

std::optional<double> AXValue::number() const {
  if (auto i = get<std::int64_t>()) return static_cast<double>(*i);
  if (auto d = get<double>()) return *d;
  return std::nullopt;
}

std::vector<AXElement> AXValue::elements() const {
  std::vector<AXElement> result;
  const List* list = get<List>();
  if (!list) return result;
  result.reserve(list->size());
  for (const auto& item : *list) {
    const AXElement* element = item.get<AXElement>();
    if (!element) return {};
    result.push_back(*element);
  }
  return result;
}

}  // namespace platform
