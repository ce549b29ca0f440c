#include "quill/meetings/plenum_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "base/fd_io.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "posix_io.h"
#include "quill/support/console.h"
#include "quill/meetings/plenum_console.h"
#include "quill/meetings/plenum_line_buffer.h"
#include "quill/meetings/plenum_protocol_line.h"

namespace quill {

// The parent's end of the child's standard input. Writers hold a reference
// while they write, so the descriptor is closed only after the last of them.
struct PlenumProcess::CommandInput {
  base::UniqueFd fd;
};

namespace {

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::shared_ptr<PlenumProcess> PlenumProcess::create(Options options) {
  return std::shared_ptr<PlenumProcess>(new PlenumProcess(std::move(options)));
}

PlenumProcess::PlenumProcess(Options options) : options_(std::move(options)) {}

PlenumProcess::~PlenumProcess() {
  if (options_.onDestroyed) options_.onDestroyed();
}

pid_t PlenumProcess::pid() const {
  std::lock_guard lock(lock_);
  return pid_;
}

PlenumStatus PlenumProcess::launch() {
  std::lock_guard lock(lock_);
  if (pid_ >= 1) return {};
  const std::string path = options_.executable.string();
  if (!posix::isExecutableFile(path)) return base::failure(PlenumProcessError::executableMissing(path));

  // The parent's ends stay clear of descriptors 0 to 3, which the child's
  // ends take in the child.
  base::Pipe pipes[4];
  for (base::Pipe& pipe : pipes) {
    auto made = base::makePipe(4);
    if (!made) return base::failure(PlenumProcessError::spawnFailed(made.error().errorNumber));
    pipe = std::move(*made);
  }
  auto& [command, output, error, data] = pipes;

  // A relative path names the file from our working folder; when that cannot
  // be read, the empty path is refused (EINVAL).
  std::error_code noFolder;
  base::SpawnSpec child{std::filesystem::absolute(options_.executable, noFolder).string(), {},
                        childEnvironment(options_.environment, options_.runtimeDir)};
  child.descriptors = {
      {0, command.read.get()}, {1, output.write.get()}, {2, error.write.get()}, {3, data.write.get()}};
  auto spawned = base::spawnProcess(child);
  // The child's ends belong to the child alone, whatever the outcome.
  command.read.reset();
  output.write.reset();
  error.write.reset();
  data.write.reset();
  if (!spawned) return base::failure(PlenumProcessError::spawnFailed(spawned.error().errorNumber));
  const pid_t pid = *spawned;

  pid_ = pid;
  stdin_ = std::make_shared<CommandInput>(CommandInput{std::move(command.write)});
  isShuttingDown_ = false;
  if (int failed = startThreads(data.read.release(), output.read.release(), error.read.release(), pid)) {
    // Without its reaper the child cannot be watched: end it here.
    ::kill(pid, SIGKILL);
    reap(pid);
    pid_ = -1;
    stdin_.reset();
    return base::failure(PlenumProcessError::spawnFailed(failed));
  }
  return {};
}

int PlenumProcess::startThreads(int dataFd, int outputFd, int errorFd, pid_t pid) {
  std::weak_ptr<PlenumProcess> weak = weak_from_this();
  const std::pair<Pipe, int> readers[] = {{Pipe::data, dataFd}, {Pipe::output, outputFd}, {Pipe::error, errorFd}};
  const char* names[] = {"plenum-data", "plenum-stdout", "plenum-stderr"};
  int failed = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [pipe, fd] = readers[i];
    if (failed == 0) {
      failed = posix::startDetachedThread(names[i], kReaderStackSize, [weak, fd, pipe] { readLoop(weak, fd, pipe); });
    }
    if (failed != 0) ::close(fd);
  }
  if (failed != 0) return failed;
  return posix::startDetachedThread("plenum-reaper", 0, [weak, pid] { waitForExit(weak, pid); });
}

void PlenumProcess::send(const std::string& command, const nlohmann::json& params, ReplyHandler done,
                         Delivery delivery) {
  if (!done) done = [](const PlenumResult<Reply>&) {};
  const auto writeFailed = [&command](int errorNumber) {
    return PlenumProcessError::commandFailed("Failed writing " + command + " to the Plenum SDK (errno " +
                                             std::to_string(errorNumber) + ")");
  };
  std::unique_lock writing(writeMutex_, std::defer_lock);
  if (delivery == Delivery::whenThereIsRoom) {
    writing.lock();
  } else if (!writing.try_lock()) {
    // Another line is on its way, perhaps into a pipe nobody reads.
    return done(base::failure(writeFailed(EAGAIN)));
  }
  std::optional<PlenumProcessError> refused;
  std::shared_ptr<CommandInput> input;
  std::string commandId;
  std::string line;
  {
    std::lock_guard lock(lock_);
    if (pid_ <= 0 || !stdin_) {
      refused = PlenumProcessError::notRunning();
    } else {
      const std::int64_t sequence = ++writeSequence_;
      commandId = base::Uuid::random().toString();
      try {
        nlohmann::json record = nlohmann::json::object();
        record["command"] = command;
        record["commandId"] = commandId;
        record["writeSequence"] = sequence;
        record["params"] = params;
        line = record.dump() + "\n";
      } catch (const nlohmann::json::exception&) {
        refused = PlenumProcessError::decodeFailed("could not encode " + command);
      }
      if (!refused) {
        pending_.emplace(commandId, std::move(done));
        input = stdin_;
      }
    }
  }
  if (refused) {
    writing.unlock();
    done(base::failure(std::move(*refused)));
    return;
  }

  const base::OsStatus written = delivery == Delivery::whenThereIsRoom
                                     ? base::writeAllWithoutSigpipe(input->fd.get(), line)
                                     : posix::writeLineWithoutWaiting(input->fd.get(), line);
  input.reset();
  writing.unlock();
  if (!written) complete(commandId, base::failure(writeFailed(written.error().errorNumber)));
}

void PlenumProcess::complete(const std::string& commandId, PlenumResult<Reply> result) {
  ReplyHandler handler;
  {
    std::lock_guard lock(lock_);
    auto entry = pending_.find(commandId);
    if (entry == pending_.end()) return;
    handler = std::move(entry->second);
    pending_.erase(entry);
  }
  handler(std::move(result));
}

void PlenumProcess::handleLine(const std::string& line) {
  auto decoded = PlenumProtocolLine::decode(line);
  std::visit(
      Overloaded{
          [&](const PlenumProtocolLine::Log& log) {
            if (options_.verbose) print("[plenum-log] " + log.text);
          },
          [&](const PlenumProtocolLine::Fault& fault) { print(std::string(kPlenumFaultPrefix) + fault.message); },
          [](const PlenumProtocolLine::Ignored&) {},
          [&](const PlenumIncoming& incoming) {
            if (const auto* response = std::get_if<PlenumIncoming::Response>(&incoming.value)) {
              if (response->success) {
                Reply reply;
                if (response->result && !response->result->is_null()) reply = response->result;
                complete(response->commandId, std::move(reply));
              } else {
                std::string message = "The Plenum SDK rejected the command";
                if (response->result && response->result->is_string()) {
                  message = response->result->get<std::string>();
                }
                complete(response->commandId, base::failure(PlenumProcessError::commandFailed(message)));
              }
            }
            if (options_.onIncoming) options_.onIncoming(incoming);
          },
      },
      decoded.value);
}

void PlenumProcess::readLoop(const std::weak_ptr<PlenumProcess>& weak, int fd, Pipe pipe) {
  base::UniqueFd owned(fd);
  PlenumLineBuffer buffer;
  std::vector<char> chunk(kReadSize);
  while (true) {
    ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (const auto& line : buffer.append(std::string_view(chunk.data(), static_cast<std::size_t>(count)))) {
      auto self = weak.lock();
      if (!self) continue;
      if (line.tooLong) {
        // Nothing of it is read: a protocol line is a decode failure, a
        // line of log text is left out.
        const std::string failure =
            PlenumProcessError::decodeFailed("line longer than " + std::to_string(buffer.maxLineLength()) + " bytes")
                .description();
        if (pipe != Pipe::error) {
          self->print(std::string(kPlenumFaultPrefix) + failure);
        } else if (self->options_.verbose) {
          self->print("[plenum-stderr] " + failure);
        }
      } else if (pipe == Pipe::error) {
        if (self->options_.verbose) self->print("[plenum-stderr] " + line.text);
      } else {
        self->handleLine(line.text);
      }
    }
  }
  if (pipe != Pipe::data) return;
  if (auto self = weak.lock()) {
    std::lock_guard lock(self->lock_);
    self->dataDrained_ = true;
    self->drained_.notify_all();
  }
}

void PlenumProcess::waitForExit(const std::weak_ptr<PlenumProcess>& weak, pid_t pid) {
  // Wait without reaping: until the object has noted the exit, the child's
  // id cannot be reused, so terminate() never signals another process.
  siginfo_t info{};
  int waited;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  int code = 0;
  if (waited == 0) code = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;

  auto self = weak.lock();
  if (!self) {
    reap(pid);
    return;
  }
  bool expected;
  std::shared_ptr<CommandInput> input;
  std::unordered_map<std::string, ReplyHandler> pending;
  {
    std::unique_lock lock(self->lock_);
    // A reply written just before the exit is still in the pipe: let the
    // reader settle it rather than failing its command as unanswered.
    self->drained_.wait_for(lock, kDrainTimeout, [&] { return self->dataDrained_; });
    expected = self->isShuttingDown_;
    self->pid_ = -1;
    input = std::move(self->stdin_);
    pending.swap(self->pending_);
  }
  input.reset();
  reap(pid);

  const std::string message = "The Plenum SDK process exited (code " + std::to_string(code) + ") before responding";
  for (auto& [commandId, handler] : pending) handler(base::failure(PlenumProcessError::commandFailed(message)));
  if (!expected)
    self->print(std::string(kPlenumFaultPrefix) + "Plenum SDK exited unexpectedly with code " + std::to_string(code));
  if (self->options_.onExit) self->options_.onExit(code);
}

void PlenumProcess::expectExit() {
  std::lock_guard lock(lock_);
  isShuttingDown_ = true;
}

bool PlenumProcess::terminate(int signal) {
  std::lock_guard lock(lock_);
  isShuttingDown_ = true;
  if (pid_ <= 0) return false;
  ::kill(pid_, signal);
  return true;
}

void PlenumProcess::print(const std::string& line) const {
  if (options_.console) options_.console->print(line);
}

}  // namespace quill
