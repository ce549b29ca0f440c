#include "quill/interface/result_panel_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "quill/core/app_state.h"

namespace quill {

ResultPanelView::ResultPanelView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Quillmate"));
  setAccessibleName(QStringLiteral("Quillmate Panel"));

  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  level_ = new QProgressBar(this);
  level_->setRange(0, 100);
  level_->setTextVisible(false);
  level_->setMaximumHeight(6);
  result_ = new QPlainTextEdit(this);
  result_->setReadOnly(true);
  result_->setAccessibleName(QStringLiteral("Result"));
  auto* buttons = new QHBoxLayout();
  copy_ = new QPushButton(QStringLiteral("Copy"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  buttons->addStretch();
  buttons->addWidget(copy_);
  buttons->addWidget(close_);
  layout->addWidget(title_);
  layout->addWidget(level_);
  layout->addWidget(result_);
  layout->addLayout(buttons);

  connect(copy_, &QPushButton::clicked, this, [this] { state_.copyResultToPasteboard(); });
  connect(close_, &QPushButton::clicked, this, [this] { state_.hideResultPanel(); });
  for (auto signal : {&AppState::isRecordingChanged, &AppState::isUploadingChanged,
                      &AppState::showingTranscriptionResultChanged, &AppState::transcriptionResultChanged,
                      &AppState::currentAudioLevelChanged}) {
    connect(&state_, signal, this, &ResultPanelView::refresh);
  }
  refresh();
}

void ResultPanelView::refresh() {
  const bool showingResult = state_.showingTranscriptionResult() && !state_.isRecording();
  if (state_.isRecording()) {
    title_->setText(QStringLiteral("Recording…"));
  } else if (showingResult) {
    title_->setText(QStringLiteral("Transcription"));
  } else {
    title_->setText(QStringLiteral("Polishing..."));
  }
  level_->setVisible(state_.isRecording());
  level_->setValue(static_cast<int>(state_.currentAudioLevel() * 100));
  result_->setVisible(showingResult);
  copy_->setVisible(showingResult);
  close_->setVisible(showingResult);
  const QString text = QString::fromStdString(state_.transcriptionResult().value_or(std::string()));
  if (result_->toPlainText() != text) result_->setPlainText(text);
  adjustSize();
}

}  // namespace quill
