#pragma once
// LogindSystemSleep: sleep and wake from systemd-logind. A watch holds a
// "delay" sleep inhibitor; on PrepareForSleep(true) it runs willSleep and
// only then releases the inhibitor, so the machine sleeps after the handler
// returned (within logind's InhibitDelayMaxSec). On PrepareForSleep(false)
// it runs didWake and takes a new inhibitor. Each watch has its own bus
// connection and thread; the handlers run on that thread.
//
// Without a bus or a logind on it the watch stays inert and says so in the
// system log once. Thread-safe.

#include <memory>
#include <string>

#include "platform/system_log.h"
#include "platform/system_sleep.h"

namespace platform::native {

class LogindSystemSleep final : public SystemSleep {
 public:
  struct Options {
    std::string applicationName;  // the inhibitor's "who"
    // The bus logind is on; empty: the system bus.
    std::string busAddress;
    std::shared_ptr<SystemLog> log;  // may be null
  };

  explicit LogindSystemSleep(Options options) : options_(std::move(options)) {}

  Subscription watch(Handlers handlers) override;

 private:
  Options options_;
};

}  // namespace platform::native
