#include "testing/plenum_client.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "base/environment.h"
#include "base/fd_io.h"
#include "base/spawn.h"

namespace qmtest {
namespace {

constexpr std::string_view kPrefix = "plenum_command|";

// A close-on-exec pipe whose ends stay clear of the standard descriptors.
base::Pipe makePipe() {
  auto pipe = base::makePipe();
  if (!pipe) throw std::runtime_error(pipe.error().message);
  return std::move(*pipe);
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PlenumClient::PlenumClient(Options options) {
  base::Pipe in = makePipe(), out = makePipe(), err = makePipe(), proto = makePipe();

  base::EnvironmentMap environment = base::currentEnvironment();
  for (const auto& [name, value] : options.environment) environment[name] = value;
  base::SpawnSpec spec{options.executable, {}, base::environmentEntries(environment)};
  // Without the protocol pipe nothing of ours sits at descriptor 3 either.
  spec.descriptors = {{0, in.read.get()}, {1, out.write.get()}, {2, err.write.get()}};
  if (options.protocolPipe) spec.descriptors[3] = proto.write.get();
  spec.workingDirectory = options.workingDirectory;
  auto spawned = base::spawnProcess(spec);
  // The child's ends are the child's alone.
  in.read.reset();
  out.write.reset();
  err.write.reset();
  proto.write.reset();
  if (!spawned) {
    throw std::runtime_error("cannot start " + options.executable + ": " +
                             std::strerror(spawned.error().errorNumber));
  }
  pid_ = *spawned;
  input_ = in.write.release();
  base::Pipe wake = makePipe();
  wake_ = wake.write.release();
  threads_.emplace_back(
      [this, fd = proto.read.release(), wakeRead = wake.read.release()] { readProtocol(fd, wakeRead); });
  threads_.emplace_back([this, fd = out.read.release()] { readText(fd, stdout_); });
  threads_.emplace_back([this, fd = err.read.release()] { readText(fd, stderr_); });
  threads_.emplace_back([this] { reap(); });
}

PlenumClient::~PlenumClient() {
  closeInput();
  bool running;
  {
    std::lock_guard lock(mutex_);
    running = !exitStatus_.has_value();
  }
  if (running) ::kill(pid_, SIGKILL);
  for (auto& thread : threads_) thread.join();
  closeFd(wake_);
}

template <class Predicate>
bool PlenumClient::waitUntil(std::chrono::milliseconds timeout, Predicate&& done) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(); });
}

void PlenumClient::readProtocol(int fd, int wake) {
  std::string buffer;
  char chunk[65536];
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;  // closeProtocolPipe()
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    std::size_t newline;
    while ((newline = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      std::lock_guard lock(mutex_);
      protocolLines_.push_back(line);
      if (line.rfind(kPrefix, 0) == 0) {
        auto record = nlohmann::json::parse(line.substr(kPrefix.size()), nullptr, false);
        if (record.is_object() && record.value("type", "") == "response") {
          responses_.push_back(PlenumResponse{record.value("commandId", ""),
                                              record.value("status", "") == "success",
                                              record.contains("result") ? record["result"] : nullptr});
        } else if (record.is_object() && record.value("type", "") == "event" && record["event"].is_string()) {
          auto inner = nlohmann::json::parse(record["event"].get<std::string>(), nullptr, false);
          if (inner.is_object()) {
            events_.push_back(PlenumEvent{inner.value("type", ""), inner.value("payload", nlohmann::json())});
          }
        }
      }
      changed_.notify_all();
    }
  }
  ::close(fd);
  ::close(wake);
  std::lock_guard lock(mutex_);
  protocolClosed_ = true;
  changed_.notify_all();
}

void PlenumClient::readText(int fd, std::string& into) {
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    into.append(chunk, static_cast<size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

void PlenumClient::reap() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  exitStatus_ = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  changed_.notify_all();
}

bool PlenumClient::sendBytes(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  return input_ >= 0 && base::writeAll(input_, bytes).ok();
}

bool PlenumClient::sendRaw(std::string_view line) {
  std::string data(line);
  data += '\n';
  return sendBytes(data);
}

std::string PlenumClient::send(const std::string& command, const nlohmann::json& params) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    id = std::to_string(nextCommandId_++);
  }
  sendRaw(nlohmann::json{{"commandId", id}, {"command", command}, {"params", params}}.dump());
  return id;
}

std::optional<PlenumResponse> PlenumClient::request(const std::string& command, const nlohmann::json& params,
                                                    std::chrono::milliseconds timeout) {
  return waitForResponse(send(command, params), timeout);
}

std::optional<PlenumResponse> PlenumClient::init(const nlohmann::json& config) {
  return request("init", {{"config", config.dump()}});
}

std::optional<PlenumResponse> PlenumClient::waitForResponse(const std::string& commandId,
                                                            std::chrono::milliseconds timeout) {
  std::optional<PlenumResponse> found;
  waitUntil(timeout, [&] {
    for (const auto& response : responses_) {
      if (response.commandId == commandId) {
        found = response;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<PlenumEvent> PlenumClient::waitForEvent(const std::function<bool(const PlenumEvent&)>& match,
                                                      std::chrono::milliseconds timeout) {
  std::optional<PlenumEvent> found;
  waitUntil(timeout, [&] {
    for (const auto& event : events_) {
      if (match(event)) {
        found = event;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool PlenumClient::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  return waitUntil(timeout, [&] { return stdout_.find(text) != std::string::npos; });
}

bool PlenumClient::waitForError(std::string_view text, std::chrono::milliseconds timeout) {
  return waitUntil(timeout, [&] { return stderr_.find(text) != std::string::npos; });
}

std::vector<PlenumResponse> PlenumClient::responses() const {
  std::lock_guard lock(mutex_);
  return responses_;
}

std::vector<PlenumEvent> PlenumClient::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> PlenumClient::protocolLines() const {
  std::lock_guard lock(mutex_);
  return protocolLines_;
}

std::string PlenumClient::standardOutput() const {
  std::lock_guard lock(mutex_);
  return stdout_;
}

std::string PlenumClient::standardError() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

void PlenumClient::closeInput() {
  std::lock_guard lock(mutex_);
  closeFd(input_);
}

void PlenumClient::closeProtocolPipe() {
  // The reader thread owns the descriptor: wake it so that it closes the pipe
  // itself, then wait until it has (the child's next write then fails).
  {
    std::lock_guard lock(mutex_);
    if (protocolClosed_ || wake_ < 0) return;
    char byte = 1;
    (void)!::write(wake_, &byte, 1);
  }
  waitUntil(kDefaultTimeout, [&] { return protocolClosed_; });
}

std::optional<int> PlenumClient::waitForExit(std::chrono::milliseconds timeout) {
  std::optional<int> status;
  waitUntil(timeout, [&] {
    status = exitStatus_;
    return status.has_value();
  });
  return status;
}

}  // namespace qmtest
