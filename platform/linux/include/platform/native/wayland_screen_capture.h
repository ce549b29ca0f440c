#pragma once
// WaylandScreenCapture: ScreenCapture on a Wayland session. X11 clients
// (under XWayland) keep their X window ids and are captured as on an X
// server (X11ScreenCapture on XWayland's display). Windows without an id
// (the compositor's own clients, found through accessibility) and displays
// come through the desktop's screen-cast portal
// (org.freedesktop.portal.ScreenCast) and PipeWire:
//   CreateSession, SelectSources (a window where the portal offers window
//   sources, else a monitor), Start (the portal asks the user what to
//   share, in its own dialog), then for each pipeline OpenPipeWireRemote
//   (a PipeWire connection of its own: PipeWire speaks with one client per
//   socket) and
//   pipewiresrc fd=… path=<node> keepalive-time (a window that does not
//     change still gives frames) ! framerate ! [videocrop: a monitor
//     cropped to the window's frame when that frame is known]
//     ! videoscale (to fit, black borders) ! videoconvert ! BGRA ! appsink
// Each stream start is one portal session, closed when the stream stops;
// a stream whose filter carries grants (newGrants(), one run of captures
// such as a recording) takes up again the session the run already holds
// for the same window (its process and title) or display, PipeWire node
// included, while the session serves: the portal did not close
// it (its Closed signal: the user or the desktop ended the share) and the
// node is still on the remote; else the portal asks again, once. A refusal
// stands for the rest of the run (it is not asked again). The run's
// sessions are closed once the grants are released and no stream uses
// them.
// Where the portal can remember a choice (persist_mode, version 4 and
// later), the restore token it hands back is kept per window owner (its
// program) and per display, among the program's portal tokens
// (portal_restore_tokens.h) when a file is given (so that the user is not
// asked again after a restart), else for the process's life; each
// session's new token replaces the one it used, as the portal hands out
// single-use tokens.
// A user who refuses, a dialog left unanswered, or a desktop without the
// portal make the start fail with the reason. Thread-safe.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/screen_capture.h"
#include "platform/system_log.h"

namespace platform::native {

class WaylandScreenCapture final : public ScreenCapture {
 public:
  enum class Service {
    // The desktop's screen-cast portal, which asks the user.
    portal,
    // mutter's own screen-cast service, which asks nobody (the focused
    // window, the primary monitor): for test desktops only, where nobody
    // can answer the portal's dialog.
    compositor,
  };
  struct Options {
    Service service = Service::portal;
    // XWayland's display; empty for $DISPLAY.
    std::string display;
    // The session bus; empty for the process's own.
    std::string busAddress;
    // How long the user may take to answer the portal's dialog.
    std::chrono::seconds choiceTimeout{120};
    // The program's file of portal restore tokens, shared with the other
    // portal clients (a JSON object, mode 0600, its folder made 0700);
    // empty: kept in memory.
    std::filesystem::path restoreTokens;
    // Where a started stream notes what it does on its own; may be null.
    std::shared_ptr<SystemLog> log;
  };
  explicit WaylandScreenCapture(Options options);
  ~WaylandScreenCapture() override;

  // XWayland's windows and monitors.
  base::Result<ShareableContent> shareableContent() override;
  bool isWindowShareable(std::uint32_t windowId) override;
  bool canExcludeWindows() const override { return false; }
  bool capturesDescribedWindows() const override { return true; }
  // None with the compositor's service, which asks nobody.
  std::shared_ptr<ScreenCaptureGrants> newGrants() override;
  base::Result<ScreenColour> displayOriginColour(std::uint32_t displayId) override;
  base::Result<std::unique_ptr<ScreenCaptureStream>> createStream(const ScreenCaptureFilter& filter,
                                                                 const ScreenCaptureConfiguration& configuration,
                                                                 CapturedFrameHandler onFrame,
                                                                 ScreenStreamStopHandler onStop) override;

  // Whether the session bus offers the portal's ScreenCast interface.
  bool screenCastAvailable();
  // Whether the user refused the last request to share (until one is
  // granted again).
  bool refused() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
