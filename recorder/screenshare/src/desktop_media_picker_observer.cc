#include "plenum/screenshare/desktop_media_picker_observer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <vector>

#include "base/text.h"
#include "platform/accessibility.h"
#include "platform/screen_capture.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_element_selector.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/capture/bounded_handoff.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;
using SourceKind = DesktopMediaPickerObserver::SourceKind;
using Selection = DesktopMediaPickerObserver::Selection;
using WrapperPtr = std::shared_ptr<AXUIWrapper>;

constexpr char kDialogDOMClass[] = "DesktopMediaPickerDialogView";
constexpr char kSourceDOMClass[] = "DesktopMediaSourceView";
constexpr char kTabSourceDOMClass[] = "AXVirtualView";
constexpr char kPaneTabDOMClass[] = "TabbedPaneTab";
constexpr char kWindowCreated[] = "AXWindowCreated";
constexpr char kFocusedWindowChanged[] = "AXFocusedWindowChanged";
constexpr char kFocusedElementChanged[] = "AXFocusedUIElementChanged";
constexpr char kElementDestroyed[] = "AXUIElementDestroyed";
constexpr auto kPanePollInterval = 20ms;
// The pane tabs in their order in the dialog.
constexpr std::array<SourceKind, 3> kPaneKinds = {SourceKind::tab, SourceKind::window, SourceKind::screen};

bool hasDOMClass(AXUIWrapper& element, std::string_view domClass) {
  auto value = element.getAttribute("AXDOMClassList");
  const auto* list = value ? value->get<platform::AXValue::List>() : nullptr;
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [&](const platform::AXValue& item) {
    const auto* text = item.get<std::string>();
    return text && *text == domClass;
  });
}

bool isSelectedValue(const platform::AXValue& value) {
  if (const auto* flag = value.get<bool>()) return *flag;
  if (const auto* number = value.get<std::int64_t>()) return *number != 0;
  if (const auto* number = value.get<double>()) return *number != 0;
  if (const auto* text = value.get<std::string>()) {
    return *text == "1" || base::text::asciiLower(*text) == "true";
  }
  return false;
}

template <class T>
std::string orNil(const std::optional<T>& value) {
  if (!value) return "nil";
  if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else {
    return std::to_string(*value);
  }
}

// Without the speaker symbols the picker adds to windows that play sound,
// and without surrounding white space.
std::string cleanedTitle(std::string text) {
  for (const std::string_view symbol : {"\xF0\x9F\x94\x8A", "\xF0\x9F\x94\x87"}) {
    for (auto at = text.find(symbol); at != std::string::npos; at = text.find(symbol, at)) {
      text.erase(at, symbol.size());
    }
  }
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), space);
  auto end = std::find_if_not(text.rbegin(), text.rend(), space).base();
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

std::string_view toString(SourceKind kind) {
  switch (kind) {
    case SourceKind::window: return "window";
    case SourceKind::screen: return "screen";
    case SourceKind::tab: return "tab";
    case SourceKind::unknown: return "unknown";
  }
  return "unknown";
}

