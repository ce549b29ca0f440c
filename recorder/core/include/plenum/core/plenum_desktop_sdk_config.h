#pragma once
// PlenumDesktopSdkConfig: what the host configures with "init". A regular
// value type.
//
// The "init" text is a JSON object whose members are all optional:
//   "api_url" (text)                         → apiUrl, default kDefaultApiUrl
//   "config" (object)                        → config, default {}
//   "acquirePermissionsOnStartup" (texts)    → default microphone, screen-capture, accessibility
//   "sdkVersion" (text)                      → default "unknown"
// A member of another type takes its default; unknown members are ignored.
// An "api_url" text that is no absolute http or https address is refused.
// Members of `config` read by the recorder: "edition" (text), "zoom_web_support",
// "zoom_install_detection", "disable_chromium_ax" (Bools), "recording_path" (text).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace plenum {

struct PlenumDesktopSdkConfig {
  // The recording provider's public API address, used when "api_url" is missing.
  static constexpr std::string_view kDefaultApiUrl = "https://api.plenum.ai";

  std::string apiUrl = std::string(kDefaultApiUrl);
  std::vector<std::string> acquirePermissionsOnStartup = {"microphone", "screen-capture", "accessibility"};
  nlohmann::json config = nlohmann::json::object();
  std::optional<std::string> sdkVersion = "unknown";

  bool operator==(const PlenumDesktopSdkConfig&) const = default;

  // Decodes the "init" text. Fails (code "json.parse" with the parser's
  // message) when it is not valid JSON, or (code "json.type", "Could not parse
  // JSON") when its top level is not an object, or (code "config.api_url",
  // "Invalid api_url: not an http or https address") when "api_url" is a text
  // that is no usable address.
  static base::Result<PlenumDesktopSdkConfig> deserialize(std::string_view json);

  // Typed reads of `config` members; absent when missing or of another type.
  std::optional<std::string> configString(std::string_view key) const;
  std::optional<bool> configBool(std::string_view key) const;
};

// The chat message the core-recording bridge posts into the meeting when the
// recording has joined; every caller passes it absent.
struct ChatOptions {
  std::optional<std::string> onDsdkJoin;
  bool operator==(const ChatOptions&) const = default;
};

}  // namespace plenum
