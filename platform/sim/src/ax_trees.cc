#include "platform/sim/ax_trees.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "ax_tree.h"
#include "base/text.h"
#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {

using base::text::TextUnit;

// What an element handle designates.
struct ElementKey {
  enum class Kind { systemWide, application, node };
  Kind kind = Kind::node;
  int pid = 0;              // application
  std::uint64_t tree = 0;   // node
  int index = 0;            // node
  bool operator==(const ElementKey&) const = default;
};

struct Pending {
  std::shared_ptr<const AXObserverCallback> callback;
  AXElement element;
  std::string notification;
};

std::size_t byteOffset(const std::string& text, std::int64_t graphemes) {
  if (graphemes <= 0) return 0;
  auto offset = base::text::convertOffset(text, static_cast<std::size_t>(graphemes), TextUnit::grapheme,
                                          TextUnit::utf8Byte);
  return offset ? *offset : text.size();
}

AXRange clamped(const std::string& text, AXRange range) {
  auto count = static_cast<std::int64_t>(base::text::graphemeCount(text));
  range.location = std::clamp<std::int64_t>(range.location, 0, count);
  range.length = std::clamp<std::int64_t>(range.length, 0, count - range.location);
  return range;
}

std::string selectedText(const AXTextState& state) {
  AXRange range = clamped(state.value, state.selection);
  std::size_t begin = byteOffset(state.value, range.location);
  std::size_t end = byteOffset(state.value, range.location + range.length);
  return state.value.substr(begin, end - begin);
}

// Puts `text` in place of the selection and leaves the caret after it.
void replaceSelection(AXTextState& state, std::string_view text) {
  AXRange range = clamped(state.value, state.selection);
  std::size_t begin = byteOffset(state.value, range.location);
  std::size_t end = byteOffset(state.value, range.location + range.length);
  state.value.replace(begin, end - begin, text);
  state.selection = {range.location + static_cast<std::int64_t>(base::text::graphemeCount(text)), 0};
}

// BackSpace: the selection goes, or the character before the caret.
void deleteBackward(AXTextState& state) {
  AXRange range = clamped(state.value, state.selection);
  if (range.length == 0 && range.location > 0) range = {range.location - 1, 1};
  state.selection = range;
  replaceSelection(state, "");
}

constexpr std::string_view kTextAttributes[] = {
    "AXValue", "AXSelectedText", "AXSelectedTextRange", "AXNumberOfCharacters",
    "AXVisibleCharacterRange", "AXInsertionPointLineNumber"};

}  // namespace

struct AXTrees::Core : std::enable_shared_from_this<AXTrees::Core> {
  explicit Core(Desktop& d) : desktop(d) {}

  struct Entry {
    std::uint64_t id = 0;
    AXTree tree;
  };
  struct Registration {
    std::uint64_t observer;
    ElementKey element;
    std::string notification;
  };
  struct Observer {
    int pid;
    std::shared_ptr<const AXObserverCallback> callback;
  };

  Desktop& desktop;
  mutable std::mutex mutex;
  std::unordered_map<int, Entry> trees;
  std::unordered_map<std::uint64_t, int> treePid;
  std::uint64_t nextTree = 1;
  std::vector<std::pair<std::string, AXError>> systemWideErrors;
  std::uint64_t nextObserver = 1;
  std::map<std::uint64_t, Observer> observers;
  std::vector<Registration> registrations;

  // --- Handles.
  AXElement makeElement(ElementKey key) const;
  AXElement elementOf(const Entry& entry, int index) const {
    if (index == 0) return makeElement({ElementKey::Kind::application, entry.tree.pid, 0, 0});
    return makeElement({ElementKey::Kind::node, 0, entry.id, index});
  }
  ElementKey keyOf(const Entry& entry, int index) const {
    if (index == 0) return {ElementKey::Kind::application, entry.tree.pid, 0, 0};
    return {ElementKey::Kind::node, 0, entry.id, index};
  }

