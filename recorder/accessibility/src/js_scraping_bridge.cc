#include "plenum/accessibility/js_scraping_bridge.h"

#include <JavaScriptCore/JavaScript.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

namespace {

using Wrapper = std::shared_ptr<AXUIWrapper>;

// What every object of ours carries: the bridge, and the element for
// element objects.
struct Bridge {
  AxToolkit& toolkit;
  PlenumLogger logger;
};
struct Holder {
  Bridge* bridge;
  Wrapper element;                          // element objects
  std::optional<platform::AXRect> rect;     // CGRectWrapper
  std::optional<platform::AXPoint> point;   // CGPointWrapper
  std::optional<platform::AXSize> size;     // CGSizeWrapper
  JsNativeFunction native;                  // native functions of the owner
};

// --- JavaScriptCore helpers.

struct JsString {
  explicit JsString(const std::string& text) : ref(JSStringCreateWithUTF8CString(text.c_str())) {}
  explicit JsString(JSStringRef r) : ref(r) {}
  ~JsString() {
    if (ref) JSStringRelease(ref);
  }
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;
  std::string text() const {
    std::string out(JSStringGetMaximumUTF8CStringSize(ref), '\0');
    out.resize(JSStringGetUTF8CString(ref, out.data(), out.size()) - 1);
    return out;
  }
  JSStringRef ref;
};

JSValueRef makeString(JSContextRef ctx, const std::string& text) {
  JsString s(text);
  return JSValueMakeString(ctx, s.ref);
}

std::optional<std::string> stringOf(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsString(ctx, value)) return std::nullopt;
  JsString s(JSValueToStringCopy(ctx, value, nullptr));
  return s.text();
}

JSValueRef raise(JSContextRef ctx, JSValueRef* exception, const std::string& message) {
  if (exception) *exception = makeString(ctx, message);
  return JSValueMakeUndefined(ctx);
}

Holder* holderOf(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return nullptr;
  return static_cast<Holder*>(JSObjectGetPrivate(JSValueToObject(ctx, value, nullptr)));
}

JSClassRef elementClass();
JSClassRef rectClass();
JSClassRef pointClass();
JSClassRef sizeClass();

JSObjectRef makeObject(JSContextRef ctx, JSClassRef cls, Holder holder) {
  return JSObjectMake(ctx, cls, new Holder(std::move(holder)));
}

JSValueRef makeElement(JSContextRef ctx, Bridge* bridge, const Wrapper& element) {
  if (!element) return JSValueMakeUndefined(ctx);
  return makeObject(ctx, elementClass(), Holder{bridge, element, {}, {}, {}});
}

JSValueRef makeArray(JSContextRef ctx, const std::vector<JSValueRef>& items) {
  return JSObjectMakeArray(ctx, items.size(), items.data(), nullptr);
}

JSValueRef makeElements(JSContextRef ctx, Bridge* bridge, const std::vector<Wrapper>& elements) {
  std::vector<JSValueRef> items;
  for (const auto& e : elements) items.push_back(makeElement(ctx, bridge, e));
  return makeArray(ctx, items);
}

JSValueRef makeNumber(JSContextRef ctx, double n) { return JSValueMakeNumber(ctx, n); }

// Values of password fields never reach a script.
bool isSecretValue(AXUIWrapper& element, std::string_view attribute) {
  if (attribute != "AXValue" && attribute != "AXSelectedText") return false;
  auto subrole = element.getAttribute("AXSubrole");
  const auto* text = subrole ? subrole->get<std::string>() : nullptr;
  return text && *text == "AXSecureTextField";
}

