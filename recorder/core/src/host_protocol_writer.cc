#include "plenum/core/host_protocol_writer.h"

#include <nlohmann/json.hpp>

#include "plenum/core/host_output.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/core/telemetry_log_relay.h"
#include "plenum/utils/json_object.h"
#include "plenum/utils/log_redaction.h"

namespace plenum {

HostProtocolWriter::HostProtocolWriter(HostOutput& output, const TelemetryLogRelay& relay)
    : output_(output), relay_(relay) {}

bool HostProtocolWriter::writeRecord(const std::string& json) {
  std::string line;
  line.reserve(kProtocolPrefix.size() + json.size() + 1);
  line += kProtocolPrefix;
  line += json;
  line += '\n';
  return output_.writeOutputLine(line);
}

void HostProtocolWriter::sendSuccessResponse(const std::string& commandId, const nlohmann::json* result) {
  // Judged before the record is built around the result (one level more),
  // since copying a value that deep would recurse as deep.
  std::optional<std::string> json;
  if (!result || !nestsDeeperThan(*result, base::json::kMaxNestingDepth - 1)) {
    json = compactJson({{"type", "response"},
                        {"status", "success"},
                        {"commandId", commandId},
                        {"result", result ? *result : nlohmann::json(nullptr)}});
  }
  if (!json) {
    sendErrorResponse(commandId, "Error serializing response: the result is not valid JSON");
    return;
  }
  if (writeRecord(*json)) {
    const std::string shown =
        result ? redactSecrets(*result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
    relay_.logToTelemetry("[exe -> js] " + commandId + " [success]: " + shown, "info");
  }
}

void HostProtocolWriter::sendErrorResponse(const std::string& commandId, const std::string& message) {
  nlohmann::json record = {
      {"type", "response"}, {"status", "error"}, {"commandId", commandId}, {"result", message}};
  // Strings only: with invalid UTF-8 replaced this always encodes.
  const std::string json = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (writeRecord(json)) relay_.logToTelemetry("[exe -> js] " + commandId + " [error]: " + message, "info");
}

void HostProtocolWriter::writeEvent(const PlenumSdkEvent& event) {
  auto inner = event.serialize();
  if (!inner) {
    relay_.logToTelemetry("Failed to serialize kestrel event: " + inner.error().message, "error");
    return;
  }
  const std::string json = nlohmann::json{{"type", "event"}, {"event", inner.value()}}.dump();
  if (writeRecord(json) && event.type != "realtime-event" && event.type != "upload-progress") {
    // The line itself goes out unchanged; its log copy loses secrets (meeting links' passcodes).
    relay_.logToTelemetry("[exe -> js] event: " + redactSecrets(nlohmann::json::parse(json)).dump(), "info");
  }
}

}  // namespace plenum
