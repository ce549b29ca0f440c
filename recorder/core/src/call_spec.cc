#include "plenum/core/call_spec.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/http_client.h"
#include "base/runtime_dir.h"
#include "base/serial_queue.h"
#include "base/text.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/logging/http_telemetry_transport.h"
#include "plenum/utils/format.h"
#include "plenum/utils/json_object.h"
#include "plenum/utils/log_redaction.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

using nlohmann::json;

constexpr int kAttempts = 3;
constexpr auto kAttemptTimeout = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::seconds(3);
const char* const kInvalidToken = "invalid upload token";
const char* const kTimedOut = "timed out while retrieving recording configuration from the Plenum API";

const std::vector<std::string> kParticipantEvents = {
    "participant_events.join",          "participant_events.leave",        "participant_events.update",
    "participant_events.speech_on",     "participant_events.speech_off",   "participant_events.webcam_on",
    "participant_events.webcam_off",    "participant_events.screenshare_on", "participant_events.screenshare_off",
    "participant_events.chat_message"};
const std::vector<std::string> kTranscriptEvents = {"transcript.data", "transcript.provider_data",
                                                    "transcript.partial_data"};
const std::vector<std::string> kVideoEvents = {"video_separate_png.data"};

const std::vector<std::string>& eventsOf(const RealtimeEndpoint& endpoint) {
  return std::visit([](const auto& e) -> const std::vector<std::string>& { return e.events; }, endpoint);
}

bool asksFor(const std::vector<RealtimeEndpoint>& endpoints, const std::vector<std::string>& names) {
  return std::any_of(endpoints.begin(), endpoints.end(), [&](const RealtimeEndpoint& endpoint) {
    const auto& events = eventsOf(endpoint);
    return std::any_of(events.begin(), events.end(), [&](const std::string& event) {
      return std::find(names.begin(), names.end(), event) != names.end();
    });
  });
}

bool hasNonNull(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

// The authority's host of an http(s) address, lower-cased; nothing for other texts.
std::optional<std::string> httpHost(const std::string& url) {
  const auto separator = url.find("://");
  if (separator == std::string::npos) return std::nullopt;
  const std::string protocol = base::text::asciiLower(url.substr(0, separator));
  if (protocol != "http" && protocol != "https") return std::nullopt;
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return std::nullopt;
  const auto start = separator + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return base::text::asciiLower(host);
}

json redactEndpoints(const json& value) {
  if (value.is_array()) {
    json result = json::array();
    for (const auto& element : value) result.push_back(redactEndpoints(element));
    return result;
  }
  if (!value.is_object()) return value;
  json result = json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "realtime_endpoints" && it->is_array()) {
      json endpoints = json::array();
      for (auto endpoint : *it) {
        if (endpoint.is_object() && endpoint.contains("url")) endpoint["url"] = kRedacted;
        endpoints.push_back(std::move(endpoint));
      }
      result[it.key()] = std::move(endpoints);
    } else {
      result[it.key()] = redactEndpoints(*it);
    }
  }
  return result;
}

std::string pretty(const json& value) {
  return prettyFormat(CallSpecBuilder::loggable(value)).value_or("<unprintable>");
}

// A one-shot signal a thread waits on while an executor's timer or an HTTP
// completion fires it.
struct Signal {
  std::mutex mutex;
  std::condition_variable fired;
  bool done = false;
  void fire() {
    std::lock_guard lock(mutex);
    done = true;
    fired.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    fired.wait(lock, [&] { return done; });
  }
};

}  // namespace

bool isHttpAddress(const std::string& url) { return httpHost(url).has_value(); }

bool isSecureOrLoopbackAddress(const std::string& url) {
  return isHttpAddress(url) && HttpTelemetryTransport::isAllowedAddress(url);
}

json CallSpecBuilder::loggable(const json& value) { return redactSecrets(redactEndpoints(value)); }

