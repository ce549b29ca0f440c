#include "platform/native/wayland_screen_capture.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/unique_fd.h"
#include "gst_screen_stream.h"
#include "platform/native/gstreamer_ready.h"
#include "platform/native/x11_screen_capture.h"
#include "pipewire_nodes.h"
#include "portal_request.h"
#include "portal_restore_tokens.h"

namespace platform::native {

namespace {

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// Source types of the portal.
constexpr guint32 kMonitor = 1;
constexpr guint32 kWindow = 2;

using portal::Connection;
using portal::kCallTimeout;
using portal::kPersistUntilRevoked;
using portal::takeError;
using portal::Variant;

base::Error portalError(const std::string& message) { return screenCaptureError(message); }

portal::Speaker screenCastSpeaker() {
  return {.interface = kScreenCast,
          .service = "The screen-cast service",
          .error = portalError,
          .refusal = "The user did not allow the screen to be shared",
          .unanswered = " (nobody chose what to share)",
          .refusalCode = kScreenCaptureRefused};
}

base::Result<Connection> connectBus(const std::string& address) {
  return portal::connectBus(address, screenCastSpeaker());
}

// A property of the ScreenCast interface; none when the portal or the
// interface is missing.
Variant screenCastProperty(GDBusConnection* bus, const char* name) {
  return portal::property(bus, kScreenCast, name, std::chrono::seconds(5));
}

// One stream of a started session.
struct CastStream {
  guint32 node = 0;
  guint32 sourceType = 0;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

// A started screen-cast session with one stream, until it is dropped.
class CastSession {
 public:
  virtual ~CastSession() = default;
  // A connection of its own to the PipeWire the stream is on: each
  // pipeline and each look at the nodes takes a new one, since PipeWire
  // speaks with one client per socket (a client after another on one socket
  // can read what was meant for the first, and fails). None (-1) for the
  // session's own PipeWire.
  virtual base::Result<base::UniqueFd> newRemote() = 0;
  virtual const CastStream& stream() const = 0;
  virtual std::string restoreToken() const { return {}; }
};

// One portal session from CreateSession to Close, on its own connection
// and main context (the Request objects' answers arrive there). The
// session's Closed signal (the user or the desktop ended the share) waits
// on a context of its own until alive() looks.
class PortalSession final : public CastSession {
 public:
  ~PortalSession() override {
    if (closedSubscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), closedSubscription_);
    if (bus_ && !handle_.empty() && !closed_) portal::closeSession(bus_.get(), handle_);
    requests_.reset();
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    if (signals_) g_main_context_unref(signals_);
  }

  struct Request {
    ScreenCaptureFilter::Kind kind = ScreenCaptureFilter::Kind::window;
    std::string restoreToken;
    std::chrono::seconds choiceTimeout{120};
  };
  struct Refused {};

  // Asks the portal for one source. `refused` is set when the user said no.
  static base::Result<std::shared_ptr<PortalSession>> open(const std::string& address, const Request& request,
                                                           bool& refused, GCancellable* cancel) {
    auto session = std::shared_ptr<PortalSession>(new PortalSession());
    auto connected = connectBus(address);
    if (!connected) return base::failure(connected.error());
    session->bus_ = std::move(*connected);
    session->requests_ = std::make_unique<portal::Requests>(session->bus_.get(), screenCastSpeaker(), cancel);
    auto opened = session->run(request, refused);
    if (!opened) return base::failure(opened.error());
    return session;
  }

  const CastStream& stream() const override { return stream_; }
  std::string restoreToken() const override { return restoreToken_; }

  // OpenPipeWireRemote: a new connection to the session's PipeWire.
  base::Result<base::UniqueFd> newRemote() override {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus_.get(), portal::kService, portal::kPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", handle_.c_str(), nullptr), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &fds, nullptr, &error);
    if (!reply) return base::failure(portalError("No PipeWire connection: " + takeError(error, "refused")));
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    base::UniqueFd remote(fds ? g_unix_fd_list_get(fds, index, &error) : -1);
    if (fds) g_object_unref(fds);
    if (!remote.isValid()) {
      return base::failure(portalError("No PipeWire connection: " + takeError(error, "no descriptor")));
    }
    return remote;
  }

  // Whether the share still serves: the portal did not close the session,
  // its connection is open and the stream's node is still on the remote.
  bool alive() {
    std::lock_guard lock(aliveMutex_);
    // The bus hands one sender's messages on in order: once the portal's
    // answer is here, a Closed signal it sent before is queued on signals_.
    // Without that a share the desktop ended a moment ago could still look
    // alive.
    auto remote = newRemote();
    while (g_main_context_iteration(signals_, FALSE)) {
    }
    if (closed_ || !remote || g_dbus_connection_is_closed(bus_.get())) return false;
    return pipeWireNodePresent(remote->get(), stream_.node);
  }

