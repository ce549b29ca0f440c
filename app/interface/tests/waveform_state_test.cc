#include "quill/interface/waveform_state.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <numbers>

#include "quill/interface/waveform_view.h"

namespace quill {
namespace {

WaveformConfiguration withBars(WaveformConfiguration configuration, int bars, WaveformRenderMode mode) {
  configuration.numberOfBars = bars;
  configuration.renderMode = mode;
  return configuration;
}

// The middle of each range: deterministic seeds.
double middle(double low, double high) { return (low + high) / 2; }

TEST(WaveformStateTest, NoBarsOrANegativeCountDrawNothingAndSeedEmptyArrays) {
  for (int bars : {0, -3}) {
    WaveformState state(withBars(liveLevelWaveform(Qt::white), bars, WaveformRenderMode::reactive));
    state.seed(middle);
    EXPECT_EQ(state.barCount(), 0);
    EXPECT_TRUE(state.bellWeights().empty());
    EXPECT_TRUE(state.levels().empty());
    EXPECT_TRUE(state.bars(200, 48, 1.0).empty());
    state.levelChanged(0.5);
  }
  WaveformState scrolling(withBars(liveLevelWaveform(Qt::white), -1, WaveformRenderMode::scrolling));
  scrolling.seed(middle);
  scrolling.levelChanged(0.5);
  EXPECT_TRUE(scrolling.bars(200, 48, 1.0).empty());
}

TEST(WaveformStateTest, ASingleBarFillsTheMiddleOfItsSlot) {
  WaveformState state(withBars(polishingWaveform(Qt::white), 1, WaveformRenderMode::travelingWave));
  const auto bars = state.bars(100, 48, 0);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_DOUBLE_EQ(bars[0].rect.width(), 45);
  EXPECT_DOUBLE_EQ(bars[0].rect.x(), 27.5);
}

TEST(WaveformStateTest, ReactiveLevelRisesAtOnceAndDecaysByTicks) {
  WaveformState state(withBars(liveLevelWaveform(Qt::white), 4, WaveformRenderMode::reactive));
  state.seed(middle);
  // Below the silence threshold every bar is a flat 2-pixel line.
  state.levelChanged(0.01);
  for (const auto& bar : state.bars(40, 48, 3.0)) EXPECT_DOUBLE_EQ(bar.rect.height(), 2.0);

  state.levelChanged(0.5);
  EXPECT_DOUBLE_EQ(state.smoothedLevel(), 0.5);
  state.tick(0);
  EXPECT_DOUBLE_EQ(state.smoothedLevel(), 0.375);
  // A lower level does not pull it down at once; levels outside 0...1 are clamped.
  state.levelChanged(0.1);
  EXPECT_DOUBLE_EQ(state.smoothedLevel(), 0.375);
  state.levelChanged(7);
  EXPECT_DOUBLE_EQ(state.smoothedLevel(), 1.0);
  state.tick(-2);
  EXPECT_DOUBLE_EQ(state.smoothedLevel(), 0.75);
}

TEST(WaveformStateTest, ScrollingHistoryKeepsTheNewestLevelsAtTheRight) {
  WaveformState state(withBars(liveLevelWaveform(Qt::white), 3, WaveformRenderMode::scrolling));
  state.seed(middle);
  for (double level : {0.2, 0.4, 0.6, 0.8}) state.levelChanged(level);
  EXPECT_EQ(state.levels(), (std::vector<double>{0.4, 0.6, 0.8}));
  state.tick(1.0);  // ticks only smooth the reactive mode
  EXPECT_EQ(state.levels(), (std::vector<double>{0.4, 0.6, 0.8}));
}

TEST(WaveformStateTest, TravellingWaveSpansItsHeightRangeAndCapsCorners) {
  WaveformState state(polishingWaveform(Qt::white));
  const auto bars = state.bars(400, 100, 0);
  ASSERT_EQ(bars.size(), 100u);
  // Bar 0 at the crest (s = 1) and in the trough (s = -1).
  const double peak = -std::numbers::pi / 2 / 2.6;
  EXPECT_NEAR(state.bars(400, 100, peak)[0].rect.height(), 72, 1e-9);
  const double trough = std::numbers::pi / 2 / 2.6;
  EXPECT_NEAR(state.bars(400, 100, trough)[0].rect.height(), 7, 1e-9);
  // Bars are centred vertically; corners are min(half height, width).
  for (const auto& bar : bars) {
    EXPECT_NEAR(bar.rect.center().y(), 50, 1e-9);
    EXPECT_DOUBLE_EQ(bar.radius, std::min(bar.rect.height() / 2, bar.rect.width()));
  }
}

TEST(WaveformStateTest, SeedingAgainKeepsTheFirstValues) {
  WaveformState state(liveLevelWaveform(Qt::white));
  state.seed(middle);
  const auto weights = state.bellWeights();
  ASSERT_EQ(weights.size(), 100u);
  for (double weight : weights) EXPECT_TRUE(weight >= 0.1 && weight <= 1.0);
  state.seed([](double low, double) { return low; });
  EXPECT_EQ(state.bellWeights(), weights);
}

TEST(WaveformViewTest, TicksOnlyWhileShown) {
  QWidget window;
  auto* view = new WaveformView(liveLevelWaveform(Qt::white), &window);
  EXPECT_FALSE(view->isTicking());
  window.show();
  EXPECT_TRUE(view->isTicking());
  EXPECT_EQ(view->state().bellWeights().size(), 100u);
  view->hide();
  EXPECT_FALSE(view->isTicking());
  view->show();
  EXPECT_TRUE(view->isTicking());
  window.hide();
  EXPECT_FALSE(view->isTicking());
}

}  // namespace
}  // namespace quill