  // The entry and node a key designates (with the lock held); nullptr and
  // the reason when there is none.
  struct Resolved {
    Entry* entry = nullptr;
    int index = -1;
    AXError error = AXError::success;
  };
  Resolved resolve(const ElementKey& key) {
    if (key.kind == ElementKey::Kind::application) {
      auto it = trees.find(key.pid);
      if (it == trees.end()) return {nullptr, -1, AXError::cannotComplete};
      return {&it->second, 0, AXError::success};
    }
    auto pid = treePid.find(key.tree);
    if (pid == treePid.end()) return {nullptr, -1, AXError::invalidUIElement};
    auto it = trees.find(pid->second);
    if (it == trees.end() || it->second.id != key.tree) return {nullptr, -1, AXError::invalidUIElement};
    if (key.index < 0 || key.index >= static_cast<int>(it->second.tree.nodes.size()) ||
        it->second.tree.nodes[key.index].removed) {
      return {nullptr, -1, AXError::invalidUIElement};
    }
    return {&it->second, key.index, AXError::success};
  }

  Entry* frontmostEntry() {
    auto front = desktop.frontmost();
    if (!front) return nullptr;
    auto it = trees.find(front->pid);
    return it == trees.end() ? nullptr : &it->second;
  }

  AXValue toValue(const Entry& entry, const AXNodeValue& value) const {
    if (auto plain = std::get_if<AXValue>(&value)) return *plain;
    if (auto ref = std::get_if<AXNodeRef>(&value)) return elementOf(entry, ref->index);
    AXValue::List list;
    for (int index : std::get<AXNodeRefList>(value).indices) list.emplace_back(elementOf(entry, index));
    return list;
  }

  // --- Reads (lock held).
  AXResult<AXValue> read(const ElementKey& key, std::string_view name);
  AXResult<AXValue> readSystemWide(std::string_view name);
  AXResult<AXValue> readNode(const Entry& entry, int index, std::string_view name);
  std::vector<std::string> names(const Entry& entry, int index);

  // --- Changes (lock held); the notifications to send once it is released.
  void notify(std::vector<Pending>& out, const Entry& entry, int index, std::string_view notification);
  void focus(std::vector<Pending>& out, Entry& entry, int index);
  void textChanged(std::vector<Pending>& out, Entry& entry, int index) {
    notify(out, entry, index, "AXValueChanged");
  }
  AXStatus write(std::vector<Pending>& out, const ElementKey& key, std::string_view name,
                 const AXValue& value);
  void dropTree(std::vector<Pending>& out, const Entry& entry);

  static void deliver(const std::vector<Pending>& pending) {
    for (const auto& p : pending) (*p.callback)(p.element, p.notification);
  }

  // Runs `change(pending, entry, index)` under the lock on node `id` of
  // `pid`'s tree (its root when `id` is nullopt), then delivers the
  // notifications it queued. Nodes numbered below `lowest` are refused (1:
  // the root itself is). False when there is no such node.
  template <class Change>
  bool changeNode(int pid, std::optional<std::string_view> id, int lowest, Change&& change) {
    std::vector<Pending> pending;
    {
      std::lock_guard lock(mutex);
      auto it = trees.find(pid);
      if (it == trees.end()) return false;
      int index = id ? it->second.tree.find(*id) : 0;
      if (index < lowest) return false;
      change(pending, it->second, index);
    }
    deliver(pending);
    return true;
  }
};

namespace {

class SimAXElement final : public AXElementImpl {
 public:
  SimAXElement(std::weak_ptr<AXTrees::Core> core, ElementKey key) : core_(std::move(core)), key_(key) {}

  const ElementKey& key() const { return key_; }
  const AXTrees::Core* core() const { return core_.lock().get(); }

  AXResult<AXValue> attribute(std::string_view name) const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::lock_guard lock(core->mutex);
    return core->read(key_, name);
  }

