#pragma once
// AttributeCallCounter: counts the accessibility attribute values fetched
// from other applications (each one a call into that application), always as
// a process total and, when switched on, reported once a second in the log
// ("AX_IPC_REPORT ...") with a breakdown by attribution label and attribute
// name ("AX_IPC_ATTRIBUTION_REPORT ...").
//
// Labels: scraping code names its work with withAttributeCallAttribution();
// a fetch is counted under the innermost label of the fetching thread,
// "unattributed" outside any.
//
// Counting never blocks the fetching thread: the label is taken there and
// the count is posted to the counter's own serial queue, where the counts,
// the reset and the report live. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/executor.h"

namespace plenum {

class LogContext;

struct AttributeCallReportSwitches {
  bool report = false;       // PLENUM_AX_IPC_REPORT
  bool attribution = false;  // PLENUM_AX_IPC_ATTRIBUTION_REPORT
  // A switch is on when its variable, lower-cased, is "1", "true" or "yes".
  static bool isOn(const char* value);
  static AttributeCallReportSwitches fromEnvironment();
};

class AttributeCallCounter {
 public:
  // `queue` is the counter's serial queue; `clock` the one it schedules by.
  AttributeCallCounter(std::shared_ptr<base::Executor> queue, const base::Clock& clock,
                       std::shared_ptr<LogContext> log, AttributeCallReportSwitches switches);
  ~AttributeCallCounter();
  AttributeCallCounter(const AttributeCallCounter&) = delete;
  AttributeCallCounter& operator=(const AttributeCallCounter&) = delete;

  // One single-attribute fetch.
  void recordRawAttributeCall(std::string_view attribute);
  // One multiple-attribute fetch: one call, each name counted once.
  void recordRawAttributeCalls(std::span<const std::string> attributes);

  // Waits for the queue.
  std::int64_t getAttributeCallCount();
  void resetAttributeCallCount();

  // Stops the report timer and waits for the queue (not from the queue).
  void shutdown();

  // The innermost label of the calling thread, "unattributed" without one.
  static std::string currentAttributionLabel();

  // Runs `body` with `label` ("unnamed" when empty) pushed on the calling
  // thread's label stack; popped when it returns or throws.
  template <class Body>
  static decltype(auto) withAttributeCallAttribution(std::string_view label, Body&& body) {
    LabelScope scope(label);
    return std::forward<Body>(body)();
  }

 private:
  class LabelScope {
   public:
    explicit LabelScope(std::string_view label);
    ~LabelScope();
    LabelScope(const LabelScope&) = delete;
    LabelScope& operator=(const LabelScope&) = delete;
  };
  struct State;
  std::shared_ptr<State> state_;
};

// The report line of one attribution entry (name escaped: backslash, double
// quote and every control character).
std::string attributionReportLine(std::string_view kind, std::string_view name, std::int64_t cumulative,
                                  std::int64_t delta);

}  // namespace plenum
