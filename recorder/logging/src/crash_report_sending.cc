#include "plenum/logging/crash_reports.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "plenum/utils/format.h"
#include "report_file.h"

namespace plenum {
namespace {

using reports::kReportPrefix;
using reports::kReportSuffix;

std::string demangled(const std::string& name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !plain) return name;
  std::string result(plain);
  std::free(plain);
  return result;
}

bool isReport(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.rfind(kReportPrefix, 0) == 0 && name.size() > kReportSuffix.size() &&
         name.compare(name.size() - kReportSuffix.size(), kReportSuffix.size(), kReportSuffix) == 0;
}

}  // namespace

std::string crashReportRecord(const std::string& report, const CrashReportSending& sending) {
  nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
  std::string kind = "crash", signal, thread, stack;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "attribute") {
      const auto equals = value.find('=');
      if (equals != std::string::npos) attributes[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (key == "frame") {
      // "<n> <address> [<symbol>+<offset>]": the symbol demangled.
      std::istringstream parts(value);
      std::string number, address, symbol;
      parts >> number >> address >> symbol;
      std::string offset;
      if (const auto plus = symbol.rfind('+'); plus != std::string::npos) {
        offset = symbol.substr(plus);
        symbol = symbol.substr(0, plus);
      }
      stack += "#" + number + " " + address + (symbol.empty() ? "" : " " + demangled(symbol) + offset) + "\n";
    } else if (key == "kind") {
      kind = value;
    } else if (key == "signal" || key == "reason") {
      signal = value;
    } else if (key == "thread") {
      thread = value;
    } else {
      attributes["crash_" + key] = value;
    }
  }
  attributes["crash_kind"] = kind;
  attributes["crash_thread"] = thread;
  attributes["crash_stack"] = stack;
  nlohmann::ordered_json record;
  record["timestamp"] = currentTimestampMillis(sending.clock->now());
  record["level"] = "error";
  record["message"] = (kind == "hang" ? "Hang report: " : "Crash report: ") + signal + " on thread " + thread;
  record["service"] = sending.settings.service;
  record["logger"] = sending.settings.loggerName;
  record["environment"] = sending.settings.environment;
  record["source"] = sending.settings.source;
  record["attributes"] = attributes;
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void sendCrashReports(const std::filesystem::path& folder, const CrashReportSending& sending) {
  std::vector<std::filesystem::path> reports;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && !entry.is_symlink(error) && isReport(entry.path())) reports.push_back(entry.path());
  }
  // Names begin with the time of the report: the newest sort last.
  std::sort(reports.begin(), reports.end());
  if (!sending.transport || !sending.settings.intakeUrl) {
    while (reports.size() > kMaxKeptReports) {
      std::filesystem::remove(reports.front(), error);
      reports.erase(reports.begin());
    }
    return;
  }
  for (const auto& path : reports) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.size() > (1u << 20)) text.resize(1u << 20);
    const std::string body = "[" + crashReportRecord(text, sending) + "]";
    sending.logger.info("Sending " + path.filename().string());
    sending.transport->send(*sending.settings.intakeUrl, sending.settings.clientToken, body,
                            [path, logger = sending.logger](bool accepted) {
                              if (!accepted) return;  // tried again at the next start
                              std::error_code ignored;
                              std::filesystem::remove(path, ignored);
                            });
  }
}

}  // namespace plenum
