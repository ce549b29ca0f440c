#pragma once
// AXUIWrapper: the recorder's handle on one element of another application's
// accessibility tree. Scrapers, selectors, detectors and scraping scripts
// read windows, buttons, participant lists and chat through it. Over the raw
// element it adds typed accessors, a per-wrapper cache of attribute values,
// traversal scopes, and actions (press, raise, click with the mouse).
//
// Caching: values are kept only inside a traversal scope
// (withTraversalCache), so that a search that tests one element many times
// asks its application once per attribute; when the outermost scope of the
// thread ends, every wrapper that kept something forgets it. Outside a scope
// every read asks the application afresh. Failed reads are cached like
// values.
//
// A scope may span several searches (a recorder's scrape tick): the
// toolkit then hands out, for an element, the wrapper that already holds
// its values in the scope, so every search of the scope reads each element
// once and sees the tree as it was first read, until the thread acts on
// an element (an action, a click, a written attribute) or waits (a poll's
// pause, a script's sleep): then the scope forgets what it read.
//
// Every attribute read and the actions performAction, makeMain and
// makeFrontmost ask the Chromium guard first; a blocked target behaves like
// an element without attributes. Every value fetched from the application is
// counted (AttributeCallCounter). Failures never throw.
//
// Identity matters (caches and scopes track wrappers by object); equality
// compares the elements. Thread-safe: the cache has its own lock and no
// platform call is made under it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ax_value.h"

namespace plenum {

class AxToolkit;

class AXUIWrapper : public std::enable_shared_from_this<AXUIWrapper> {
 public:
  using Children = std::vector<std::shared_ptr<AXUIWrapper>>;

  AXUIWrapper(std::shared_ptr<AxToolkit> toolkit, platform::AXElement element);
  ~AXUIWrapper();
  AXUIWrapper(const AXUIWrapper&) = delete;
  AXUIWrapper& operator=(const AXUIWrapper&) = delete;

  const platform::AXElement& element() const { return element_; }
  AxToolkit& toolkit() const { return *toolkit_; }

  // The element answers with its attribute names (no cache, no guard).
  bool isValid() const;
  void clearCache();
  void clearChildrenCache();
  // Drops the children and every value that holds an element.
  void clearTraversalCache();

  std::optional<std::string> title();     // AXTitle
  std::optional<std::string> desc();      // AXDescription
  std::optional<std::string> label();     // AXLabelValue
  std::optional<std::string> value();     // AXValue, text only
  std::optional<std::string> role();      // AXRole
  std::optional<std::string> roleDesc();  // AXRoleDescription

  // The application element of the element's process (not cached).
  std::shared_ptr<AXUIWrapper> application();
  // The element's process; 0 when it cannot be read.
  int pid() const;
  std::shared_ptr<AXUIWrapper> parent();
  // AXWindow, always as a new wrapper; null when the element has none.
  std::shared_ptr<AXUIWrapper> window();
  // AXFrontmost / AXMinimized as Bools; false when absent or of another kind.
  bool frontmost();
  bool isMinimized();
  // AXChildren wrapped in order; nullopt when the element has no list.
  std::optional<Children> children();
  std::optional<platform::AXPoint> position();
  std::optional<platform::AXSize> size();
  std::optional<platform::AXRect> frame();

  // Several attributes in one call, bypassing the cache. Duplicate names are
  // asked once; a value the element lacks comes back null (AXValue{}).
  std::map<std::string, platform::AXValue> copyAttributesWithoutCaching(std::span<const std::string> names);
  // One attribute through the cache; nullopt when the element has none.
  std::optional<platform::AXValue> getAttribute(std::string_view attribute);
  // Several attributes through the cache: what it lacks comes in one call
  // (and is kept inside a scope). A value the element lacks comes back null;
  // an element that cannot be asked leaves the uncached names out.
  std::map<std::string, platform::AXValue> getAttributes(std::span<const std::string> names);
  // A Bool attribute through the cache; nullopt when absent or of another kind.
  std::optional<bool> boolAttribute(std::string_view attribute);
  // A fresh read that neither uses nor fills the cache (guarded and counted).
  std::optional<platform::AXValue> readFresh(std::string_view attribute);

