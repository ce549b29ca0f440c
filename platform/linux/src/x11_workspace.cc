#include "platform/native/x11_workspace.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "ewmh_connection.h"
#include "url_opener.h"

namespace platform::native {

namespace {

using Handler = std::function<void(const RunningApplication&)>;

std::optional<RunningApplication> frontmostOn(const EwmhConnection& connection) {
  auto window = connection.activeWindow();
  return window ? connection.applicationOf(*window) : std::nullopt;
}

bool sameApplication(const RunningApplication& a, const RunningApplication& b) {
  return a.pid > 0 || b.pid > 0 ? a.pid == b.pid : a.bundleIdentifier == b.bundleIdentifier;
}

}  // namespace

struct X11Workspace::Impl {
  Options options;
  UrlOpener opener;
  mutable std::mutex connectionMutex;
  EwmhConnection connection;

  std::mutex observersMutex;
  std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
  std::uint64_t nextId = 1;
  std::thread watcher;
  int stopEvent = -1;

  explicit Impl(Options o)
      : options(std::move(o)), opener(options.opener, options.log, options.forwardingFileQuiet), connection(options.display) {}

  ~Impl() {
    if (watcher.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto ignored = ::write(stopEvent, &one, sizeof one);
      // The last owner may be a handler running on the watcher itself.
      if (watcher.get_id() == std::this_thread::get_id()) {
        watcher.detach();
        return;  // the watcher still polls stopEvent: leave it open
      }
      watcher.join();
    }
    if (stopEvent >= 0) ::close(stopEvent);
  }

  void notify(const RunningApplication& application) {
    std::vector<std::shared_ptr<Handler>> current;
    {
      std::lock_guard lock(observersMutex);
      for (const auto& [id, handler] : handlers) current.push_back(handler);
    }
    for (const auto& handler : current) (*handler)(application);
  }

  // Watches the root window on a connection of its own until stopEvent.
  void watch(std::unique_ptr<EwmhConnection> connection, std::optional<RunningApplication> last) {
    EwmhConnection& own = *connection;
    for (;;) {
      if (own.takeActiveWindowChanges()) {
        auto now = frontmostOn(own);
        if (now && now != last) notify(*now);
        last = now;
        continue;  // reading the window may have queued more events
      }
      if (!own.connected()) return;
      pollfd fds[2] = {{own.fileDescriptor(), POLLIN, 0}, {stopEvent, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
    }
  }

  void startWatching() {
    if (watcher.joinable() || !connection.connected()) return;
    // Watch before returning, so that no change after observeActivation()
    // is missed.
    auto own = std::make_unique<EwmhConnection>(options.display);
    if (!own->watchActiveWindow()) return;
    auto current = frontmostOn(*own);
    stopEvent = ::eventfd(0, EFD_CLOEXEC);
    if (stopEvent < 0) return;
    watcher = std::thread([this, own = std::move(own), current]() mutable {
      watch(std::move(own), std::move(current));
    });
  }
};

X11Workspace::X11Workspace(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
  if (!impl_->connection.connected() && impl_->options.log) {
    impl_->options.log->write(LogLevel::notice, "platform", "Workspace",
                              "No X display: running applications and activation are unavailable");
  }
}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::available() const {
  std::lock_guard lock(impl_->connectionMutex);
  return impl_->connection.connected();
}

base::Status X11Workspace::openURL(const std::string& url) { return impl_->opener.open(url); }

base::Status X11Workspace::openSecretURL(const std::string& url) {
  return impl_->opener.openThroughFile(url, impl_->options.privateDirectory);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
  std::lock_guard lock(impl_->connectionMutex);
  return frontmostOn(impl_->connection);
}

std::vector<RunningApplication> X11Workspace::runningApplications() const {
  std::lock_guard lock(impl_->connectionMutex);
  std::vector<RunningApplication> apps;
  for (auto window : impl_->connection.clientWindows()) {
    auto app = impl_->connection.applicationOf(window);
    if (!app) continue;
    bool known = std::any_of(apps.begin(), apps.end(),
                             [&](const RunningApplication& a) { return sameApplication(a, *app); });
    if (!known) apps.push_back(*app);
  }
  return apps;
}

bool X11Workspace::activate(const RunningApplication& application) {
  std::lock_guard lock(impl_->connectionMutex);
  std::vector<EwmhConnection::Window> windows;
  for (auto window : impl_->connection.clientWindows()) {
    auto app = impl_->connection.applicationOf(window);
    if (app && sameApplication(*app, application)) windows.push_back(window);
  }
  return impl_->connection.activate(windows);
}

Subscription X11Workspace::observeActivation(std::function<void(const RunningApplication&)> handler) {
  std::lock_guard lock(impl_->observersMutex);
  std::uint64_t id = impl_->nextId++;
  impl_->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
  impl_->startWatching();
  return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
    if (auto impl = weak.lock()) {
      std::lock_guard lock(impl->observersMutex);
      impl->handlers.erase(id);
    }
  });
}

}  // namespace platform::native
