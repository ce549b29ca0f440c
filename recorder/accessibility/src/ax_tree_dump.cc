#include "plenum/accessibility/ax_tree_dump.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "base/safe_file.h"
#include "base/uuid.h"
#include "platform/accessibility.h"
#include "platform/processes.h"
#include "platform/workspace.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/utils/format.h"

namespace plenum {

using nlohmann::json;
using platform::AXValue;

namespace {

constexpr int kDumpDepth = 100;
const char* const kTestModeExtras[] = {"AXDOMClassList", "AXDOMIdentifier", "AXDescription", "AXURL", "AXDOMNodeName"};

std::string referenceText(const platform::AXElement& element) { return "$plenum:" + element.description(); }

bool isSecure(const platform::AXElement& element) {
  auto subrole = element.attribute("AXSubrole");
  return subrole.ok() && subrole->get<std::string>() && *subrole->get<std::string>() == "AXSecureTextField";
}

std::string timeStamp(base::SystemTime now) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

}  // namespace

AxTreeDump::AxTreeDump(AxToolkit& toolkit, std::filesystem::path directory)
    : toolkit_(toolkit),
      directory_(std::move(directory)),
      logger_(toolkit.services().log, std::string(kPlenumSubsystem), "UiScrapingService") {}

namespace {

std::optional<json> convert(const AXValue& value, std::set<std::string>& seen,
                            const std::function<std::optional<json>(const platform::AXElement&)>& nested) {
  struct Visitor {
    std::set<std::string>& seen;
    const std::function<std::optional<json>(const platform::AXElement&)>& nested;
    std::optional<json> operator()(std::monostate) const { return std::nullopt; }
    std::optional<json> operator()(const std::string& text) const { return json(text); }
    std::optional<json> operator()(std::int64_t number) const { return json(number); }
    std::optional<json> operator()(double number) const { return json(number); }
    std::optional<json> operator()(bool flag) const { return json(flag); }
    std::optional<json> operator()(const platform::AXPoint& p) const {
      return json("(" + formatDouble(p.x) + ", " + formatDouble(p.y) + ")");
    }
    std::optional<json> operator()(const platform::AXSize& s) const {
      return json("(" + formatDouble(s.width) + ", " + formatDouble(s.height) + ")");
    }
    std::optional<json> operator()(const platform::AXRect& r) const {
      return json("(" + formatDouble(r.origin.x) + ", " + formatDouble(r.origin.y) + ", " + formatDouble(r.size.width) +
                  ", " + formatDouble(r.size.height) + ")");
    }
    std::optional<json> operator()(const platform::AXRange& r) const {
      return json("{" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}");
    }
    std::optional<json> operator()(const platform::AXCustomContent& c) const { return json(c.label + ": " + c.value); }
    std::optional<json> operator()(const platform::AXURL& url) const { return json(url.address); }
    std::optional<json> operator()(const platform::AXElement& element) const {
      if (seen.count(referenceText(element))) return json(referenceText(element));
      return nested(element);
    }
    std::optional<json> operator()(const AXValue::List& list) const {
      json array = json::array();
      for (const auto& item : list) array.push_back(convert(item, seen, nested).value_or(json()));
      return array;
    }
  };
  return std::visit(Visitor{seen, nested}, value.value);
}

}  // namespace

std::optional<json> AxTreeDump::elementToDict(const platform::AXElement& element, int depth,
                                              std::set<std::string>& seen) const {
  std::set<std::string> expanded;
  return record(element, depth, seen, expanded);
}

std::optional<json> AxTreeDump::record(const platform::AXElement& element, int depth, std::set<std::string>& seen,
                                       std::set<std::string>& expanded) const {
  seen.insert(referenceText(element));
  if (depth >= 1) expanded.insert(referenceText(element));
  auto names = element.attributeNames();
  if (!names.ok()) return std::nullopt;
  const bool secure = isSecure(element);
  auto nested = [this, &seen, &expanded](const platform::AXElement& inner) {
    return record(inner, 0, seen, expanded);
  };
  json out = json::object();
  out["unique_id"] = referenceText(element);
  auto add = [&](const std::string& name) {
    if (name == "AXChildren" || name == "AXFocusedUIElement" || name == "AXParent") return;
    if (secure && (name == "AXValue" || name == "AXSelectedText")) return;  // never a password
    auto value = element.attribute(name);
    if (!value.ok()) return;
    if (auto converted = convert(*value, seen, nested)) out[name] = std::move(*converted);
  };
  for (const auto& name : *names) add(name);
  if (toolkit_.options().testMode) {
    for (const char* name : kTestModeExtras) {
      if (!out.contains(name)) add(name);
    }
  }
  if (depth >= 1) {
    json children = json::array();
    auto list = element.attribute("AXChildren");
    if (list.ok()) {
      for (const auto& child : list->elements()) {
        // A subtree written before is not written again (and a cycle ends).
        if (expanded.count(referenceText(child))) continue;
        if (auto childRecord = record(child, depth - 1, seen, expanded)) children.push_back(std::move(*childRecord));
      }
    }
    out["children"] = std::move(children);
  }
  return out;
}

std::string AxTreeDump::treeText(const platform::AXElement& element) const {
  std::set<std::string> seen;
  auto tree = elementToDict(element, kDumpDepth, seen);
  if (!tree) return {};
  return tree->dump(2, ' ', false, json::error_handler_t::replace);
}

base::OsStatus AxTreeDump::dump(const platform::AXElement& element, const std::filesystem::path& path) {
  if (toolkit_.guard().shouldBlockAx(element, "dump")) return {};
  return base::replaceAtomically(path, treeText(element));
}

base::OsStatus AxTreeDump::dumpAppend(const platform::AXElement& element, const std::filesystem::path& path) {
  if (toolkit_.guard().shouldBlockAx(element, "dumpAppend")) return {};
  auto file = base::openForAppend(path);
  if (!file.ok()) return base::failure(file.error());
  if (auto status = file->write(treeText(element) + "\n"); !status.ok()) return status;
  return file->close();
}

std::filesystem::path AxTreeDump::generateDumpPath(std::string_view processName) const {
  std::string safe;
  for (char c : processName) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '_' || c == '-';
    safe += allowed ? c : '_';
  }
  auto first = safe.find_first_not_of('_');
  safe = first == std::string::npos ? std::string() : safe.substr(first, safe.find_last_not_of('_') - first + 1);
  if (safe.empty() || safe == "." || safe == "..") safe = "process";
  return directory_ / (safe + "_" + timeStamp(toolkit_.sleeper().clock().now()) + "_" + base::Uuid::random().toString() +
                       ".json");
}