  AXResult<std::vector<AXResult<AXValue>>> attributes(std::span<const std::string> names) const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::lock_guard lock(core->mutex);
    if (key_.kind != ElementKey::Kind::systemWide) {
      auto resolved = core->resolve(key_);
      if (!resolved.entry) return base::failure(resolved.error);
    }
    std::vector<AXResult<AXValue>> values;
    values.reserve(names.size());
    for (const auto& name : names) values.push_back(core->read(key_, name));
    return values;
  }

  AXResult<std::vector<std::string>> attributeNames() const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::lock_guard lock(core->mutex);
    if (key_.kind == ElementKey::Kind::systemWide) {
      return std::vector<std::string>{"AXRole", "AXFocusedApplication", "AXFocusedUIElement",
                                      "AXFocusedWindow"};
    }
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return base::failure(resolved.error);
    const AXNode& node = resolved.entry->tree.nodes[resolved.index];
    if (auto error = node.findError("$attributeNames")) return base::failure(*error);
    return core->names(*resolved.entry, resolved.index);
  }

  AXResult<bool> isAttributeSettable(std::string_view name) const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::lock_guard lock(core->mutex);
    if (key_.kind == ElementKey::Kind::systemWide) return false;
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return base::failure(resolved.error);
    const AXNode& node = resolved.entry->tree.nodes[resolved.index];
    bool textual = node.text && (name == "AXValue" || name == "AXSelectedText" ||
                                 name == "AXSelectedTextRange" || name == "AXFocused");
    return textual || std::find(node.settable.begin(), node.settable.end(), name) != node.settable.end();
  }

  AXStatus setAttribute(std::string_view name, const AXValue& value) const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::vector<Pending> pending;
    AXStatus status;
    {
      std::lock_guard lock(core->mutex);
      status = core->write(pending, key_, name, value);
    }
    AXTrees::Core::deliver(pending);
    return status;
  }

  AXResult<std::vector<std::string>> actionNames() const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::lock_guard lock(core->mutex);
    if (key_.kind == ElementKey::Kind::systemWide) return std::vector<std::string>{};
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return base::failure(resolved.error);
    return resolved.entry->tree.nodes[resolved.index].actions;
  }

  AXStatus performAction(std::string_view action) const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::string record;
    {
      std::lock_guard lock(core->mutex);
      if (key_.kind == ElementKey::Kind::systemWide) return base::failure(AXError::actionUnsupported);
      auto resolved = core->resolve(key_);
      if (!resolved.entry) return base::failure(resolved.error);
      const AXNode& node = resolved.entry->tree.nodes[resolved.index];
      if (auto error = node.findError(action)) return base::failure(*error);
      if (std::find(node.actions.begin(), node.actions.end(), action) == node.actions.end()) {
        return base::failure(AXError::actionUnsupported);
      }
      record = "ax perform " + std::string(action) + " " + describeNode(*resolved.entry, resolved.index);
    }
    core->desktop.recordAction(std::move(record));
    return {};
  }

  AXResult<AXElement> elementAtPosition(const AXPoint& point) const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    std::lock_guard lock(core->mutex);
    if (key_.kind == ElementKey::Kind::systemWide) return base::failure(AXError::notImplemented);
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return base::failure(resolved.error);
    AXTree& tree = resolved.entry->tree;
    if (auto error = tree.nodes[resolved.index].findError("$elementAtPosition")) return base::failure(*error);
    int found = tree.nodeAt(resolved.index, point);
    if (tree.hitTestsAnsweredLate) {
      // The true answer comes at the application's next turn; until then,
      // the one delivered last where its frame holds the point, else the
      // approximation.
      tree.pendingAnswer = found;
      found = tree.holds(tree.deliveredAnswer, point) ? tree.deliveredAnswer
                                                      : tree.nodeByFramesAt(resolved.index, point);
    }
    if (found < 0) return base::failure(AXError::noValue);
    return core->elementOf(*resolved.entry, found);
  }

  AXResult<int> pid() const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    if (key_.kind == ElementKey::Kind::systemWide) return base::failure(AXError::illegalArgument);
    if (key_.kind == ElementKey::Kind::application) return key_.pid;
    std::lock_guard lock(core->mutex);
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return base::failure(resolved.error);
    return resolved.entry->tree.pid;
  }

  AXResult<std::uint32_t> windowId() const override {
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElement);
    if (key_.kind == ElementKey::Kind::systemWide) return base::failure(AXError::illegalArgument);
    std::lock_guard lock(core->mutex);
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return base::failure(resolved.error);
    const auto& id = resolved.entry->tree.nodes[resolved.index].windowId;
    if (!id) return base::failure(AXError::failure);
    return *id;
  }

  bool sameElement(const AXElementImpl& other) const override {
    auto sim = dynamic_cast<const SimAXElement*>(&other);
    return sim && sim->key_ == key_ && !sim->core_.owner_before(core_) && !core_.owner_before(sim->core_);
  }

  std::size_t identityHash() const override {
    std::size_t h = std::hash<int>()(static_cast<int>(key_.kind));
    h = h * 31 + std::hash<int>()(key_.pid);
    h = h * 31 + std::hash<std::uint64_t>()(key_.tree);
    return h * 31 + std::hash<int>()(key_.index);
  }

  std::string description() const override {
    auto core = core_.lock();
    if (!core) return "gone";
    if (key_.kind == ElementKey::Kind::systemWide) return "system-wide";
    if (key_.kind == ElementKey::Kind::application) return "app:" + std::to_string(key_.pid);
    std::lock_guard lock(core->mutex);
    auto resolved = core->resolve(key_);
    if (!resolved.entry) return "gone:" + std::to_string(key_.pid) + "/" + std::to_string(key_.index);
    return std::to_string(resolved.entry->tree.pid) + "/" + describeNode(*resolved.entry, resolved.index);
  }

  static std::string describeNode(const AXTrees::Core::Entry& entry, int index) {
    return index == 0 ? "app:" + std::to_string(entry.tree.pid) : entry.tree.nodes[index].id;
  }

 private:
  std::weak_ptr<AXTrees::Core> core_;
  ElementKey key_;
};

}  // namespace

