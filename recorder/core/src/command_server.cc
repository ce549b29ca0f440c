#include "plenum/core/command_server.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>

#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/host_protocol_writer.h"
#include "plenum/core/line_reader.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/core/telemetry_log_relay.h"
#include "plenum/utils/format.h"
#include "plenum/utils/json_object.h"
#include "plenum/utils/log_redaction.h"
#include "base/json.h"
#include "base/text.h"

namespace plenum {

struct CommandServer::Command {
  std::string id;
  std::string name;
  nlohmann::json params;
  std::optional<std::int64_t> writeSequence;

  std::optional<std::string> stringParam(const char* key) const {
    const std::string* text = stringParamRef(key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }
  // The text in place (nullptr when missing or not a string): no copy of a long value.
  const std::string* stringParamRef(const char* key) const {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  }
};

namespace {

void writeToStandardOutput(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

CommandServer::CommandServer(Dependencies dependencies) : deps_(std::move(dependencies)) {
  if (!deps_.printLine) deps_.printLine = writeToStandardOutput;
}

CommandServer::~CommandServer() = default;

void CommandServer::print(std::string_view line) { deps_.printLine(line); }

void CommandServer::run(LineReader& reader) {
  print("Desktop SDK server started. Waiting for JSON commands on stdin...");
  while (handleNextCommandLine(reader)) {
  }
}

bool CommandServer::handleNextCommandLine(LineReader& reader) {
  auto line = reader.readLine();
  if (!line) {
    print("Exiting normally! Stdin has closed.");
    return false;
  }
  std::optional<base::TaskActivity::Scope> busy;
  if (deps_.activity) busy.emplace(*deps_.activity);
  if (deps_.lineBegun) deps_.lineBegun();
  if (line->tooLong) {
    sendErrorEvent("parse error: command line longer than " + std::to_string(reader.maxLineLength()) + " bytes");
  } else {
    handleLine(line->text);
  }
  return true;
}

void CommandServer::handleLine(std::string_view rawLine) {
  const std::string_view text = base::text::trim(rawLine);
  if (text.empty()) return;

  // Bounded: nothing below walks a value nested deeper than the parser allows.
  // The params' own text is kept for the log line when it is already in the
  // form the log line shows.
  std::optional<std::string_view> paramsText;
  auto parsed = base::json::parseBoundedKeepingMember(text, "params", paramsText);
  if (!parsed) return sendErrorEvent(parsed.error().message);
  nlohmann::json& root = parsed.value();
  if (!root.is_object()) return sendErrorEvent("Could not parse JSON");
  auto commandId = root.find("commandId");
  if (commandId == root.end() || !commandId->is_string()) return sendErrorEvent("Missing command ID");
  auto name = root.find("command");
  if (name == root.end() || !name->is_string()) return sendErrorEvent("Missing command type");
  auto params = root.find("params");
  if (params == root.end() || !params->is_object()) return sendErrorEvent("Missing params");

  Command command{commandId->get<std::string>(), name->get<std::string>(), std::move(*params), std::nullopt};
  if (auto sequence = root.find("writeSequence"); sequence != root.end() && sequence->is_number_integer()) {
    if (!sequence->is_number_unsigned() ||
        sequence->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      command.writeSequence = sequence->get<std::int64_t>();
    }
  }

  if (!sdk_ && command.name != "init") {
    if (command.name != "log") deps_.writer->sendErrorResponse(command.id, "SDK is not initialized!");
    return;
  }

  // Built once: the params' printed form is about as long as the line they came in.
  std::string logLine;
  logLine.reserve(64 + command.name.size() + command.id.size() + text.size());
  logLine += "[js -> exe] ";
  if (command.writeSequence) {
    logLine += '[';
    logLine += std::to_string(*command.writeSequence);
    logLine += "] ";
  }
  logLine += command.name;
  logLine += " (";
  logLine += command.id;
  logLine += "): ";
  appendRedactedJsonText(logLine, command.params, paramsText);
  deps_.relay->logToTelemetry(logLine, "info");

  dispatch(command);
}

template <class Handler>
auto CommandServer::runWithHangWatchdog(const Command& command, Handler&& handler) {
  base::ScopedTask watchdog;
  if (deps_.watchdogTimers) {
    watchdog = deps_.watchdogTimers->asyncAfter(
        deps_.hangThreshold, [this, name = command.name, id = command.id] { reportPotentialHang(name, id); });
  }
  return handler();  // the watchdog is cancelled when it goes out of scope
}

void CommandServer::dispatch(const Command& command) {
  auto& writer = *deps_.writer;
  const std::string& name = command.name;
  try {
    if (name == "init") {
      handleInit(command);
    } else if (name == "prepareDesktopAudioRecording") {
      nlohmann::json windowId = runWithHangWatchdog(command, [&] { return sdk_->prepareDesktopAudioRecording(); });
      writer.sendSuccessResponse(command.id, &windowId);
    } else if (name == "requestPermission") {
      auto permission = command.stringParam("permission");
      if (!permission) return writer.sendErrorResponse(command.id, "The requested permission is invalid");
      runWithHangWatchdog(command, [&] { sdk_->requestPermission(*permission); });
      writer.sendSuccessResponse(command.id);
    } else if (name == "log") {
      if (!command.stringParamRef("log") || !command.stringParamRef("level")) {
        return writer.sendErrorResponse(command.id, "Incorrectly configured log parameters");
      }
      writer.sendSuccessResponse(command.id);
    } else if (name == "startRecording") {
      handleStartRecording(command);
    } else if (name == "pauseRecording") {
      handleWindowCommand(command, &PlenumDesktopSdk::pauseRecording);
    } else if (name == "resumeRecording") {
      handleWindowCommand(command, &PlenumDesktopSdk::resumeRecording);
    } else if (name == "stopRecording") {
      handleWindowCommand(command, &PlenumDesktopSdk::stopRecording);
    } else if (name == "uploadRecording") {
      if (!command.stringParam("windowId")) return writer.sendErrorResponse(command.id, "Missing windowId parameter");
      writer.sendSuccessResponse(command.id);
    } else if (name == "dumpAXTree") {
      // Only a missing name is answered; the dump itself reports in the log.
      auto procName = command.stringParam("procName");
      if (!procName) return writer.sendErrorResponse(command.id, "Missing procName parameter");
      if (deps_.dumpAXTree) runWithHangWatchdog(command, [&] { deps_.dumpAXTree(*procName); });
    } else if (name == "dumpAllApplications") {
      if (deps_.dumpAllApplications) runWithHangWatchdog(command, [&] { deps_.dumpAllApplications(); });
    } else if (name == "shutdown") {
      // The host may end the process as soon as it reads the answer: by
      // then the desktop is as the process found it.
      if (deps_.process.beginExit) deps_.process.beginExit();
      writer.sendSuccessResponse(command.id);
      print("Shutdown complete. Exiting...");
      deps_.process.exit(0);
    } else if (name == "unexpectedShutdown") {
      deps_.process.abort();
    } else {
      writer.sendErrorResponse(command.id, "Unknown command: " + name);
    }
  } catch (const DesktopSdkError& error) {
    writer.sendErrorResponse(command.id, error.what());
  } catch (const std::exception& error) {
    writer.sendErrorResponse(command.id, error.what());
    sendErrorEvent(error.what());
  }
}

void CommandServer::handleInit(const Command& command) {
  auto text = command.stringParam("config");
  if (!text) return deps_.writer->sendErrorResponse(command.id, "Missing config parameter");
  auto config = PlenumDesktopSdkConfig::deserialize(*text);
  if (!config) return deps_.writer->sendErrorResponse(command.id, config.error().message);

  runWithHangWatchdog(command, [&] {
    auto sdk = deps_.createSdk(config.value());
    sdk_ = sdk;
    deps_.relay->setSdk(sdk);
    if (config->sdkVersion && !config->sdkVersion->empty()) {
      sdk->logger().info("Desktop SDK npm package version: " + *config->sdkVersion);
    }
    HostProtocolWriter* writer = deps_.writer;
    sdk->registerEventCallback([writer](const PlenumSdkEvent& event) { writer->writeEvent(event); });
    sdk->finishInitialize();
  });
  deps_.writer->sendSuccessResponse(command.id);
}

void CommandServer::handleStartRecording(const Command& command) {
  auto text = command.stringParam("config");
  if (!text) return deps_.writer->sendErrorResponse(command.id, "Missing config parameter");
  runWithHangWatchdog(command, [&] {
    auto request = parseJSONObject(*text);
    const nlohmann::json* windowId = nullptr;
    const nlohmann::json* uploadToken = nullptr;
    if (request) {
      if (auto it = request->find("windowId"); it != request->end() && it->is_string()) windowId = &*it;
      if (auto it = request->find("uploadToken"); it != request->end() && it->is_string()) uploadToken = &*it;
    }
    if (!windowId || !uploadToken) throw DesktopSdkError("Failed to parse recording config");

    std::vector<RealtimeEndpoint> endpoints;
    if (auto events = request->find("realtimeEvents"); events != request->end() && events->is_array()) {
      const bool allText = std::all_of(events->begin(), events->end(), [](const auto& e) { return e.is_string(); });
      const bool allObjects = std::all_of(events->begin(), events->end(), [](const auto& e) { return e.is_object(); });
      if (allText) {
        endpoints.emplace_back(CallbackEndpoint{events->get<std::vector<std::string>>(), std::nullopt});
      } else if (allObjects) {
        endpoints = parseRealtimeEndpoints(*events);
      }
    }
    sdk_->startRecording(windowId->get<std::string>(), uploadToken->get<std::string>(), endpoints);
  });
  deps_.writer->sendSuccessResponse(command.id);
}

void CommandServer::handleWindowCommand(const Command& command,
                                        void (PlenumDesktopSdk::*operation)(const std::string&)) {
  auto windowId = command.stringParam("windowId");
  if (!windowId) return deps_.writer->sendErrorResponse(command.id, "Missing windowId parameter");
  runWithHangWatchdog(command, [&] { (sdk_.get()->*operation)(*windowId); });
  deps_.writer->sendSuccessResponse(command.id);
}

void CommandServer::reportPotentialHang(const std::string& name, const std::string& commandId) {
  const double seconds = std::chrono::duration<double>(deps_.hangThreshold).count();
  deps_.relay->logToTelemetry("Potential hang detected for command '" + name + "' (" + commandId +
                                  ") - has not returned after " + formatDouble(seconds) + ".",
                              "error");
}

void CommandServer::sendErrorEvent(const std::string& message) {
  if (!sdk_) return;
  sdk_->sendEvent(PlenumSdkEvent::createWithoutMeeting("error", {{"type", "other"}, {"message", message}}));
}

}  // namespace plenum