 private:
  PortalSession() = default;

  static void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
    static_cast<PortalSession*>(data)->closed_ = true;
  }

  // Hears the session's Closed signal from now on.
  void watchClosed() {
    signals_ = g_main_context_new();
    g_main_context_push_thread_default(signals_);
    closedSubscription_ = g_dbus_connection_signal_subscribe(bus_.get(), portal::kService, portal::kSessionInterface,
                                                             "Closed", handle_.c_str(), nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE, &PortalSession::onClosed,
                                                             this, nullptr);
    g_main_context_pop_thread_default(signals_);
  }

  base::Status run(const Request& request, bool& refused) {
    GDBusConnection* bus = bus_.get();
    auto types = screenCastProperty(bus, "AvailableSourceTypes");
    if (!types) {
      return base::failure(portalError("The desktop has no screen-cast service (" + std::string(kScreenCast) + ")"));
    }
    auto version = screenCastProperty(bus, "version");
    const guint32 available = portal::uint32Of(types);
    const guint32 portalVersion = portal::uint32Of(version);
    guint32 sourceType = kMonitor;
    if (request.kind == ScreenCaptureFilter::Kind::window && (available & kWindow)) sourceType = kWindow;
    if (!(available & sourceType)) return base::failure(portalError("The screen-cast service offers no source to share"));

    // CreateSession.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(requests_->token().c_str()));
    auto created = requests_->call("CreateSession", nullptr, &options, kCallTimeout);
    if (!created) return base::failure(created.error());
    const gchar* handle = nullptr;
    if (!g_variant_lookup(created->get(), "session_handle", "&s", &handle) || !handle) {
      return base::failure(portalError("The screen-cast service made no session"));
    }
    handle_ = handle;
    watchClosed();

    // SelectSources.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(sourceType));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (portalVersion >= 4) {
      g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      if (!request.restoreToken.empty()) {
        g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(request.restoreToken.c_str()));
      }
    }
    auto selected =
        requests_->call("SelectSources", g_variant_new_object_path(handle_.c_str()), &options, kCallTimeout);
    if (!selected) return base::failure(selected.error());

    // Start: the user chooses.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    auto started = requests_->call("Start", g_variant_new_object_path(handle_.c_str()), &options,
                                   request.choiceTimeout, "", &refused);
    if (!started) return base::failure(started.error());
    if (const gchar* restore = nullptr; g_variant_lookup(started->get(), "restore_token", "&s", &restore) && restore) {
      restoreToken_ = restore;
    }
    GVariant* streams = g_variant_lookup_value(started->get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
    if (!streams || g_variant_n_children(streams) == 0) {
      if (streams) g_variant_unref(streams);
      return base::failure(portalError("The screen-cast service started no stream"));
    }
    GVariant* properties = nullptr;
    g_variant_get_child(streams, 0, "(u@a{sv})", &stream_.node, &properties);
    g_variant_lookup(properties, "source_type", "u", &stream_.sourceType);
    g_variant_lookup(properties, "size", "(ii)", &stream_.width, &stream_.height);
    g_variant_lookup(properties, "position", "(ii)", &stream_.x, &stream_.y);
    g_variant_unref(properties);
    g_variant_unref(streams);

    return {};
  }

  Connection bus_;
  std::unique_ptr<portal::Requests> requests_;
  std::string handle_;
  CastStream stream_;
  std::string restoreToken_;
  std::mutex aliveMutex_;
  GMainContext* signals_ = nullptr;
  guint closedSubscription_ = 0;
  // Set on signals_ (by alive()'s look).
  std::atomic<bool> closed_{false};
};

// The portal sessions the user granted during one run of captures, by what
// they share, and what the user refused in it.
class PortalGrants final : public ScreenCaptureGrants {
 public:
  // What a window or display is within a run: its process and title, or
  // the display.
  static std::string keyOf(const ScreenCaptureFilter& filter) {
    if (filter.kind == ScreenCaptureFilter::Kind::display) return "display " + std::to_string(filter.displayId);
    const DescribedWindow window = filter.describedWindow.value_or(DescribedWindow{});
    return "window " + std::to_string(window.pid) + " " + window.title;
  }

