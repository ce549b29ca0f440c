#include "quill/interface/shortcut_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/hot_keys.h"
#include "quill/core/app_state.h"
#include "quill/interface/keyboard_shortcut_view.h"
#include "quill/interface/status_panel.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"

namespace quill {

namespace {

constexpr int kMaximumWidth = 600;

QString keysOf(const platform::KeyCombination& combination) {
  return QString::fromStdString(platform::displayText(combination));
}

}  // namespace

ShortcutPage::ShortcutPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->addWidget(symbolLabel("keyboard.fill", accentColor(Accent::purple, palette()), 18, content));
  QLabel* title = plainLabel(QStringLiteral("Keyboard Shortcut"), content);
  QFont semibold = title->font();
  semibold.setWeight(QFont::DemiBold);
  title->setFont(semibold);
  header->addWidget(title);
  header->addStretch(1);
  column->addLayout(header);

  QLabel* action = plainLabel(QStringLiteral("Record/Stop Recording"), content);
  QFont medium = action->font();
  medium.setWeight(QFont::Medium);
  action->setFont(medium);
  column->addWidget(action);

  recorderRow_ = new QWidget(content);
  auto* recorderColumn = new QVBoxLayout(recorderRow_);
  recorderColumn->setContentsMargins(0, 0, 0, 0);
  recorderColumn->setSpacing(8);
  recorder_ = new KeyboardShortcutView(state_, QStringLiteral("Toggle Recording"), recorderRow_);
  auto* recorderInset = new QVBoxLayout();
  recorderInset->setContentsMargins(0, 4, 0, 4);
  recorderInset->addWidget(recorder_);
  recorderColumn->addLayout(recorderInset);

  availability_ = plainLabel(QString(), recorderRow_);
  availability_->setWordWrap(true);
  availability_->setAccessibleName(QStringLiteral("Shortcut availability"));
  QPalette warning = availability_->palette();
  warning.setColor(QPalette::WindowText, QColor(255, 159, 10));
  availability_->setPalette(warning);
  recorderColumn->addWidget(availability_);

  recorderColumn->addWidget(
      captionLabel(QStringLiteral("Click to record a new shortcut, click again to cancel"), recorderRow_));
  column->addWidget(recorderRow_);

  // Where the desktop binds its shortcuts itself: the command to bind.
  commandRow_ = new QWidget(content);
  auto* commandColumn = new QVBoxLayout(commandRow_);
  commandColumn->setContentsMargins(0, 4, 0, 4);
  commandColumn->setSpacing(8);
  QLabel* commandIntro = plainLabel(
      QStringLiteral("This desktop does not let programs set global shortcuts. To start and stop dictation with a "
                     "shortcut, add one in the desktop's keyboard settings that runs this command:"),
      commandRow_);
  commandIntro->setWordWrap(true);
  commandColumn->addWidget(commandIntro);
  command_ = plainLabel(QString(), commandRow_);
  command_->setWordWrap(true);
  command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  command_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  commandColumn->addWidget(command_);
  column->addWidget(commandRow_);

  saveRow_ = new QWidget(content);
  auto* saveRow = new QHBoxLayout(saveRow_);
  saveRow->setContentsMargins(0, 0, 0, 0);
  saveRow->addWidget(captionLabel(QStringLiteral("Click to save changes"), saveRow_));
  saveRow->addStretch(1);
  save_ = new QPushButton(QStringLiteral("Save"), saveRow_);
  save_->setDefault(true);
  saveRow->addWidget(save_);
  column->addWidget(saveRow_);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* card = new StatusPanel(0, this);
  card->content()->addWidget(content);
  card->setMaximumWidth(kMaximumWidth);
  page->addWidget(card);
  page->addStretch(1);

  saveShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  saveShortcut_->setContext(Qt::WindowShortcut);
  connect(saveShortcut_, &QShortcut::activated, this, &ShortcutPage::save);
  connect(save_, &QPushButton::clicked, this, &ShortcutPage::save);
  connect(recorder_, &KeyboardShortcutView::keyComboRecorded, this, &ShortcutPage::recorded);
  connect(&state_, &AppState::registeredShortcutChanged, this, &ShortcutPage::refresh);
  refresh();
}

std::optional<platform::KeyCombination> ShortcutPage::shownKeyCombo() const {
  if (pendingKeyCombo_) return pendingKeyCombo_;
  if (const platform::HotKeyRegistration* registration = state_.registeredShortcut()) {
    return registration->combination();
  }
  return state_.refusedShortcut();
}

void ShortcutPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system's own show events (a window coming back from being
  // minimised) find the page as it was left: a captured combination stays.
  if (event->spontaneous()) return;
  // A page shown again starts clean: a captured but unsaved combination is
  // dropped and the installed one stays.
  hasUnsavedChanges_ = false;
  refusal_.clear();
  const platform::HotKeyRegistration* registration = state_.registeredShortcut();
  pendingKeyCombo_ = registration ? std::optional(registration->combination()) : std::nullopt;
  refresh();
}

void ShortcutPage::recorded(std::optional<platform::KeyCombination> combination) {
  pendingKeyCombo_ = combination;
  hasUnsavedChanges_ = true;
  refusal_.clear();
  refresh();
}

void ShortcutPage::save() {
  if (!hasUnsavedChanges_) return;
  const base::Status installed = state_.updateShortcut(pendingKeyCombo_);
  if (!installed.ok()) {
    const platform::HotKeyRegistration* current = state_.registeredShortcut();
    refusal_ = keysOf(*pendingKeyCombo_) + QStringLiteral(" is not available: ") +
               QString::fromStdString(installed.error().message) + QStringLiteral(". ") +
               (current ? keysOf(current->combination()) + QStringLiteral(" stays your shortcut.")
                        : QStringLiteral("Record another combination."));
    refresh();
    return;
  }
  hasUnsavedChanges_ = false;
  refresh();
}

void ShortcutPage::refresh() {
  const QString command = QString::fromStdString(state_.shortcutCommand());
  command_->setText(command);
  commandRow_->setVisible(!command.isEmpty());
  if (!command.isEmpty()) {
    // Nothing to record here: the desktop's keyboard settings bind the keys.
    recorderRow_->setVisible(false);
    saveRow_->setVisible(false);
    saveShortcut_->setEnabled(false);
    return;
  }
  recorderRow_->setVisible(true);
  recorder_->setKeyCombo(shownKeyCombo());
  saveRow_->setVisible(hasUnsavedChanges_);
  saveShortcut_->setEnabled(hasUnsavedChanges_);
  QString availability = refusal_;
  if (availability.isEmpty() && !hasUnsavedChanges_ && !state_.registeredShortcut() && state_.refusedShortcut()) {
    availability = keysOf(*state_.refusedShortcut()) +
                   QStringLiteral(" is not available: another program, often the window manager, already uses "
                                  "it. Record another combination.");
  }
  availability_->setText(availability);
  availability_->setVisible(!availability.isEmpty());
}

}  // namespace quill