AXElement AXTrees::Core::makeElement(ElementKey key) const {
  return AXElement(std::make_shared<SimAXElement>(
      std::const_pointer_cast<Core>(shared_from_this()), key));
}

AXResult<AXValue> AXTrees::Core::read(const ElementKey& key, std::string_view name) {
  if (key.kind == ElementKey::Kind::systemWide) return readSystemWide(name);
  auto resolved = resolve(key);
  if (!resolved.entry) return base::failure(resolved.error);
  return readNode(*resolved.entry, resolved.index, name);
}

AXResult<AXValue> AXTrees::Core::readSystemWide(std::string_view name) {
  for (const auto& [attribute, error] : systemWideErrors) {
    if (attribute == name) return base::failure(error);
  }
  if (name == "AXRole") return AXValue("AXSystemWide");
  bool known = name == "AXFocusedApplication" || name == "AXFocusedUIElement" || name == "AXFocusedWindow";
  if (!known) return base::failure(AXError::attributeUnsupported);
  Entry* entry = frontmostEntry();
  if (!entry) return base::failure(AXError::noValue);
  if (name == "AXFocusedApplication") return AXValue(elementOf(*entry, 0));
  return readNode(*entry, 0, name);
}

AXResult<AXValue> AXTrees::Core::readNode(const Entry& entry, int index, std::string_view name) {
  const AXTree& tree = entry.tree;
  const AXNode& node = tree.nodes[index];
  if (auto error = node.findError(name)) return base::failure(*error);
  bool secret = node.isSecure() && (name == "AXValue" || name == "AXSelectedText");
  if (secret) return base::failure(AXError::attributeUnsupported);
  if (const AXNodeValue* value = node.findAttribute(name)) return toValue(entry, *value);

  if (name == "AXRole" && !node.role.empty()) return AXValue(node.role);
  if (name == "AXChildren") {
    AXValue::List children;
    children.reserve(node.children.size());
    for (int child : node.children) {
      if (!tree.nodes[child].removed) children.emplace_back(elementOf(entry, child));
    }
    return AXValue(std::move(children));
  }
  if (index == 0) {
    if (name == "AXTitle") {
      for (const auto& app : desktop.applications()) {
        if (app.pid == tree.pid) return AXValue(app.name);
      }
      return base::failure(AXError::noValue);
    }
    if (name == "AXWindows") {
      AXValue::List windows;
      for (int child : node.children) {
        if (!tree.nodes[child].removed && tree.nodes[child].role == "AXWindow") {
          windows.emplace_back(elementOf(entry, child));
        }
      }
      return AXValue(std::move(windows));
    }
    if (name == "AXFocusedUIElement") {
      if (tree.focused <= 0 || tree.nodes[tree.focused].removed) return base::failure(AXError::noValue);
      return AXValue(elementOf(entry, tree.focused));
    }
    if (name == "AXFocusedWindow" || name == "AXMainWindow") {
      int window = tree.focused > 0 && !tree.nodes[tree.focused].removed ? tree.windowOf(tree.focused, true) : -1;
      if (window < 0) {
        for (int child : node.children) {
          if (!tree.nodes[child].removed && tree.nodes[child].role == "AXWindow") {
            window = child;
            break;
          }
        }
      }
      if (window < 0) return base::failure(AXError::noValue);
      return AXValue(elementOf(entry, window));
    }
    if (name == "AXFrontmost") {
      auto front = desktop.frontmost();
      return AXValue(front && front->pid == tree.pid);
    }
    return base::failure(AXError::attributeUnsupported);
  }

  if (name == "AXParent") return AXValue(elementOf(entry, node.parent));
  if (name == "AXFocused") return AXValue(tree.focused == index);
  if (name == "AXWindow" || name == "AXTopLevelUIElement") {
    int window = tree.windowOf(index, false);
    if (window < 0) return base::failure(AXError::attributeUnsupported);
    return AXValue(elementOf(entry, window));
  }
  if (node.text) {
    const AXTextState& text = *node.text;
    AXRange selection = clamped(text.value, text.selection);
    if (name == "AXValue") return AXValue(text.value);
    if (name == "AXSelectedText") return AXValue(selectedText(text));
    if (name == "AXSelectedTextRange") return AXValue(selection);
    if (name == "AXNumberOfCharacters") {
      return AXValue(static_cast<std::int64_t>(base::text::graphemeCount(text.value)));
    }
    if (name == "AXVisibleCharacterRange") {
      return AXValue(AXRange{0, static_cast<std::int64_t>(base::text::graphemeCount(text.value))});
    }
    if (name == "AXInsertionPointLineNumber") {
      std::size_t caret = byteOffset(text.value, selection.location);
      return AXValue(static_cast<std::int64_t>(std::count(text.value.begin(), text.value.begin() + caret, '\n')));
    }
  }
  return base::failure(AXError::attributeUnsupported);
}