JSValueRef convert(JSContextRef ctx, Bridge* bridge, const platform::AXValue& value) {
  struct Visitor {
    JSContextRef ctx;
    Bridge* bridge;
    JSValueRef operator()(std::monostate) const { return JSValueMakeUndefined(ctx); }
    JSValueRef operator()(const std::string& t) const { return makeString(ctx, t); }
    JSValueRef operator()(std::int64_t n) const { return makeNumber(ctx, static_cast<double>(n)); }
    JSValueRef operator()(double n) const { return makeNumber(ctx, n); }
    JSValueRef operator()(bool b) const { return JSValueMakeBoolean(ctx, b); }
    JSValueRef operator()(const platform::AXPoint& p) const { return makeObject(ctx, pointClass(), {bridge, nullptr, {}, p, {}}); }
    JSValueRef operator()(const platform::AXSize& s) const { return makeObject(ctx, sizeClass(), {bridge, nullptr, {}, {}, s}); }
    JSValueRef operator()(const platform::AXRect& r) const { return makeObject(ctx, rectClass(), {bridge, nullptr, r, {}, {}}); }
    JSValueRef operator()(const platform::AXRange& r) const {
      JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
      JsString location("location"), length("length");
      JSObjectSetProperty(ctx, object, location.ref, makeNumber(ctx, static_cast<double>(r.location)), 0, nullptr);
      JSObjectSetProperty(ctx, object, length.ref, makeNumber(ctx, static_cast<double>(r.length)), 0, nullptr);
      return object;
    }
    JSValueRef operator()(const platform::AXElement& e) const { return makeElement(ctx, bridge, bridge->toolkit.wrap(e)); }
    JSValueRef operator()(const platform::AXValue::List& list) const {
      std::vector<JSValueRef> items;
      for (const auto& item : list) items.push_back(convert(ctx, bridge, item));
      return makeArray(ctx, items);
    }
    JSValueRef operator()(const platform::AXCustomContent& c) const {
      JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
      JsString label("label"), value("value");
      JSObjectSetProperty(ctx, object, label.ref, makeString(ctx, c.label), 0, nullptr);
      JSObjectSetProperty(ctx, object, value.ref, makeString(ctx, c.value), 0, nullptr);
      return object;
    }
    JSValueRef operator()(const platform::AXURL& u) const { return makeString(ctx, u.address); }
  };
  return std::visit(Visitor{ctx, bridge}, value.value);
}

JSValueRef attributeValue(JSContextRef ctx, Holder& holder, const std::string& attribute) {
  if (isSecretValue(*holder.element, attribute)) return JSValueMakeUndefined(ctx);
  auto value = holder.element->getAttribute(attribute);
  return value ? convert(ctx, holder.bridge, *value) : JSValueMakeUndefined(ctx);
}

// A script's plain value (for selectors); bounded nesting.
PlainValue plainOf(JSContextRef ctx, JSValueRef value, int depth = 0) {
  if (!value || depth > 64) return {};
  if (JSValueIsString(ctx, value)) return PlainValue(*stringOf(ctx, value));
  if (JSValueIsNumber(ctx, value)) return PlainValue(JSValueToNumber(ctx, value, nullptr));
  if (JSValueIsBoolean(ctx, value)) return PlainValue(JSValueToBoolean(ctx, value));
  if (JSValueIsArray(ctx, value)) {
    JSObjectRef array = JSValueToObject(ctx, value, nullptr);
    JsString lengthName("length");
    double length = JSValueToNumber(ctx, JSObjectGetProperty(ctx, array, lengthName.ref, nullptr), nullptr);
    PlainValue::Array items;
    for (unsigned i = 0; i < length && i < 10000; ++i) {
      items.push_back(plainOf(ctx, JSObjectGetPropertyAtIndex(ctx, array, i, nullptr), depth + 1));
    }
    return PlainValue(std::move(items));
  }
  return {};
}

// --- Element objects.

template <class Read>
JSValueRef textProperty(JSContextRef ctx, JSObjectRef object, Read read) {
  auto* holder = static_cast<Holder*>(JSObjectGetPrivate(object));
  if (!holder || !holder->element) return JSValueMakeUndefined(ctx);
  auto text = read(*holder);
  return text ? makeString(ctx, *text) : JSValueMakeNull(ctx);
}

