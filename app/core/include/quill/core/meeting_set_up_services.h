#pragma once
// MeetingSetUpServices: what AppState needs, beyond its own services, to set
// up meeting recording: the recorder facade's maker, the notifications, the
// folder of unsaved meetings and the prompt's maker. The application object
// fills them in.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/executor.h"
#include "quill/core/meeting_prompt.h"
#include "quill/meetings/meeting_sdk.h"
#include "quill/support/environment.h"

namespace platform {
class Notifications;
}

namespace quill {

class AppState;

struct MeetingSetUpServices {
  // Makes the recorder facade for the provider's API address; null when the
  // recorder executable is missing. Without it no recorder process starts.
  std::function<std::shared_ptr<MeetingSDK>(const std::string& apiURL)> makeSDK;
  std::shared_ptr<platform::Notifications> notifications;
  // Where notifications are posted; the main queue when null.
  std::shared_ptr<base::Executor> notificationQueue;
  // Reads "PLENUM_API_URL"; nothing is read when null.
  EnvironmentLookup environment;
  // Where meetings whose save failed are kept until they are sent.
  std::filesystem::path pendingMeetingsFolder;
  // Makes the "Record this meeting?" prompt the first time meeting recording
  // is set up; without it there is no prompt.
  std::function<std::unique_ptr<MeetingPrompt>(AppState&)> makePrompt;
};

}  // namespace quill
