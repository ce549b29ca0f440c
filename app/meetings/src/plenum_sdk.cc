#include "quill/meetings/plenum_sdk.h"

#include <condition_variable>
#include <csignal>
#include <utility>

#include "main_thread_hand_off.h"
#include "quill/support/console.h"
#include "quill/meetings/plenum_console.h"

namespace quill {

namespace {
using Json = nlohmann::json;
}  // namespace

// Counts the facade's processes that still exist, so that shutdown() can
// wait for the last of them; each reports its end from its destructor.
class PlenumSDK::ProcessTracker {
 public:
  void add(const std::shared_ptr<PlenumProcess>& process) {
    std::lock_guard lock(mutex_);
    processes_.push_back(process);
  }
  void removed() {
    std::lock_guard lock(mutex_);
    std::erase_if(processes_, [](const auto& weak) { return weak.expired(); });
    idle_.notify_all();
  }
  void killAll() {
    std::vector<std::weak_ptr<PlenumProcess>> processes;
    {
      std::lock_guard lock(mutex_);
      processes = processes_;
    }
    for (const auto& weak : processes) {
      if (auto process = weak.lock()) process->terminate(SIGKILL);
    }
  }
  void waitUntilNoneLeft() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] {
      std::erase_if(processes_, [](const auto& weak) { return weak.expired(); });
      return processes_.empty();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::weak_ptr<PlenumProcess>> processes_;
};

bool PlenumSDK::isSupported() {
  // The recorder process is built for 64-bit Linux on x86-64 and ARM.
  static const bool supported =
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
      true;
#else
      false;
#endif
  return supported;
}

std::shared_ptr<PlenumSDK> PlenumSDK::create(std::string apiURL, Dependencies dependencies) {
  if (!isSupported()) return nullptr;
  std::optional<std::filesystem::path> executable = dependencies.executable;
  if (!executable) executable = PlenumProcess::locateExecutable();
  if (!executable) return nullptr;
  return std::shared_ptr<PlenumSDK>(new PlenumSDK(std::move(apiURL), std::move(*executable), std::move(dependencies)));
}

PlenumSDK::PlenumSDK(std::string apiURL, std::filesystem::path executable, Dependencies dependencies)
    : apiURL_(std::move(apiURL)),
      executable_(std::move(executable)),
      dependencies_(std::move(dependencies)),
      tracker_(std::make_shared<ProcessTracker>()) {}

PlenumSDK::~PlenumSDK() = default;

void PlenumSDK::setOnEvent(std::function<void(const PlenumEvent&)> onEvent) {
  std::lock_guard lock(mutex_);
  onEvent_ = std::move(onEvent);
}

template <class Result>
std::function<void(Result)> PlenumSDK::onMainQueue(std::function<void(Result)> done) {
  return [weak = weak_from_this(), main = dependencies_.mainQueue, done = std::move(done)](Result result) {
    // Held while posting: once the facade has expired, nothing posts any more.
    auto self = weak.lock();
    if (!done || !self) return;
    postToMainThread(*main, [done, result = std::move(result)]() mutable { done(std::move(result)); });
  };
}

// --- Operations ---

void PlenumSDK::start(StatusHandler done) {
  auto finish = onMainQueue<PlenumStatus>(std::move(done));
  dependencies_.workQueue->async([weak = weak_from_this(), finish] {
    if (auto self = weak.lock()) self->startNow(finish);
  });
}

void PlenumSDK::stop(std::function<void()> done) {
  std::function<void(bool)> finish = onMainQueue<bool>([done = std::move(done)](bool) {
    if (done) done();
  });
  dependencies_.workQueue->async([weak = weak_from_this(), finish] {
    if (auto self = weak.lock()) self->stopNow([finish] { finish(true); });
  });
}

void PlenumSDK::prepareDesktopAudioRecording(WindowIdHandler done) {
  auto finish = onMainQueue<PlenumResult<std::string>>(std::move(done));
  dependencies_.workQueue->async([weak = weak_from_this(), finish] {
    auto self = weak.lock();
    if (!self) return;
    auto process = self->runningProcess();
    if (!process) return finish(base::failure(PlenumProcessError::notRunning()));
    process->send("prepareDesktopAudioRecording", Json::object(), [finish](PlenumResult<PlenumProcess::Reply> reply) {
      if (!reply.ok()) return finish(base::failure(reply.error()));
      const auto& result = reply.value();
      if (result && result->is_string()) return finish(result->get<std::string>());
      finish(base::failure(PlenumProcessError::decodeFailed("prepareDesktopAudioRecording returned " +
                                                            (result ? result->dump() : std::string("nil")))));
    });
  });
}

void PlenumSDK::startRecording(const std::string& windowId, const std::string& uploadToken, StatusHandler done) {
  auto finish = onMainQueue<PlenumStatus>(std::move(done));
  Json config{{"windowId", windowId}, {"uploadToken", uploadToken}};
  dependencies_.workQueue->async([weak = weak_from_this(), finish, config = std::move(config)] {
    auto self = weak.lock();
    if (!self) return;
    self->sendConfigCommandNow("startRecording", config, [finish](PlenumResult<PlenumProcess::Reply> reply) {
      if (!reply.ok()) return finish(base::failure(reply.error()));
      finish({});
    });
  });
}

void PlenumSDK::stopRecording(const std::string& windowId, StatusHandler done) {
  auto finish = onMainQueue<PlenumStatus>(std::move(done));
  dependencies_.workQueue->async([weak = weak_from_this(), finish, windowId] {
    auto self = weak.lock();
    if (!self) return;
    auto process = self->runningProcess();
    if (!process) return finish(base::failure(PlenumProcessError::notRunning()));
    process->send("stopRecording", Json{{"windowId", windowId}}, [finish](PlenumResult<PlenumProcess::Reply> reply) {
      if (!reply.ok()) return finish(base::failure(reply.error()));
      finish({});
    });
  });
}

void PlenumSDK::sendConfigCommand(const std::string& command, const Json& config, ReplyHandler done) {
  auto finish = onMainQueue<PlenumResult<PlenumProcess::Reply>>(std::move(done));
  dependencies_.workQueue->async([weak = weak_from_this(), finish, command, config] {
    if (auto self = weak.lock()) self->sendConfigCommandNow(command, config, finish);
  });
}

void PlenumSDK::shutdown() {
  std::shared_ptr<PlenumProcess> current;
  {
    std::lock_guard lock(mutex_);
    isShutDown_ = true;
    restart_.cancel();
    current = std::move(process_);
  }
  tracker_->killAll();
  current.reset();
  tracker_->waitUntilNoneLeft();
}

// --- The work behind them ---

void PlenumSDK::startNow(StatusHandler done) {
  std::shared_ptr<PlenumProcess> process;
  std::uint64_t generation = 0;
  bool shutDown;
  {
    std::lock_guard lock(mutex_);
    shutDown = isShutDown_;
    if (!shutDown && !process_) {
      generation = ++generation_;
      std::weak_ptr<PlenumSDK> weak = weak_from_this();
      PlenumProcess::Options options;
      options.executable = executable_;
      options.onIncoming = [weak](const PlenumIncoming& incoming) {
        if (auto self = weak.lock()) self->handleIncoming(incoming);
      };
      options.onExit = [weak, generation](int exitCode) {
        if (auto self = weak.lock()) self->handleExit(generation, exitCode);
      };
      options.environment = dependencies_.environment.value_or(PlenumProcess::currentEnvironment());
      options.runtimeDir = dependencies_.runtimeDir;
      options.console = dependencies_.console;
      options.verbose = dependencies_.verbose.value_or(PlenumProcess::isVerbose());
      options.onDestroyed = [tracker = tracker_] { tracker->removed(); };
      process = PlenumProcess::create(std::move(options));
      tracker_->add(process);
      process_ = process;
    }
  }
  if (shutDown) return done(base::failure(PlenumProcessError::notRunning()));
  if (!process) return done({});

  if (auto launched = process->launch(); !launched.ok()) {
    abandon(generation);
    return done(launched);
  }
  {
    std::lock_guard lock(mutex_);
    shutDown = isShutDown_;
  }
  if (shutDown) {
    // shutdown() came while the child was being started.
    process->terminate(SIGKILL);
    return done(base::failure(PlenumProcessError::notRunning()));
  }
  const Json config{{"api_url", apiURL_}, {"restartOnError", false}, {"sdkVersion", kSdkVersion}};
  sendConfigCommandNow("init", config,
                       [weak = weak_from_this(), generation, done](PlenumResult<PlenumProcess::Reply> reply) {
                         auto self = weak.lock();
                         if (!reply.ok()) {
                           // Handled here, on the thread that settled "init", so that the
                           // child's exit that may follow is no longer the current run's.
                           if (self) self->abandon(generation);
                           return done(base::failure(reply.error()));
                         }
                         if (self)
                           self->print(std::string(kPlenumNoticePrefix) + "SDK initialised against " + self->apiURL_);
                         done({});
                       });
}

void PlenumSDK::stopNow(std::function<void()> done) {
  std::shared_ptr<PlenumProcess> process;
  {
    std::lock_guard lock(mutex_);
    isStopping_ = true;
    restart_.cancel();
    process = process_;
  }
  auto finish = [weak = weak_from_this(), process, done] {
    if (process) process->terminate();
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      if (self->process_ == process) self->process_.reset();
      self->isStopping_ = false;
    }
    done();
  };
  if (!process || !process->isRunning()) return finish();
  // The recorder leaves right after answering "shutdown"; its exit may be
  // seen before the answer is read.
  process->expectExit();
  // A recorder that has stopped reading, or hangs in a command, is ended
  // all the same: "shutdown" is written only if the pipe takes it at once,
  // and its answer is awaited for kShutdownAnswerTimeout at most.
  // Whichever comes first, the answer or the time-out, finishes; the other
  // finds nothing left (and holds nothing: the time-out may wait in the
  // executor after it was cancelled).
  struct Finisher {
    std::mutex mutex;
    std::function<void()> finish;
    void operator()() {
      std::function<void()> taken;
      {
        std::lock_guard lock(mutex);
        taken = std::exchange(finish, nullptr);
      }
      if (taken) taken();
    }
  };
  auto finisher = std::make_shared<Finisher>();
  finisher->finish = std::move(finish);
  base::TaskHandle timeout =
      dependencies_.workQueue->asyncAfter(kShutdownAnswerTimeout, [finisher] { (*finisher)(); });
  process->send(
      "shutdown", Json::object(),
      [finisher, timeout](const PlenumResult<PlenumProcess::Reply>&) {
        timeout.cancel();
        (*finisher)();
      },
      PlenumProcess::Delivery::withoutWaiting);
}

