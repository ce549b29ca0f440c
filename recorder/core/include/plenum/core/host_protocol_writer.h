#pragma once
// HostProtocolWriter: the response and event lines of the host line protocol.
// Every line is "plenum_command|", one compact JSON object and "\n":
//   response  {"type":"response","status":"success"|"error","commandId":…,"result":…}
//   event     {"type":"event","event":"<the inner {"type":…,"payload":…} as JSON text>"}
// Written lines are logged through the telemetry relay, except the events
// "realtime-event" and "upload-progress". Thread-safe.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

class HostOutput;
class TelemetryLogRelay;
struct PlenumSdkEvent;

inline constexpr std::string_view kProtocolPrefix = "plenum_command|";

class HostProtocolWriter {
 public:
  HostProtocolWriter(HostOutput& output, const TelemetryLogRelay& relay);

  // `result` absent is written as null.
  void sendSuccessResponse(const std::string& commandId, const nlohmann::json* result = nullptr);
  void sendErrorResponse(const std::string& commandId, const std::string& message);
  // An event whose payload cannot be written as JSON is dropped with an error log line.
  void writeEvent(const PlenumSdkEvent& event);

 private:
  bool writeRecord(const std::string& json);

  HostOutput& output_;
  const TelemetryLogRelay& relay_;
};

}  // namespace plenum
