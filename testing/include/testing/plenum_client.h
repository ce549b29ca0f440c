#pragma once
// PlenumClient: starts the real plenumhost for a test, with its four pipes
// (standard input for commands, standard output and error for log text,
// descriptor 3 for protocol lines), and speaks the host line protocol with
// it: numbered commands as JSON lines, responses and events decoded from the
// "plenum_command|" lines.
//
// All waits are bounded in real time (they wait for a real process), by
// default with kStepLimit. The destructor kills and reaps a child that is
// still running. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "testing/wait_until.h"

namespace qmtest {

struct PlenumResponse {
  std::string commandId;
  bool success = false;
  nlohmann::json result;  // null when the response had none
};

struct PlenumEvent {
  std::string type;
  nlohmann::json payload;
};

class PlenumClient {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultTimeout = kStepLimit;

  struct Options {
    std::string executable;  // absolute path of plenumhost
    // Added to (or replacing in) the test's own environment.
    std::map<std::string, std::string> environment;
    // The child's working directory (where a core file would go); the
    // test's own when empty.
    std::string workingDirectory;
    // False starts the child without descriptor 3 (a host that gives none).
    bool protocolPipe = true;
  };

  // Starts the process; throws std::runtime_error when it cannot be started.
  explicit PlenumClient(Options options);
  ~PlenumClient();
  PlenumClient(const PlenumClient&) = delete;
  PlenumClient& operator=(const PlenumClient&) = delete;

  pid_t pid() const { return pid_; }

  // Writes a command with the next command id ("1", "2", …) and returns the id.
  std::string send(const std::string& command, const nlohmann::json& params = nlohmann::json::object());
  // Writes `line` and a line break as it is. False when the write failed.
  bool sendRaw(std::string_view line);
  // Writes `bytes` as they are, without a line break (a line sent in parts).
  bool sendBytes(std::string_view bytes);
  // Sends and waits for the response.
  std::optional<PlenumResponse> request(const std::string& command,
                                        const nlohmann::json& params = nlohmann::json::object(),
                                        std::chrono::milliseconds timeout = kDefaultTimeout);
  // "init" with the configuration as JSON text in "config".
  std::optional<PlenumResponse> init(const nlohmann::json& config = nlohmann::json::object());

  std::optional<PlenumResponse> waitForResponse(const std::string& commandId,
                                                std::chrono::milliseconds timeout = kDefaultTimeout);
  std::optional<PlenumEvent> waitForEvent(const std::function<bool(const PlenumEvent&)>& match,
                                          std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until standard output (or error) contains the text.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  bool waitForError(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);

  std::vector<PlenumResponse> responses() const;
  std::vector<PlenumEvent> events() const;
  // Every line read on descriptor 3, as it came (without its line break).
  std::vector<std::string> protocolLines() const;
  std::string standardOutput() const;
  std::string standardError() const;

  // Closes the child's standard input (end of input).
  void closeInput();
  // Closes the reading end of descriptor 3: the child's next protocol write fails.
  void closeProtocolPipe();

  // The exit status, or minus the signal number; nothing when the process
  // has not ended within the time-out.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);

 private:
  void readProtocol(int fd, int wake);
  void readText(int fd, std::string& into);
  void reap();
  template <class Predicate>
  bool waitUntil(std::chrono::milliseconds timeout, Predicate&& done) const;

  pid_t pid_ = -1;
  int input_ = -1;
  int wake_ = -1;  // wakes the protocol reader to close descriptor 3
  bool protocolClosed_ = false;
  std::uint64_t nextCommandId_ = 1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> protocolLines_;
  std::vector<PlenumResponse> responses_;
  std::vector<PlenumEvent> events_;
  std::string stdout_;
  std::string stderr_;
  std::optional<int> exitStatus_;
  std::vector<std::thread> threads_;
};

}  // namespace qmtest
