#include "plenum/teams/teams_web_link.h"

#include <vector>

#include "plenum/utils/log_redaction.h"

namespace plenum {

TeamsWebLinkResolver::TeamsWebLinkResolver(std::filesystem::path configFolder, ReaderEnvironment environment,
                                           std::shared_ptr<base::Executor> scanQueue,
                                           std::shared_ptr<base::Executor> timer, LinkEvent linkEvent)
    : links_([&] {
        TeamsMeetingLinks::Dependencies deps;
        deps.environment = std::move(environment);
        // This browser's folder only, whatever root the pipeline would take.
        deps.scanner = [folder = configFolder.string()](const std::string&, std::int32_t flags, std::int64_t now,
                                                        char* buffer, std::int32_t capacity,
                                                        const std::atomic<bool>& stop) {
          return scanBrowserTeamsData(folder, flags, now, buffer, capacity, stop);
        };
        deps.scanQueue = std::move(scanQueue);
        deps.timer = std::move(timer);
        return deps;
      }()),
      linkEvent_(std::move(linkEvent)) {}

void TeamsWebLinkResolver::resolve(std::function<void(std::optional<std::string>, std::string)> done) {
  links_.teamsIndexedDBSelectedURL([done = std::move(done), event = linkEvent_](TeamsIdbScanOutcome outcome) {
    std::optional<std::string> link;
    if (outcome.scan && outcome.scan->selected && acceptable(*outcome.scan->selected)) {
      link = outcome.scan->selected->url;
    }
    if (event) event(link);
    done(std::move(link), outcome.status);
  });
}

std::optional<TeamsIdbSelectedUrl> TeamsWebLinkResolver::resolveNow(const std::filesystem::path& configFolder,
                                                                    base::SystemTime now) {
  const std::atomic<bool> stop{false};
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::vector<char> buffer(TeamsMeetingLinks::kFirstBufferSize);
  auto n = scanBrowserTeamsData(configFolder.string(), 0, millis, buffer.data(), static_cast<std::int32_t>(buffer.size()), stop);
  if (n >= static_cast<std::int32_t>(buffer.size())) {
    buffer.resize(static_cast<std::size_t>(n) + 1);
    n = scanBrowserTeamsData(configFolder.string(), 0, millis, buffer.data(), n + 1, stop);
  }
  if (n < 0) return std::nullopt;
  std::string error;
  auto result = decodeTeamsIdbScanResult(std::string_view(buffer.data(), static_cast<std::size_t>(n)), error);
  if (!result) return std::nullopt;
  return result->selected;
}

std::string redactTeamsLink(std::string_view link) {
  std::string text = redactUrl(link);
  // The meeting passcode travels as "p=" in the query.
  const auto query = text.find('?');
  if (query == std::string::npos) return text;
  for (std::size_t at = query; at != std::string::npos && at < text.size(); at = text.find('&', at + 1)) {
    if (text.compare(at + 1, 2, "p=") != 0) continue;
    const auto start = at + 3;
    const auto end = std::min(text.find_first_of("&#", start), text.size());
    text.replace(start, end - start, kRedacted);
  }
  return text;
}

}  // namespace plenum