#define TEXT_PROPERTY(NAME, EXPR)                                                                           \
  JSValueRef NAME(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {                       \
    return textProperty(ctx, object, [](Holder& h) -> std::optional<std::string> { return EXPR; });        \
  }
TEXT_PROPERTY(getTitle, h.element->title())
TEXT_PROPERTY(getDesc, h.element->desc())
TEXT_PROPERTY(getLabel, h.element->label())
TEXT_PROPERTY(getValue, isSecretValue(*h.element, "AXValue") ? std::nullopt : h.element->value())
TEXT_PROPERTY(getRole, h.element->role())
TEXT_PROPERTY(getRoleDesc, h.element->roleDesc())
#undef TEXT_PROPERTY

Holder* elementHolder(JSObjectRef object) {
  auto* holder = static_cast<Holder*>(JSObjectGetPrivate(object));
  return holder && holder->element ? holder : nullptr;
}

JSValueRef getApplication(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
  auto* h = elementHolder(object);
  return h ? makeElement(ctx, h->bridge, h->element->application()) : JSValueMakeUndefined(ctx);
}
JSValueRef getPid(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
  auto* h = elementHolder(object);
  return makeNumber(ctx, h ? h->element->pid() : 0);
}
JSValueRef getChildren(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
  auto* h = elementHolder(object);
  if (!h) return JSValueMakeNull(ctx);
  auto children = h->element->children();
  return children ? makeElements(ctx, h->bridge, *children) : JSValueMakeNull(ctx);
}
template <class T>
JSValueRef geometry(JSContextRef ctx, Holder* h, const std::optional<T>& value) {
  return value ? convert(ctx, h->bridge, platform::AXValue(*value)) : JSValueMakeNull(ctx);
}
JSValueRef getPosition(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
  auto* h = elementHolder(object);
  return h ? geometry(ctx, h, h->element->position()) : JSValueMakeNull(ctx);
}
JSValueRef getSize(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
  auto* h = elementHolder(object);
  return h ? geometry(ctx, h, h->element->size()) : JSValueMakeNull(ctx);
}
JSValueRef getFrame(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
  auto* h = elementHolder(object);
  return h ? geometry(ctx, h, h->element->frame()) : JSValueMakeNull(ctx);
}

JSValueRef getAttributeWithAttribute(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc,
                                     const JSValueRef argv[], JSValueRef* exception) {
  auto* h = elementHolder(self);
  auto name = argc > 0 ? stringOf(ctx, argv[0]) : std::nullopt;
  if (!h || !name) return raise(ctx, exception, "getAttributeWithAttribute needs an attribute name");
  JSValueRef value = attributeValue(ctx, *h, *name);
  return JSValueIsUndefined(ctx, value) ? JSValueMakeNull(ctx) : value;
}

JSValueRef getProportionalFrame2(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                                 JSValueRef* exception) {
  auto* h = elementHolder(self);
  Holder* root = argc > 0 ? holderOf(ctx, argv[0]) : nullptr;
  if (!h || !root || !root->element || argc < 2 || !JSValueIsNumber(ctx, argv[1])) {
    return raise(ctx, exception, "getProportionalFrameRelativeTo2 needs a root element and an inset");
  }
  auto rect = h->element->getProportionalFrameRelativeTo2(*root->element, static_cast<float>(JSValueToNumber(ctx, argv[1], nullptr)));
  return geometry(ctx, h, rect);
}

JSValueRef getCGWindowId(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*) {
  auto* h = elementHolder(self);
  auto id = h ? h->element->getCGWindowId() : std::nullopt;
  return id ? makeNumber(ctx, *id) : JSValueMakeNull(ctx);
}

template <void (AXUIWrapper::*Action)()>
JSValueRef act(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*) {
  if (auto* h = elementHolder(self)) ((*h->element).*Action)();
  return JSValueMakeUndefined(ctx);
}

void finalize(JSObjectRef object) { delete static_cast<Holder*>(JSObjectGetPrivate(object)); }

constexpr JSPropertyAttributes kReadOnly = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;

// A class whose objects hold a Holder; the tables must outlive the class.
JSClassRef defineClass(const char* name, const JSStaticValue* values, const JSStaticFunction* functions) {
  JSClassDefinition d = kJSClassDefinitionEmpty;
  d.className = name;
  d.staticValues = values;
  d.staticFunctions = functions;
  d.finalize = finalize;
  return JSClassCreate(&d);
}

JSClassRef elementClass() {
  static const JSStaticValue values[] = {
      {"title", getTitle, nullptr, kReadOnly},       {"desc", getDesc, nullptr, kReadOnly},
      {"label", getLabel, nullptr, kReadOnly},       {"value", getValue, nullptr, kReadOnly},
      {"role", getRole, nullptr, kReadOnly},         {"roleDesc", getRoleDesc, nullptr, kReadOnly},
      {"application", getApplication, nullptr, kReadOnly}, {"pid", getPid, nullptr, kReadOnly},
      {"children", getChildren, nullptr, kReadOnly}, {"position", getPosition, nullptr, kReadOnly},
      {"size", getSize, nullptr, kReadOnly},         {"frame", getFrame, nullptr, kReadOnly},
      {nullptr, nullptr, nullptr, 0}};
  static const JSStaticFunction functions[] = {
      {"getAttributeWithAttribute", getAttributeWithAttribute, kReadOnly},
      {"getProportionalFrameRelativeTo2", getProportionalFrame2, kReadOnly},
      {"getCGWindowId", getCGWindowId, kReadOnly},
      {"click", act<&AXUIWrapper::click>, kReadOnly},
      {"makeFrontmost", act<&AXUIWrapper::makeFrontmost>, kReadOnly},
      {"makeMain", act<&AXUIWrapper::makeMain>, kReadOnly},
      {nullptr, nullptr, 0}};
  static JSClassRef cls = defineClass("AXUIWrapper", values, functions);
  return cls;
}

// --- Geometry objects.

JSValueRef rectNumber(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef*) {
  auto* h = static_cast<Holder*>(JSObjectGetPrivate(object));
  if (!h) return JSValueMakeUndefined(ctx);
  std::string n = JsString(JSStringRetain(name)).text();
  if (h->rect) {
    const auto& r = *h->rect;
    if (n == "width") return makeNumber(ctx, std::fabs(r.size.width));
    if (n == "height") return makeNumber(ctx, std::fabs(r.size.height));
    if (n == "x") return makeNumber(ctx, r.origin.x);
    if (n == "y") return makeNumber(ctx, r.origin.y);
    if (n == "origin") return makeObject(ctx, pointClass(), {h->bridge, nullptr, {}, r.origin, {}});
    if (n == "size") return makeObject(ctx, sizeClass(), {h->bridge, nullptr, {}, {}, r.size});
    if (n == "rectValue") return makeObject(ctx, rectClass(), *h);
  }
  if (h->point) {
    if (n == "x") return makeNumber(ctx, h->point->x);
    if (n == "y") return makeNumber(ctx, h->point->y);
    if (n == "pointValue") return makeObject(ctx, pointClass(), *h);
  }
  if (h->size) {
    if (n == "width") return makeNumber(ctx, h->size->width);
    if (n == "height") return makeNumber(ctx, h->size->height);
    if (n == "sizeValue") return makeObject(ctx, sizeClass(), *h);
  }
  return JSValueMakeUndefined(ctx);
}

JSClassRef geometryClass(const char* name, std::initializer_list<const char*> properties) {
  auto* values = new std::vector<JSStaticValue>();  // lives with the class, for the process
  for (const char* p : properties) values->push_back({p, rectNumber, nullptr, kReadOnly});
  values->push_back({nullptr, nullptr, nullptr, 0});
  return defineClass(name, values->data(), nullptr);
}

JSClassRef rectClass() {
  static JSClassRef cls = geometryClass("CGRectWrapper", {"rectValue", "origin", "size", "x", "y", "width", "height"});
  return cls;
}
JSClassRef pointClass() {
  static JSClassRef cls = geometryClass("CGPointWrapper", {"pointValue", "x", "y"});
  return cls;
}
JSClassRef sizeClass() {
  static JSClassRef cls = geometryClass("CGSizeWrapper", {"sizeValue", "width", "height"});
  return cls;
}

// --- uiScrapingService.

struct FindArguments {
  std::optional<UiElementSelector> selector;
  int depth = UiScrapingService::DEFAULT_TRAVERSAL_DEPTH;
  std::string label;
};

// Reads (selector, depth, names) at argv[1..3]; false with an exception set.
bool findArguments(JSContextRef ctx, Bridge& bridge, size_t argc, const JSValueRef argv[], FindArguments& out,
                   JSValueRef* exception) {
  if (argc < 2 || !JSValueIsArray(ctx, argv[1])) {
    raise(ctx, exception, "a selector array is needed");
    return false;
  }
  std::string problem;
  out.selector = UiElementSelector::parse(plainOf(ctx, argv[1]), &problem);
  if (!out.selector) bridge.logger.warn("Script selector matches nothing: " + problem);
  if (argc > 2 && !JSValueIsUndefined(ctx, argv[2]) && !JSValueIsNull(ctx, argv[2])) {
    if (!JSValueIsNumber(ctx, argv[2])) {
      raise(ctx, exception, "the depth must be a number");
      return false;
    }
    double depth = std::trunc(JSValueToNumber(ctx, argv[2], nullptr));
    out.depth = static_cast<int>(std::clamp(depth, -1.0, 1000.0));
  }
  if (argc > 3 && !JSValueIsUndefined(ctx, argv[3]) && !JSValueIsNull(ctx, argv[3])) {
    PlainValue names = plainOf(ctx, argv[3]);
    if (!names.array()) {
      raise(ctx, exception, "the names must be an array of texts");
      return false;
    }
    for (const auto& name : *names.array()) {
      if (!name.text()) {
        raise(ctx, exception, "the names must be an array of texts");
        return false;
      }
      out.label += (out.label.empty() ? "" : " - ") + *name.text();
    }
  }
  return true;
}

Bridge* serviceBridge(JSObjectRef self) {
  auto* h = static_cast<Holder*>(JSObjectGetPrivate(self));
  return h ? h->bridge : nullptr;
}

JSValueRef findByProcessName(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                             JSValueRef* exception) {
  Bridge* bridge = serviceBridge(self);
  auto name = argc > 0 ? stringOf(ctx, argv[0]) : std::nullopt;
  if (!bridge || !name) return raise(ctx, exception, "jsfindElementsProcName2 needs a process name");
  FindArguments a;
  if (!findArguments(ctx, *bridge, argc, argv, a, exception)) return JSValueMakeUndefined(ctx);
  if (!a.selector) return makeArray(ctx, {});
  return makeElements(ctx, bridge,
                      bridge->toolkit.scraping().findElementsByProcessName(*name, a.label, *a.selector, a.depth));
}

JSValueRef findUnderRoot(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                         JSValueRef* exception, bool single) {
  Bridge* bridge = serviceBridge(self);
  Holder* root = argc > 0 ? holderOf(ctx, argv[0]) : nullptr;
  if (!bridge || !root || !root->element) return raise(ctx, exception, "a root element is needed");
  FindArguments a;
  if (!findArguments(ctx, *bridge, argc, argv, a, exception)) return JSValueMakeUndefined(ctx);
  if (single) {
    if (!a.selector) return JSValueMakeUndefined(ctx);
    return makeElement(ctx, bridge, bridge->toolkit.scraping().findElement(root->element, a.label, *a.selector, a.depth));
  }
  if (!a.selector) return makeArray(ctx, {});
  return makeElements(ctx, bridge, bridge->toolkit.scraping().findElements(root->element, a.label, *a.selector, a.depth));
}

JSValueRef findElementsRoot(JSContextRef ctx, JSObjectRef f, JSObjectRef self, size_t argc, const JSValueRef argv[],
                            JSValueRef* exception) {
  return findUnderRoot(ctx, f, self, argc, argv, exception, false);
}
JSValueRef findElementRoot(JSContextRef ctx, JSObjectRef f, JSObjectRef self, size_t argc, const JSValueRef argv[],
                           JSValueRef* exception) {
  return findUnderRoot(ctx, f, self, argc, argv, exception, true);
}

JSValueRef getAttribute(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                        JSValueRef* exception) {
  Holder* element = argc > 0 ? holderOf(ctx, argv[0]) : nullptr;
  auto name = argc > 1 ? stringOf(ctx, argv[1]) : std::nullopt;
  if (!serviceBridge(self) || !element || !element->element || !name) {
    return raise(ctx, exception, "jsGetAttribute needs an element and an attribute name");
  }
  return attributeValue(ctx, *element, *name);
}

JSValueRef sleepMicroseconds(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                             JSValueRef* exception) {
  Bridge* bridge = serviceBridge(self);
  if (!bridge || argc < 1 || !JSValueIsNumber(ctx, argv[0])) return raise(ctx, exception, "usleep needs a number");
  double micros = JSValueToNumber(ctx, argv[0], nullptr);
  if (!(micros >= 0) || micros > 4294967295.0) return raise(ctx, exception, "usleep needs an unsigned 32-bit count");
  auto duration = std::min<base::Duration>(std::chrono::microseconds(static_cast<std::int64_t>(micros)),
                                           JsScrapingContext::kMaxSleep);
  bridge->toolkit.sleeper().pause(duration);
  AXUIWrapper::forgetScopedValues();
  return JSValueMakeUndefined(ctx);
}

JSClassRef serviceClass() {
  static const JSStaticFunction functions[] = {{"jsfindElementsProcName2", findByProcessName, kReadOnly},
                                               {"jsfindElementsRoot2", findElementsRoot, kReadOnly},
                                               {"jsfindElement2", findElementRoot, kReadOnly},
                                               {"jsGetAttribute", getAttribute, kReadOnly},
                                               {"usleep", sleepMicroseconds, kReadOnly},
                                               {nullptr, nullptr, 0}};
  static JSClassRef cls = defineClass("JSUIScrapingService", nullptr, functions);
  return cls;
}

// --- The owner's native functions.

std::optional<std::string> stringForm(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef text = value ? JSValueToStringCopy(ctx, value, &exception) : nullptr;
  if (!text || exception) {
    if (text) JSStringRelease(text);
    return std::nullopt;
  }
  return JsString(text).text();
}

JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                      JSValueRef* exception) {
  auto* h = static_cast<Holder*>(JSObjectGetPrivate(function));
  if (!h || !h->native) return JSValueMakeUndefined(ctx);
  std::vector<std::string> arguments;
  for (size_t i = 0; i < argc; ++i) {
    auto text = stringForm(ctx, argv[i]);
    if (!text) return raise(ctx, exception, "an argument has no string form");
    arguments.push_back(std::move(*text));
  }
  struct Visitor {
    JSContextRef ctx;
    JSValueRef operator()(std::monostate) const { return JSValueMakeUndefined(ctx); }
    JSValueRef operator()(double n) const { return makeNumber(ctx, n); }
    JSValueRef operator()(const std::string& t) const { return makeString(ctx, t); }
  };
  return std::visit(Visitor{ctx}, h->native(arguments));
}

