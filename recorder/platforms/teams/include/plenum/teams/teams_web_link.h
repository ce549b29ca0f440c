#pragma once
// The join link of a Teams web meeting, resolved from the Teams web client's
// IndexedDB records in one browser's config folder (the folder that holds
// "Default/"), scanned by the core library through the IndexedDB pipeline
// the readers share: its own serial queue, one scan at a time in the
// process, a 30-second limit. The answer comes back through a callback,
// never on the caller's thread.
//
// redactTeamsLink() gives a link fit for log lines and diagnostic events:
// the meeting passcode ("p=") and any other secret parameter replaced.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/executor.h"
#include "base/result.h"
#include "plenum/readers/teams_meeting_links.h"

namespace plenum {

class TeamsWebLinkResolver {
 public:
  // Receives each lookup's result (the link, or none), for the diagnostic
  // events; optional.
  using LinkEvent = std::function<void(const std::optional<std::string>& link)>;

  TeamsWebLinkResolver(std::filesystem::path configFolder, ReaderEnvironment environment,
                       std::shared_ptr<base::Executor> scanQueue, std::shared_ptr<base::Executor> timer,
                       LinkEvent linkEvent = nullptr);

  // (link, the scan's status: "ok", "error", "timeout", "skipped"); a link of a
  // meeting that started more than 12 hours ago is not taken. The link
  // event hears the result first.
  void resolve(std::function<void(std::optional<std::string>, std::string)> done);

  // Whether the detector takes the selected record's link (not "stale").
  static bool acceptable(const TeamsIdbSelectedUrl& selected) { return selected.tier != "stale"; }

  // The same scan, synchronous, for tools: the selected record or none; the
  // failure's text when the core library's call failed or its answer could
  // not be read.
  static base::Result<std::optional<TeamsIdbSelectedUrl>, std::string> resolveNow(
      const std::filesystem::path& configFolder, base::SystemTime now);

 private:
  TeamsMeetingLinks links_;
  LinkEvent linkEvent_;
};

std::string redactTeamsLink(std::string_view link);

}  // namespace plenum
