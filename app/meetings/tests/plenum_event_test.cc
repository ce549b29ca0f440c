#include "quill/meetings/plenum_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quill {
namespace {

using Event = PlenumEvent;

PlenumWindow window(std::string id, std::optional<std::string> title = std::nullopt,
                    std::optional<std::string> url = std::nullopt, std::optional<std::string> platform = std::nullopt) {
  return PlenumWindow{std::move(id), std::move(title), std::move(url), std::move(platform)};
}

struct DecodeCase {
  const char* name;
  const char* type;
  std::string payload;
  std::optional<PlenumEvent> expected;
};

TEST(PlenumEventDecoding, EachNameDecodesIntoItsCaseOrIsDropped) {
  const std::string w1 =
      R"("window":{"id":"w1","title":"Standup","url":null,"platform":"zoom","__private":{"ids":["7"]}})";
  const PlenumWindow standup = window("w1", "Standup", std::nullopt, "zoom");
  const DecodeCase cases[] = {
      {"detected, only an id", "meeting-detected", R"({"window":{"id":"w1"}})",
       Event{Event::MeetingDetected{window("w1")}}},
      {"updated", "meeting-updated", "{" + w1 + "}", Event{Event::MeetingUpdated{standup}}},
      {"closed", "meeting-closed", "{" + w1 + "}", Event{Event::MeetingClosed{standup}}},
      {"recording started", "recording-started", "{" + w1 + "}", Event{Event::RecordingStarted{standup}}},
      {"recording ended", "recording-ended", "{" + w1 + "}", Event{Event::RecordingEnded{standup}}},
      {"no window", "meeting-detected", R"({})", std::nullopt},
      {"window without id", "meeting-detected", R"({"window":{"title":"x"}})", std::nullopt},
      {"title of the wrong type", "meeting-detected", R"({"window":{"id":"w","title":5}})", std::nullopt},
      {"not JSON", "recording-started", "{", std::nullopt},
      {"permission without granted", "permission-status", R"({"permission":"screen-capture","status":"not_requested"})",
       Event{PlenumPermissionStatus{PlenumPermission::screenCapture, "not_requested", std::nullopt}}},
      {"permission granted", "permission-status",
       R"({"permission":"full-disk-access","granted":true,"status":"granted"})",
       Event{PlenumPermissionStatus{PlenumPermission::fullDiskAccess, "granted", true}}},
      {"unknown permission", "permission-status", R"({"permission":"camera","status":"granted"})", std::nullopt},
      {"permission without status", "permission-status", R"({"permission":"microphone"})", std::nullopt},
      {"permissions granted", "permissions-granted", "", Event{Event::PermissionsGranted{}}},
      {"permissions granted, any payload", "permissions-granted", "[1,", Event{Event::PermissionsGranted{}}},
      {"error of the command server", "error", R"({"type":"other","message":"Missing command ID"})",
       Event{PlenumErrorEvent{"other", "Missing command ID", std::nullopt}}},
      {"error of a recording", "error", "{\"type\":\"x\",\"message\":\"m\"," + w1 + "}",
       Event{PlenumErrorEvent{"x", "m", standup}}},
      // The core library's own error reports carry a code in place of a type.
      {"core library error", "error", R"({"code":"bot_errored","message":"It broke","rawPayload":"It broke"})",
       Event{PlenumErrorEvent{"bot_errored", "It broke", std::nullopt}}},
      {"error without message", "error", R"({"type":"other"})", std::nullopt},
      {"error without type or code", "error", R"({"message":"m","kind":"x"})", std::nullopt},
      {"realtime without data", "realtime-event", R"({"event":"transcript.data","window":{"id":"w1"}})",
       Event{PlenumRealtimeEvent{window("w1"), "transcript.data", "{}"}}},
      {"realtime with data", "realtime-event",
       R"({"event":"participant_events.join","data":{"participant":{"id":3,"name":"Ana"}},"window":{"id":"w1"}})",
       Event{PlenumRealtimeEvent{window("w1"), "participant_events.join", R"({"participant":{"id":3,"name":"Ana"}})"}}},
      {"realtime without event", "realtime-event", R"({"data":{},"window":{"id":"w1"}})", std::nullopt},
      {"realtime of the whole process, no window", "realtime-event", R"({"event":"transcript.data","data":{}})",
       std::nullopt},
      {"other name, payload as received", "network-status", R"({"status":"disconnected"})",
       Event{Event::Other{"network-status", R"({"status":"disconnected"})"}}},
      {"names are case-sensitive", "Meeting-Detected", R"({"window":{"id":"w1"}})",
       Event{Event::Other{"Meeting-Detected", R"({"window":{"id":"w1"}})"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlenumEvent::decode(c.type, c.payload), c.expected) << c.name;
  }
}

TEST(PlenumWindow, PlatformDisplayNames) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Meeting"},
      {"zoom", "Zoom"},
      {"google-meet", "Google Meet"},
      {"teams", "Microsoft Teams"},
      {"slack", "Slack"},
      {"webex", "Webex"},
      {"whole desktop", "Whole Desktop"},
      {"gOTO mEETING", "Goto Meeting"},
      {"éclair-call", "Éclair-call"},
  };
  for (const auto& [platform, name] : cases) {
    EXPECT_EQ(window("w", std::nullopt, std::nullopt, platform).platformDisplayName(), name) << platform.value_or("-");
  }
}

TEST(PlenumWindow, EqualityAndJsonLeaveOutAbsentMembers) {
  EXPECT_NE(window("w", "A"), window("w", "B"));
  EXPECT_EQ(window("w", "A", "https://x"), window("w", "A", "https://x"));

  EXPECT_EQ(window("w1").toJson().dump(), R"({"id":"w1"})");
  const auto full = window("w1", "T", "https://meet.example/abc", "google-meet");
  EXPECT_EQ(PlenumWindow::fromJson(full.toJson()), full);
  EXPECT_EQ(PlenumErrorEvent({"other", "m", std::nullopt}).toJson().dump(), R"({"message":"m","type":"other"})");
  EXPECT_EQ(PlenumPermissionStatus({PlenumPermission::systemAudio, "denied", false}).toJson().dump(),
            R"({"granted":false,"permission":"system-audio","status":"denied"})");
}

TEST(PlenumPermission, NamesRoundTripInTheirOrder) {
  std::vector<std::string> names;
  for (auto permission : kAllPlenumPermissions) {
    names.emplace_back(toString(permission));
    EXPECT_EQ(plenumPermissionFromString(names.back()), permission);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"accessibility", "screen-capture", "microphone", "system-audio",
                                             "full-disk-access"}));
  EXPECT_EQ(plenumPermissionFromString("Microphone"), std::nullopt);
}

}  // namespace
}  // namespace quill
