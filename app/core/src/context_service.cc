#include "quill/core/context_service.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "ax_reads.h"
#include "base/executor.h"
#include "base/text.h"
#include "platform/accessibility.h"
#include "platform/alerts.h"
#include "platform/workspace.h"
#include "quill/core/cursor_marker.h"
#include "quill/core/logger.h"
#include "quill/core/screen_text_collector.h"
#include "quill/core/selection_copier.h"
#include "quill/core/text_input_detector.h"
#include "quill/core/text_inserter.h"
#include "quill/support/console.h"

namespace quill {

namespace {

namespace ax = platform::ax;

// How far up the screen-context search looks for the window.
constexpr int kMaxAncestors = 256;
// How much of the screen context the log file gets.
constexpr std::size_t kLoggedScreenCharacters = 500;
// How often a paste is looked for in the field.
constexpr auto kPasteLookInterval = std::chrono::milliseconds(100);

// How often `typed` shows in `shown`, a no-break space taken as a space.
std::size_t occurrences(std::string_view shown, std::string_view typed) {
  const std::string text = base::text::plainSpaces(shown);
  const std::string part = base::text::plainSpaces(typed);
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// One read of the focused element, before the copy fallback (if it needs
// one) and before the closing log lines.
struct FocusRead {
  TextContext context;
  // The element reported no selection: the copy command is to take it.
  bool needsCopiedSelection = false;
  // Whether the attribute names could be read (the rich-text line is logged then).
  bool richTextKnown = false;
  // Where the caret stands (user-perceived characters), when asked for.
  std::optional<std::int64_t> caretLocation;
};

std::optional<std::int64_t> caretLocationOf(const platform::AXElement& element) {
  auto value = element.attribute(ax::kSelectedTextRange);
  if (!value.ok()) return 0;
  if (const auto* range = value->get<platform::AXRange>()) return range->location;
  return 0;
}

}  // namespace

struct ContextService::Core {
  explicit Core(Services s)
      : services(std::move(s)),
        detector(services.logger),
        copier(services.pasteboard, services.keyboard, *services.mainQueue),
        inserter(services.pasteboard, services.keyboard, *services.mainQueue, services.console) {}

  Services services;
  TextInputDetector detector;
  SelectionCopier copier;
  TextInserter inserter;
  std::atomic<bool> isAuthorized{false};

  void log(const std::string& message, const char* level) const {
    if (services.logger) services.logger->log(message, level);
  }

  bool trustCheck() {
    isAuthorized = services.accessibility && services.accessibility->isProcessTrusted();
    return isAuthorized.load();
  }

  platform::AXElement systemWide() const { return services.accessibility->systemWide(); }

  // The focused element, or none with `error` set to what the platform said.
  std::optional<platform::AXElement> focusedElement(std::optional<platform::AXError>& error) const {
    auto value = systemWide().attribute(ax::kFocusedUIElement);
    if (!value.ok()) {
      error = value.error();
      return std::nullopt;
    }
    if (const auto* element = value->get<platform::AXElement>(); element && !element->isNull()) return *element;
    return std::nullopt;
  }

  // The steps of reading the current text context up to the selection.
  FocusRead read(bool withCaret, bool allowCopy) {
    FocusRead result;
    log("\n\n", "INFO");
    log("Getting current text context", "INFO");
    if (!trustCheck()) {
      log("Not authorized for accessibility access", "ERROR");
      return result;
    }
    if (auto front = services.workspace ? services.workspace->frontmostApplication() : std::nullopt) {
      log("Active Application: " + (front->name.empty() ? std::string("Unknown") : front->name) + " (Bundle ID: " +
              (front->bundleIdentifier.empty() ? std::string("unknown") : front->bundleIdentifier) + ")",
          "INFO");
    }
    if (auto window = axread::element(systemWide(), ax::kFocusedWindow)) {
      if (auto title = axread::text(*window, ax::kTitle)) log("Active Window: " + *title, "INFO");
    }
    std::optional<platform::AXError> error;
    auto element = focusedElement(error);
    if (error == platform::AXError::apiDisabled) {
      log("Accessibility API is disabled", "ERROR");
      showAccessibilityAlert();
      return result;
    }
    if (error) {
      log("Failed to get focused element. Error: " + platform::describe(*error), "ERROR");
      return result;
    }
    if (!element) {
      log("Failed to get valid UI element from focused element", "ERROR");
      return result;
    }
    const auto role = axread::text(*element, ax::kRole);
    log("Focused element role: " + role.value_or("nil"), "INFO");
    if (!detector.isTextInputElement(*element, role)) {
      log("Element not recognized as text input", "ERROR");
      return result;
    }

    // A password field is an input to paste into, never a text to read.
    const bool secure = axread::isSecure(*element);
    result.context.hasTextFocus = true;
    if (!secure) result.context.text = axread::text(*element, ax::kValue);
    log(std::string("Text value present: ") + (result.context.text ? "true" : "false"), "INFO");
    if (!secure) {
      result.context.selectedText = axread::text(*element, ax::kSelectedText);
      if (!result.context.selectedText && allowCopy) {
        log("No selection via accessibility API, trying clipboard method", "WARNING");
        result.needsCopiedSelection = true;
      }
    }
    if (auto names = element->attributeNames(); names.ok()) {
      result.richTextKnown = true;
      result.context.supportsRichText =
          std::find(names->begin(), names->end(), "AXRTFForRange") != names->end();
    }
    if (withCaret && result.context.text) result.caretLocation = caretLocationOf(*element);
    return result;
  }

