#pragma once
// PlenumWindow: a meeting window as the recorder process reports it, with
// the name of its platform as the user sees it. A regular value type; JSON
// members "id" (required), "title", "url", "platform".

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quill {

struct PlenumWindow {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> platform;

  // "Meeting" without a platform; "Zoom", "Google Meet", "Microsoft Teams",
  // "Slack" for "zoom", "google-meet", "teams", "slack"; any other platform
  // with each word capitalized.
  std::string platformDisplayName() const;

  // Other members are ignored; an absent or null optional member is absent;
  // a member of the wrong type makes the whole window unreadable.
  static std::optional<PlenumWindow> fromJson(const nlohmann::json& json);
  // Absent members are left out.
  nlohmann::json toJson() const;

  bool operator==(const PlenumWindow&) const = default;
};

}  // namespace quill