json endpointObject(const RealtimeEndpoint& endpoint, const std::vector<std::string>& enabled) {
  json events = json::array();
  for (const auto& event : eventsOf(endpoint)) {
    if (std::find(enabled.begin(), enabled.end(), event) != enabled.end()) events.push_back(event);
  }
  json object = {{"id", kZeroId}};
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, CallbackEndpoint>) {
          object["type"] = "callback";
        } else {
          object["type"] = std::is_same_v<T, WebsocketEndpoint> ? "websocket" : "webhook";
          object["url"] = e.url;
        }
        object["events"] = events;
        if (e.metadata) object["metadata"] = *e.metadata;
      },
      endpoint);
  return object;
}

CallSpecBuilder::CallSpecBuilder(PlenumDesktopSdkConfig config, Dependencies dependencies)
    : config_(std::move(config)),
      deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "PlenumDesktopSdkConfig") {}

std::optional<std::string> CallSpecBuilder::env(const std::string& name) const {
  if (deps_.environment) return deps_.environment(name);
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

std::string CallSpecBuilder::recordingPath() const {
  base::OsResult<std::filesystem::path> folder =
      deps_.recordingsDirectory ? deps_.recordingsDirectory() : [] {
        auto runtime = base::privateRuntimeDir("plenum");
        if (!runtime) return runtime;
        auto recordings = runtime.value() / "recordings";
        if (auto status = base::ensurePrivateDirectory(recordings); !status) {
          return base::OsResult<std::filesystem::path>(base::failure(status.error()));
        }
        return base::OsResult<std::filesystem::path>(recordings);
      }();
  if (!folder) {
    logger_.error("No private folder for recordings: " + folder.error().message);
    throw DesktopSdkError("No private folder for recordings");
  }
  const std::filesystem::path base = folder.value().lexically_normal();
  if (auto configured = config_.configString("recording_path")) {
    const std::filesystem::path wanted = std::filesystem::path(*configured).lexically_normal();
    auto [end, rest] = std::mismatch(base.begin(), base.end(), wanted.begin(), wanted.end());
    if (wanted.is_absolute() && end == base.end()) return wanted.string();
    logger_.warn("Ignoring recording_path outside the private runtime directory");
  }
  return base.string();
}

json CallSpecBuilder::callSpec(const std::string& windowId, const std::string& uploadToken,
                               const std::vector<RealtimeEndpoint>& realtimeEndpoints,
                               const std::string& platform) const {
  logger_.info("Creating callspec and fetching recording config...");
  if (windowId.find('/') != std::string::npos || windowId.find("..") != std::string::npos) {
    logger_.error("Refusing a window id that holds a path: " + windowId);
    throw DesktopSdkError("Invalid window id");
  }
  std::string url = config_.apiUrl + std::string(kRecordingConfigPath);
  if (!isHttpAddress(url)) {
    logger_.error("Error: Failed to create URL with apiUrl: " + redactUrl(config_.apiUrl));
    url = std::string(PlenumDesktopSdkConfig::kDefaultApiUrl) + std::string(kRecordingConfigPath);
  }
  if (!isSecureOrLoopbackAddress(url)) {
    logger_.error("Refusing to send the upload token over plain http to " + redactUrl(url));
    throw DesktopSdkError("The recording API address must use https");
  }

  json fetched;
  if (env("PLENUM_SMOKETEST_OUTPUT_FORMAT")) {
    logger_.info("Assuming empty recording config for smoketest...");
    fetched = json::object();
  } else {
    fetched = fetch(url, uploadToken);
  }
  if (auto id = fetched.find("recording_id"); id != fetched.end() && id->is_string()) {
    logger_.info("LIFECYCLE: START RECORDING | recording_id=" + id->get<std::string>() + " upload_token=" +
                 std::string(kRedacted) + " window_id=" + windowId);
  }
  logger_.info("Raw recording config from upload: " + pretty(fetched));
  for (const char* key : {"_dsdk_chat", "_chat_compliance_message"}) {
    if (auto it = fetched.find(key); it != fetched.end() && it->is_string()) {
      logger_.info(std::string("Found ") + key + " in call_spec: " + it->get<std::string>());
    }
  }
  if (auto format = env("PLENUM_SMOKETEST_OUTPUT_FORMAT")) {
    if (*format == "mp4") fetched = {{"video_mixed_mp4", json::object()}};
    if (*format == "mp3") fetched = {{"audio_mixed_mp3", json::object()}};
  }
  logger_.info("Pulled recording config: " + pretty(fetched));

  json spec = fetched;
  spec["kestrel_kind"] = "desktopsdk";
  spec["platform"] = platform;
  spec["desktop_window_id"] = windowId;
  spec["recording_config_type"] = "generates_artifacts";
  const std::string path = recordingPath();
  spec["recording_path"] = path;

  const bool keepsFiles = env("PLENUM_SMOKETEST") || env("PLENUM_DESKTOP_SDK_DEV");
  const bool streamsToStorage =
      !(env("PLENUM_SMOKETEST") || isTestModeEnvironment([&](const char* name) { return bool(env(name)); }));
  const std::string base = "macos-desktop-" + windowId;
  auto filePath = [&](const char* extension) -> json {
    return keepsFiles ? json((std::filesystem::path(path) / (base + "." + extension)).string()) : json(nullptr);
  };

  std::vector<RealtimeEndpoint> endpoints = realtimeEndpoints;
  for (auto& endpoint : parseRealtimeEndpoints(fetched.value("realtime_endpoints", json::array()))) {
    endpoints.push_back(std::move(endpoint));
  }

  json artifacts = json::object();
  std::vector<std::string> enabled;
  auto enable = [&](const std::vector<std::string>& names) { enabled.insert(enabled.end(), names.begin(), names.end()); };
  if (hasNonNull(fetched, "audio_mixed_mp3")) {
    artifacts["audio_mixed_mp3"] = {{"id", kZeroId}, {"file_path", filePath("mp3")}, {"dsdk_stream_to_s3", streamsToStorage}};
    enable({"audio_mixed_mp3.data"});
  }
  if (hasNonNull(fetched, "video_mixed_mp4")) {
    artifacts["video_mixed_mp4"] = {{"id", kZeroId},
                                    {"high_resolution_output", doesCallSpecIndicateHighResVideo(fetched)},
                                    {"file_path", filePath("mp4")},
                                    {"dsdk_stream_to_s3", streamsToStorage}};
  }
  if (fetched.contains("transcriber_credentials")) {
    artifacts["transcript"] = {{"id", kZeroId},
                               {"provider", fetched["transcriber_credentials"]},
                               {"diarization", {{"use_separate_streams_when_available", true}}}};
    enable(kTranscriptEvents);
  }
  if (hasNonNull(fetched, "participant_events") || asksFor(endpoints, kParticipantEvents)) {
    artifacts["participant_events"] = {{"id", kZeroId}};
    enable(kParticipantEvents);
  }
  if (asksFor(endpoints, kVideoEvents)) {
    artifacts["video_separate_png"] = {{"id", kZeroId}};
    enable(kVideoEvents);
  }
  if (asksFor(endpoints, {"audio_mixed_raw.data"})) {
    artifacts["audio_mixed_raw"] = {{"id", kZeroId}};
    enable({"audio_mixed_raw.data"});
  }
  if (asksFor(endpoints, {"customer_visible_log"})) enable({"customer_visible_log"});

  json endpointObjects = json::array();
  for (const auto& endpoint : endpoints) endpointObjects.push_back(endpointObject(endpoint, enabled));

  json recordingConfig = {{"video_mixed_layout", "gallery_view_v2"},
                          {"id", fetched.contains("recording_id") && fetched["recording_id"].is_string()
                                     ? fetched["recording_id"]
                                     : json(kZeroId)},
                          {"artifacts", std::move(artifacts)},
                          {"realtime_endpoints", std::move(endpointObjects)}};
  for (const char* key : {"video_mixed_participant_video_when_screenshare", "retention"}) {
    if (fetched.contains(key)) recordingConfig[key] = fetched[key];
  }
  spec["recording_config"] = std::move(recordingConfig);

  logger_.info("Callspec built: " + pretty(spec));
  if (auto chat = getChatMessage(spec)) {
    logger_.info("Final callspec contains chat message: " + *chat);
  } else {
    logger_.info("Final callspec does NOT contain a chat message");
  }
  return spec;
}

json CallSpecBuilder::fetch(const std::string& url, const std::string& uploadToken) const {
  for (int attempt = 1;; ++attempt) {
    try {
      return fetchOnce(url, uploadToken);
    } catch (const DesktopSdkError& error) {
      if (attempt == kAttempts) {
        logger_.error("Failed to fetch recording config after " + std::to_string(kAttempts) +
                      " attempts: " + error.what() + ". Giving up.");
        throw;
      }
      // The pause is armed before the line is written, so whoever reads the line can count on it.
      auto pause = std::make_shared<Signal>();
      base::ScopedTask timer = deps_.timers->asyncAfter(applyTestSpeedModifier(std::chrono::nanoseconds(kRetryPause)),
                                                       [pause] { pause->fire(); });
      logger_.error("Attempt " + std::to_string(attempt) + " to fetch recording config failed: " + error.what() +
                    ". Retrying...");
      pause->wait();
    }
  }
}

json CallSpecBuilder::fetchOnce(const std::string& url, const std::string& uploadToken) const {
  base::HttpRequest request = base::HttpRequest::get(url);
  request.timeout = std::chrono::seconds(60);
  request.headers.set("Authorization", uploadToken);

  struct Outcome {
    Signal signal;
    std::optional<base::HttpResult> result;
    std::atomic<bool> timedOut{false};
  };
  auto outcome = std::make_shared<Outcome>();
  base::HttpTask task = deps_.http->start(std::move(request), base::ThreadPool::shared(),
                                          [outcome](base::HttpResult result) {
                                            {
                                              std::lock_guard lock(outcome->signal.mutex);
                                              outcome->result = std::move(result);
                                            }
                                            outcome->signal.fire();
                                          });
  base::ScopedTask timer = deps_.timers->asyncAfter(kAttemptTimeout, [outcome, task] {
    outcome->timedOut = true;
    task.cancel();
  });
  outcome->signal.wait();
  timer.cancel();
  if (outcome->timedOut) throw DesktopSdkError(kTimedOut);

  const base::HttpResult& result = *outcome->result;
  if (!result) {
    logger_.error("Failed to fetch call spec with error: " + std::string(base::toString(result.error().kind)) + " (" + result.error().message + ")");
    throw DesktopSdkError(kInvalidToken);
  }
  const auto& response = result.value();
  if (response.status != 200) {
    logger_.error("Failed to fetch call spec: HTTP status code " + std::to_string(response.status));
    throw DesktopSdkError(kInvalidToken);
  }
  auto body = parseJSONObject(response.body);
  if (!body) {
    logger_.error("Failed to fetch call spec: invalid or missing JSON response");
    throw DesktopSdkError(kInvalidToken);
  }
  return *body;
}

bool CallSpecBuilder::doesCallSpecUseVideo(const json& callSpec) const {
  const bool hasMp4 = hasNonNull(callSpec, "video_mixed_mp4");
  bool hasVideoEvent = asksFor(parseRealtimeEndpoints(callSpec.value("realtime_endpoints", json::array())), kVideoEvents);
  if (auto config = callSpec.find("recording_config"); config != callSpec.end() && config->is_object()) {
    hasVideoEvent = hasVideoEvent ||
                    asksFor(parseRealtimeEndpoints(config->value("realtime_endpoints", json::array())), kVideoEvents);
  }
  const bool useVideo = hasMp4 || hasVideoEvent;
  logger_.infoJoined("Checking call spec for potential to use CoreAudio system audio capture.", "Using CoreAudio:",
                     !useVideo, "- Using Video:", useVideo, "(using mp4:", hasMp4, ", using video event:",
                     hasVideoEvent, ")");
  return useVideo;
}

bool CallSpecBuilder::doesCallSpecIndicateHighResVideo(const json& callSpec) {
  auto mp4 = callSpec.find("video_mixed_mp4");
  if (mp4 == callSpec.end() || !mp4->is_object()) return false;
  auto flag = mp4->find("high_resolution_output");
  return flag != mp4->end() && flag->is_boolean() && flag->get<bool>();
}

std::optional<std::string> CallSpecBuilder::getChatMessage(const json& callSpec) {
  for (const char* key : {"_dsdk_chat", "_chat_compliance_message"}) {
    auto it = callSpec.find(key);
    if (it == callSpec.end() || it->is_null()) continue;
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace plenum