// A value as plain JSON: texts, numbers (integral ones as integers), Bools,
// null, arrays and plain objects, nested at most 64 deep. Objects of ours
// (elements, geometry) and functions have no plain form: none inside objects,
// null inside arrays, as JSON.stringify leaves out what it cannot write.
std::optional<nlohmann::ordered_json> plainJson(JSContextRef ctx, JSValueRef value, int depth = 0) {
  if (!value || depth > 64 || JSValueIsUndefined(ctx, value)) return std::nullopt;
  if (JSValueIsNull(ctx, value)) return nlohmann::ordered_json(nullptr);
  if (JSValueIsBoolean(ctx, value)) return nlohmann::ordered_json(JSValueToBoolean(ctx, value));
  if (JSValueIsString(ctx, value)) return nlohmann::ordered_json(*stringOf(ctx, value));
  if (JSValueIsNumber(ctx, value)) {
    const double n = JSValueToNumber(ctx, value, nullptr);
    if (!std::isfinite(n)) return nlohmann::ordered_json(nullptr);
    if (n == std::trunc(n) && std::fabs(n) < 9.007199254740992e15) return nlohmann::ordered_json(static_cast<std::int64_t>(n));
    return nlohmann::ordered_json(n);
  }
  if (!JSValueIsObject(ctx, value)) return std::nullopt;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  if (!object || JSObjectGetPrivate(object) || JSObjectIsFunction(ctx, object)) return std::nullopt;
  if (JSValueIsArray(ctx, value)) {
    JsString lengthName("length");
    const double length = JSValueToNumber(ctx, JSObjectGetProperty(ctx, object, lengthName.ref, nullptr), nullptr);
    auto array = nlohmann::ordered_json::array();
    for (unsigned i = 0; i < length && i < 10000; ++i) {
      auto item = plainJson(ctx, JSObjectGetPropertyAtIndex(ctx, object, i, nullptr), depth + 1);
      array.push_back(item ? std::move(*item) : nlohmann::ordered_json(nullptr));
    }
    return array;
  }
  auto result = nlohmann::ordered_json::object();
  JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
  const size_t count = JSPropertyNameArrayGetCount(names);
  for (size_t i = 0; i < count && i < 10000; ++i) {
    JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
    JSValueRef exception = nullptr;
    JSValueRef member = JSObjectGetProperty(ctx, object, name, &exception);
    if (exception) continue;
    if (auto item = plainJson(ctx, member, depth + 1)) result[JsString(JSStringRetain(name)).text()] = std::move(*item);
  }
  JSPropertyNameArrayRelease(names);
  return result;
}

