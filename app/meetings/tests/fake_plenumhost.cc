// A stand-in for plenumhost in the launcher's tests. It speaks the host line
// protocol as a script says and records what it sees.
//
// The script is the JSON file named by PLENUM_FAKE_SCRIPT:
//   {"runs": [run, …]}   run k of the program uses entry k (the last repeats)
//   run = {"start": [action, …], "commands": {"<name>": [action, …], …}}
// A command without an entry is answered with success and a null result;
// an empty list leaves it unanswered. Actions:
//   {"reply": "success", "result": any}      {"reply": "error", "result": any}
//   {"event": name, "payload": any}          an event line on descriptor 3
//   {"line": text, "fd": 1|2|3}              a raw line (default descriptor 3)
//   {"exit": code}                           {"signal": number}
//   {"hang": true}                           stops reading and waits to be ended
//
// Each start appends {"run": k, "pid", "argv": […], "fds": […], "env": {…}} to
// "<script>.log", and each command line {"command", "commandId",
// "writeSequence", "params" (or "paramsSize" when large)}, or {"invalid":
// first 80 bytes} for a line that is not a JSON object.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/fd_io.h"

namespace {

using Json = nlohmann::json;

std::string logPath;

void record(const Json& entry) {
  const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) std::_Exit(90);
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

void writeLine(int fd, const std::string& text) {
  if (!base::writeAll(fd, text + "\n")) std::_Exit(91);
}

void writeProtocol(const Json& record) { writeLine(3, "plenum_command|" + record.dump()); }

Json openDescriptors() {
  Json fds = Json::array();
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

int countRuns() {
  std::ifstream log(logPath);
  int runs = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("{\"argv\"", 0) == 0) ++runs;
  }
  return runs;
}

void perform(const Json& actions, const std::string& commandId) {
  for (const Json& action : actions) {
    if (action.contains("reply")) {
      writeProtocol({{"type", "response"},
                     {"status", action["reply"]},
                     {"commandId", commandId},
                     {"result", action.value("result", Json())}});
    } else if (action.contains("event")) {
      Json inner{{"type", action["event"]}};
      if (action.contains("payload")) inner["payload"] = action["payload"];
      writeProtocol({{"type", "event"}, {"event", inner.dump()}});
    } else if (action.contains("line")) {
      writeLine(action.value("fd", 3), action["line"].get<std::string>());
    } else if (action.contains("exit")) {
      std::_Exit(action["exit"].get<int>());
    } else if (action.contains("signal")) {
      ::raise(action["signal"].get<int>());
    } else if (action.contains("hang")) {
      for (;;) ::pause();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* scriptPath = std::getenv("PLENUM_FAKE_SCRIPT");
  if (!scriptPath) return 92;
  logPath = std::string(scriptPath) + ".log";
  Json script;
  {
    std::ifstream scriptFile(scriptPath);
    script = Json::parse(scriptFile, nullptr, false);
  }
  if (!script.is_object()) return 93;

  const int run = countRuns();
  const Json& runs = script["runs"];
  const Json run_ =
      runs.is_array() && !runs.empty() ? runs[std::min<std::size_t>(run, runs.size() - 1)] : Json::object();

  Json arguments = Json::array();
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
  Json environment = Json::object();
  for (const char* name : {"GST_PLENUM_DEBUG", "GST_DEBUG", "GST_REGISTRY_FORK", "RUST_BACKTRACE", "ORC_CODE",
                           "GST_DEBUG_DUMP_DOT_DIR", "QM_INHERITED"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  record({{"argv", arguments}, {"run", run}, {"pid", ::getpid()}, {"fds", openDescriptors()}, {"env", environment}});

  perform(run_.value("start", Json::array()), "");
  const Json commands = run_.value("commands", Json::object());
  for (std::string line; std::getline(std::cin, line);) {
    Json command = Json::parse(line, nullptr, false);
    if (!command.is_object()) {
      record({{"invalid", line.substr(0, 80)}});
      continue;
    }
    Json entry{{"command", command.value("command", "")},
               {"commandId", command.value("commandId", "")},
               {"writeSequence", command.value("writeSequence", Json())}};
    const std::string params = command.value("params", Json()).dump();
    if (params.size() <= 4096) {
      entry["params"] = command["params"];
    } else {
      entry["paramsSize"] = params.size();
    }
    record(entry);
    const std::string name = command.value("command", "");
    const std::string id = command.value("commandId", "");
    if (commands.contains(name)) {
      perform(commands[name], id);
    } else {
      writeProtocol({{"type", "response"}, {"status", "success"}, {"commandId", id}, {"result", nullptr}});
    }
  }
  // End of input: leave like the recorder does.
  return 0;
}
