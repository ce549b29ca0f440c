// The small pieces of the settings pages: the time-saved figure, file sizes
// and progress texts, the hover highlight, and our own symbols.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "quill/core/settings_page.h"
#include "quill/interface/elided_label.h"
#include "quill/interface/mode_presentation.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/subtle_hover.h"
#include "quill/interface/symbol_image.h"
#include "quill/interface/time_saved_view.h"
#include "quill/interface/ultra_mode_details.h"

namespace quill {
namespace {

TEST(TimeSavedViewTest, WordsBecomeMinutesHoursOrDays) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 minutes"},      {40, "0 minutes"},   {60, "1 minutes"},    {3272, "59 minutes"},
      {3273, "1 hour"},      {6546, "2 hours"},   {78545, "23 hours"},  {78546, "1 day"},
      {200000, "2 days"},    {-60, "-1 minutes"}, {10'000'000, "127 days"}};
  for (const auto& [words, text] : cases) EXPECT_EQ(TimeSavedView::timeSavedText(words).toStdString(), text) << words;
}

TEST(SettingsTextTest, FileSizesAndProgressReadAsShown) {
  const std::pair<std::int64_t, const char*> sizes[] = {{0, "0 bytes"},         {999, "999 bytes"},
                                                        {12'345, "12 KB"},      {483'000'000, "483 MB"},
                                                        {1'234'000, "1.2 MB"},  {2'000'000'000, "2 GB"},
                                                        {999'960, "1 MB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatFileSize(bytes), text) << bytes;
  EXPECT_EQ(UltraModeDetails::progressText("Downloading", 0.426), "Downloading \u2014 42%");
  EXPECT_EQ(UltraModeDetails::progressText("Loading", 1.0), "Loading \u2014 100%");
  EXPECT_EQ(plainLabel("<b>x</b>", nullptr)->textFormat(), Qt::PlainText);
}

TEST(ElidedLabelTest, OutsideTextShowsAsItIsAlsoInTheTooltip) {
  for (const QString& text : {QStringLiteral("<b>ada</b>@example.com"), QStringLiteral("a & b <i>"),
                             QStringLiteral("plain@example.com")}) {
    ElidedLabel label(text);
    EXPECT_EQ(label.accessibleName(), text);
    // What the tooltip renders is the text itself, never its markup.
    QTextDocument rendered;
    if (Qt::mightBeRichText(label.toolTip())) {
      rendered.setHtml(label.toolTip());
    } else {
      rendered.setPlainText(label.toolTip());
    }
    EXPECT_EQ(rendered.toPlainText(), text);
  }
}

TEST(SubtleHoverTest, HighlightsOnlyWhileThePointerIsOver) {
  auto* button = new QPushButton("Download");
  SubtleHover hover(button, 6);
  hover.resize(120, 40);
  EXPECT_EQ(hover.highlight(), 0);
  const QImage plain = hover.grab().toImage();

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&hover, &enter);
  EXPECT_TRUE(hover.isHovering());
  // The fade runs on the event loop's timer: on a loaded machine it may
  // take longer than its duration.
  EXPECT_TRUE(QTest::qWaitFor([&] { return hover.highlight() == 1.0; }, 20 * SubtleHover::kDurationMs))
      << hover.highlight();
  EXPECT_NE(hover.grab().toImage(), plain);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&hover, &leave);
  EXPECT_FALSE(hover.isHovering());
  EXPECT_TRUE(QTest::qWaitFor([&] { return hover.highlight() == 0.0; }, 20 * SubtleHover::kDurationMs))
      << hover.highlight();
  // Clicks reach the control.
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

// Hovered, the control itself is drawn 0.05 brighter (13 of 255 added to
// each channel) on the faint white background, which shows in the reach
// around it; unhovered it is drawn as it is.
TEST(SubtleHoverTest, DrawsTheHoveredControlBrighterOnTheFaintBackground) {
  auto* control = new QWidget();
  control->setAutoFillBackground(true);
  QPalette palette = control->palette();
  palette.setColor(QPalette::Window, QColor(40, 80, 120));
  control->setPalette(palette);
  control->setFixedSize(60, 30);
  SubtleHover hover(control, 6);
  QPalette window = hover.palette();
  window.setColor(QPalette::Window, QColor(20, 20, 20));
  hover.setPalette(window);
  hover.resize(hover.sizeHint());
  const QPoint inside(SubtleHover::kReach + 30, SubtleHover::kReach + 15);
  const QPoint reach(1, hover.height() / 2);
  const QImage plain = hover.grab().toImage();
  EXPECT_EQ(plain.pixelColor(inside), QColor(40, 80, 120));
  EXPECT_EQ(plain.pixelColor(reach), QColor(20, 20, 20));

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&hover, &enter);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hover.highlight() == 1.0; }, 20 * SubtleHover::kDurationMs));
  const QImage hovered = hover.grab().toImage();
  EXPECT_EQ(hovered.pixelColor(inside), QColor(53, 93, 133));
  // 4 % white over the window: 20 + 0.04 * (255 - 20), about 29.
  const QColor faint = hovered.pixelColor(reach);
  EXPECT_NEAR(faint.red(), 29, 1);
  EXPECT_EQ(faint.red(), faint.blue());

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&hover, &leave);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hover.highlight() == 0.0; }, 20 * SubtleHover::kDurationMs));
  EXPECT_EQ(hover.grab().toImage(), plain);
}