std::vector<std::string> AXTrees::Core::names(const Entry& entry, int index) {
  const AXNode& node = entry.tree.nodes[index];
  std::vector<std::string> list;
  if (!node.role.empty()) list.emplace_back("AXRole");
  if (index == 0) {
    for (const char* name : {"AXTitle", "AXChildren", "AXWindows", "AXFocusedUIElement", "AXFocusedWindow",
                             "AXMainWindow", "AXFrontmost"}) {
      list.emplace_back(name);
    }
  } else {
    list.emplace_back("AXParent");
    list.emplace_back("AXChildren");
    list.emplace_back("AXFocused");
    if (entry.tree.windowOf(index, false) >= 0) {
      list.emplace_back("AXWindow");
      list.emplace_back("AXTopLevelUIElement");
    }
    if (node.text) {
      for (auto name : kTextAttributes) list.emplace_back(name);
    }
  }
  for (const auto& [name, value] : node.attributes) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
  return list;
}

void AXTrees::Core::notify(std::vector<Pending>& out, const Entry& entry, int index,
                           std::string_view notification) {
  ElementKey source = keyOf(entry, index);
  ElementKey application{ElementKey::Kind::application, entry.tree.pid, 0, 0};
  for (const auto& registration : registrations) {
    if (registration.notification != notification) continue;
    if (!(registration.element == source || registration.element == application)) continue;
    auto observer = observers.find(registration.observer);
    if (observer == observers.end()) continue;
    out.push_back(Pending{observer->second.callback, elementOf(entry, index), std::string(notification)});
  }
}

void AXTrees::Core::focus(std::vector<Pending>& out, Entry& entry, int index) {
  if (entry.tree.focused == index) return;
  entry.tree.focused = index;
  notify(out, entry, index, "AXFocusedUIElementChanged");
}

