#include "quill/interface/history_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/percent_encoding.h"
#include "platform/alerts.h"
#include "platform/workspace.h"
#include "quill/core/app_state.h"
#include "quill/core/context_service.h"
#include "quill/interface/history_item_row.h"
#include "quill/interface/status_panel.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/symbol_image.h"

namespace quill {

namespace {

constexpr int kMaximumWidth = 720;

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, tertiaryTextColor(parent->palette()));
  line->setPalette(palette);
  return line;
}

}  // namespace

HistoryPage::HistoryPage(AppState& state, SummaryLoader loadSummary, QWidget* parent)
    : QWidget(parent), state_(state), loadSummary_(std::move(loadSummary)) {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->addWidget(symbolLabel("clock.fill", secondaryTextColor(palette()), 16, content));
  header->addWidget(weightedLabel(QStringLiteral("History"), QFont::DemiBold, content));
  count_ = secondaryLabel(QString(), content);
  count_->setFont(captionFont(count_->font()));
  header->addWidget(count_);
  header->addStretch(1);
  clear_ = new QPushButton(symbolIcon("trash", accentColor(Accent::red, palette())), QStringLiteral("Clear"), content);
  clear_->setIconSize(QSize(14, 14));
  clear_->setAccessibleName(QStringLiteral("Clear"));
  header->addWidget(clear_);
  column->addLayout(header);
  column->addWidget(divider(content));

  scroll_ = new QScrollArea(content);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_ = new QWidget(scroll_);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  listLayout_->addStretch(1);
  scroll_->setWidget(list_);
  // The list lies on the card: no background of its own.
  scroll_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  empty_ = new QWidget(content);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, 20, 0, 20);
  emptyColumn->setSpacing(8);
  emptyColumn->addWidget(symbolLabel("clock", secondaryTextColor(palette()), 28, empty_), 0, Qt::AlignHCenter);
  emptyColumn->addWidget(weightedLabel(QStringLiteral("No history yet"), QFont::Medium, empty_), 0,
                         Qt::AlignHCenter);
  QLabel* hint = secondaryLabel(QStringLiteral("Successful transcriptions will appear here."), empty_);
  hint->setFont(captionFont(hint->font()));
  emptyColumn->addWidget(hint, 0, Qt::AlignHCenter);
  column->addWidget(empty_);
  column->addStretch(0);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* card = new StatusPanel(0, this);
  card->content()->addWidget(content);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  card->setMaximumWidth(kMaximumWidth);
  page->addWidget(card, 1);

  connect(clear_, &QPushButton::clicked, this, &HistoryPage::confirmClear);
  connect(&state_, &AppState::historyItemsChanged, this, &HistoryPage::refresh);
  refresh();
}

std::string HistoryPage::transcriptAddress(const std::string& webBaseURL, const std::string& postId) {
  // The id is one path segment: "/", "?", "#" and the like are encoded.
  return webBaseURL + "/app/quill/" + base::percentEncodePathSegment(postId);
}

std::vector<HistoryItemRow*> HistoryPage::rows() const {
  std::vector<HistoryItemRow*> result;
  for (int i = 0; i < listLayout_->count(); ++i) {
    if (auto* row = qobject_cast<HistoryItemRow*>(listLayout_->itemAt(i)->widget())) result.push_back(row);
  }
  return result;
}

bool HistoryPage::showsEmptyState() const { return !empty_->isHidden(); }

void HistoryPage::hideEvent(QHideEvent* event) {
  // The next showing asks again for summaries that did not arrive.
  summariesAsked_.clear();
  QWidget::hideEvent(event);
}

void HistoryPage::refresh() {
  const auto& items = state_.historyItems();
  const auto count = static_cast<qlonglong>(items.size());
  count_->setText(QString::number(count) + QStringLiteral(" transcription") +
                  (count == 1 ? QString() : QStringLiteral("s")));
  clear_->setVisible(count > 0);
  scroll_->setVisible(count > 0);
  empty_->setVisible(count == 0);

  // Take everything out of the list, keeping the rows of entries still there.
  std::map<base::Uuid, HistoryItemRow*> kept;
  while (QLayoutItem* entry = listLayout_->takeAt(0)) {
    if (QWidget* widget = entry->widget()) {
      auto* row = qobject_cast<HistoryItemRow*>(widget);
      if (!row) widget->deleteLater();  // a divider
    }
    delete entry;
  }
  for (const HistoryItem& item : items) {
    auto found = rowsById_.find(item.id);
    HistoryItemRow* row = nullptr;
    if (found != rowsById_.end()) {
      row = found->second;
      row->setItem(item);
      rowsById_.erase(found);
    } else {
      row = makeRow(item);
    }
    kept.emplace(item.id, row);
    if (listLayout_->count() > 0) listLayout_->addWidget(divider(list_));
    listLayout_->addWidget(row);
  }
  for (auto& [id, row] : rowsById_) row->deleteLater();  // entries that went
  rowsById_ = std::move(kept);
  listLayout_->addStretch(1);
}

HistoryItemRow* HistoryPage::makeRow(const HistoryItem& item) {
  const base::Uuid id = item.id;
  auto entry = [this, id]() -> const HistoryItem* {
    for (const HistoryItem& candidate : state_.historyItems()) {
      if (candidate.id == id) return &candidate;
    }
    return nullptr;
  };
  HistoryItemRow::Actions actions{
      .onCopy =
          [this, entry] {
            const HistoryItem* found = entry();
            return found && state_.copyTextToPasteboard(found->text);
          },
      .onInsert =
          [this, entry] {
            const HistoryItem* found = entry();
            if (found && state_.contextService()) state_.contextService()->insertTextSeen(found->text, [](bool) {});
          },
      .onOpen = [this, entry] { if (const HistoryItem* found = entry()) open(*found); },
      .onDelete = [this, id] { state_.deleteHistoryItem(id); },
      .onLoadSummary = [this, entry] { if (const HistoryItem* found = entry()) loadSummary(*found); },
  };
  // Dates in the user's own locale (not the keyboard's language).
  return new HistoryItemRow(item, std::move(actions), QLocale::system().name().toStdString(), list_);
}

void HistoryPage::open(const HistoryItem& item) {
  if (!item.postId || !state_.workspace()) return;
  const auto address =
      state_.authenticatedWebURL(transcriptAddress(state_.serverAddresses().webBaseURL, *item.postId));
  // The address carries the access token: it must reach no command line.
  if (address) (void)state_.workspace()->openSecretURL(*address);
}

void HistoryPage::loadSummary(const HistoryItem& item) {
  if (item.kind != HistoryItem::Kind::meeting || !item.postId || item.summary || !loadSummary_) return;
  // One fetch per post while the page is on screen.
  if (!summariesAsked_.insert(*item.postId).second) return;
  loadSummary_(*item.postId, item.id);
}

void HistoryPage::confirmClear() {
  platform::Alerts* alerts = state_.alerts();
  if (!alerts) return;
  const int answer = alerts->runModal({.title = "Clear history?",
                                       .message = "This removes all locally saved transcription history from "
                                                  "this computer.",
                                       .buttons = {"Clear", "Cancel"},
                                       .style = platform::AlertStyle::warning,
                                       .defaultButton = 1});
  if (answer == 0) state_.clearHistory();
}

}  // namespace quill
