#pragma once
// Process-wide state of the stand-in library: the registered log and event
// functions, the test script, and the registry of live bots and controllers
// (a pointer the library did not hand out is refused, and objects stay
// registered after their shutdown so late calls are ignored, not faults).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/kestrel.h"

namespace kestrel {

class Bot;
class Controller;

// The JSON-lines script named by KESTREL_SCRIPT, read afresh for each boot
// and each controller. A line that is not a JSON object is logged and skipped.
struct Script {
  std::vector<nlohmann::json> steps;

  static Script load();
  // The first step whose "do" is `directive`, or null.
  const nlohmann::json* find(std::string_view directive) const;
};

class Runtime {
 public:
  static Runtime& instance();

  void setLogCallback(KestrelLogCallback callback);
  void setTriggerEvent(KestrelTriggerEventCallback callback);
  // One JSON log line {"level", "message", "source":"kestrel"} to the registered function.
  void log(std::string_view level, std::string_view message);
  // Raises an event through the registered function; false without one.
  bool triggerEvent(const std::string& type, const std::string& json);

  void add(std::shared_ptr<Bot> bot);
  void add(std::shared_ptr<Controller> controller);
  std::shared_ptr<Bot> bot(const KestrelBot* handle);
  std::shared_ptr<Controller> controller(const KestrelController* handle);
  std::shared_ptr<Controller> controllerForUserData(const void* userData);

 private:
  Runtime() = default;
  std::mutex mutex_;
  KestrelLogCallback logCallback_ = nullptr;
  KestrelTriggerEventCallback triggerEvent_ = nullptr;
  std::vector<std::shared_ptr<Bot>> bots_;
  std::vector<std::shared_ptr<Controller>> controllers_;
};

}  // namespace kestrel
