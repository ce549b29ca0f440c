#include "quill/interface/settings_window_controller.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "quill/core/app_state.h"
#include "quill/interface/settings_view.h"

namespace quill {

SettingsWindowController::SettingsWindowController(AppState& state, SettingsPage page, SettingsServices services) {
  QString title = QStringLiteral("Quillmate Settings");
  if (state.developmentEnvironment()) title += QStringLiteral(" (Development)");
  QMenu* menu = services.applicationMenu ? services.applicationMenu() : nullptr;
  view_ = std::make_unique<SettingsView>(state, page, std::move(services));
  view_->setWindowTitle(title);
  view_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  int height = kHeight;
  if (menu) {
    // No tray shows the application's menu: the window carries it, above
    // the pages, which keep their size.
    menuBar_ = new QMenuBar(view_.get());
    menuBar_->setNativeMenuBar(false);
    menuBar_->addMenu(menu);
    view_->layout()->setMenuBar(menuBar_);
    height += menuBar_->sizeHint().height();
  }
  view_->setFixedSize(kWidth, height);
}

SettingsWindowController::~SettingsWindowController() = default;

QWidget* SettingsWindowController::window() const { return view_.get(); }

SettingsPage SettingsWindowController::page() const { return view_->page(); }

void SettingsWindowController::present() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = view_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    view_->move(frame.topLeft());
  }
  view_->show();
  view_->raise();
  view_->activateWindow();
}

void SettingsWindowController::close() { view_->close(); }

}  // namespace quill