TEST(SymbolImageTest, EverySymbolTheInterfaceNamesIsDrawnInItsColour) {
  std::vector<std::string_view> names{"circle", "checkmark.circle.fill", "exclamationmark.circle.fill",
                                      "questionmark.circle.fill", "lock.shield", "lock.shield.fill",
                                      "info.circle.fill", "info.circle", "gearshape.fill", "person.circle.fill",
                                      "person.2.wave.2.fill", "exclamationmark.triangle.fill", "wand.and.stars",
                                      "text.book.closed.fill", "clock.fill", "clock", "globe", "sparkles",
                                      "keyboard.fill", "arrow.triangle.2.circlepath", "xmark.circle.fill",
                                      "text.insert", "doc.on.doc", "checkmark", "trash", "arrow.up.forward.square"};
  for (SettingsPage page : allSettingsPages()) names.push_back(sidebarSymbol(page));
  for (SayMode mode : allSayModes()) names.push_back(presentationOf(mode).symbol);
  const QColor orange(255, 159, 10);
  for (std::string_view name : names) {
    ASSERT_TRUE(hasSymbol(name)) << name;
    const QImage image = symbolPixmap(name, orange, 24).toImage();
    int inked = 0;
    int foreign = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() < 200) continue;
        ++inked;
        if (std::abs(c.red() - 255) > 2 || std::abs(c.green() - 159) > 2 || std::abs(c.blue() - 10) > 2) ++foreign;
      }
    }
    EXPECT_GT(inked, 20) << name;
    EXPECT_EQ(foreign, 0) << name;
  }
  EXPECT_FALSE(hasSymbol("apple.logo"));
}

TEST(SettingsColorsTest, AccentsHaveADarkAndALightVariant) {
  QPalette dark;
  dark.setColor(QPalette::Window, Qt::black);
  QPalette light;
  light.setColor(QPalette::Window, Qt::white);
  for (Accent accent : {Accent::blue, Accent::orange, Accent::green, Accent::teal}) {
    const QColor onDark = accentColor(accent, dark);
    const QColor onLight = accentColor(accent, light);
    EXPECT_NE(onDark, onLight);
    // Each variant stands out from its own background.
    EXPECT_GT(onDark.lightnessF(), onLight.lightnessF() - 0.05);
  }
}

}  // namespace
}  // namespace quill