void PlenumSDK::sendConfigCommandNow(const std::string& command, const Json& config, ReplyHandler done) {
  std::string text;
  try {
    text = config.dump();
  } catch (const nlohmann::json::exception&) {
    return done(base::failure(PlenumProcessError::decodeFailed("could not encode " + command + " config")));
  }
  auto process = runningProcess();
  if (!process) return done(base::failure(PlenumProcessError::notRunning()));
  process->send(command, Json{{"config", text}}, std::move(done));
}

std::shared_ptr<PlenumProcess> PlenumSDK::runningProcess() const {
  std::shared_ptr<PlenumProcess> process;
  {
    std::lock_guard lock(mutex_);
    process = process_;
  }
  return process && process->isRunning() ? process : nullptr;
}

void PlenumSDK::abandon(std::uint64_t generation) {
  std::shared_ptr<PlenumProcess> process;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !process_) return;
    process = std::move(process_);
  }
  process->terminate();
}

// --- What the recorder reports ---

void PlenumSDK::handleIncoming(const PlenumIncoming& incoming) {
  const auto* event = std::get_if<PlenumIncoming::Event>(&incoming.value);
  if (!event) return;  // responses have settled their commands already
  if (auto decoded = PlenumEvent::decode(event->type, event->payload)) deliver(std::move(*decoded));
}

