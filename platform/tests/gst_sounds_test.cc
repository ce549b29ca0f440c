#include "platform/native/gst_sounds.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/sim/sim_platform.h"
#include "testing/temp_dir.h"

// GLib's own start-up (a library constructor) keeps a buffer that the leak
// checker of sanitizer builds reports once GStreamer has run; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace platform::native {
namespace {

// Collects the ends of sounds; waits in real time for GStreamer's threads.
struct Endings {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, bool>> seen;

  std::function<void(std::string_view, bool)> callback() {
    return [this](std::string_view name, bool played) {
      std::lock_guard lock(mutex);
      seen.emplace_back(name, played);
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= count; });
  }
};

TEST(GstSounds, PlaysNamedThemeSoundsToTheirEnd) {
  Endings endings;
  auto sim = sim::create();
  GstSounds sounds({.audioSink = "fakesink", .log = sim.platform.systemLog, .onFinished = endings.callback()});
  EXPECT_TRUE(sounds.play("Blow"));
  EXPECT_TRUE(sounds.play("Bottle"));
  ASSERT_TRUE(endings.waitFor(2));
  EXPECT_EQ(endings.seen.size(), 2u);
  for (const auto& [name, played] : endings.seen) EXPECT_TRUE(played) << name;
  EXPECT_TRUE(sim.desktop->logLines().empty());
}

TEST(GstSounds, AnswersFalseWhenNothingCanPlay) {
  qmtest::TempDir empty;
  GstSounds sounds({.audioSink = "fakesink"});
  EXPECT_FALSE(sounds.play("NoSuchSound"));
  EXPECT_FALSE(sounds.play("blow"));  // names match exactly

  GstSounds noTheme({.themeDirectory = empty.path(), .audioSink = "fakesink"});
  EXPECT_FALSE(noTheme.play("Blow"));

  GstSounds noSink({.audioSink = "no-such-element"});
  EXPECT_FALSE(noSink.play("Blow"));
}

TEST(GstSounds, AFileThatCannotBeDecodedIsReportedToTheLog) {
  qmtest::TempDir theme;
  theme.write("message-new-instant.oga", "this is not an audio file");
  Endings endings;
  auto sim = sim::create();
  GstSounds sounds({.themeDirectory = theme.path(), .audioSink = "fakesink",
                    .log = sim.platform.systemLog, .onFinished = endings.callback()});
  EXPECT_TRUE(sounds.play("Blow"));
  ASSERT_TRUE(endings.waitFor(1));
  EXPECT_FALSE(endings.seen[0].second);
  ASSERT_EQ(sim.desktop->logLines().size(), 1u);
  EXPECT_NE(sim.desktop->logLines()[0].message.find("The sound \"Blow\" could not be played"),
            std::string::npos);
}

}  // namespace
}  // namespace platform::native
