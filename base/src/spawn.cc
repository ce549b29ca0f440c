#include "base/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <set>

namespace base {
namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (auto& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { posix_spawnattr_init(&attributes_); }
  ~Attributes() { posix_spawnattr_destroy(&attributes_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Lays out the child's descriptors 0 .. highest target. A descriptor of ours
// that is itself one of those numbers is first copied above them: the copy
// onto its target could otherwise overwrite another source, and a dup2 onto
// its own number would keep its close-on-exec flag.
// Returns 0 or the error of the first action that could not be recorded.
int placeDescriptors(const std::map<int, int>& descriptors, posix_spawn_file_actions_t* actions) {
  int failed = 0;
  auto record = [&failed](int rc) {
    if (failed == 0) failed = rc;
  };
  const int highest = descriptors.empty() ? -1 : descriptors.rbegin()->first;
  std::set<int> sources;
  for (const auto& [target, source] : descriptors) {
    if (source >= 0) sources.insert(source);
  }
  std::map<int, int> parked;
  int spare = highest + 1;
  for (int source : sources) {
    if (source > highest) continue;
    while (sources.count(spare)) ++spare;
    record(posix_spawn_file_actions_adddup2(actions, source, spare));
    parked[source] = spare++;
  }
  for (int fd = 0; fd <= highest; ++fd) {
    auto entry = descriptors.find(fd);
    if (entry == descriptors.end()) {
      record(posix_spawn_file_actions_addclose(actions, fd));
    } else if (entry->second == SpawnSpec::kDevNull) {
      record(posix_spawn_file_actions_addopen(actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_RDWR, 0));
    } else {
      auto moved = parked.find(entry->second);
      record(posix_spawn_file_actions_adddup2(actions, moved != parked.end() ? moved->second : entry->second, fd));
    }
  }
  record(posix_spawn_file_actions_addclosefrom_np(actions, highest + 1));
  return failed;
}

}  // namespace

OsResult<pid_t> spawnProcess(const SpawnSpec& spec) {
  if (spec.program.empty() || spec.program[0] != '/') {
    return failure(OsError::refused(EINVAL, spec.program, "is not an absolute program path"));
  }
  for (const auto& [target, source] : spec.descriptors) {
    if (target < 0 || source < SpawnSpec::kDevNull) {
      return failure(OsError::refused(EINVAL, spec.program, "descriptor " + std::to_string(target) + " is invalid"));
    }
  }

  FileActions actions;
  int prepared = placeDescriptors(spec.descriptors, actions.get());
  if (prepared == 0 && !spec.workingDirectory.empty()) {
    prepared = posix_spawn_file_actions_addchdir_np(actions.get(), spec.workingDirectory.c_str());
  }
  if (prepared != 0) return failure(OsError::fromErrno(prepared, "spawn", spec.program));

  Attributes attributes;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  posix_spawnattr_setflags(attributes.get(), flags);

  std::vector<std::string> argStrings{spec.program};
  argStrings.insert(argStrings.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> envStrings = spec.environment;
  std::vector<char*> argv = pointers(argStrings);
  std::vector<char*> envp = pointers(envStrings);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, spec.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) return failure(OsError::fromErrno(rc, "spawn", spec.program));
  return pid;
}

}  // namespace base