base::OsResult<std::filesystem::path> AxTreeDump::dumpApplication(std::string_view processName,
                                                                  std::optional<std::filesystem::path> path) {
  std::filesystem::path target = path.value_or(generateDumpPath(processName));
  auto created = base::createExclusive(target);
  if (!created.ok()) return base::failure(created.error());
  if (auto closed = created->close(); !closed.ok()) return base::failure(closed.error());
  for (int pid : toolkit_.scraping().getPidsForProcessName(processName)) {
    if (toolkit_.guard().shouldBlockAx(pid, "dumpApplication")) continue;
    if (auto status = dumpAppend(toolkit_.services().accessibility->application(pid), target); !status.ok()) {
      return base::failure(status.error());
    }
  }
  return target;
}

base::OsStatus AxTreeDump::dumpApplicationByPid(int pid, const std::filesystem::path& path) {
  if (toolkit_.guard().shouldBlockAx(pid, "dumpApplicationByPid")) return {};
  return dumpAppend(toolkit_.services().accessibility->application(pid), path);
}

void AxTreeDump::dumpAXTree(std::string_view procName) {
  auto found = toolkit_.scraping().findElementByProcessName(procName, "", UiElementSelector::child(UiElementSelector::all({})),
                                                             UiScrapingService::DEFAULT_TRAVERSAL_DEPTH);
  if (!found) return;
  auto path = defaultDumpPath();
  if (auto status = dump(found->application()->element(), path); !status.ok()) {
    logger_.error("Failed to dump " + std::string(procName) + ": " + status.error().message);
    return;
  }
  logger_.info("Successfully dumped " + std::string(procName));
}

void AxTreeDump::dumpAllApplications() {
  const auto& processes = toolkit_.services().processes;
  for (int pid : toolkit_.scraping().getAllPidsWithOpenWindows(WindowListOption::onScreenOnly)) {
    if (toolkit_.guard().shouldBlockAx(pid, "dumpAllApplications")) continue;
    // Named by the application's name, else its process name.
    std::string name = "unknown_application";
    if (const auto& workspace = toolkit_.services().workspace) {
      for (const auto& app : workspace->runningApplications()) {
        if (app.pid == pid && !app.name.empty()) name = app.name;
      }
    }
    if (name == "unknown_application") {
      if (auto process = processes ? processes->process(pid) : std::nullopt; process && !process->name.empty()) {
        name = process->name;
      }
    }
    auto path = generateDumpPath(name);
    base::OsStatus status;
    if (auto created = base::createExclusive(path); !created.ok()) {
      status = base::failure(created.error());
    } else if (auto closed = created->close(); !closed.ok()) {
      status = closed;
    } else {
      status = dumpApplicationByPid(pid, path);
    }
    if (!status.ok()) logger_.error("Failed to dump " + name + ": " + status.error().message);
  }
}

}  // namespace plenum
