#pragma once
// PlenumProcess: the application's handle on one run of the recorder process
// plenumhost. It starts the child with four pipes (commands on its standard
// input; log text on standard output and error; protocol lines on descriptor
// 3, also accepted on standard output), writes numbered commands as JSON
// lines, matches each response to the command that waits for it, and fails
// every waiting command when the child exits. One object serves one child; a
// restart makes a new one.
//
// Threads: launch() and send() may be called from any thread. Three detached
// reader threads ("plenum-data", "plenum-stdout", "plenum-stderr") and a
// reaper thread ("plenum-reaper") hold the object weakly; onIncoming runs on
// the reader that read the line, onExit once on the reaper after the child
// has exited, and reply handlers on whichever thread settles the command (a
// reader, the reaper, or the sender itself when the command fails at once).
// Each handler runs exactly once and never under the object's lock.
//
// Every descriptor the object opens is close-on-exec; the child receives
// exactly descriptors 0 to 3. Command lines are written whole, one at a time,
// so concurrent senders never interleave; the command descriptor is closed
// once the child has exited (or the object is gone) and no writer uses it.
// There is no time-out on commands.

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.h"
#include "quill/support/environment.h"
#include "quill/meetings/plenum_incoming.h"
#include "quill/meetings/plenum_process_error.h"

namespace quill {

class Console;

class PlenumProcess : public std::enable_shared_from_this<PlenumProcess> {
 public:
  using Incoming = PlenumIncoming;
  // A reply's "result"; a JSON null is no value.
  using Reply = std::optional<nlohmann::json>;
  using ReplyHandler = std::function<void(PlenumResult<Reply>)>;
  using EnvironmentMap = base::EnvironmentMap;

  struct Options {
    std::filesystem::path executable;
    std::function<void(const Incoming&)> onIncoming;
    // The exit status, or minus the signal number that ended the child.
    std::function<void(int exitCode)> onExit;
    // The application's environment, which the child inherits.
    EnvironmentMap environment;
    // The application's private runtime directory (GStreamer graph dumps go
    // into a folder there).
    std::filesystem::path runtimeDir;
    // Where console lines go; may be null.
    Console* console = nullptr;
    // Prints the child's log text and standard error when set.
    bool verbose = false;
    // Called once by the destructor, on the thread that drops the last
    // reference. Afterwards no thread calls any of the callbacks above or
    // prints any more.
    std::function<void()> onDestroyed;
  };

  static std::shared_ptr<PlenumProcess> create(Options options);
  ~PlenumProcess();
  PlenumProcess(const PlenumProcess&) = delete;
  PlenumProcess& operator=(const PlenumProcess&) = delete;

  // Starts the child once; succeeds at once while a child runs. Fails with
  // executableMissing or spawnFailed, having started nothing.
  PlenumStatus launch();

  // How send() writes its line.
  enum class Delivery {
    // Waits as long as the pipe needs to take the line: the child reads one
    // command at a time and answers it before it reads the next.
    whenThereIsRoom,
    // Writes the line only if it goes into the pipe whole at once, with no
    // other line being written; otherwise the command fails at once with
    // commandFailed (errno EAGAIN). For a line of at most PIPE_BUF bytes, to
    // a child that may have stopped reading.
    withoutWaiting,
  };

  // Writes {"command","commandId","writeSequence","params"} as one line and
  // calls `done` with the reply's result, or with notRunning, decodeFailed
  // ("could not encode <command>"), commandFailed (a failed write, a
  // negative reply, or the child's exit before it answered).
  void send(const std::string& command, const nlohmann::json& params, ReplyHandler done,
            Delivery delivery = Delivery::whenThereIsRoom);

  // The child's process id; -1 when none runs.
  pid_t pid() const;
  bool isRunning() const { return pid() > 0; }
  // Marks the coming exit as expected (no "exited unexpectedly" line).
  void expectExit();
  // Marks the coming exit as expected and sends the child `signal`. The
  // signal is sent only while the child is unreaped, so it never reaches
  // another process. Returns whether a child was running.
  bool terminate(int signal = SIGTERM);

  // The recorder executable of the installation: "plenumhost" beside this
  // program, else in "../lib/quillmate/", else in a build tree's
  // "../recorder/". `programDir` is the folder of the running program.
  static std::optional<std::filesystem::path> locateExecutable();
  static std::optional<std::filesystem::path> locateExecutable(const std::filesystem::path& programDir);

  // The child's environment as "NAME=value" strings: `environment` with the
  // GStreamer and runtime variables set over it, and without the recorder's
  // TEST_MODE and PLENUM_DESKTOP_SDK_DEV unless `environment` is a
  // development one (ENVIRONMENT=development). Creates the graph-dump folder
  // (a failure is ignored; the variable is set all the same).
  static std::vector<std::string> childEnvironment(const EnvironmentMap& environment,
                                                   const std::filesystem::path& runtimeDir);
  // The environment of this process.
  static EnvironmentMap currentEnvironment();
  // True only when "QUILLMATE_PLENUM_VERBOSE" is exactly "1". isVerbose()
  // reads this process's environment once and keeps the answer.
  static bool verboseSwitch(const EnvironmentLookup& environment);
  static bool isVerbose();

  static constexpr std::size_t kReaderStackSize = 512 * 1024;
  static constexpr std::size_t kReadSize = 65536;
  // How long the reaper waits for the protocol pipe to reach its end after
  // the child exited (a process the child started may still hold it open).
  static constexpr std::chrono::milliseconds kDrainTimeout{2000};

 private:
  enum class Pipe { data, output, error };
  struct CommandInput;

  explicit PlenumProcess(Options options);
  static void readLoop(const std::weak_ptr<PlenumProcess>& weak, int fd, Pipe pipe);
  static void waitForExit(const std::weak_ptr<PlenumProcess>& weak, pid_t pid);
  // Starts the readers (each owns and closes its descriptor) and the reaper;
  // returns errno when a thread cannot be started.
  int startThreads(int dataFd, int outputFd, int errorFd, pid_t pid);
  void handleLine(const std::string& line);
  void complete(const std::string& commandId, PlenumResult<Reply> result);
  void print(const std::string& line) const;

  const Options options_;
  // Held while a command line is numbered and written, so lines go out
  // whole and in the order of their numbers.
  std::mutex writeMutex_;
  // Guards the fields below; never held while writing or calling out.
  mutable std::mutex lock_;
  pid_t pid_ = -1;
  std::shared_ptr<CommandInput> stdin_;
  std::int64_t writeSequence_ = 0;
  std::unordered_map<std::string, ReplyHandler> pending_;
  bool isShuttingDown_ = false;
  // Set when the protocol reader has read to the end of descriptor 3, so the
  // reaper settles waiting commands only after every reply the child wrote
  // before exiting has been read.
  bool dataDrained_ = false;
  std::condition_variable drained_;
};

}  // namespace quill
