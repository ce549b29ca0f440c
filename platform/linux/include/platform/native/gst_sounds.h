#pragma once
// GstSounds: the named system sounds, played from the freedesktop sound
// theme with GStreamer. play() returns at once; the sound plays on
// GStreamer's threads and is torn down on the queue "platform.sounds".
// play() answers false for an unknown name, a missing theme file or when
// GStreamer cannot make a player; a failure while playing is written to the
// system log. Thread-safe.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sounds.h"
#include "platform/system_log.h"

namespace platform::native {

class GstSounds final : public Sounds {
 public:
  struct Options {
    // Where the theme's sounds are, as <themeSound>.oga.
    std::filesystem::path themeDirectory = "/usr/share/sounds/freedesktop/stereo";
    // The GStreamer element that outputs audio; empty for the default
    // (autoaudiosink). Tests pass "fakesink".
    std::string audioSink;
    std::shared_ptr<SystemLog> log;
    // Called on the sound queue when a sound that play() started has ended,
    // with whether it played to its end.
    std::function<void(std::string_view name, bool played)> onFinished;
  };

  explicit GstSounds(Options options);
  ~GstSounds() override;  // stops sounds still playing

  bool play(std::string_view name) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