std::optional<SourceKind> sourceKindFromString(std::string_view text) {
  for (auto kind : {SourceKind::window, SourceKind::screen, SourceKind::tab, SourceKind::unknown}) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string Selection::text() const {
  return "DesktopMediaPickerObserver.Selection(kind=" + std::string(toString(kind)) + ", desc=" + orNil(desc) +
         ", windowId=" + orNil(windowId) + ", windowPid=" + orNil(windowPid) + ", windowOwner=" + orNil(windowOwner) +
         ")";
}

class DesktopMediaPickerObserver::State : public std::enable_shared_from_this<State> {
 public:
  State(std::shared_ptr<AxToolkit> toolkit, const CaptureEnvironment& environment, int pid)
      : toolkit_(std::move(toolkit)),
        screen_(environment.screen),
        logger_(environment.logger("DesktopMediaPickerObserver")),
        queue_(environment.queue("desktop-media-picker-observer")),
        pid_(pid) {}

  // The accessibility observer, whose callbacks hold this state weakly.
  void createObserver() {
    auto& accessibility = *toolkit_->services().accessibility;
    auto created = accessibility.createObserver(
        pid_, [weak = weak_from_this()](const platform::AXElement& element, const std::string& notification) {
          auto self = weak.lock();
          if (!self) return;
          self->queue_->async([weak, element, notification] {
            if (auto state = weak.lock()) state->handle(element, notification);
          });
        });
    if (!created || !*created) {
      logger_.info("Failed to create desktop media picker AXObserver for pid=" + std::to_string(pid_) + ", error=" +
                   platform::describe(created ? platform::AXError::failure : created.error()));
      return;
    }
    observer_ = std::move(*created);
    appElement_ = toolkit_->wrap(accessibility.application(pid_));
  }

  base::Executor& queue() { return *queue_; }

  bool start() {
    reset();
    if (!appElement_) {
      logger_.info("Had no app element for pid=" + std::to_string(pid_));
      return false;
    }
    add(appElement_->element(), kWindowCreated);
    add(appElement_->element(), kFocusedWindowChanged);
    // Where the desktop tells of no new window for the picker (a dialog
    // inside the browser window), the focus moving into it finds it.
    add(appElement_->element(), kFocusedElementChanged);
    logger_.info("Started desktop media picker AXObserver for pid=" + std::to_string(pid_));
    return true;
  }

  void reset() {
    for (const auto& [element, name] : registrations_) (void)observer_->removeNotification(element, name);
    registrations_.clear();
    forgetPicker();
    latest_.reset();
    latestByKind_.clear();
    logger_.info("Stopped desktop media picker AXObserver for pid=" + std::to_string(pid_));
  }

  std::optional<Selection> latest() const { return latest_; }

  // Ends the observer: no callback starts after this.
  void endObserver() { observer_.reset(); }

 private:
  void add(const platform::AXElement& element, const std::string& name) {
    if (!observer_) return;
    auto added = observer_->addNotification(element, name);
    if (!added && added.error() != platform::AXError::notificationAlreadyRegistered) {
      logger_.info("Failed to add AX notification " + name + " for desktop media picker observer, error=" +
                   platform::describe(added.error()));
      return;
    }
    auto same = [&](const auto& r) { return r.first == element && r.second == name; };
    if (std::none_of(registrations_.begin(), registrations_.end(), same)) registrations_.emplace_back(element, name);
  }

  // Keeps only the registrations on the application element.
  void keepApplicationRegistrations() {
    std::vector<std::pair<platform::AXElement, std::string>> kept;
    for (auto& registration : registrations_) {
      const bool application = appElement_ && registration.first == appElement_->element();
      if (application) {
        kept.push_back(std::move(registration));
      } else {
        (void)observer_->removeNotification(registration.first, registration.second);
      }
    }
    registrations_ = std::move(kept);
  }

  void handle(const platform::AXElement& element, const std::string& name) {
    if (!observer_) return;
    auto wrapper = toolkit_->wrap(element);
    if (name == kWindowCreated || name == kFocusedWindowChanged) {
      attach(wrapper);
    } else if (name == kFocusedElementChanged) {
      if (!pickerDialog_) attachFromFocus(wrapper);
      sourceFocused(wrapper);
    } else if (name == kElementDestroyed) {
      destroyed(element);
    }
  }

  // A picker row or pane tab took the focus before the picker was seen:
  // the picker is in the window that holds it.
  void attachFromFocus(const WrapperPtr& element) {
    if (!hasDOMClass(*element, kSourceDOMClass) && !hasDOMClass(*element, kPaneTabDOMClass)) return;
    constexpr int kMaxLevels = 16;
    auto ancestor = element->parent();
    for (int level = 0; ancestor && level < kMaxLevels; ++level, ancestor = ancestor->parent()) {
      if (ancestor->role() == "AXWindow") {
        attach(ancestor);
        return;
      }
    }
  }

  void attach(const WrapperPtr& window) {
    auto& scraping = toolkit_->scraping();
    WrapperPtr dialog = hasDOMClass(*window, kDialogDOMClass)
                            ? window
                            : scraping.findElement(window, "DesktopMediaPickerObserver - desktop media picker dialog",
                                                   UiElementSelector::inArray("AXDOMClassList", kDialogDOMClass), 10);
    if (!dialog) return;
    logger_.info("Found desktop media picker dialog for pid=" + std::to_string(pid_));
    if (pickerDialog_ && pickerDialog_->isEqual(*dialog)) return;
    auto panes = scraping.findElements(dialog, "DesktopMediaPickerObserver - descendants",
                                       UiElementSelector::inArray("AXDOMClassList", kPaneTabDOMClass), 10, 3);
    if (panes.size() < 3) return;
    keepApplicationRegistrations();
    pickerDialog_ = dialog;
    pickerWindow_ = window;
    pickerTabPanes_ = std::move(panes);
    latest_.reset();
    latestByKind_.clear();
    active_ = activePaneKind();
    startPanePoll();
    pickerWindowId_ = window->getCGWindowId();
    if (pickerWindowId_) {
      logger_.info("picker window id=" + std::to_string(*pickerWindowId_));
    } else {
      logger_.info("Failed to get picker window id");
    }
    add(dialog->element(), kElementDestroyed);
    add(window->element(), kElementDestroyed);
    if (appElement_) add(appElement_->element(), kFocusedElementChanged);
    logger_.info("Observing Chromium desktop media picker dialog for pid=" + std::to_string(pid_));
  }

  SourceKind activePaneKind() {
    if (!pickerDialog_) return SourceKind::unknown;
    static const std::string kSelected[] = {"AXSelected"};
    for (std::size_t i = 0; i < pickerTabPanes_.size() && i < kPaneKinds.size(); ++i) {
      auto values = pickerTabPanes_[i]->copyAttributesWithoutCaching(kSelected);
      auto selected = values.find("AXSelected");
      if (selected != values.end() && isSelectedValue(selected->second)) return kPaneKinds[i];
    }
    return SourceKind::unknown;
  }

  void startPanePoll() { panePoll_ = queue_->asyncAfter(kPanePollInterval, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->pollPane();
    });
  }

  void pollPane() {
    if (!pickerDialog_) return;
    startPanePoll();
    const SourceKind kind = activePaneKind();
    if (kind == active_ || kind == SourceKind::unknown) return;
    auto stored = latestByKind_.find(kind);
    const bool has = stored != latestByKind_.end();
    logger_.info("Picker pane changed: " + std::string(toString(active_)) + " -> " + std::string(toString(kind)) +
                 "; restoring selection=" + (has ? stored->second.text() : std::string("nil")));
    latest_ = has ? std::optional<Selection>(stored->second) : std::nullopt;
    active_ = kind;
  }

  void sourceFocused(const WrapperPtr& element) {
    if (!pickerDialog_) return;
    if (!hasDOMClass(*element, kSourceDOMClass) && !hasDOMClass(*element, kTabSourceDOMClass)) return;
    Selection selection;
    selection.kind = activePaneKind();
    active_ = selection.kind;
    // The row's text: its description where the toolkit gives one, else its
    // name (AT-SPI carries a views row's text as its name only).
    selection.desc = element->desc();
    if (!selection.desc || selection.desc->empty()) selection.desc = element->title();
    selection.sourceElement = element;
    if (selection.kind == SourceKind::window && selection.desc) matchWindow(*element, *selection.desc, selection);
    latest_ = selection;
    latestByKind_[selection.kind] = selection;
    logger_.info("Selected picker source: " + selection.text());
  }

  struct Entry {
    std::uint32_t id;
    std::string title;
    int pid;
    std::string owner;
  };

  // The window rows list the shown windows front to back, one row each.
  void matchWindow(AXUIWrapper& element, const std::string& desc, Selection& selection) {
    auto parent = element.parent();
    auto rows = parent ? parent->children() : std::nullopt;
    if (!rows || rows->empty()) return;
    auto content = screen_ ? screen_->shareableContent() : base::failure(base::Error{"", ""});
    if (!content) return;

    std::vector<platform::ShareableWindow> candidates;
    for (const auto& window : content->windows) {
      const bool notPicker = pickerWindowId_ ? window.id != *pickerWindowId_ : window.id != 0;
      if (!notPicker || window.pid <= 0 || !window.onScreen) continue;
      if (!(window.frame.width >= 40 && window.frame.height >= 40)) continue;
      if (window.title == "StatusIndicator" && window.ownerName == "Window Server") continue;
      candidates.push_back(window);
    }
    std::map<int, int> perOwner;
    for (const auto& window : candidates) ++perOwner[window.pid];
    std::vector<Entry> entries;
    for (const auto& window : candidates) {
      std::string title = window.title;
      if (title.empty()) {
        const bool coversDisplay = std::any_of(content->displays.begin(), content->displays.end(),
                                               [&](const auto& display) { return display.frame == window.frame; });
        if (perOwner[window.pid] > 1 && !coversDisplay) continue;
        title = window.ownerName;
      }
      if (title.empty()) continue;
      entries.push_back({window.id, title, window.pid, window.ownerName});
    }
    if (entries.size() != rows->size()) {
      logger_.info("Window source match skipped: picker count=" + std::to_string(rows->size()) +
                   ", window count=" + std::to_string(entries.size()));
      return;
    }
    auto row = std::find_if(rows->begin(), rows->end(), [&](const WrapperPtr& r) { return r->isEqual(element); });
    if (row == rows->end()) return;
    const auto index = static_cast<std::size_t>(row - rows->begin());
    const Entry& entry = entries[index];
    if (cleanedTitle(entry.title) != cleanedTitle(desc)) {
      logger_.info("Window source match skipped: picker desc=" + desc + ", window title=" + entry.title +
                   ", index=" + std::to_string(index));
      return;
    }
    selection.windowId = entry.id;
    selection.windowPid = entry.pid;
    selection.windowOwner = entry.owner;
  }

  void destroyed(const platform::AXElement& element) {
    const bool picker = (pickerDialog_ && pickerDialog_->element() == element) ||
                        (pickerWindow_ && pickerWindow_->element() == element);
    if (!picker) return;
    keepApplicationRegistrations();
    forgetPicker();
  }

  // Stops the pane poll and drops the dialog; the selections stay.
  void forgetPicker() {
    panePoll_ = base::ScopedTask();
    pickerDialog_.reset();
    pickerWindow_.reset();
    pickerTabPanes_.clear();
    pickerWindowId_.reset();
    active_ = SourceKind::unknown;
  }

  const std::shared_ptr<AxToolkit> toolkit_;
  const std::shared_ptr<platform::ScreenCapture> screen_;
  const PlenumLogger logger_;
  const std::shared_ptr<base::Executor> queue_;
  const int pid_;

  // The queue's.
  std::unique_ptr<platform::AXObserver> observer_;
  WrapperPtr appElement_;
  std::vector<std::pair<platform::AXElement, std::string>> registrations_;
  WrapperPtr pickerDialog_;
  WrapperPtr pickerWindow_;
  std::vector<WrapperPtr> pickerTabPanes_;
  std::optional<std::uint32_t> pickerWindowId_;
  std::optional<Selection> latest_;
  std::map<SourceKind, Selection> latestByKind_;
  SourceKind active_ = SourceKind::unknown;
  base::ScopedTask panePoll_;
};

DesktopMediaPickerObserver::DesktopMediaPickerObserver(std::shared_ptr<AxToolkit> toolkit,
                                                       const CaptureEnvironment& environment, int pid)
    : state_(std::make_shared<State>(std::move(toolkit), environment, pid)) {
  runOnQueue(state_->queue(), [this] { state_->createObserver(); });
}

DesktopMediaPickerObserver::~DesktopMediaPickerObserver() {
  runOnQueue(state_->queue(), [this] {
    state_->reset();
    state_->endObserver();
  });
}

bool DesktopMediaPickerObserver::start() {
  bool started = false;
  runOnQueue(state_->queue(), [&] { started = state_->start(); });
  return started;
}

void DesktopMediaPickerObserver::stop() {
  runOnQueue(state_->queue(), [this] { state_->reset(); });
}

std::optional<DesktopMediaPickerObserver::Selection> DesktopMediaPickerObserver::latestSelection() {
  std::optional<Selection> latest;
  runOnQueue(state_->queue(), [&] { latest = state_->latest(); });
  return latest;
}

}  // namespace plenum
