#pragma once
// The GStreamer side of every screen-capture stream: a pipeline that ends
// in "appsink name=sink" and yields BGRA frames of the output size. A
// backend plans the pipeline for a filter and a configuration (the source
// and what it needs while it runs; planning may wait for the user, which
// startAsync() does on a thread of the stream's own); the stream runs it, hands each frame
// on without a copy, stamped with its capture time on the monotonic clock
// (the pipeline runs on it, whatever clock its source offers), and tells
// once when it stops on its own. Thread-safe.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/executor.h"
#include "platform/screen_capture.h"
#include "platform/system_log.h"

typedef struct _GstElement GstElement;
typedef struct _GCancellable GCancellable;

namespace platform::native {

struct StreamPlan {
  // The whole pipeline, ending in scaledBgraTail().
  std::string description;
  // Where the content lies in the output frame, in its pixels.
  ScreenRect contentRect;
  // Before the pipeline plays: sets what the description cannot carry.
  std::function<void(GstElement* pipeline)> prepare;
  // Polled at most twice a second: the source went away without the
  // pipeline noticing (the stream then stops on its own with this reason).
  std::function<std::optional<std::string>()> sourceGone;
  // Kept while the pipeline runs (what the source needs, such as a screen
  // cast session); released after the pipeline ended.
  std::shared_ptr<void> keepAlive;
  // For a source that sends its picture when it starts and afterwards only
  // when the picture changes, where that first one can be lost: while no
  // frame came, the stream asks again after this long (pauses and resumes
  // the pipeline, so that the source starts anew), twice as long each time,
  // five times at most. A stream that got no frame after the last ask's
  // wait, or whose pipeline did not play again, stops on its own with the
  // reason. Zero: never.
  std::chrono::milliseconds firstFrameWait{0};
  // Where those waits run; null: the process's shared pool. Must outlive
  // the stream.
  base::Executor* firstFrameTimer = nullptr;
  // Where the stream notes each time it asks a source again; may be null.
  std::shared_ptr<SystemLog> log;
};

// Plans the pipeline. `cancel` is cancelled when the stream stops while
// the planner waits (for the user's answer): the planner then gives up.
using StreamPlanner = std::function<base::Result<StreamPlan>(
    const ScreenCaptureFilter& filter, const ScreenCaptureConfiguration& config, GCancellable* cancel)>;

// " ! videoscale ... ! appsink name=sink ...": scales to the output size
// (to fit, black borders) and converts to BGRA.
std::string scaledBgraTail(const ScreenCaptureConfiguration& configuration);

// The rectangle a source of that size fills in the output when fitted.
ScreenRect fittedContent(double sourceWidth, double sourceHeight, int width, int height);

base::Error screenCaptureError(const std::string& message);

std::unique_ptr<ScreenCaptureStream> makeGstScreenStream(StreamPlanner planner, ScreenCaptureFilter filter,
                                                         ScreenCaptureConfiguration configuration,
                                                         CapturedFrameHandler onFrame, ScreenStreamStopHandler onStop);

}  // namespace platform::native
