#include "quill/interface/settings_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/interface/login_view.h"
#include "quill/interface/settings_accessibility.h"
#include "quill/interface/settings_page_table.h"
#include "quill/interface/settings_sidebar.h"
#include "quill/interface/settings_text.h"

namespace quill {

namespace {

constexpr int kPadding = 12;

QScrollArea* transparentScrollArea(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

SettingsView::SettingsView(AppState& state, SettingsPage page, SettingsServices services, QWidget* parent)
    : QWidget(parent), state_(state), services_(std::move(services)), page_(state.user() ? page : SettingsPage::account) {
  installSettingsAccessibility();
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  stack_ = new QStackedLayout(this);
  showContentForUser();
  connect(&state_, &AppState::userChanged, this, [this] {
    if (state_.user().has_value() != signedIn_) showContentForUser();
  });
}

void SettingsView::showContentForUser() {
  signedIn_ = state_.user().has_value();
  QWidget* next = signedIn_ ? buildSignedIn() : buildSignedOut();
  stack_->addWidget(next);
  stack_->setCurrentWidget(next);
  if (content_) content_->deleteLater();
  content_ = next;
}

QWidget* SettingsView::buildSignedOut() {
  sidebar_ = nullptr;
  pageArea_ = nullptr;
  pageView_ = nullptr;
  auto* scroll = transparentScrollArea(this);
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* login = new LoginView(state_, scroll);
  login->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  scroll->setWidget(login);
  return scroll;
}

QWidget* SettingsView::buildSignedIn() {
  auto* root = new QWidget(this);
  auto* layout = new QHBoxLayout(root);
  layout->setContentsMargins(kPadding, kPadding, 0, kPadding);
  layout->setSpacing(16);
  sidebar_ = new SettingsSidebar(state_, root);
  layout->addWidget(sidebar_);
  pageArea_ = new QWidget(root);
  auto* pageLayout = new QVBoxLayout(pageArea_);
  pageLayout->setContentsMargins(0, 0, kPadding, 0);
  layout->addWidget(pageArea_, 1);
  connect(sidebar_, &SettingsSidebar::pageChosen, this, &SettingsView::choosePage);
  pageView_ = nullptr;
  showPageView();
  return root;
}

void SettingsView::showPageView() {
  if (!pageArea_) return;
  sidebar_->setSelectedPage(page_);
  auto* layout = static_cast<QVBoxLayout*>(pageArea_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const SettingsPageEntry& entry = settingsPageEntry(page_);
  pageView_ = entry.make(state_, services_);
  pageView_->setAccessibleName(fromStd(toString(page_)));
  if (!entry.scrolls) {
    pageView_->setParent(pageArea_);
    layout->addWidget(pageView_);
    return;
  }
  auto* scroll = transparentScrollArea(pageArea_);
  auto* holder = new QWidget(scroll);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  // Full width up to the page's own maximum, at the top left.
  holderLayout->addWidget(pageView_);
  holderLayout->addStretch(1);
  scroll->setWidget(holder);
  layout->addWidget(scroll);
}

void SettingsView::choosePage(SettingsPage page) {
  if (page == page_) {
    if (sidebar_) sidebar_->setSelectedPage(page_);
    return;
  }
  if (!state_.user()) {
    page_ = SettingsPage::account;
    return;
  }
  page_ = page;
  showPageView();
  const bool missing = !requiredPermissionsGranted(state_);
  const std::string source =
      page == SettingsPage::permissions && missing ? "missing-permissions" : "user-navigation";
  state_.analytics().trackSettingsViewed(std::string(toString(page)), source);
}

}  // namespace quill