  // The closing steps, once the selection is known.
  void finish(FocusRead& read) const {
    if (!read.context.hasTextFocus) return;
    log(std::string("Selected text present: ") + (read.context.selectedText ? "true" : "false"), "INFO");
    if (read.richTextKnown) {
      log(std::string("Rich text support: ") + (read.context.supportsRichText ? "true" : "false"), "INFO");
    }
    log("Successfully created text context", "SUCCESS");
  }

  static TextContext marked(const FocusRead& read) {
    TextContext context = read.context;
    if (context.hasTextFocus && context.text && read.caretLocation) {
      context.text = insertCursorMarker(*context.text, context.selectedText, *read.caretLocation);
    }
    return context;
  }

  bool hasFocusedTextInput() {
    if (!trustCheck()) {
      log("Not authorized for accessibility access", "ERROR");
      return false;
    }
    std::optional<platform::AXError> error;
    auto element = focusedElement(error);
    if (!element) return false;
    return detector.isTextInputElement(*element, axread::text(*element, ax::kRole));
  }

  std::optional<std::string> screenContextText() {
    if (!trustCheck()) {
      showAccessibilityAlert();
      return std::nullopt;
    }
    std::optional<platform::AXError> error;
    auto element = focusedElement(error);
    if (!element) return std::nullopt;
    const auto role = axread::text(*element, ax::kRole);
    if (!role || base::text::toLower(*role).find("text") == std::string::npos) return std::nullopt;

    std::optional<platform::AXElement> window;
    std::unordered_set<platform::AXElement> seen{*element};
    platform::AXElement current = *element;
    for (int step = 0; step < kMaxAncestors && !window; ++step) {
      auto parent = axread::element(current, ax::kParent);
      if (!parent || !seen.insert(*parent).second) return std::nullopt;
      if (axread::text(*parent, ax::kRole) == ax::kWindowRole) window = parent;
      current = *parent;
    }
    if (!window) return std::nullopt;

    std::string text = quill::collectAccessibilityText(*window);
    using base::text::TextUnit;
    const std::size_t characters = base::text::graphemeCount(text);
    const std::size_t shown =
        base::text::convertOffset(text, std::min(characters, kLoggedScreenCharacters), TextUnit::grapheme,
                                  TextUnit::utf8Byte)
            .value_or(text.size());
    log("📺 Screen context captured (" + std::to_string(characters) + " chars): " + text.substr(0, shown), "INFO");
    return text;
  }

  // The text of the focused field, when it can be read (never a password's).
  std::optional<std::string> focusedValue() {
    if (!trustCheck()) return std::nullopt;
    std::optional<platform::AXError> error;
    auto element = focusedElement(error);
    if (!element || axread::isSecure(*element)) return std::nullopt;
    return axread::text(*element, ax::kValue);
  }

  // Looks for `text` in the focused field at once, then every
  // kPasteLookInterval (on the work queue), `looksLeft` times at most, until
  // it shows more often than `before` held it.
  static void watchPaste(std::shared_ptr<Core> core, std::string text, std::string before,
                         platform::PasteboardContents previous, int looksLeft, std::function<void(bool)> done,
                         bool first = true) {
    auto look = [core, text = std::move(text), before = std::move(before), previous = std::move(previous), looksLeft,
                 done = std::move(done)]() mutable {
      const auto after = core->focusedValue();
      const bool seen = after && occurrences(*after, text) > occurrences(before, text);
      if (!seen && looksLeft > 1) {
        return watchPaste(core, std::move(text), std::move(before), std::move(previous), looksLeft - 1,
                          std::move(done), false);
      }
      core->services.mainQueue->async([core, text, previous, seen, done = std::move(done)] {
        if (seen) {
          core->inserter.restoreLater(previous, text);
        } else if (core->services.console) {
          core->services.console->print("⚠️ The paste did not show in the field: the text stays on the clipboard");
        }
        done(seen);
      });
    };
    if (first) {
      core->services.workQueue->async(std::move(look));
    } else {
      core->services.workQueue->asyncAfter(kPasteLookInterval, std::move(look));
    }
  }