AXStatus AXTrees::Core::write(std::vector<Pending>& out, const ElementKey& key, std::string_view name,
                              const AXValue& value) {
  if (key.kind == ElementKey::Kind::systemWide) return base::failure(AXError::attributeUnsupported);
  auto resolved = resolve(key);
  if (!resolved.entry) return base::failure(resolved.error);
  Entry& entry = *resolved.entry;
  int index = resolved.index;
  AXNode& node = entry.tree.nodes[index];
  if (auto error = node.findError(name)) return base::failure(*error);
  for (const auto& [refused, error] : node.writeErrors) {
    if (refused == name) return base::failure(error);
  }
  bool listed = std::find(node.settable.begin(), node.settable.end(), name) != node.settable.end();

  if (name == "AXFocused" && (listed || node.text)) {
    const bool* flag = value.get<bool>();
    if (!flag || index == 0) return base::failure(AXError::illegalArgument);
    if (*flag) {
      focus(out, entry, index);
    } else if (entry.tree.focused == index) {
      entry.tree.focused = -1;
    }
  } else if (node.text && name == "AXValue") {
    const std::string* text = value.get<std::string>();
    if (!text) return base::failure(AXError::illegalArgument);
    node.text->value = *text;
    node.text->selection = {static_cast<std::int64_t>(base::text::graphemeCount(*text)), 0};
    textChanged(out, entry, index);
  } else if (node.text && name == "AXSelectedText") {
    const std::string* text = value.get<std::string>();
    if (!text) return base::failure(AXError::illegalArgument);
    replaceSelection(*node.text, *text);
    textChanged(out, entry, index);
  } else if (node.text && name == "AXSelectedTextRange") {
    const AXRange* range = value.get<AXRange>();
    if (!range) return base::failure(AXError::illegalArgument);
    node.text->selection = clamped(node.text->value, *range);
    notify(out, entry, index, "AXSelectedTextChanged");
  } else if (listed) {
    auto it = std::find_if(node.attributes.begin(), node.attributes.end(),
                           [&](const auto& a) { return a.first == name; });
    if (it == node.attributes.end()) {
      node.attributes.emplace_back(std::string(name), value);
    } else {
      it->second = value;
    }
    if (name == "AXValue") notify(out, entry, index, "AXValueChanged");
    if (name == "AXTitle") notify(out, entry, index, "AXTitleChanged");
  } else {
    return base::failure(AXError::attributeUnsupported);
  }
  desktop.recordAction("ax set " + std::string(name) + " " + SimAXElement::describeNode(entry, index));
  return {};
}

void AXTrees::Core::dropTree(std::vector<Pending>& out, const Entry& entry) {
  std::vector<Registration> kept;
  for (auto& registration : registrations) {
    bool inTree = registration.element.kind == ElementKey::Kind::node && registration.element.tree == entry.id;
    if (!inTree) {
      kept.push_back(std::move(registration));
      continue;
    }
    auto observer = observers.find(registration.observer);
    if (observer != observers.end() && registration.notification == "AXUIElementDestroyed") {
      out.push_back(Pending{observer->second.callback, makeElement(registration.element),
                            registration.notification});
    }
  }
  registrations = std::move(kept);
  treePid.erase(entry.id);
}

namespace {

class SimAXObserver final : public AXObserver {
 public:
  SimAXObserver(std::weak_ptr<AXTrees::Core> core, std::uint64_t id, int pid)
      : core_(std::move(core)), id_(id), pid_(pid) {}

  ~SimAXObserver() override {
    auto core = core_.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex);
    core->observers.erase(id_);
    auto& list = core->registrations;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.observer == id_; }),
               list.end());
  }

  AXStatus addNotification(const AXElement& element, std::string_view notification) override {
    auto key = keyOf(element);
    if (!key) return base::failure(AXError::illegalArgument);
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElementObserver);
    std::lock_guard lock(core->mutex);
    if (key->kind == ElementKey::Kind::application ? key->pid != pid_ : !belongsToPid(*core, *key)) {
      return base::failure(AXError::illegalArgument);
    }
    for (const auto& r : core->registrations) {
      if (r.observer == id_ && r.element == *key && r.notification == notification) {
        return base::failure(AXError::notificationAlreadyRegistered);
      }
    }
    core->registrations.push_back({id_, *key, std::string(notification)});
    return {};
  }

  AXStatus removeNotification(const AXElement& element, std::string_view notification) override {
    auto key = keyOf(element);
    if (!key) return base::failure(AXError::illegalArgument);
    auto core = core_.lock();
    if (!core) return base::failure(AXError::invalidUIElementObserver);
    std::lock_guard lock(core->mutex);
    auto& list = core->registrations;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) {
      return r.observer == id_ && r.element == *key && r.notification == notification;
    });
    if (it == list.end()) return base::failure(AXError::notificationNotRegistered);
    list.erase(it);
    return {};
  }

 private:
  static std::optional<ElementKey> keyOf(const AXElement& element) {
    auto sim = dynamic_cast<const SimAXElement*>(element.impl());
    if (!sim || sim->key().kind == ElementKey::Kind::systemWide) return std::nullopt;
    return sim->key();
  }

  bool belongsToPid(AXTrees::Core& core, const ElementKey& key) const {
    auto resolved = core.resolve(key);
    return resolved.entry && resolved.entry->tree.pid == pid_;
  }

  std::weak_ptr<AXTrees::Core> core_;
  std::uint64_t id_;
  int pid_;
};

}  // namespace