  // The frame relative to `root`'s: moved by yOffset, inset on both axes.
  std::optional<platform::AXRect> getFrameRelativeTo(AXUIWrapper& root, std::optional<float> inset, float yOffset);
  // The same as fractions of the root's frame; nullopt for a root without
  // width or height.
  std::optional<platform::AXRect> getProportionalFrameRelativeTo(AXUIWrapper& root, std::optional<float> inset,
                                                                 float yOffset);
  std::optional<platform::AXRect> getProportionalFrameRelativeTo2(AXUIWrapper& root, float inset);

  // The window-server id of a window element.
  std::optional<std::uint32_t> getCGWindowId() const;

  // AXPress, outcome ignored, not guarded.
  void click();
  bool clickWithValidation(bool validateBefore, bool useMouseFallback);
  bool mouseClick(double offsetX, double offsetY, bool validateBefore, bool restoreCursor);
  bool performAction(std::string_view action);
  void makeMain();
  void makeFrontmost();
  // Writes an attribute (guarded, not cached).
  bool setAttribute(std::string_view attribute, const platform::AXValue& value);

  // "AXUIWrapper(title: ... roleDesc: ...) position: ... size: ... frame: ...".
  std::string description();

  bool isEqual(const AXUIWrapper& other) const { return element_ == other.element_; }

  // Runs `body` inside a traversal scope of the calling thread: the
  // wrappers that cached anything in it forget it when the outermost scope
  // ends (also when `body` throws). Nested scopes share the outer one.
  template <class Body>
  static decltype(auto) withTraversalCache(Body&& body) {
    TraversalScope scope;
    return std::forward<Body>(body)();
  }
  // The calling thread is inside a traversal scope.
  static bool inTraversalScope();
  // The wrapper of `element` that has kept values in the calling thread's
  // scope; null outside a scope or when none has.
  static std::shared_ptr<AXUIWrapper> scopedWrapperOf(const platform::AXElement& element);
  // The tree may have changed: every wrapper of the calling thread's scope
  // forgets its values (the scope goes on). Nothing outside a scope.
  static void forgetScopedValues();

 private:
  class TraversalScope {
   public:
    TraversalScope();
    ~TraversalScope();
    TraversalScope(const TraversalScope&) = delete;
    TraversalScope& operator=(const TraversalScope&) = delete;

   private:
    bool outermost_;
  };
  struct CachedString {
    bool loaded = false;
    std::optional<std::string> value;
  };
  enum class TextField { title, desc, label, value, role, roleDesc, count };

  std::optional<std::string> cachedString(std::string_view attribute, TextField field);
  // Notes this wrapper in the thread's scope; false without a scope (nothing
  // may then be cached).
  bool noteInScope();
  platform::AXValue fetch(std::string_view attribute);
  // The named values (each name once) in one call, in order; nullopt when
  // the element cannot be asked.
  std::optional<std::vector<std::pair<std::string, platform::AXValue>>> fetchAll(
      std::span<const std::string> names);

  const std::shared_ptr<AxToolkit> toolkit_;
  const platform::AXElement element_;

  std::mutex lock_;
  std::uint64_t generation_ = 0;
  CachedString strings_[static_cast<int>(TextField::count)];
  bool childrenLoaded_ = false;
  std::optional<Children> children_;
  std::unordered_map<std::string, platform::AXValue> attributeCache_;
};

// Whether a value is or holds (in nested lists) an element.
bool containsElement(const platform::AXValue& value);

// Whether a state attribute (AXSelected, AXValue of a tab) reads as true: a
// Bool true, a non-zero number, or the text "1" or "true" in any case. A
// missing value and any other value read as false.
bool readsAsTrue(const std::optional<platform::AXValue>& value);

}  // namespace plenum