void PlenumSDK::handleExit(std::uint64_t generation, int exitCode) {
  std::shared_ptr<PlenumProcess> ended;
  std::optional<int> remaining;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !process_) return;
    ended = std::move(process_);
    if (isStopping_) return;
    if (restartsRemaining_ >= 1) {
      remaining = --restartsRemaining_;
      // Scheduled under the lock, so that a stop either sees it and cancels
      // it or comes after it has found no process.
      restart_ = base::ScopedTask(dependencies_.workQueue->asyncAfter(kRestartDelay, restartTask(exitCode)));
    }
  }
  const std::string code = std::to_string(exitCode);
  if (!remaining) {
    print(std::string(kPlenumFaultPrefix) + "SDK exited (" + code + ") and the restart budget is spent");
    deliver(PlenumEvent{PlenumEvent::Shutdown{exitCode}});
    return;
  }
  print(std::string(kPlenumFaultPrefix) + "SDK exited (" + code + ") \u2014 restarting, " + std::to_string(*remaining) +
        " attempts left");
}

base::Task PlenumSDK::restartTask(int exitCode) {
  return [weak = weak_from_this(), exitCode] {
    auto self = weak.lock();
    if (!self) return;
    self->startNow([weak, exitCode](PlenumStatus status) {
      auto self = weak.lock();
      if (status.ok() || !self) return;
      self->print(std::string(kPlenumFaultPrefix) + "Restart failed: " + status.error().description());
      self->deliver(PlenumEvent{PlenumEvent::Shutdown{exitCode}});
    });
  };
}

void PlenumSDK::deliver(PlenumEvent event) {
  postToMainThread(*dependencies_.mainQueue, [weak = weak_from_this(), event = std::move(event)] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void(const PlenumEvent&)> onEvent;
    {
      std::lock_guard lock(self->mutex_);
      onEvent = self->onEvent_;
    }
    if (onEvent) onEvent(event);
  });
}

void PlenumSDK::print(const std::string& line) const {
  if (dependencies_.console) dependencies_.console->print(line);
}

}  // namespace quill
