#include "plenum/frame/meeting_presence.h"

#include <algorithm>

#include "base/uuid.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"

namespace plenum {

MeetingPresence::MeetingPresence(EventSink& events, std::string platform)
    : events_(events), platform_(std::move(platform)) {}

std::shared_ptr<Meeting> MeetingPresence::detect(MeetingFields fields, bool announce) {
  fields.meetingId = base::Uuid::random().toString();
  fields.platform = platform_;
  detected_ = std::make_shared<Meeting>(std::move(fields));
  recent_.push_back(detected_);
  if (recent_.size() > kRecentMeetings) recent_.pop_front();
  if (announce) events_.sendEvent(PlenumSdkEvent("meeting-detected", *detected_));
  return detected_;
}

bool MeetingPresence::addWindowIds(const std::vector<std::string>& windowIds) {
  if (!detected_) return false;
  bool added = false;
  detected_->update([&](MeetingFields& fields) {
    for (const auto& id : windowIds) {
      if (std::find(fields.windowIds.begin(), fields.windowIds.end(), id) != fields.windowIds.end()) continue;
      fields.windowIds.push_back(id);
      added = true;
    }
  });
  if (added) events_.sendEvent(PlenumSdkEvent("meeting-updated", *detected_));
  return added;
}

bool MeetingPresence::replaceWindowIds(const std::vector<std::string>& windowIds) {
  if (!detected_ || detected_->windowIds() == windowIds) return false;
  detected_->setWindowIds(windowIds);
  events_.sendEvent(PlenumSdkEvent("meeting-updated", *detected_));
  return true;
}

bool MeetingPresence::update(const std::function<void(MeetingFields&)>& change) {
  if (!detected_) return false;
  detected_->update(change);
  events_.sendEvent(PlenumSdkEvent("meeting-updated", *detected_));
  return true;
}

void MeetingPresence::close() {
  if (detected_) events_.sendEvent(PlenumSdkEvent("meeting-closed", *detected_));
  detected_.reset();
}

void MeetingPresence::forget() { detected_.reset(); }

MeetingPresence::Verdict MeetingPresence::verdict(bool windowsNow, bool open) {
  const bool windowsBefore = windowsBefore_;
  windowsBefore_ = windowsNow;
  if (!windowsNow && !windowsBefore) return open ? Verdict::keep : Verdict::close;
  if (open && !detected_) return Verdict::detect;
  return Verdict::keep;
}

std::shared_ptr<Meeting> MeetingPresence::recent(std::string_view meetingId) const {
  for (const auto& meeting : recent_) {
    if (meeting->meetingId() == meetingId) return meeting;
  }
  return nullptr;
}

std::vector<std::string> MeetingPresence::recentIds() const {
  std::vector<std::string> ids;
  for (const auto& meeting : recent_) ids.push_back(meeting->meetingId());
  return ids;
}

std::string MeetingPresence::describeRecent() const {
  std::string text;
  for (const auto& meeting : recent_) {
    if (!text.empty()) text += ", ";
    text += "[" + meeting->debugDescription() + "]";
  }
  return text;
}

}  // namespace plenum