JSClassRef nativeFunctionClass() {
  static JSClassRef cls = [] {
    JSClassDefinition d = kJSClassDefinitionEmpty;
    d.className = "NativeFunction";
    d.callAsFunction = callNative;
    d.finalize = finalize;
    return JSClassCreate(&d);
  }();
  return cls;
}

}  // namespace

struct JsScrapingContext::Impl {
  explicit Impl(AxToolkit& toolkit)
      : bridge{toolkit, PlenumLogger(toolkit.services().log, std::string(kPlenumSubsystem), "JSUIScrapingService")},
        context(JSGlobalContextCreate(nullptr)) {
    JSObjectRef service = makeObject(context, serviceClass(), Holder{&bridge, nullptr, {}, {}, {}});
    JsString name("uiScrapingService");
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name.ref, service, kReadOnly, nullptr);
  }
  ~Impl() {
    JSGlobalContextRelease(context);
    JSGarbageCollect(nullptr);
  }
  Bridge bridge;
  JSGlobalContextRef context;
};

JsScrapingContext::JsScrapingContext(AxToolkit& toolkit) : impl_(std::make_unique<Impl>(toolkit)) {}
JsScrapingContext::~JsScrapingContext() = default;

base::Result<std::string> JsScrapingContext::run(const ScrapingScript& script) {
  JSContextRef ctx = impl_->context;
  JsString source(script.source());
  JsString url(script.name());
  JSValueRef exception = nullptr;
  JSValueRef result = JSEvaluateScript(ctx, source.ref, nullptr, url.ref, 1, &exception);
  if (exception) {
    JsString text(JSValueToStringCopy(ctx, exception, nullptr));
    return base::failure("script.exception", script.name() + ": " + text.text());
  }
  auto plain = plainJson(ctx, result);
  return plain ? plain->dump() : std::string("null");
}

}  // namespace plenum

