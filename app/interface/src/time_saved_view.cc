#include "quill/interface/time_saved_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "quill/interface/section_header.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"

namespace quill {

QString TimeSavedView::timeSavedText(std::int64_t words) {
  const double w = static_cast<double>(words);
  const double minutes = w / 40.0 - w / 150.0;
  auto counted = [](double value, const char* unit) {
    const auto whole = static_cast<std::int64_t>(value);
    return QString::number(whole) + QLatin1Char(' ') + QLatin1String(unit) + (whole == 1 ? "" : "s");
  };
  if (minutes < 60) return QString::number(static_cast<std::int64_t>(minutes)) + QStringLiteral(" minutes");
  if (minutes < 1440) return counted(minutes / 60, "hour");
  return counted(minutes / 1440, "day");
}

TimeSavedView::TimeSavedView(std::int64_t lifetimeWordsUsed, QWidget* parent) : StatusPanel(10, parent) {
  setAccessibleName(QStringLiteral("Time Saved"));
  content()->addWidget(new SectionHeader("clock.fill", Accent::green, QStringLiteral("Time Saved"), this));
  figure_ = weightedLabel(QString(), QFont::Bold, this);
  QFont font = figure_->font();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.25);
  figure_->setFont(font);
  QPalette palette = figure_->palette();
  palette.setColor(QPalette::WindowText, accentColor(Accent::green, palette));
  figure_->setPalette(palette);
  content()->addWidget(figure_);
  content()->addWidget(secondaryLabel(QStringLiteral("saved by speaking instead of typing"), this));
  setLifetimeWordsUsed(lifetimeWordsUsed);
}

void TimeSavedView::setLifetimeWordsUsed(std::int64_t words) { figure_->setText(timeSavedText(words)); }

}  // namespace quill
