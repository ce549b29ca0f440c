#include "plenum/accessibility/ax_ui_wrapper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/accessibility.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/mouse_simulation.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/utils/format.h"

namespace plenum {

using platform::AXValue;

namespace {

// The wrappers that cached something in the current traversal scope of this
// thread, in first-use order, and the first of them for each element.
struct Collector {
  std::unordered_set<const AXUIWrapper*> seen;
  std::vector<std::shared_ptr<AXUIWrapper>> wrappers;
  std::unordered_map<platform::AXElement, std::shared_ptr<AXUIWrapper>> byElement;
};
thread_local Collector* tCollector = nullptr;

std::string optionalText(const std::optional<std::string>& text) {
  return text ? "Optional(\"" + *text + "\")" : "nil";
}

std::string pointText(const std::optional<platform::AXPoint>& p) {
  return p ? "Optional((" + formatDouble(p->x) + ", " + formatDouble(p->y) + "))" : "nil";
}

std::string sizeText(const std::optional<platform::AXSize>& s) {
  return s ? "Optional((" + formatDouble(s->width) + ", " + formatDouble(s->height) + "))" : "nil";
}

std::string rectText(const std::optional<platform::AXRect>& r) {
  return r ? "Optional((" + formatDouble(r->origin.x) + ", " + formatDouble(r->origin.y) + ", " +
                 formatDouble(r->size.width) + ", " + formatDouble(r->size.height) + "))"
           : "nil";
}

platform::AXRect standardized(platform::AXRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

platform::AXRect insetBy(platform::AXRect r, double dx, double dy) {
  r = standardized(r);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  return r;
}

}  // namespace

bool containsElement(const AXValue& value) {
  if (value.is<platform::AXElement>()) return true;
  if (const auto* list = value.get<AXValue::List>()) {
    return std::any_of(list->begin(), list->end(), [](const AXValue& item) { return containsElement(item); });
  }
  return false;
}

bool readsAsTrue(const std::optional<AXValue>& value) {
  if (!value) return false;
  if (const auto* flag = value->get<bool>()) return *flag;
  if (const auto* number = value->get<std::int64_t>()) return *number != 0;
  if (const auto* number = value->get<double>()) return *number != 0;
  if (const auto* text = value->get<std::string>()) {
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "1" || lower == "true";
  }
  return false;
}

AXUIWrapper::AXUIWrapper(std::shared_ptr<AxToolkit> toolkit, platform::AXElement element)
    : toolkit_(std::move(toolkit)), element_(std::move(element)) {}

AXUIWrapper::~AXUIWrapper() = default;

AXUIWrapper::TraversalScope::TraversalScope() : outermost_(tCollector == nullptr) {
  if (outermost_) tCollector = new Collector();
}

AXUIWrapper::TraversalScope::~TraversalScope() {
  if (!outermost_) return;
  std::unique_ptr<Collector> collector(tCollector);
  tCollector = nullptr;
  for (const auto& wrapper : collector->wrappers) wrapper->clearCache();
}

bool AXUIWrapper::noteInScope() {
  if (!tCollector) return false;
  if (tCollector->seen.insert(this).second) {
    tCollector->wrappers.push_back(shared_from_this());
    tCollector->byElement.try_emplace(element_, tCollector->wrappers.back());
  }
  return true;
}

bool AXUIWrapper::inTraversalScope() { return tCollector != nullptr; }

void AXUIWrapper::forgetScopedValues() {
  if (!tCollector) return;
  const auto wrappers = std::exchange(tCollector->wrappers, {});
  tCollector->seen.clear();
  tCollector->byElement.clear();
  for (const auto& wrapper : wrappers) wrapper->clearCache();
}

std::shared_ptr<AXUIWrapper> AXUIWrapper::scopedWrapperOf(const platform::AXElement& element) {
  if (!tCollector) return nullptr;
  auto found = tCollector->byElement.find(element);
  return found == tCollector->byElement.end() ? nullptr : found->second;
}

bool AXUIWrapper::isValid() const { return element_.attributeNames().ok(); }

void AXUIWrapper::clearCache() {
  std::lock_guard lock(lock_);
  ++generation_;
  for (auto& s : strings_) s = CachedString{};
  childrenLoaded_ = false;
  children_.reset();
  attributeCache_.clear();
}

void AXUIWrapper::clearChildrenCache() {
  std::lock_guard lock(lock_);
  ++generation_;
  childrenLoaded_ = false;
  children_.reset();
  attributeCache_.erase("AXChildren");
}

void AXUIWrapper::clearTraversalCache() {
  std::lock_guard lock(lock_);
  ++generation_;
  childrenLoaded_ = false;
  children_.reset();
  std::erase_if(attributeCache_, [](const auto& entry) { return containsElement(entry.second); });
}

AXValue AXUIWrapper::fetch(std::string_view attribute) {
  toolkit_->calls().recordRawAttributeCall(attribute);
  auto value = element_.attribute(attribute);
  return value.ok() ? std::move(value).value() : AXValue{};
}

std::optional<AXValue> AXUIWrapper::readFresh(std::string_view attribute) {
  if (toolkit_->guard().shouldBlockAx(element_, "getAttribute")) return std::nullopt;
  AXValue value = fetch(attribute);
  if (value.isNull()) return std::nullopt;
  return value;
}

std::optional<AXValue> AXUIWrapper::getAttribute(std::string_view attribute) {
  if (toolkit_->guard().shouldBlockAx(element_, "getAttribute")) return std::nullopt;
  std::string key(attribute);
  std::uint64_t generation;
  std::optional<AXValue> cached;
  {
    std::lock_guard lock(lock_);
    generation = generation_;
    if (auto it = attributeCache_.find(key); it != attributeCache_.end()) cached = it->second;
  }
  AXValue value;
  if (cached) {
    value = std::move(*cached);
  } else {
    value = fetch(attribute);
    if (noteInScope()) {
      std::lock_guard lock(lock_);
      if (auto it = attributeCache_.find(key); it != attributeCache_.end()) {
        value = it->second;  // another thread stored it first
      } else if (generation == generation_) {
        attributeCache_.emplace(std::move(key), value);
      }
    }
  }
  if (value.isNull()) return std::nullopt;
  return value;
}

std::optional<bool> AXUIWrapper::boolAttribute(std::string_view attribute) {
  auto value = getAttribute(attribute);
  const bool* flag = value ? value->get<bool>() : nullptr;
  return flag ? std::optional(*flag) : std::nullopt;
}

std::optional<std::string> AXUIWrapper::cachedString(std::string_view attribute, TextField field) {
  auto& slot = strings_[static_cast<int>(field)];
  std::uint64_t generation;
  {
    std::lock_guard lock(lock_);
    if (slot.loaded) return slot.value;
    generation = generation_;
  }
  std::optional<std::string> result;
  if (auto value = getAttribute(attribute)) {
    if (const auto* text = value->get<std::string>()) result = *text;
  }
  if (!noteInScope()) return result;
  std::lock_guard lock(lock_);
  if (slot.loaded) return slot.value;
  if (generation == generation_) slot = CachedString{true, result};
  return result;
}

std::optional<std::string> AXUIWrapper::title() { return cachedString("AXTitle", TextField::title); }
std::optional<std::string> AXUIWrapper::desc() { return cachedString("AXDescription", TextField::desc); }
std::optional<std::string> AXUIWrapper::label() { return cachedString("AXLabelValue", TextField::label); }
std::optional<std::string> AXUIWrapper::value() { return cachedString("AXValue", TextField::value); }
std::optional<std::string> AXUIWrapper::role() { return cachedString("AXRole", TextField::role); }
std::optional<std::string> AXUIWrapper::roleDesc() { return cachedString("AXRoleDescription", TextField::roleDesc); }

std::shared_ptr<AXUIWrapper> AXUIWrapper::application() {
  return toolkit_->wrap(toolkit_->services().accessibility->application(pid()));
}

int AXUIWrapper::pid() const {
  auto pid = element_.pid();
  return pid.ok() ? *pid : 0;
}

std::shared_ptr<AXUIWrapper> AXUIWrapper::parent() {
  auto value = getAttribute("AXParent");
  if (!value) return nullptr;
  const auto* element = value->get<platform::AXElement>();
  return element ? toolkit_->wrap(*element) : nullptr;
}

std::shared_ptr<AXUIWrapper> AXUIWrapper::window() {
  auto value = getAttribute("AXWindow");
  const auto* element = value ? value->get<platform::AXElement>() : nullptr;
  return element ? toolkit_->newWrapper(*element) : nullptr;
}

bool AXUIWrapper::frontmost() { return boolAttribute("AXFrontmost").value_or(false); }

bool AXUIWrapper::isMinimized() {
  auto value = getAttribute("AXMinimized");
  if (!value) return false;
  if (const bool* flag = value->get<bool>()) return *flag;
  if (auto number = value->number()) return *number != 0;
  return false;
}

std::optional<AXUIWrapper::Children> AXUIWrapper::children() {
  bool scoped = noteInScope();
  std::uint64_t generation;
  {
    std::lock_guard lock(lock_);
    if (childrenLoaded_) return children_;
    generation = generation_;
  }
  std::optional<Children> result;
  if (auto value = getAttribute("AXChildren")) {
    if (const auto* list = value->get<AXValue::List>()) {
      Children wrapped;
      bool allElements = true;
      for (const auto& item : *list) {
        const auto* element = item.get<platform::AXElement>();
        if (!element) {
          allElements = false;
          break;
        }
        wrapped.push_back(toolkit_->wrap(*element));
      }
      if (allElements) result = std::move(wrapped);
    }
  }
  if (!scoped) return result;
  std::lock_guard lock(lock_);
  if (childrenLoaded_) return children_;
  if (generation == generation_) {
    children_ = result;
    childrenLoaded_ = true;
  }
  return result;
}

std::optional<platform::AXPoint> AXUIWrapper::position() {
  auto value = getAttribute("AXPosition");
  const auto* point = value ? value->get<platform::AXPoint>() : nullptr;
  return point ? std::optional(*point) : std::nullopt;
}

std::optional<platform::AXSize> AXUIWrapper::size() {
  auto value = getAttribute("AXSize");
  const auto* size = value ? value->get<platform::AXSize>() : nullptr;
  return size ? std::optional(*size) : std::nullopt;
}

std::optional<platform::AXRect> AXUIWrapper::frame() {
  auto p = position();
  auto s = size();
  if (!p || !s) return std::nullopt;
  return platform::AXRect{*p, *s};
}

std::optional<std::vector<std::pair<std::string, AXValue>>> AXUIWrapper::fetchAll(
    std::span<const std::string> names) {
  std::vector<std::string> unique;
  std::set<std::string_view> seen;
  for (const auto& name : names) {
    if (seen.insert(name).second) unique.push_back(name);
  }
  toolkit_->calls().recordRawAttributeCalls(unique);
  auto values = element_.attributes(unique);
  if (!values.ok()) return std::nullopt;
  std::vector<std::pair<std::string, AXValue>> fetched;
  for (std::size_t i = 0; i < unique.size() && i < values->size(); ++i) {
    auto& value = (*values)[i];
    fetched.emplace_back(std::move(unique[i]), value.ok() ? std::move(value).value() : AXValue{});
  }
  return fetched;
}

std::map<std::string, AXValue> AXUIWrapper::copyAttributesWithoutCaching(std::span<const std::string> names) {
  std::map<std::string, AXValue> result;
  if (names.empty() || toolkit_->guard().shouldBlockAx(element_, "copyAttributesWithoutCaching")) return result;
  if (auto fetched = fetchAll(names)) {
    for (auto& [name, value] : *fetched) result[name] = std::move(value);
  }
  return result;
}

std::map<std::string, AXValue> AXUIWrapper::getAttributes(std::span<const std::string> names) {
  std::map<std::string, AXValue> result;
  if (names.empty() || toolkit_->guard().shouldBlockAx(element_, "getAttributes")) return result;
  std::vector<std::string> missing;
  std::uint64_t generation;
  {
    std::lock_guard lock(lock_);
    generation = generation_;
    for (const auto& name : names) {
      if (auto it = attributeCache_.find(name); it != attributeCache_.end()) {
        result[name] = it->second;
      } else {
        missing.push_back(name);
      }
    }
  }
  if (missing.empty()) return result;
  auto fetched = fetchAll(missing);
  if (!fetched) return result;
  const bool scoped = noteInScope();
  std::lock_guard lock(lock_);
  for (auto& [name, value] : *fetched) {
    if (scoped && generation == generation_) attributeCache_.try_emplace(name, value);
    result[name] = std::move(value);
  }
  return result;
}

std::optional<platform::AXRect> AXUIWrapper::getFrameRelativeTo(AXUIWrapper& root, std::optional<float> inset,
                                                                float yOffset) {
  auto own = frame();
  auto base = root.frame();
  if (!own || !base) return std::nullopt;
  platform::AXRect s = standardized(*own);
  platform::AXRect r{{own->origin.x - base->origin.x, own->origin.y - base->origin.y + yOffset}, s.size};
  if (inset) r = insetBy(r, *inset, *inset);
  return r;
}

std::optional<platform::AXRect> AXUIWrapper::getProportionalFrameRelativeTo(AXUIWrapper& root,
                                                                            std::optional<float> inset,
                                                                            float yOffset) {
  auto r = getFrameRelativeTo(root, inset, yOffset);
  auto base = root.frame();
  if (!r || !base) return std::nullopt;
  double width = base->size.width;
  double height = base->size.height + yOffset;
  // A root without area has no proportions (the fractions would be infinite).
  if (!(std::isfinite(width) && std::isfinite(height)) || width == 0 || height == 0) return std::nullopt;
  return platform::AXRect{{r->origin.x / width, r->origin.y / height}, {r->size.width / width, r->size.height / height}};
}

std::optional<platform::AXRect> AXUIWrapper::getProportionalFrameRelativeTo2(AXUIWrapper& root, float inset) {
  return getProportionalFrameRelativeTo(root, inset, 0);
}

std::optional<std::uint32_t> AXUIWrapper::getCGWindowId() const {
  auto id = element_.windowId();
  return id.ok() ? std::optional(*id) : std::nullopt;
}

void AXUIWrapper::click() {
  (void)element_.performAction("AXPress");
  forgetScopedValues();
}

bool AXUIWrapper::clickWithValidation(bool validateBefore, bool useMouseFallback) {
  if (validateBefore && !toolkit_->scraping().isElementClickable(*this)) return false;
  const bool pressed = element_.performAction("AXPress").ok();
  forgetScopedValues();
  if (pressed) return true;
  if (!useMouseFallback) return false;
  return mouseClick(0, 0, validateBefore, true);
}

bool AXUIWrapper::mouseClick(double offsetX, double offsetY, bool validateBefore, bool restoreCursor) {
  const bool clicked = toolkit_->mouse().clickElement(*this, offsetX, offsetY, validateBefore, restoreCursor);
  forgetScopedValues();
  return clicked;
}

bool AXUIWrapper::performAction(std::string_view action) {
  if (toolkit_->guard().shouldBlockAx(element_, "performAction")) return false;
  const bool done = element_.performAction(action).ok();
  forgetScopedValues();
  return done;
}

void AXUIWrapper::makeMain() {
  if (toolkit_->guard().shouldBlockAx(element_, "makeMain")) return;
  (void)element_.setAttribute("AXMain", AXValue(true));
  forgetScopedValues();
}

void AXUIWrapper::makeFrontmost() {
  if (toolkit_->guard().shouldBlockAx(element_, "makeFrontmost")) return;
  (void)element_.setAttribute("AXFrontmost", AXValue(true));
  forgetScopedValues();
}

bool AXUIWrapper::setAttribute(std::string_view attribute, const AXValue& value) {
  if (toolkit_->guard().shouldBlockAx(element_, "setAttribute")) return false;
  const bool written = element_.setAttribute(attribute, value).ok();
  forgetScopedValues();
  return written;
}

std::string AXUIWrapper::description() {
  return "AXUIWrapper(title: " + optionalText(title()) + " desc: " + optionalText(desc()) +
         " label: " + optionalText(label()) + " value: " + optionalText(value()) + " role: " + optionalText(role()) +
         " roleDesc: " + optionalText(roleDesc()) + ") position: " + pointText(position()) +
         " size: " + sizeText(size()) + " frame: " + rectText(frame());
}

}  // namespace plenum
