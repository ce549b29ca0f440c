#include "quill/interface/login_view.h"

#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "quill/account/analytics_service.h"
#include "quill/interface/login_artwork.h"
#include "quill/core/app_state.h"

namespace quill {

namespace {

// A prominent, large button.
QPushButton* prominentButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setDefault(true);
  button->setMinimumHeight(36);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #0a84ff; color: white; border-radius: 8px; padding: 8px 16px; }"
      "QPushButton:pressed { background-color: #0060df; }"));
  return button;
}

}  // namespace

LoginView::LoginView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(20);
  layout->addWidget(new LoginArtwork(this));

  auto* buttons = new QVBoxLayout();
  buttons->setSpacing(12);
  signIn_ = prominentButton(QStringLiteral("Sign in"), this);
  QFont semibold = signIn_->font();
  semibold.setWeight(QFont::DemiBold);
  signIn_->setFont(semibold);
  createAccount_ = prominentButton(QStringLiteral("Create account"), this);
  buttons->addWidget(signIn_);
  buttons->addWidget(createAccount_);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(signIn_, &QPushButton::clicked, this, [this] { state_.signIn(); });
  connect(createAccount_, &QPushButton::clicked, this, [this] { state_.signUp(); });
}

void LoginView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) state_.analytics().track("Login Screen Viewed");
}

}  // namespace quill
