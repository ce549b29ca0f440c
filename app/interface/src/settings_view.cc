#include "quill/interface/settings_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "quill/account/analytics_service.h"
#include "quill/interface/login_view.h"
#include "quill/core/app_state.h"

namespace quill {

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

}  // namespace

SettingsView::SettingsView(AppState& state, SettingsPage page, QWidget* parent)
    : QWidget(parent), state_(state), page_(state.user() ? page : SettingsPage::account) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);
  if (state_.user()) {
    buildSignedIn();
  } else {
    buildSignedOut();
  }
}

void SettingsView::buildSignedOut() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll->setWidget(new LoginView(state_, scroll));
  layout->addWidget(scroll);
}

void SettingsView::buildSignedIn() {
  auto* layout = new QHBoxLayout(this);
  sidebar_ = new QListWidget(this);
  sidebar_->setAccessibleName(QStringLiteral("Settings pages"));
  sidebar_->setFixedWidth(180);
  pages_ = new QStackedWidget(this);
  for (SettingsPage page : sidebarSettingsPages()) {
    const QString title = QString::fromUtf8(toString(page).data(), static_cast<int>(toString(page).size()));
    auto* item = new QListWidgetItem(title, sidebar_);
    item->setData(Qt::UserRole, static_cast<int>(page));
    auto* content = new QWidget(pages_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(heading(title, content));
    contentLayout->addStretch();
    pages_->addWidget(content);
  }
  layout->addWidget(sidebar_);
  layout->addWidget(pages_, 1);
  showPage(page_);
  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    const SettingsPage chosen = sidebarSettingsPages()[static_cast<std::size_t>(row)];
    if (chosen != page_) choosePage(chosen);
  });
}

void SettingsView::showPage(SettingsPage page) {
  page_ = page;
  if (!sidebar_) return;
  const auto& order = sidebarSettingsPages();
  const int row = static_cast<int>(std::find(order.begin(), order.end(), page) - order.begin());
  QSignalBlocker block(sidebar_);
  sidebar_->setCurrentRow(row);
  pages_->setCurrentIndex(row);
}

void SettingsView::choosePage(SettingsPage page) {
  if (!state_.user()) {
    showPage(SettingsPage::account);
    return;
  }
  showPage(page);
  const bool missing = state_.microphonePermissionStatus() != PermissionStatus::authorized ||
                       state_.accessibilityPermissionStatus() != PermissionStatus::authorized;
  const std::string source =
      page == SettingsPage::permissions && missing ? "missing-permissions" : "user-navigation";
  state_.analytics().trackSettingsViewed(std::string(toString(page)), source);
}

}  // namespace quill
