#include "atspi_thread.h"

#include <atspi/atspi.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace platform::native {

namespace {

// How long libatspi waits for an application's answer (ms), and for one that
// is still starting.
constexpr int kCallTimeout = 1000;
constexpr int kStartupTimeout = 5000;

struct Work {
  std::function<void()> run;
};

gboolean runWork(gpointer data) {
  static_cast<Work*>(data)->run();
  return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

struct AtspiThread::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;
  std::atomic<std::thread::id> id{};
  std::atomic<bool> connected{false};
  std::mutex mutex;
  bool stopped = false;

  void attach(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, runWork, new Work{std::move(work)}, deleteWork);
    g_source_attach(source, context);
    g_source_unref(source);
  }
};

std::shared_ptr<AtspiThread> AtspiThread::shared() {
  static std::mutex mutex;
  static std::weak_ptr<AtspiThread> current;
  std::lock_guard lock(mutex);
  auto thread = current.lock();
  if (!thread) {
    thread = std::make_shared<AtspiThread>();
    current = thread;
  }
  return thread;
}

AtspiThread::AtspiThread() : impl_(std::make_unique<Impl>()) {
  std::promise<void> started;
  impl_->thread = std::thread([impl = impl_.get(), &started] {
    impl->id = std::this_thread::get_id();
    g_main_context_push_thread_default(impl->context);
    atspi_set_timeout(kCallTimeout, kStartupTimeout);
    // atspi_init answers 1 when it was already initialised in this process.
    // It attaches the bus to the default main context; move it to ours after.
    impl->connected = atspi_init() >= 0 && atspi_get_a11y_bus() != nullptr;
    if (impl->connected) atspi_set_main_context(impl->context);
    started.set_value();
    g_main_loop_run(impl->loop);
    atspi_exit();
    g_main_context_pop_thread_default(impl->context);
  });
  started.get_future().wait();
}

AtspiThread::~AtspiThread() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->attach([loop = impl_->loop] { g_main_loop_quit(loop); });
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

bool AtspiThread::connected() const { return impl_->connected; }

bool AtspiThread::isCurrent() const { return impl_->id.load() == std::this_thread::get_id(); }

bool AtspiThread::run(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return true;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return false;
    impl_->attach([&] {
      work();
      done.set_value();
    });
  }
  finished.wait();
  return true;
}

void AtspiThread::post(std::function<void()> work) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->stopped) impl_->attach(std::move(work));
}

}  // namespace platform::native
