// Output volume, installed versions and the windows of a process.
#include "plenum/accessibility/system_readers.h"

#include "platform/output_volume.h"
#include "plenum/logging/plenum_logger.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using platform::OutputVolumeState;

TEST(SystemReadersTest, OutputSilence) {
  Toolkit t;
  auto& output = *t.sim.platform.outputVolume;
  struct Case {
    std::optional<OutputVolumeState> state;
    std::optional<bool> silent;
  };
  const Case cases[] = {
      {OutputVolumeState{true, true, 0.7, {}}, true},
      {OutputVolumeState{true, false, 0.0, {}}, true},
      {OutputVolumeState{true, std::nullopt, std::nullopt, {0.0, 0.3}}, false},
      {OutputVolumeState{true, std::nullopt, std::nullopt, {0.0, 0.0}}, true},
      {OutputVolumeState{true, std::nullopt, std::nullopt, {}}, std::nullopt},
      {OutputVolumeState{false, std::nullopt, 1.0, {}}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    t.desktop().devices().setOutputVolume(c.state);
    EXPECT_EQ(isOutputSilent(output), c.silent);
  }

  PlenumLogger logger(t.log, "PlenumSdk", "ZoomMeetingRecorder");
  std::optional<bool> state;
  for (double volume : {0.5, 0.5, 0.0, 0.8}) {
    t.desktop().devices().setOutputVolume(OutputVolumeState{true, false, volume, {}});
    updateVolumeZeroState(output, logger, state);
  }
  t.desktop().devices().setOutputVolume(std::nullopt);
  EXPECT_EQ(updateVolumeZeroState(output, logger, state), std::nullopt);
  EXPECT_EQ(state, false);
  EXPECT_EQ(t.logged("ZoomMeetingRecorder"),
            (std::vector<std::string>{"System output volume is not 0", "System output volume transitioned to 0",
                                      "System output volume transitioned from 0"}));
}

TEST(SystemReadersTest, Versions) {
  Toolkit t;
  auto& versions = *t.sim.platform.applicationVersions;
  t.desktop().devices().setApplicationVersion("a", {"6.1", "512"});
  t.desktop().devices().setApplicationVersion("b", {"2.0", "2.0"});
  t.desktop().devices().setApplicationVersion("c", {std::nullopt, "77"});
  EXPECT_EQ(applicationVersion(versions, "a"), "6.1 (512)");
  EXPECT_EQ(applicationVersion(versions, "b"), "2.0");
  EXPECT_EQ(applicationVersion(versions, "c"), "77");
  EXPECT_EQ(applicationVersion(versions, "missing"), std::nullopt);
}

TEST(SystemReadersTest, WindowsOfAProcessWithTheirElements) {
  EXPECT_EQ(windowRemoteToken(513, 1000),
            (std::array<std::uint8_t, 16>{0x01, 0x02, 0, 0, 0, 0, 0, 0, 0x6F, 0x63, 0x6F, 0x63, 0xE8, 0x03, 0, 0}));
  Toolkit t;
  t.load(kMeetingScene);
  t.publishWindows();
  auto content = t.desktop().screens().shareableContent().value();
  content.windows.push_back({.id = 99, .pid = 101, .title = "offscreen", .onScreen = false});
  t.desktop().screens().setContent(content);
  auto windows = getAllWindowInfoAcrossSpaces(*t.toolkit, 101);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].element, t.desktop().accessibility().element(101, "window"));
  EXPECT_TRUE(windows[1].element.isNull());
  EXPECT_EQ(getAllWindowElementsAcrossSpaces(*t.toolkit, 101).size(), 1u);
  EXPECT_TRUE(getAllWindowInfoAcrossSpaces(*t.toolkit, 555).empty());
}

}  // namespace
}  // namespace plenum::test
