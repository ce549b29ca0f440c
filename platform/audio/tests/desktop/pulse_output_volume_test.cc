// PulseOutputVolume against a private PulseAudio daemon: the default sink's
// mute switch and volume as the user changes them, a change of default
// sink, and no answer without a server.
#include "platform/native/pulse_output_volume.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "testing/pulse_audio_server.h"

namespace platform::native {
namespace {

TEST(PulseOutputVolume, ReadsTheDefaultSinksMuteAndVolumeAsTheyChange) {
  qmtest::PulseAudioServer::Options options;
  options.sinks = {{"speakers", 48000, 2}, {"headphones", 48000, 2}};
  options.defaultSink = "speakers";
  qmtest::PulseAudioServer pulse(options);
  PulseOutputVolume output;

  auto state = output.read();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->hasDevice);
  EXPECT_EQ(state->muted, false);
  EXPECT_NEAR(state->volume.value_or(-1), 1.0, 0.01);
  EXPECT_EQ(state->channelVolumes.size(), 2u);

  pulse.pactl({"set-sink-mute", "speakers", "1"});
  EXPECT_EQ(output.read()->muted, true);
  pulse.pactl({"set-sink-mute", "speakers", "0"});
  pulse.pactl({"set-sink-volume", "speakers", "0%", "50%"});
  state = output.read();
  EXPECT_EQ(state->muted, false);
  EXPECT_NEAR(state->volume.value_or(-1), 0.25, 0.01);
  ASSERT_EQ(state->channelVolumes.size(), 2u);
  EXPECT_NEAR(state->channelVolumes[0], 0.0, 0.01);
  EXPECT_NEAR(state->channelVolumes[1], 0.5, 0.01);

  // The user switches to another output: its state is read.
  pulse.pactl({"set-sink-mute", "headphones", "1"});
  pulse.pactl({"set-default-sink", "headphones"});
  EXPECT_EQ(output.read()->muted, true);
}

TEST(PulseOutputVolume, NoServerGivesNoAnswer) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/quillmate-test/native", 1);
  PulseOutputVolume output;
  EXPECT_FALSE(output.read());
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace platform::native
