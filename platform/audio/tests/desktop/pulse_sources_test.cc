// PulseSources against private PulseAudio daemons: the microphone and the
// computer's audio as sources come and go, heard over one connection kept
// open, and again after the server went away and another came.
#include "platform/native/pulse_sources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "testing/pulse_audio_server.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

// The connections PulseSources holds to the server.
int connectionsFrom(const qmtest::PulseAudioServer& server) {
  const std::string clients = server.pactl({"list", "clients"});
  const std::string name = "application.name = \"Quillmate sound devices\"";
  int count = 0;
  for (auto at = clients.find(name); at != std::string::npos; at = clients.find(name, at + 1)) ++count;
  return count;
}

TEST(PulseSources, AnswersFromOneConnectionAsSourcesComeAndGo) {
  qmtest::PulseAudioServer::Options options;
  options.sinks = {{"speakers", 48000, 2}};
  qmtest::PulseAudioServer pulse(options);
  PulseSources sources;
  EXPECT_FALSE(sources.hasMicrophone());
  EXPECT_TRUE(sources.hasOutputMonitor());

  const int microphone = pulse.loadModule("module-null-source", "source_name=microphone");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return sources.hasMicrophone(); }));
  pulse.unloadModule(microphone);
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return !sources.hasMicrophone(); }));
  for (int question = 0; question < 10; ++question) EXPECT_FALSE(sources.hasMicrophone());
  EXPECT_EQ(connectionsFrom(pulse), 1);
}

TEST(PulseSources, ConnectsAgainAfterTheServerWentAway) {
  auto first = std::make_unique<qmtest::PulseAudioServer>(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  PulseSources sources;
  EXPECT_TRUE(sources.hasMicrophone());
  EXPECT_TRUE(sources.hasOutputMonitor());

  first.reset();
  // No server at all meanwhile (not the session's own).
  ::setenv("PULSE_SERVER", "unix:/nonexistent/quillmate-test/native", 1);
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit,
                                [&] { return !sources.hasMicrophone() && !sources.hasOutputMonitor(); }));

  {
    qmtest::PulseAudioServer::Options speakersOnly;
    speakersOnly.sinks = {{"speakers", 48000, 2}};
    qmtest::PulseAudioServer second(speakersOnly);
    EXPECT_TRUE(sources.hasOutputMonitor());
    EXPECT_FALSE(sources.hasMicrophone());
    EXPECT_EQ(connectionsFrom(second), 1);
  }
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace platform::native
