#include "runtime.h"

#include <cstdlib>
#include <fstream>

#include "bot.h"
#include "controller.h"

namespace kestrel {

Script Script::load() {
  Script script;
  const char* path = std::getenv("KESTREL_SCRIPT");
  if (!path || !*path) return script;
  std::ifstream in(path);
  if (!in) {
    Runtime::instance().log("ERROR", std::string("cannot open script ") + path);
    return script;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto step = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!step.is_object()) {
      Runtime::instance().log("ERROR", "script line is not a JSON object: " + line);
      continue;
    }
    script.steps.push_back(std::move(step));
  }
  return script;
}

const nlohmann::json* Script::find(std::string_view directive) const {
  for (const auto& step : steps) {
    auto it = step.find("do");
    if (it != step.end() && it->is_string() && it->get<std::string>() == directive) return &step;
  }
  return nullptr;
}

Runtime& Runtime::instance() {
  static Runtime* runtime = new Runtime();  // never destroyed: library threads may log at exit
  return *runtime;
}

void Runtime::setLogCallback(KestrelLogCallback callback) {
  std::lock_guard lock(mutex_);
  logCallback_ = callback;
}

void Runtime::setTriggerEvent(KestrelTriggerEventCallback callback) {
  std::lock_guard lock(mutex_);
  triggerEvent_ = callback;
}

void Runtime::log(std::string_view level, std::string_view message) {
  KestrelLogCallback callback;
  {
    std::lock_guard lock(mutex_);
    callback = logCallback_;
  }
  if (!callback) return;
  nlohmann::json line = {{"level", level}, {"message", message}, {"source", "kestrel"}};
  callback(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

bool Runtime::triggerEvent(const std::string& type, const std::string& json) {
  KestrelTriggerEventCallback callback;
  {
    std::lock_guard lock(mutex_);
    callback = triggerEvent_;
  }
  if (!callback) return false;
  callback(type.c_str(), json.c_str());
  return true;
}

void Runtime::add(std::shared_ptr<Bot> bot) {
  std::lock_guard lock(mutex_);
  bots_.push_back(std::move(bot));
}

void Runtime::add(std::shared_ptr<Controller> controller) {
  std::lock_guard lock(mutex_);
  controllers_.push_back(std::move(controller));
}

std::shared_ptr<Bot> Runtime::bot(const KestrelBot* handle) {
  std::lock_guard lock(mutex_);
  for (const auto& bot : bots_) {
    if (bot->handle() == handle) return bot;
  }
  return nullptr;
}

std::shared_ptr<Controller> Runtime::controller(const KestrelController* handle) {
  std::lock_guard lock(mutex_);
  for (const auto& controller : controllers_) {
    if (controller->handle() == handle) return controller;
  }
  return nullptr;
}

std::shared_ptr<Controller> Runtime::controllerForUserData(const void* userData) {
  std::lock_guard lock(mutex_);
  for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it) {
    if ((*it).get() == userData) return *it;
  }
  return nullptr;
}

}  // namespace kestrel
