#include "quill/interface/account_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "quill/core/app_state.h"
#include "quill/interface/elided_label.h"
#include "quill/interface/section_header.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/status_panel.h"
#include "quill/interface/time_saved_view.h"

namespace quill {

AccountPage::AccountPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setMaximumWidth(720);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content_ = new QWidget(this);
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);

  auto* account = new StatusPanel(8, content_);
  account->content()->addWidget(new SectionHeader("person.circle.fill", Accent::blue, QStringLiteral("Account"), account));
  auto* row = new QHBoxLayout();
  email_ = new ElidedLabel(QString(), account);
  QFont font = email_->font();
  font.setWeight(QFont::Medium);
  email_->setFont(font);
  row->addWidget(email_, 1);
  signOut_ = new QPushButton(QStringLiteral("Sign Out"), account);
  signOut_->setDefault(true);
  signOut_->setAutoDefault(false);
  row->addWidget(signOut_);
  account->content()->addLayout(row);
  contentLayout->addWidget(account);

  timeSaved_ = new TimeSavedView(0, content_);
  contentLayout->addWidget(timeSaved_);
  layout->addWidget(content_);

  connect(signOut_, &QPushButton::clicked, this, [this] { state_.signOut(); });
  connect(&state_, &AppState::userChanged, this, &AccountPage::refresh);
  connect(&state_, &AppState::lifetimeWordsUsedChanged, this, &AccountPage::refresh);
  refresh();
}

void AccountPage::refresh() {
  const auto& user = state_.user();
  content_->setVisible(user.has_value());
  if (!user) return;
  email_->setText(fromStd(user->email));
  timeSaved_->setLifetimeWordsUsed(state_.lifetimeWordsUsed().value_or(0));
}

}  // namespace quill