// --- AXTrees.

AXTrees::AXTrees(Desktop& desktop) : core_(std::make_shared<Core>(desktop)) {}
AXTrees::~AXTrees() = default;

AXElement AXTrees::element(int pid, std::string_view id) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->trees.find(pid);
  if (it == core_->trees.end()) return {};
  int index = it->second.tree.find(id);
  return index < 0 ? AXElement() : core_->elementOf(it->second, index);
}

bool AXTrees::setHitTestsAnsweredLate(int pid, bool late) {
  return core_->changeNode(pid, std::nullopt, 0, [&](std::vector<Pending>&, Core::Entry& entry, int) {
    entry.tree.hitTestsAnsweredLate = late;
    entry.tree.deliveredAnswer = entry.tree.pendingAnswer = -1;
  });
}

bool AXTrees::answerHitTests(int pid) {
  return core_->changeNode(pid, std::nullopt, 0, [&](std::vector<Pending>&, Core::Entry& entry, int) {
    if (entry.tree.pendingAnswer >= 0) entry.tree.deliveredAnswer = entry.tree.pendingAnswer;
  });
}

bool AXTrees::setFocus(int pid, std::string_view id) {
  return core_->changeNode(pid, id, 1, [&](std::vector<Pending>& pending, Core::Entry& entry, int index) {
    core_->focus(pending, entry, index);
  });
}

bool AXTrees::setAttribute(int pid, std::string_view id, std::string_view name, AXValue value) {
  return core_->changeNode(pid, id, 0, [&](std::vector<Pending>& pending, Core::Entry& entry, int index) {
    AXNode& node = entry.tree.nodes[index];
    auto found = std::find_if(node.attributes.begin(), node.attributes.end(),
                              [&](const auto& a) { return a.first == name; });
    if (found == node.attributes.end()) {
      node.attributes.emplace_back(std::string(name), std::move(value));
    } else {
      found->second = std::move(value);
    }
    if (name == "AXValue") core_->notify(pending, entry, index, "AXValueChanged");
    if (name == "AXTitle") core_->notify(pending, entry, index, "AXTitleChanged");
  });
}

bool AXTrees::refuseWrites(int pid, std::string_view id, std::string_view name, std::optional<AXError> error) {
  return core_->changeNode(pid, id, 1, [&](std::vector<Pending>&, Core::Entry& entry, int index) {
    auto& refused = entry.tree.nodes[index].writeErrors;
    std::erase_if(refused, [&](const auto& refusal) { return refusal.first == name; });
    if (error) refused.emplace_back(std::string(name), *error);
  });
}

bool AXTrees::setText(int pid, std::string_view id, std::string text, AXRange selection) {
  return core_->changeNode(pid, id, 1, [&](std::vector<Pending>& pending, Core::Entry& entry, int index) {
    auto& state = entry.tree.nodes[index].text;
    state = AXTextState{std::move(text), {}};
    state->selection = clamped(state->value, selection);
    core_->textChanged(pending, entry, index);
  });
}

std::optional<std::string> AXTrees::text(int pid, std::string_view id) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->trees.find(pid);
  if (it == core_->trees.end()) return std::nullopt;
  int index = it->second.tree.find(id);
  if (index < 0 || !it->second.tree.nodes[index].text) return std::nullopt;
  return it->second.tree.nodes[index].text->value;
}

AXElement AXTrees::focusedWindow(int pid) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->trees.find(pid);
  if (it == core_->trees.end()) return {};
  const AXTree& tree = it->second.tree;
  if (tree.focused <= 0 || tree.nodes[tree.focused].removed) return {};
  int window = tree.windowOf(tree.focused, true);
  return window < 0 ? AXElement() : core_->elementOf(it->second, window);
}

bool AXTrees::post(int pid, std::string_view id, std::string_view notification) {
  auto node = id.empty() ? std::nullopt : std::optional<std::string_view>(id);
  return core_->changeNode(pid, node, 0, [&](std::vector<Pending>& pending, Core::Entry& entry, int index) {
    core_->notify(pending, entry, index, notification);
  });
}