  // The session granted for `key` while it still serves; one that no
  // longer does is let go (closed once no stream uses it).
  std::shared_ptr<PortalSession> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(key);
    if (found == sessions_.end()) return nullptr;
    if (found->second->alive()) return found->second;
    sessions_.erase(found);
    return nullptr;
  }
  void keep(const std::string& key, std::shared_ptr<PortalSession> session) {
    std::lock_guard lock(mutex_);
    sessions_[key] = std::move(session);
  }
  bool refused(const std::string& key) {
    std::lock_guard lock(mutex_);
    return refusals_.count(key) > 0;
  }
  void refuse(const std::string& key) {
    std::lock_guard lock(mutex_);
    refusals_.insert(key);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<PortalSession>> sessions_;
  std::set<std::string> refusals_;
};

// mutter's own screen-cast service (org.gnome.Mutter.ScreenCast), which
// asks nobody: the focused window, or the primary monitor. Only for test
// desktops whose portal dialog nobody can answer.
class MutterSession final : public CastSession {
 public:
  ~MutterSession() override {
    if (bus_ && !session_.empty()) {
      g_dbus_connection_call_sync(bus_.get(), kMutter, session_.c_str(), kMutterSession, "Stop", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    if (context_) g_main_context_unref(context_);
  }

  static base::Result<std::shared_ptr<MutterSession>> open(const std::string& address, ScreenCaptureFilter::Kind kind) {
    auto session = std::shared_ptr<MutterSession>(new MutterSession());
    auto connected = connectBus(address);
    if (!connected) return base::failure(connected.error());
    session->bus_ = std::move(*connected);
    session->context_ = g_main_context_new();
    g_main_context_push_thread_default(session->context_);
    auto opened = session->run(kind);
    g_main_context_pop_thread_default(session->context_);
    if (!opened) return base::failure(opened.error());
    return session;
  }

  base::Result<base::UniqueFd> newRemote() override { return base::UniqueFd(); }
  const CastStream& stream() const override { return stream_; }

 private:
  static constexpr const char* kMutter = "org.gnome.Mutter.ScreenCast";
  static constexpr const char* kMutterSession = "org.gnome.Mutter.ScreenCast.Session";
  static constexpr const char* kMutterStream = "org.gnome.Mutter.ScreenCast.Stream";

  base::Result<Variant> callMutter(const char* path, const char* interface, const char* method, GVariant* arguments,
                                   const GVariantType* reply) {
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(bus_.get(), kMutter, path, interface, method, arguments, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!result) {
      return base::failure(portalError(std::string("The compositor's screen cast refused ") + method + ": " +
                                       takeError(error, "no reply")));
    }
    return Variant(result);
  }

  static void onStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
    auto* self = static_cast<MutterSession*>(data);
    g_variant_get(parameters, "(u)", &self->stream_.node);
    self->added_ = true;
  }

  base::Status run(ScreenCaptureFilter::Kind kind) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    auto created = callMutter("/org/gnome/Mutter/ScreenCast", kMutter, "CreateSession",
                              g_variant_new("(a{sv})", &properties), G_VARIANT_TYPE("(o)"));
    if (!created) return base::failure(created.error());
    const gchar* path = nullptr;
    g_variant_get(created->get(), "(&o)", &path);
    session_ = path;

    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "cursor-mode", g_variant_new_uint32(0));
    auto recorded = kind == ScreenCaptureFilter::Kind::window
                        ? callMutter(session_.c_str(), kMutterSession, "RecordWindow",
                                     g_variant_new("(a{sv})", &properties), G_VARIANT_TYPE("(o)"))
                        : callMutter(session_.c_str(), kMutterSession, "RecordMonitor",
                                     g_variant_new("(sa{sv})", "", &properties), G_VARIANT_TYPE("(o)"));
    if (!recorded) return base::failure(recorded.error());
    const gchar* streamPath = nullptr;
    g_variant_get(recorded->get(), "(&o)", &streamPath);
    const std::string stream = streamPath;

    const guint subscription = g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kMutterStream,
                                                                  "PipeWireStreamAdded", stream.c_str(), nullptr,
                                                                  G_DBUS_SIGNAL_FLAGS_NONE,
                                                                  &MutterSession::onStreamAdded, this, nullptr);
    auto started = callMutter(session_.c_str(), kMutterSession, "Start", nullptr, nullptr);
    if (!started) {
      g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
      return base::failure(started.error());
    }
    bool timedOut = false;
    GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(kCallTimeout.count()));
    g_source_set_callback(
        timer, [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timer, context_);
    while (!added_ && !timedOut) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
    if (!added_) return base::failure(portalError("The compositor's screen cast gave no stream"));

    auto parameters = callMutter(stream.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", kMutterStream, "Parameters"), G_VARIANT_TYPE("(v)"));
    if (parameters) {
      GVariant* value = nullptr;
      g_variant_get(parameters->get(), "(v)", &value);
      g_variant_lookup(value, "size", "(ii)", &stream_.width, &stream_.height);
      g_variant_lookup(value, "position", "(ii)", &stream_.x, &stream_.y);
      g_variant_unref(value);
    }
    stream_.sourceType = kind == ScreenCaptureFilter::Kind::window ? kWindow : kMonitor;
    return {};
  }

  Connection bus_;
  GMainContext* context_ = nullptr;
  std::string session_;
  CastStream stream_;
  bool added_ = false;
};

