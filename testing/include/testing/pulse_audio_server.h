#pragma once
// PulseAudioServer: a private PulseAudio daemon for tests labelled
// `desktop`. It runs in a temporary folder of its own (runtime directory,
// HOME, socket), with no realtime scheduling and no idle exit, loading only
// what the options name: null sinks (outputs nothing plays to, whose
// monitors tests record from) and sine sources (microphones that produce a
// known tone; each is made of a null sink "<name>_tone" playing the sine and
// an input remapped from its monitor). Clients reach it through PULSE_SERVER, which the server
// exports to this process while it lives (see Options) and hands to child
// programs through clientEnvironment(). Tests run at the same time never
// share a server.
//
// Start-up waits in real time, bounded, until the daemon answers; a server
// that cannot start throws std::runtime_error with the tail of its log.
// The destructor ends the daemon and the programs started through it.
//
// Not thread-safe; build it on the test's thread.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

class PulseAudioServer {
 public:
  struct NullSink {
    std::string name;
    int sampleRate = 48000;
    int channels = 2;
  };
  struct SineSource {
    std::string name;
    int frequency = 440;
    int sampleRate = 48000;
  };
  struct Options {
    std::vector<NullSink> sinks;
    std::vector<SineSource> sineSources;
    // Defaults; the first of `sinks`, and the server's own choice of source,
    // when unset.
    std::optional<std::string> defaultSink;
    std::optional<std::string> defaultSource;
    // Sets PULSE_SERVER (and clears PULSE_SINK/PULSE_SOURCE) in this
    // process for the life of the server, so that code under test uses it.
    bool exportToProcess = true;

    // A desktop as a whole-desktop recording hears it: the default output
    // "speakers" (48 kHz stereo, silent until a tone plays) and the default
    // microphone "microphone" (a 1000 Hz sine).
    static Options speakersAndMicrophone() {
      return {{{"speakers", 48000, 2}}, {{"microphone", 1000, 48000}}, "speakers", "microphone"};
    }
  };

  explicit PulseAudioServer(Options options);
  ~PulseAudioServer();
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  // The server address, "unix:/…/native".
  const std::string& address() const;
  // What a child program needs to use this server.
  std::map<std::string, std::string> clientEnvironment() const;

  // Runs `pactl` with the arguments against this server and returns its
  // output; throws when it fails.
  std::string pactl(const std::vector<std::string>& arguments) const;
  // Loads a module and returns its index.
  int loadModule(const std::string& name, const std::string& arguments = "");
  void unloadModule(int index);
  // Plays a sine tone into a sink until the module is unloaded; returns the
  // module's index.
  int playTone(const std::string& sink, int frequency);

  // A program (`parec`) recording from a source until it is destroyed; its
  // record stream carries its pid, as a meeting application's would.
  class RecordingProgram {
   public:
    ~RecordingProgram();
    RecordingProgram(const RecordingProgram&) = delete;
    RecordingProgram& operator=(const RecordingProgram&) = delete;
    pid_t pid() const;
    // The server's id of its record stream, once the server lists it.
    std::optional<std::uint32_t> streamId() const;
    // Moves its record stream to another source, as a user switching the
    // application's microphone would.
    void moveTo(const std::string& source) const;

   private:
    friend class PulseAudioServer;
    struct Impl;
    explicit RecordingProgram(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
  };
  // Starts the program and waits until the server lists its record stream.
  std::unique_ptr<RecordingProgram> startRecordingProgram(const std::string& source);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qmtest