  void showAccessibilityAlert() {
    services.mainQueue->async([alerts = services.alerts, open = services.openAccessibilitySettings] {
      if (!alerts) return;
      const int answer = alerts->runModal(
          {.title = "Accessibility Access Required",
           .message = "Quillmate needs accessibility access to detect text fields. Please turn on the "
                      "desktop's accessibility support in Settings > Accessibility",
           .buttons = {"Turn On Accessibility", "Cancel"},
           .style = platform::AlertStyle::warning});
      if (answer == 0 && open) open();
    });
  }

  // Runs on the work queue: completes `read` (through the copy fallback on
  // the main queue when it needs one) and hands the context to `done` on the
  // main queue.
  static void complete(std::shared_ptr<Core> core, FocusRead read, std::function<void(FocusRead)> done) {
    if (!read.needsCopiedSelection) {
      core->finish(read);
      core->services.mainQueue->async([read = std::move(read), done = std::move(done)]() mutable { done(read); });
      return;
    }
    core->services.mainQueue->async([core, read = std::move(read), done = std::move(done)]() mutable {
      core->copier.copySelection([core, read = std::move(read), done = std::move(done)](
                                     std::optional<std::string> selection) mutable {
        read.context.selectedText = std::move(selection);
        core->finish(read);
        done(read);
      });
    });
  }
};

ContextService::ContextService(Services services) : core_(std::make_shared<Core>(std::move(services))) {}

ContextService::~ContextService() = default;

bool ContextService::isAuthorized() const { return core_->isAuthorized.load(); }

bool ContextService::hasFocusedTextInput() { return core_->hasFocusedTextInput(); }

std::optional<std::string> ContextService::screenContextText() { return core_->screenContextText(); }

bool ContextService::isTextInputElement(const platform::AXElement& element, const std::optional<std::string>& role) {
  return core_->detector.isTextInputElement(element, role);
}

std::string ContextService::collectAccessibilityText(const platform::AXElement& element) {
  return quill::collectAccessibilityText(element);
}

void ContextService::getCurrentTextContext(std::function<void(TextContext)> done) {
  core_->services.workQueue->async([core = core_, done = std::move(done)]() mutable {
    Core::complete(core, core->read(false, true), [done = std::move(done)](const FocusRead& read) {
      done(read.context);
    });
  });
}

void ContextService::textWithCursorMarker(std::function<void(TextContext)> done) {
  core_->services.workQueue->async([core = core_, done = std::move(done)]() mutable {
    Core::complete(core, core->read(true, true), [done = std::move(done)](const FocusRead& read) {
      done(Core::marked(read));
    });
  });
}

void ContextService::captureStopContext(StopRequest request, std::function<void(StopContext)> done) {
  core_->services.workQueue->async([core = core_, request = std::move(request), done = std::move(done)]() mutable {
    FocusRead read;
    if (request.capturedContext) {
      read.context = *request.capturedContext;
    } else {
      read = core->read(true, true);
      if (!read.needsCopiedSelection) core->finish(read);
    }
    StopContext stop;
    // Only whether a text input has the focus counts here: no copy.
    FocusRead now = core->read(false, false);
    core->finish(now);
    stop.focusNow = now.context.hasTextFocus;
    if (request.wantsScreenContext) stop.screenContext = core->screenContextText();

    auto deliver = [stop = std::move(stop), done = std::move(done),
                    captured = request.capturedContext.has_value()](const FocusRead& finished) mutable {
      stop.context = captured ? finished.context : Core::marked(finished);
      done(std::move(stop));
    };
    if (!read.needsCopiedSelection) {
      core->services.mainQueue->async([read = std::move(read), deliver = std::move(deliver)]() mutable {
        deliver(read);
      });
      return;
    }
    Core::complete(core, std::move(read), std::move(deliver));
  });
}

void ContextService::selectedTextByCopying(std::function<void(std::optional<std::string>)> done) {
  core_->copier.copySelection(std::move(done));
}

bool ContextService::insertText(const std::string& text) { return core_->inserter.insertText(text); }

void ContextService::insertTextSeen(const std::string& text, std::function<void(bool)> done) {
  core_->services.workQueue->async([core = core_, text, done = std::move(done)]() mutable {
    std::string before = core->focusedValue().value_or("");
    core->services.mainQueue->async([core, text, before = std::move(before), done = std::move(done)]() mutable {
      // Straight into the field, read back, where the desktop offers it.
      if (auto direct = core->inserter.insertDirectly(text)) return done(*direct);
      auto previous = core->inserter.paste(text);
      if (!previous) return done(false);
      if (text.empty()) {
        // Nothing to see.
        core->inserter.restoreLater(*previous, text);
        return done(true);
      }
      Core::watchPaste(core, text, std::move(before), std::move(*previous),
                       static_cast<int>(kPasteSeenLimit / kPasteLookInterval) + 1, std::move(done));
    });
  });
}

void ContextService::showAccessibilityAlert() { core_->showAccessibilityAlert(); }

}  // namespace quill