bool AXTrees::remove(int pid, std::string_view id) {
  return core_->changeNode(pid, id, 1, [&](std::vector<Pending>& pending, Core::Entry& entry, int root) {
    AXTree& tree = entry.tree;
    std::vector<int> stack{root};
    while (!stack.empty()) {
      int index = stack.back();
      stack.pop_back();
      core_->notify(pending, entry, index, "AXUIElementDestroyed");
      tree.nodes[index].removed = true;
      if (tree.focused == index) tree.focused = -1;
      stack.insert(stack.end(), tree.nodes[index].children.begin(), tree.nodes[index].children.end());
    }
  });
}

std::size_t AXTrees::registrationCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->registrations.size();
}

bool AXTrees::trusted() const {
  return core_->desktop.permission("accessibility") == std::string("authorized");
}

AXElement AXTrees::systemWide() { return core_->makeElement({ElementKey::Kind::systemWide, 0, 0, 0}); }

AXElement AXTrees::application(int pid) {
  return core_->makeElement({ElementKey::Kind::application, pid, 0, 0});
}

AXResult<std::unique_ptr<AXObserver>> AXTrees::createObserver(int pid, AXObserverCallback callback) {
  if (pid <= 0 || !callback) return base::failure(AXError::illegalArgument);
  std::lock_guard lock(core_->mutex);
  std::uint64_t id = core_->nextObserver++;
  core_->observers.emplace(
      id, Core::Observer{pid, std::make_shared<const AXObserverCallback>(std::move(callback))});
  return std::unique_ptr<AXObserver>(std::make_unique<SimAXObserver>(core_, id, pid));
}

std::optional<std::string> AXTrees::copyFromFocus() {
  std::lock_guard lock(core_->mutex);
  Core::Entry* entry = core_->frontmostEntry();
  if (!entry || entry->tree.focused <= 0) return std::nullopt;
  const AXNode& node = entry->tree.nodes[entry->tree.focused];
  if (node.removed) return std::nullopt;
  if (node.copyText) return node.copyText;
  if (node.text && !node.isSecure() && node.text->selection.length > 0) return selectedText(*node.text);
  return std::nullopt;
}

namespace {

// Changes the text of the frontmost application's focused element, where it
// has text, and tells its observers: that its text changed, or only its
// selection.
void editFocusedText(AXTrees::Core& core, const std::function<void(AXTextState&)>& edit, bool selectionOnly) {
  std::vector<Pending> pending;
  {
    std::lock_guard lock(core.mutex);
    AXTrees::Core::Entry* entry = core.frontmostEntry();
    if (!entry || entry->tree.focused <= 0) return;
    AXNode& node = entry->tree.nodes[entry->tree.focused];
    if (node.removed || !node.text) return;
    edit(*node.text);
    if (selectionOnly) {
      core.notify(pending, *entry, entry->tree.focused, "AXSelectedTextChanged");
    } else {
      core.textChanged(pending, *entry, entry->tree.focused);
    }
  }
  AXTrees::Core::deliver(pending);
}

}  // namespace

void AXTrees::pasteIntoFocus(std::string_view text) {
  editFocusedText(*core_, [&](AXTextState& state) { replaceSelection(state, text); }, false);
}

void AXTrees::deleteBackwardInFocus() { editFocusedText(*core_, deleteBackward, false); }

void AXTrees::selectAllInFocus() {
  editFocusedText(
      *core_,
      [](AXTextState& state) {
        state.selection = AXRange{0, static_cast<std::int64_t>(base::text::graphemeCount(state.value))};
      },
      true);
}

void AXTrees::load(AXScene scene) {
  std::vector<Pending> pending;
  {
    std::lock_guard lock(core_->mutex);
    if (!scene.systemWideErrors.empty()) core_->systemWideErrors = std::move(scene.systemWideErrors);
    for (auto& tree : scene.applications) {
      int pid = tree.pid;
      auto it = core_->trees.find(pid);
      if (it != core_->trees.end()) core_->dropTree(pending, it->second);
      std::uint64_t id = core_->nextTree++;
      core_->trees.insert_or_assign(pid, Core::Entry{id, std::move(tree)});
      core_->treePid[id] = pid;
    }
  }
  Core::deliver(pending);
}

}  // namespace platform::sim