// The program a process runs (its executable's file name), which outlives
// the process: what a remembered window choice is kept under.
std::string programOf(int pid) {
  if (pid <= 0) return {};
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (!error && !exe.filename().empty()) return exe.filename().string();
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// What a pipeline holds on to while it runs: its session and its PipeWire
// connection.
struct PipelineHold {
  std::shared_ptr<CastSession> session;
  base::UniqueFd remote;
};

}  // namespace

struct WaylandScreenCapture::Impl {
  Options options;
  X11ScreenCapture xwayland;
  // Restore tokens by what was shared: "screen-cast window:<program>" or
  // "screen-cast display:<id>".
  portal::RestoreTokens restoreTokens;
  std::atomic<bool> refused{false};

  explicit Impl(Options o) : options(std::move(o)), xwayland(options.display), restoreTokens(options.restoreTokens) {}

  static std::string key(const ScreenCaptureFilter& filter) {
    if (filter.kind == ScreenCaptureFilter::Kind::display) {
      return "screen-cast display:" + std::to_string(filter.displayId);
    }
    const int pid = filter.describedWindow ? filter.describedWindow->pid : 0;
    const std::string program = programOf(pid);
    return program.empty() ? "screen-cast pid:" + std::to_string(pid) : "screen-cast window:" + program;
  }

  // The run's session granted for the filter while it serves, else a new
  // one (the portal asks the user), kept for the run.
  base::Result<std::shared_ptr<CastSession>> castSession(const ScreenCaptureFilter& filter, GCancellable* cancel) {
    if (options.service == Service::compositor) {
      auto opened = MutterSession::open(options.busAddress, filter.kind);
      if (!opened) return base::failure(opened.error());
      return std::shared_ptr<CastSession>(*opened);
    }
    auto grants = std::dynamic_pointer_cast<PortalGrants>(filter.grants);
    const std::string granted = PortalGrants::keyOf(filter);
    if (grants) {
      if (auto session = grants->find(granted)) return std::shared_ptr<CastSession>(session);
      if (grants->refused(granted)) {
        return base::failure(base::Error{kScreenCaptureRefused, screenCastSpeaker().refusal});
      }
    }
    PortalSession::Request request;
    request.kind = filter.kind;
    request.choiceTimeout = options.choiceTimeout;
    const std::string chosen = key(filter);
    request.restoreToken = restoreTokens.find(chosen);
    bool userRefused = false;
    auto opened = PortalSession::open(options.busAddress, request, userRefused, cancel);
    if (!opened) {
      if (userRefused) {
        refused = true;
        if (grants) grants->refuse(granted);
      }
      return base::failure(opened.error());
    }
    refused = false;
    restoreTokens.keep(chosen, (*opened)->restoreToken());
    if (grants) grants->keep(granted, *opened);
    return std::shared_ptr<CastSession>(*opened);
  }

