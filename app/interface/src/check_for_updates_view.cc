#include "quill/interface/check_for_updates_view.h"

#include "quill/interface/updater.h"

namespace quill {

CheckForUpdatesView::CheckForUpdatesView(Updater& updater, QWidget* parent)
    : QPushButton(QStringLiteral("Check for Updates\u2026"), parent) {
  const bool available = updater.canCheckForUpdates();
  setEnabled(available);
  if (!available) setToolTip(QStringLiteral("Updates are not available on this system."));
  connect(this, &QPushButton::clicked, this, [&updater] { updater.checkForUpdates(); });
}

}  // namespace quill
