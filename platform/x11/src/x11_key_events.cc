#include "x11_key_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace platform::native {

namespace {

// A broken connection must not end the process (Xlib's default): mark it and
// let the event thread stop.
int onConnectionLost(Display*) { return 0; }
void onConnectionLostExit(Display*, void* broken) { static_cast<std::atomic<bool>*>(broken)->store(true); }

base::Status unavailable() {
  return base::failure("x11.unavailable", "There is no X display to receive keys from");
}

}  // namespace

struct X11KeyEvents::Impl {
  using Task = std::function<void(Display*)>;

  Display* display = nullptr;
  int wake = -1;
  std::thread thread;
  std::atomic<std::thread::id> threadId{};
  std::atomic<bool> broken{false};

  std::mutex mutex;
  std::deque<Task> tasks;
  bool stopped = false;  // no more tasks are accepted

  std::atomic<std::uint64_t> nextHandler{1};
  std::map<std::uint64_t, std::shared_ptr<EventHandler>> handlers;  // event thread only

  bool onThread() const { return threadId.load() == std::this_thread::get_id(); }

  void post(Task task) {
    {
      std::lock_guard lock(mutex);
      if (stopped) {
        task(nullptr);
        return;
      }
      tasks.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  void loop() {
    threadId = std::this_thread::get_id();
    const int xfd = ConnectionNumber(display);
    for (;;) {
      std::deque<Task> batch;
      bool stopping;
      {
        std::lock_guard lock(mutex);
        batch.swap(tasks);
        stopping = stopped;
      }
      for (auto& task : batch) task(broken ? nullptr : display);
      if (stopping || broken) break;
      XFlush(display);
      while (!broken && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Extension events carry their data in a cookie that can be claimed
        // once: claim it for all handlers.
        bool claimed = event.type == GenericEvent && XGetEventData(display, &event.xcookie);
        for (auto& [id, handler] : std::map(handlers)) (*handler)(display, event);
        if (claimed) XFreeEventData(display, &event.xcookie);
      }
      if (broken) break;
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        (void)!::read(wake, &count, sizeof count);
      }
      if (fds[0].revents & (POLLERR | POLLHUP)) broken = true;
    }
    std::deque<Task> rest;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      rest.swap(tasks);
    }
    for (auto& task : rest) task(nullptr);
  }
};

X11KeyEvents::X11KeyEvents(const std::string& displayName) : impl_(std::make_shared<Impl>()) {
  XInitThreads();
  impl_->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  impl_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!impl_->display || impl_->wake < 0) {
    impl_->stopped = true;
    return;
  }
  XSetIOErrorHandler(onConnectionLost);
  XSetIOErrorExitHandler(impl_->display, onConnectionLostExit, &impl_->broken);
  impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

X11KeyEvents::~X11KeyEvents() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  if (impl_->thread.joinable()) {
    std::uint64_t one = 1;
    (void)!::write(impl_->wake, &one, sizeof one);
    impl_->thread.join();
  }
  if (impl_->display) XCloseDisplay(impl_->display);
  if (impl_->wake >= 0) ::close(impl_->wake);
}

bool X11KeyEvents::available() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->stopped && !impl_->broken;
}

base::Status X11KeyEvents::run(const std::function<base::Status(Display*)>& work) {
  if (impl_->onThread()) return impl_->broken ? unavailable() : work(impl_->display);
  std::promise<base::Status> done;
  auto result = done.get_future();
  impl_->post([&](Display* display) { done.set_value(display ? work(display) : unavailable()); });
  return result.get();
}

std::uint64_t X11KeyEvents::addHandler(EventHandler handler) {
  std::uint64_t id = impl_->nextHandler++;
  auto shared = std::make_shared<EventHandler>(std::move(handler));
  (void)run([&](Display*) {
    impl_->handlers.emplace(id, shared);
    return base::Status();
  });
  return id;
}

void X11KeyEvents::removeHandler(std::uint64_t id) {
  // On the event thread, so the handler is not running when this returns.
  (void)run([&](Display*) {
    impl_->handlers.erase(id);
    return base::Status();
  });
}

}  // namespace platform::native
