#include "quill/interface/permission_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/symbol_image.h"

namespace quill {

PermissionRow::PermissionRow(Spec spec, PermissionStatus status, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), status_(status) {
  setAccessibleName(spec_.title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* line = new QHBoxLayout();
  line->addWidget(weightedLabel(spec_.title, QFont::Medium, this));
  line->addStretch(1);
  statusIcon_ = new QLabel(this);
  statusIcon_->setFixedSize(14, 14);
  statusLabel_ = plainLabel(QString(), this);
  grant_ = new QPushButton(QStringLiteral("Grant Access"), this);
  grant_->setAccessibleName(QStringLiteral("Grant Access: ") + spec_.title);
  line->addWidget(statusIcon_);
  line->addWidget(statusLabel_);
  line->addWidget(grant_);
  layout->addLayout(line);
  layout->addWidget(captionLabel(spec_.description, this));
  connect(grant_, &QPushButton::clicked, this, [this] {
    if (status_ == PermissionStatus::notDetermined) {
      if (spec_.action) spec_.action();
    } else if (status_ == PermissionStatus::denied && spec_.openSystemSettings) {
      spec_.openSystemSettings();
    }
  });
  refresh();
}

void PermissionRow::setStatus(PermissionStatus status) {
  if (status == status_) return;
  status_ = status;
  refresh();
}

QPushButton* PermissionRow::grantButton() const { return grant_->isHidden() ? nullptr : grant_; }

QString PermissionRow::statusText() const { return grant_->isHidden() ? statusLabel_->text() : QString(); }

void PermissionRow::refresh() {
  struct Look {
    QString text;
    const char* symbol;
    QColor color;
  };
  const QPalette& p = palette();
  std::optional<Look> look;
  if (!spec_.needed) {
    look = Look{QStringLiteral("Not needed"), "checkmark.circle.fill", secondaryTextColor(p)};
  } else {
    switch (status_) {
      case PermissionStatus::unknown:
        look = Look{QStringLiteral("Unknown"), "questionmark.circle.fill", secondaryTextColor(p)};
        break;
      case PermissionStatus::restricted:
        look = Look{QStringLiteral("Restricted"), "exclamationmark.circle.fill", accentColor(Accent::orange, p)};
        break;
      case PermissionStatus::authorized:
        look = Look{QStringLiteral("Authorized"), "checkmark.circle.fill", accentColor(Accent::green, p)};
        break;
      case PermissionStatus::notDetermined:
      case PermissionStatus::denied:
        break;
    }
  }
  grant_->setHidden(look.has_value());
  statusIcon_->setHidden(!look);
  statusLabel_->setHidden(!look);
  if (!look) {
    grant_->setIcon(symbolIcon("lock.shield", accentColor(Accent::orange, p)));
    QPalette buttonPalette = grant_->palette();
    buttonPalette.setColor(QPalette::ButtonText, accentColor(Accent::orange, p));
    grant_->setPalette(buttonPalette);
    return;
  }
  statusIcon_->setPixmap(symbolPixmap(look->symbol, look->color, 14, devicePixelRatioF()));
  statusLabel_->setText(look->text);
  QPalette labelPalette = statusLabel_->palette();
  labelPalette.setColor(QPalette::WindowText, look->color);
  statusLabel_->setPalette(labelPalette);
}

}  // namespace quill
