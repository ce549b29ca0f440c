#include "plenum/accessibility/attribute_call_counter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

namespace {

thread_local std::vector<std::string> tLabels;

constexpr std::size_t kReportedNamesPerKind = 20;
constexpr auto kReportInterval = std::chrono::seconds(1);

using Counts = std::map<std::string, std::int64_t, std::less<>>;

std::string escapeLabel(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

bool AttributeCallReportSwitches::isOn(const char* value) {
  if (!value) return false;
  std::string lowered = base::text::asciiLower(value);
  return lowered == "1" || lowered == "true" || lowered == "yes";
}

AttributeCallReportSwitches AttributeCallReportSwitches::fromEnvironment() {
  return {isOn(std::getenv("PLENUM_AX_IPC_REPORT")), isOn(std::getenv("PLENUM_AX_IPC_ATTRIBUTION_REPORT"))};
}

std::string attributionReportLine(std::string_view kind, std::string_view name, std::int64_t cumulative,
                                  std::int64_t delta) {
  return "AX_IPC_ATTRIBUTION_REPORT kind=" + std::string(kind) + " name=\"" + escapeLabel(name) +
         "\" ax_ipc_calls_cumulative=" + std::to_string(cumulative) +
         " ax_ipc_calls_delta_1s=" + std::to_string(delta);
}

// Everything but the constants is touched on `queue` only.
struct AttributeCallCounter::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<base::Executor> q, std::shared_ptr<LogContext> log, AttributeCallReportSwitches s)
      : queue(std::move(q)), logger(std::move(log), std::string(kPlenumSubsystem), "AXIpcReporter"), switches(s) {}

  const std::shared_ptr<base::Executor> queue;
  const PlenumLogger logger;
  const AttributeCallReportSwitches switches;

  std::int64_t callCount = 0;
  std::int64_t lastReportedCount = 0;
  Counts sourceCounts, sourceCountsAtLastReport;
  Counts attributeCounts, attributeCountsAtLastReport;
  bool timerStarted = false;
  bool stopped = false;
  base::ScopedTask timer;

  void startTimerIfNeeded() {
    if ((!switches.report && !switches.attribution) || timerStarted || stopped) return;
    timerStarted = true;
    scheduleReport();
  }

  void scheduleReport() {
    timer = queue->asyncAfter(kReportInterval, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->stopped) return;
      self->emitReport();
      self->scheduleReport();
    });
  }

  void emitReport() {
    std::int64_t delta = callCount - lastReportedCount;
    lastReportedCount = callCount;
    logger.info("AX_IPC_REPORT counted_wrapper_attribute_calls ax_ipc_calls_cumulative=" + std::to_string(callCount) +
                " ax_ipc_calls_delta_1s=" + std::to_string(delta));
    if (switches.attribution) {
      logAttribution("source", sourceCounts, sourceCountsAtLastReport);
      logAttribution("attribute", attributeCounts, attributeCountsAtLastReport);
    }
  }

  void logAttribution(std::string_view kind, const Counts& counts, Counts& atLastReport) {
    struct Entry {
      std::string_view name;
      std::int64_t cumulative;
      std::int64_t delta;
    };
    std::vector<Entry> entries;
    for (const auto& [name, cumulative] : counts) {
      auto previous = atLastReport.find(name);
      std::int64_t delta = cumulative - (previous == atLastReport.end() ? 0 : previous->second);
      if (delta > 0) entries.push_back({name, cumulative, delta});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.delta != b.delta ? a.delta > b.delta : a.name < b.name;
    });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size() && i < kReportedNamesPerKind; ++i) {
      lines.push_back(attributionReportLine(kind, entries[i].name, entries[i].cumulative, entries[i].delta));
    }
    atLastReport = counts;
    for (const auto& line : lines) logger.info(line);
  }
};

AttributeCallCounter::AttributeCallCounter(std::shared_ptr<base::Executor> queue, const base::Clock& /*clock*/,
                                           std::shared_ptr<LogContext> log, AttributeCallReportSwitches switches)
    : state_(std::make_shared<State>(std::move(queue), std::move(log), switches)) {}

AttributeCallCounter::~AttributeCallCounter() {
  state_->queue->async([state = state_] {
    state->stopped = true;
    state->timer.cancel();
  });
}

void AttributeCallCounter::recordRawAttributeCall(std::string_view attribute) {
  std::string label = state_->switches.attribution ? currentAttributionLabel() : std::string();
  state_->queue->async([state = state_, label = std::move(label), attribute = std::string(attribute)] {
    ++state->callCount;
    if (state->switches.attribution) {
      ++state->sourceCounts[label];
      ++state->attributeCounts[attribute];
    }
    state->startTimerIfNeeded();
  });
}

void AttributeCallCounter::recordRawAttributeCalls(std::span<const std::string> attributes) {
  std::string label = state_->switches.attribution ? currentAttributionLabel() : std::string();
  std::vector<std::string> names(attributes.begin(), attributes.end());
  state_->queue->async([state = state_, label = std::move(label), names = std::move(names)] {
    ++state->callCount;
    if (state->switches.attribution) {
      ++state->sourceCounts[label];
      for (const auto& name : names) ++state->attributeCounts[name];
    }
    state->startTimerIfNeeded();
  });
}

std::int64_t AttributeCallCounter::getAttributeCallCount() {
  std::int64_t count = 0;
  state_->queue->sync([&] { count = state_->callCount; });
  return count;
}

void AttributeCallCounter::resetAttributeCallCount() {
  state_->queue->sync([&] {
    state_->callCount = 0;
    state_->lastReportedCount = 0;
    state_->sourceCounts.clear();
    state_->sourceCountsAtLastReport.clear();
    state_->attributeCounts.clear();
    state_->attributeCountsAtLastReport.clear();
  });
}

void AttributeCallCounter::shutdown() {
  state_->queue->sync([&] {
    state_->stopped = true;
    state_->timer.cancel();
  });
}

std::string AttributeCallCounter::currentAttributionLabel() {
  return tLabels.empty() ? std::string("unattributed") : tLabels.back();
}

AttributeCallCounter::LabelScope::LabelScope(std::string_view label) {
  tLabels.emplace_back(label.empty() ? std::string_view("unnamed") : label);
}

AttributeCallCounter::LabelScope::~LabelScope() {
  if (!tLabels.empty()) tLabels.pop_back();
  if (tLabels.empty()) std::vector<std::string>().swap(tLabels);
}

}  // namespace plenum
