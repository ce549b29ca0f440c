#include "atspi_thread.h"

#include <atspi/atspi.h>
#include <dlfcn.h>

#include <atomic>
#include <future>
#include <thread>

namespace platform::native {

namespace {

// How long libatspi waits for an application's answer (ms), and for one that
// is still starting.
constexpr int kCallTimeout = 1000;
constexpr int kStartupTimeout = 5000;

// The context of the thread, once it runs.
std::atomic<GMainContext*> threadContext{nullptr};

struct Work {
  std::function<void()> run;
};

gboolean runWork(gpointer data) {
  static_cast<Work*>(data)->run();
  return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

}  // namespace platform::native

// libatspi 2.46 attaches the direct connections it opens to applications
// (GTK 3 offers them) to the process's default main context, whichever
// thread runs that (Qt's main thread in the application), instead of the
// context given to atspi_set_main_context: that thread then reads the
// replies the AT-SPI thread waits for (each call then lasts until its time
// limit) and runs libatspi's callbacks beside it. The program's definition
// of this function takes precedence over libatspi's own, so every
// connection libatspi sets up on the default context goes to the AT-SPI
// thread's context instead.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
  using Setup = void (*)(DBusConnection*, GMainContext*);
  // libatspi's own definition: the library is loaded, as it calls here.
  static const auto setUp = reinterpret_cast<Setup>(
      dlsym(dlopen("libatspi.so.0", RTLD_NOW | RTLD_NOLOAD), "atspi_dbus_connection_setup_with_g_main"));
  GMainContext* ours = platform::native::threadContext.load();
  if (ours && (!context || context == g_main_context_default())) context = ours;
  setUp(connection, context);
}

namespace platform::native {

struct AtspiThread::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::atomic<std::thread::id> id{};
  std::atomic<bool> connected{false};

  void attach(std::function<void()> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    GSource* source = delay.count() > 0 ? g_timeout_source_new(static_cast<guint>(delay.count())) : g_idle_source_new();
    g_source_set_callback(source, runWork, new Work{std::move(work)}, deleteWork);
    g_source_attach(source, context);
    g_source_unref(source);
  }
};

std::shared_ptr<AtspiThread> AtspiThread::shared() {
  // Never destroyed: objects destroyed at exit may still post to it, and the
  // connection cannot be made again anyway.
  static const auto* thread = new std::shared_ptr<AtspiThread>(new AtspiThread());
  return *thread;
}

AtspiThread::AtspiThread() : impl_(std::make_unique<Impl>()) {
  auto started = std::make_shared<std::promise<void>>();
  auto connecting = started->get_future();
  // Detached: it runs until the process ends.
  std::thread([impl = impl_.get(), started] {
    impl->id = std::this_thread::get_id();
    threadContext = impl->context;
    g_main_context_push_thread_default(impl->context);
    atspi_set_timeout(kCallTimeout, kStartupTimeout);
    // atspi_init answers 1 when it was already initialised in this process.
    impl->connected = atspi_init() >= 0 && atspi_get_a11y_bus() != nullptr;
    if (impl->connected) atspi_set_main_context(impl->context);
    started->set_value();
    g_main_loop_run(impl->loop);
  }).detach();
  connecting.wait();
}

bool AtspiThread::connected() const { return impl_->connected; }

bool AtspiThread::isCurrent() const { return impl_->id.load() == std::this_thread::get_id(); }

void AtspiThread::run(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  impl_->attach([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

void AtspiThread::post(std::function<void()> work) { impl_->attach(std::move(work)); }

void AtspiThread::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  impl_->attach(std::move(work), delay);
}

}  // namespace platform::native
