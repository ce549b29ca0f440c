#include "plenum/teams/teams_web_link.h"

#include "plenum/utils/format.h"
#include "plenum/utils/log_redaction.h"

namespace plenum {

TeamsWebLinkResolver::TeamsWebLinkResolver(std::filesystem::path configFolder, ReaderEnvironment environment,
                                           std::shared_ptr<base::Executor> scanQueue,
                                           std::shared_ptr<base::Executor> timer, LinkEvent linkEvent)
    : links_([&] {
        TeamsMeetingLinks::Dependencies deps;
        deps.environment = std::move(environment);
        deps.dataRoot = std::move(configFolder);  // this browser's folder only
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

base::Result<std::optional<TeamsIdbSelectedUrl>, std::string> TeamsWebLinkResolver::resolveNow(
    const std::filesystem::path& configFolder, base::SystemTime now) {
  auto answer = scanTeamsIdb(kestrel_teams_idb_scan, configFolder.string(), currentTimestampMillis(now));
  if (!answer) return base::failure(answer.error());
  return std::move(answer->selected);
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
