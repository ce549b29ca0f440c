#include "quill/interface/ultra_mode_details.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/settings_store.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/subtle_hover.h"
#include "quill/ultra/ultra_cleanup_service.h"
#include "quill/ultra/ultra_model_manager.h"
#include "quill/ultra/ultra_models_directory.h"

namespace quill {

namespace {

// A symbol and a wrapping caption, aligned at the top.
QWidget* infoLine(const char* symbol, const QColor& color, const QString& text, QWidget* parent,
                  QLabel** caption = nullptr) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(symbolLabel(symbol, color, 12, line), 0, Qt::AlignTop);
  QLabel* label = captionLabel(text, line);
  layout->addWidget(label, 1);
  if (caption) *caption = label;
  return line;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(captionFont(button->font()));
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 2px; background: transparent; }"
                                       " QPushButton:focus { text-decoration: underline; }")
                            .arg(accentColor(Accent::blue, button->palette()).name()));
  return button;
}

}  // namespace

QString UltraModeDetails::progressText(const std::string& detail, double fraction) {
  const auto percent = static_cast<long long>(fraction * 100);
  return fromStd(detail) + QStringLiteral(" \u2014 ") + QString::number(percent) + QLatin1Char('%');
}

UltraModeDetails::UltraModeDetails(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setAccessibleName(QStringLiteral("On-device model"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(8);
  statePart_ = new QWidget(this);
  new QVBoxLayout(statePart_);
  statePart_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(statePart_);

  if (services_.cleanup && services_.cleanup->isSupported() && services_.settings &&
      services_.settings->boolValue(UltraCleanupService::kSmartCleanupKey).value_or(false)) {
    const auto availability = services_.cleanup->currentAvailability();
    if (!availability.ready) {
      cleanupLine_ = infoLine("sparkles", accentColor(Accent::orange, palette()), fromStd(availability.reason), this);
      layout->addWidget(cleanupLine_);
    }
  }
  const QColor secondary = secondaryTextColor(palette());
  layout->addWidget(infoLine("globe", secondary,
                             QStringLiteral("Understands 25 European languages, including English, French, German, "
                                            "Spanish, Italian and Portuguese."),
                             this));
  layout->addWidget(
      infoLine("info.circle", secondary, QStringLiteral("Uses NVIDIA Parakeet TDT 0.6B v3, licensed under CC-BY-4.0."), this));

  connect(services_.models, &UltraModelManager::stateChanged, this, &UltraModeDetails::refresh);
  refresh();
}

void UltraModeDetails::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The manager reads the disk again unless a download runs.
  services_.models->refresh();
}

void UltraModeDetails::refresh() {
  auto* layout = static_cast<QVBoxLayout*>(statePart_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  download_ = cancel_ = delete_ = retry_ = nullptr;
  progress_ = nullptr;
  status_ = nullptr;

  using Kind = UltraModelManager::State::Kind;
  const UltraModelManager::State& state = services_.models->state();
  auto* part = new QWidget(statePart_);
  layout->addWidget(part);
  switch (state.kind) {
    case Kind::notDownloaded: {
      auto* row = new QHBoxLayout(part);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(10);
      download_ = new QPushButton(QStringLiteral("Download"));
      download_->setDefault(true);
      download_->setAutoDefault(false);
      row->addWidget(new SubtleHover(download_, 6, part));
      status_ = captionLabel(QStringLiteral("One-time ") + formatFileSize(kDownloadSize) + QStringLiteral(" download"), part);
      row->addWidget(status_, 1);
      connect(download_, &QPushButton::clicked, services_.models, &UltraModelManager::startDownload);
      break;
    }
    case Kind::downloading: {
      auto* column = new QVBoxLayout(part);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(4);
      progress_ = new QProgressBar(part);
      progress_->setRange(0, 1000);
      progress_->setValue(static_cast<int>(state.fraction * 1000));
      progress_->setTextVisible(false);
      progress_->setMaximumWidth(320);
      progress_->setAccessibleName(QStringLiteral("Download progress"));
      column->addWidget(progress_);
      auto* row = new QHBoxLayout();
      row->setSpacing(8);
      status_ = captionLabel(progressText(state.text, state.fraction), part);
      status_->setWordWrap(false);
      row->addWidget(status_);
      cancel_ = linkButton(QStringLiteral("Cancel"), part);
      row->addWidget(cancel_);
      row->addStretch(1);
      column->addLayout(row);
      connect(cancel_, &QPushButton::clicked, services_.models, &UltraModelManager::cancelDownload);
      break;
    }
    case Kind::ready: {
      auto* row = new QHBoxLayout(part);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(6);
      row->addWidget(symbolLabel("checkmark.circle.fill", accentColor(Accent::green, palette()), 12, part));
      status_ = captionLabel(QStringLiteral("Ready \u2014 ") + formatFileSize(ultraModelSizeOnDisk(services_.modelsDirectory)) +
                                 QStringLiteral(" on this computer"),
                             part);
      status_->setWordWrap(false);
      row->addWidget(status_);
      delete_ = linkButton(QStringLiteral("Delete"), part);
      row->addWidget(delete_);
      row->addStretch(1);
      connect(delete_, &QPushButton::clicked, this, &UltraModeDetails::confirmDelete);
      break;
    }
    case Kind::failed: {
      auto* column = new QVBoxLayout(part);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(4);
      QWidget* line = infoLine("exclamationmark.triangle.fill", accentColor(Accent::orange, palette()),
                               fromStd(state.text), part, &status_);
      column->addWidget(line);
      retry_ = new QPushButton(QStringLiteral("Try again"));
      auto* hover = new SubtleHover(retry_, 6, part);
      hover->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
      column->addWidget(hover, 0, Qt::AlignLeft);
      connect(retry_, &QPushButton::clicked, services_.models, &UltraModelManager::startDownload);
      break;
    }
  }
}

void UltraModeDetails::confirmDelete() {
  if (confirmation_) return;
  confirmation_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete the Ultra speech model?"),
                                  QStringLiteral("Delete the Ultra speech model?"), QMessageBox::NoButton, this);
  confirmation_->setTextFormat(Qt::PlainText);
  confirmation_->setInformativeText(QStringLiteral("This frees ") + formatFileSize(kDownloadSize) +
                                    QStringLiteral(". You can download it again at any time, and your other modes "
                                                   "are unaffected."));
  QPushButton* confirm = confirmation_->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  QPushButton* cancel = confirmation_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  confirmation_->setDefaultButton(cancel);
  confirmation_->setEscapeButton(cancel);
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  connect(confirmation_, &QMessageBox::finished, this, [this, confirm] {
    const bool deleting = confirmation_ && confirmation_->clickedButton() == confirm;
    confirmation_ = nullptr;
    if (deleting) services_.models->deleteModel();
  });
  confirmation_->open();
}

}  // namespace quill