  base::Result<StreamPlan> plan(const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration,
                                GCancellable* cancel) {
    if (configuration.width < 2 || configuration.height < 2 || configuration.maxFramesPerSecond < 1) {
      return base::failure(screenCaptureError("The capture configuration is not valid"));
    }
    auto session = castSession(filter, cancel);
    if (!session) return base::failure(session.error());
    const CastStream& stream = (*session)->stream();
    double sourceWidth = stream.width;
    double sourceHeight = stream.height;
    std::string crop;
    // A monitor in place of a window: the window's part of it, when known.
    std::optional<ScreenRect> area = configuration.sourceRect;
    if (filter.kind == ScreenCaptureFilter::Kind::window && stream.sourceType == kMonitor && filter.describedWindow &&
        filter.describedWindow->frame && !filter.describedWindow->frame->isEmpty()) {
      const ScreenRect& f = *filter.describedWindow->frame;
      area = ScreenRect{f.x - stream.x, f.y - stream.y, f.width, f.height};
    }
    if (area && stream.width > 0 && stream.height > 0) {
      const double left = std::clamp(std::floor(area->x), 0.0, double(stream.width));
      const double top = std::clamp(std::floor(area->y), 0.0, double(stream.height));
      const double width = std::clamp(std::floor(area->width), 0.0, stream.width - left);
      const double height = std::clamp(std::floor(area->height), 0.0, stream.height - top);
      if (width >= 2 && height >= 2) {
        std::ostringstream videocrop;
        videocrop << " ! videocrop left=" << left << " top=" << top << " right=" << stream.width - left - width
                  << " bottom=" << stream.height - top - height;
        crop = videocrop.str();
        sourceWidth = width;
        sourceHeight = height;
      }
    }
    auto remote = (*session)->newRemote();
    if (!remote) return base::failure(remote.error());
    std::ostringstream pipeline;
    pipeline << "pipewiresrc name=source";
    if (remote->isValid()) pipeline << " fd=" << remote->get();
    pipeline << " path=" << stream.node
             << " do-timestamp=true keepalive-time=500"
             // Few buffers between the compositor and us: a consumer that
             // falls behind makes the compositor skip frames instead of
             // queueing seconds of them, so a frame shows what the window
             // showed when it arrived (tab blanking relies on that).
             << " min-buffers=2 max-buffers=4"
             // PipeWire's buffers carry no duration and a variable rate:
             // videorate makes the rate fixed (drop-only cannot, and
             // aborts on such buffers).
             << " ! videoconvert ! videorate ! video/x-raw,framerate=" << configuration.maxFramesPerSecond << "/1"
             << crop
             << scaledBgraTail(configuration);
    StreamPlan plan{pipeline.str(),
                    fittedContent(sourceWidth, sourceHeight, configuration.width, configuration.height)};
    // The pipeline's source connects through a duplicate of the remote,
    // once it starts.
    plan.keepAlive = std::make_shared<PipelineHold>(PipelineHold{*session, std::move(*remote)});
    // The compositor sends a window's picture as the stream starts and then
    // only when the window changes; on a loaded machine that first picture
    // has been seen lost on the way, leaving a still window without a frame.
    // Resumed, the compositor's stream sends the picture again.
    plan.firstFrameWait = std::chrono::seconds(1);
    plan.log = options.log;
    return plan;
  }
};

WaylandScreenCapture::WaylandScreenCapture(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

WaylandScreenCapture::~WaylandScreenCapture() = default;

base::Result<ShareableContent> WaylandScreenCapture::shareableContent() { return impl_->xwayland.shareableContent(); }

bool WaylandScreenCapture::isWindowShareable(std::uint32_t windowId) {
  return impl_->xwayland.isWindowShareable(windowId);
}

base::Result<ScreenColour> WaylandScreenCapture::displayOriginColour(std::uint32_t displayId) {
  return impl_->xwayland.displayOriginColour(displayId);
}

base::Result<std::unique_ptr<ScreenCaptureStream>> WaylandScreenCapture::createStream(
    const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& configuration, CapturedFrameHandler onFrame,
    ScreenStreamStopHandler onStop) {
  const bool x11Window = filter.kind == ScreenCaptureFilter::Kind::window && filter.windowId != 0;
  if (x11Window) return impl_->xwayland.createStream(filter, configuration, std::move(onFrame), std::move(onStop));
  if (filter.kind == ScreenCaptureFilter::Kind::window && !filter.describedWindow) {
    return base::failure(screenCaptureError("No window to capture"));
  }
  if (!gstreamerReady()) return base::failure(screenCaptureError("GStreamer is not available"));
  std::weak_ptr<Impl> weak = impl_;
  auto planner = [weak](const ScreenCaptureFilter& f, const ScreenCaptureConfiguration& c,
                        GCancellable* cancel) -> base::Result<StreamPlan> {
    auto impl = weak.lock();
    if (!impl) return base::failure(screenCaptureError("The screen capture is gone"));
    return impl->plan(f, c, cancel);
  };
  return makeGstScreenStream(std::move(planner), filter, configuration, std::move(onFrame), std::move(onStop));
}

std::shared_ptr<ScreenCaptureGrants> WaylandScreenCapture::newGrants() {
  if (impl_->options.service == Service::compositor) return nullptr;
  return std::make_shared<PortalGrants>();
}

bool WaylandScreenCapture::screenCastAvailable() {
  auto bus = connectBus(impl_->options.busAddress);
  if (!bus) return false;
  const bool available = screenCastProperty(bus->get(), "AvailableSourceTypes") != nullptr;
  g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
  return available;
}

bool WaylandScreenCapture::refused() const { return impl_->refused; }

}  // namespace platform::native
