#pragma once
// Controller: the stand-in's side of one recording. It offers the callback
// table, runs the bot's life cycle from the script on a bot thread, and
// writes the media it receives on a media thread (mixed audio, mixed video
// and screen share, each to its own MP4 file in the call's recording
// folder). Everything it keeps is copied during the call. After shutdown()
// every callback is ignored. Thread-safe.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/kestrel.h"
#include "runtime.h"

namespace kestrel {

class Bot;
class MediaFile;
class AudioMixer;

class Controller {
 public:
  Controller(std::shared_ptr<Bot> bot, std::string apiUrl, std::string uploadToken, Script script);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  KestrelController* handle() { return &handle_; }

  void launch();
  // Ends the bot thread, finishes the files and ends the media thread. Once.
  void shutdown();

  // For the callback functions. False once shut down (the call is then ignored).
  bool accept(const char* name, bool media = false);
  void callInit(const char* spec);
  void audio(const KestrelBuffer* samples, std::int32_t participant, std::uint64_t timestampNs,
             std::uint64_t durationNs);
  // `kind` is "video" (mixed) or "screen"; other kinds are only checked.
  void video(const char* kind, const KestrelVideoBuffer* frame, std::uint64_t timestampNs,
             std::uint64_t durationNs);
  void debugFile(const char* path, const char* uploadKey);

 private:
  void runBot();
  bool waitFor(const std::string& call, int count, std::int64_t timeoutMs);
  void runStep(const nlohmann::json& step);
  void runMedia();
  void post(std::function<void()> task);
  void writeVideo(const std::string& kind, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint8_t> pixels, std::uint64_t timestampNs, std::uint64_t durationNs);

  KestrelController handle_{};
  KestrelCallbacks table_{};
  const std::shared_ptr<Bot> bot_;
  const std::string apiUrl_;
  const std::string uploadToken_;
  const Script script_;
  // "drop_media": media is checked and counted, then dropped unwritten, so
  // that what the recorder spends can be measured apart from the encoders.
  const bool dropMedia_;
  // "slow_finish" with "ms": each file takes that much longer to finish, so
  // that a test can see its end wait for it.
  const std::uint32_t finishDelayMs_;

  std::mutex mutex_;
  std::condition_variable callSeen_;    // the bot thread waits on it for awaited_
  std::condition_variable workQueued_;  // the media thread waits on it for work_
  std::string awaited_;                 // the call a bot step waits for; empty when none
  std::map<std::string, int> seen_;
  bool launched_ = false;
  bool shutDown_ = false;
  std::thread botThread_;
  std::thread mediaThread_;
  std::deque<std::function<void()>> work_;
  std::uint64_t dropped_ = 0;

  // Media thread only.
  std::string outputDirectory_;
  std::string stem_;
  std::unique_ptr<AudioMixer> mixer_;
  std::unique_ptr<MediaFile> audioFile_;
  std::map<std::string, std::unique_ptr<MediaFile>> videoFiles_;
  std::map<std::string, std::uint64_t> firstVideoNs_;
};

// Fills the callback table with the stand-in's functions.
void fillCallbacks(KestrelCallbacks& table, void* userData);

}  // namespace kestrel
