#pragma once
// MeetingPrompt: the "Record this meeting?" prompt as AppState drives it.
// The interface implements it; the application object hands AppState a way
// to make it, so that nothing here depends on a view. Main thread only.

namespace quill {

class MeetingRecorder;

class MeetingPrompt {
 public:
  virtual ~MeetingPrompt() = default;

  // Follows `recorder`'s state from now on (its current state included),
  // replacing an earlier subscription. The recorder outlives the
  // subscription or detach() is called first.
  virtual void attach(MeetingRecorder& recorder) = 0;
  // Drops the subscription and forgets the windows already offered.
  virtual void detach() = 0;
  // Slides the prompt out; nothing when none is shown.
  virtual void dismiss() = 0;
};

}  // namespace quill
