#include "quill/interface/development_views.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "quill/core/app_state.h"
#include "quill/interface/meeting_prompt_view.h"
#include "quill/interface/recording_panel_controller.h"
#include "quill/interface/settings_window_controller.h"
#include "quill/interface/window_controllers.h"

namespace quill {

namespace {

// The window to picture: the settings window when one is open, else the
// recording panel when shown, else the meeting prompt when shown, else the
// first visible top-level window.
QWidget* shownWindow(AppState& state) {
  if (auto* windows = dynamic_cast<WindowControllers*>(state.windows())) {
    if (auto* settings = windows->settingsWindowController(); settings && settings->window()->isVisible()) {
      return settings->window();
    }
    if (auto* panel = windows->recordingPanelController(); panel && panel->isVisible()) return panel->window();
  }
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* widget : windows) {
    if (widget->isVisible() && qobject_cast<MeetingPromptView*>(widget)) return widget;
  }
  for (QWidget* widget : windows) {
    if (widget->isVisible() && widget->isWindow()) return widget;
  }
  return nullptr;
}

// The texts of the labels and buttons that `window` shows now (on screen,
// not scrolled or covered out of view), one a line, in the widget tree's
// order.
std::string shownTexts(QWidget* window) {
  std::string texts;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->visibleRegion().isEmpty()) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
    }
    text = text.simplified();
    if (!text.isEmpty()) texts += text.toStdString() + "\n";
  }
  return texts;
}

// Runs `then` on the main queue once `path` exists, looking ten times a
// second.
void waitForFile(base::Executor& mainQueue, const std::string& path, std::function<void()> then) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return then();
  mainQueue.asyncAfter(std::chrono::milliseconds(100), [&mainQueue, path, then = std::move(then)]() mutable {
    waitForFile(mainQueue, path, std::move(then));
  });
}

}  // namespace

void applyDevelopmentViews(AppState& state, const EnvironmentLookup& environment, base::Executor& mainQueue) {
  if (auto title = environment("QM_OPEN_SETTINGS"); title && !title->empty()) {
    if (auto page = settingsPageFromString(*title)) {
      state.openSettings(*page);
      // The user arrives with the account's loading; the page then opens.
      if (!state.user()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&state, &AppState::userChanged, &state, [&state, page, connection] {
          if (!state.user()) return;
          QObject::disconnect(*connection);
          state.openSettings(*page);
        });
      }
    } else {
      std::cerr << "⚠️ QM_OPEN_SETTINGS names no settings page: " << *title << std::endl;
    }
  }
  auto file = environment("QM_SCREENSHOT");
  if (!file || file->empty()) return;
  int delay = 1500;
  if (auto text = environment("QM_SCREENSHOT_DELAY_MS")) {
    try {
      delay = std::stoi(*text);
    } catch (const std::exception&) {
      std::cerr << "⚠️ QM_SCREENSHOT_DELAY_MS is not a number: " << *text << std::endl;
    }
  }
  auto picture = [weak = QPointer<AppState>(&state), path = *file, delay, &mainQueue] {
    mainQueue.asyncAfter(std::chrono::milliseconds(delay), [weak, path] {
      if (!weak) return;
      QWidget* window = shownWindow(*weak);
      bool saved = window && window->grab().save(QString::fromStdString(path), "PNG");
      if (saved) {
        // What the picture shows, for the driver to check.
        std::ofstream texts(std::filesystem::path(path).replace_extension(".texts"));
        texts << shownTexts(window);
        saved = bool(texts.flush());
      }
      if (saved) {
        std::cout << "📸 Wrote " << path << std::endl;
      } else {
        std::cerr << "❌ Could not picture a window into " << path << std::endl;
      }
      QCoreApplication::exit(saved ? 0 : 1);
    });
  };
  auto after = environment("QM_SCREENSHOT_AFTER");
  if (!after || after->empty()) return picture();
  waitForFile(mainQueue, *after, std::move(picture));
}

}  // namespace quill