namespace plenum {

void JsScrapingContext::defineFunction(const std::string& name, JsNativeFunction function) {
  JSContextRef ctx = impl_->context;
  Holder holder{&impl_->bridge, nullptr, {}, {}, {}, std::move(function)};
  JsString key(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key.ref, makeObject(ctx, nativeFunctionClass(), std::move(holder)),
                      kReadOnly, nullptr);
}

void JsScrapingContext::defineObject(const std::string& name,
                                     std::vector<std::pair<std::string, JsNativeFunction>> methods) {
  JSContextRef ctx = impl_->context;
  JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
  for (auto& [method, function] : methods) {
    JsString key(method);
    Holder holder{&impl_->bridge, nullptr, {}, {}, {}, std::move(function)};
    JSObjectSetProperty(ctx, object, key.ref, makeObject(ctx, nativeFunctionClass(), std::move(holder)), kReadOnly,
                        nullptr);
  }
  JsString key(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key.ref, object, kReadOnly, nullptr);
}

void JsScrapingContext::setGlobalElement(const std::string& name, const std::shared_ptr<AXUIWrapper>& element) {
  JSContextRef ctx = impl_->context;
  JsString key(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key.ref, makeElement(ctx, &impl_->bridge, element), 0,
                      nullptr);
}

JsEvaluation JsScrapingContext::evaluate(std::string_view text) {
  JSContextRef ctx = impl_->context;
  JsString source{std::string(text)};
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(ctx, source.ref, nullptr, nullptr, 1, &exception);
  JsEvaluation out;
  if (exception) {
    out.threw = true;
    out.exception = stringForm(ctx, exception);
    return out;
  }
  if (!value) return out;
  out.truthy = JSValueToBoolean(ctx, value);
  if (JSValueIsObjectOfClass(ctx, value, elementClass())) {
    if (Holder* h = holderOf(ctx, value)) out.element = h->element;
  }
  if (!JSValueIsNull(ctx, value) && !JSValueIsUndefined(ctx, value)) out.text = stringForm(ctx, value);
  if (auto json = plainJson(ctx, value)) out.json = json->dump();
  return out;
}

}  // namespace plenum
