#pragma once
// ContextService: tells the dictation what the user is typing into. Through
// the accessibility interface it finds the focused element of the frontmost
// application, decides whether it is a text input, reads its text, selection
// and rich-text support, writes the caret marker into the text, and collects
// the visible text of its window (the screen context). It also pastes
// results (insertText). Every step is written to the daily log file.
//
// Threads: the reads of the accessibility interface may take their time, so
// the asynchronous operations run them on the work queue given at
// construction (a serial queue off the main thread); the pasteboard is only
// touched on the main queue (the copy fallback and insertText), and every
// `done` runs on the main queue. The synchronous reads may be called on any
// thread. Password fields are treated as text inputs, but their text and
// selection are never read or logged.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ax_element.h"
#include "quill/core/text_context.h"

namespace base {
class Executor;
}
namespace platform {
class Accessibility;
class Alerts;
class Pasteboard;
class SyntheticKeyboard;
class Workspace;
}  // namespace platform

namespace quill {

class Console;
class Logger;

class ContextService {
 public:
  struct Services {
    std::shared_ptr<platform::Accessibility> accessibility;  // null: never trusted
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::SyntheticKeyboard> keyboard;
    std::shared_ptr<platform::Alerts> alerts;
    Logger* logger = nullptr;    // the daily log file; may be null
    Console* console = nullptr;  // insertion lines; may be null
    base::Executor* mainQueue = nullptr;
    std::shared_ptr<base::Executor> workQueue;
    // What the accessibility alert's "Turn On Accessibility" does.
    std::function<void()> openAccessibilitySettings;
  };

  // What the recording control hands over when a recording stops.
  struct StopRequest {
    // The context read when the recording started, if any; read anew when absent.
    std::optional<TextContext> capturedContext;
    bool wantsScreenContext = false;
  };
  struct StopContext {
    TextContext context;                       // with the caret marker
    bool focusNow = false;                     // a text input has the focus now
    std::optional<std::string> screenContext;  // when asked for and found
  };

  explicit ContextService(Services services);
  ~ContextService();
  ContextService(const ContextService&) = delete;
  ContextService& operator=(const ContextService&) = delete;

  // The answer of the last trust check.
  bool isAuthorized() const;

  // --- Synchronous reads (any thread).
  // A text input has the focus now; reads no text and copies nothing.
  bool hasFocusedTextInput();
  // The visible text of the window that holds the focused text element.
  // Not trusted: shows the accessibility alert and answers none.
  std::optional<std::string> screenContextText();
  bool isTextInputElement(const platform::AXElement& element, const std::optional<std::string>& role);
  std::string collectAccessibilityText(const platform::AXElement& element);

  // --- Asynchronous reads; `done` runs on the main queue.
  void getCurrentTextContext(std::function<void(TextContext)> done);
  // The context with the caret marker written into its text.
  void textWithCursorMarker(std::function<void(TextContext)> done);
  // Everything the recording control needs when a recording stops.
  void captureStopContext(StopRequest request, std::function<void(StopContext)> done);

  // --- Main thread.
  // The selection through the copy command (see SelectionCopier).
  void selectedTextByCopying(std::function<void(std::optional<std::string>)> done);
  // Pastes `text` (see TextInserter); true when the paste keys were typed.
  bool insertText(const std::string& text);
  // Pastes `text` and watches the focused field for it: `done(true)` on the
  // main queue once the field's text holds it where it did not before (the
  // pasteboard is then given back as insertText does), `done(false)` when
  // the paste could not be made or nothing showed it within kPasteSeenLimit
  // (a field that cannot be read never shows it); a paste not seen leaves
  // the text on the pasteboard for the user.
  static constexpr auto kPasteSeenLimit = std::chrono::milliseconds(2000);
  void insertTextSeen(const std::string& text, std::function<void(bool)> done);
  // Queues the "Accessibility Access Required" alert on the main queue.
  void showAccessibilityAlert();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace quill
