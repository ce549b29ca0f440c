#pragma once
// AxTreeDump: writes the whole accessibility tree of an application to a
// JSON file, for diagnosis: one process on the host command "dumpAXTree"
// ("procName"), every application with a window on screen on
// "dumpAllApplications". Dumps read the elements directly (not through the
// wrappers' caches), 100 levels deep, each element once.
//
// Files live in the recorder's private runtime directory; new files are
// created exclusively with mode 0600 and never follow links. Values of
// password fields are never written. Every write error is reported.
// Synchronous; thread-safe.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/os_error.h"
#include "platform/ax_element.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AxToolkit;

class AxTreeDump {
 public:
  // `directory`: where dump files go (the private runtime directory).
  AxTreeDump(AxToolkit& toolkit, std::filesystem::path directory);

  // The record of one element and, for depth >= 1, its children; nullopt
  // when its attribute names cannot be read.
  // `seen`: the elements whose records were started, which attribute values
  // then name by reference. A child whose full record (with its children)
  // was written before is not written again.
  std::optional<nlohmann::json> elementToDict(const platform::AXElement& element, int depth,
                                              std::set<std::string>& seen) const;
  // The tree (100 levels) as pretty-printed JSON with sorted keys; empty
  // when the element cannot be read.
  std::string treeText(const platform::AXElement& element) const;

  // Replaces `path` with one element's tree.
  base::OsStatus dump(const platform::AXElement& element, const std::filesystem::path& path);
  // Appends one element's tree and a line feed to `path`.
  base::OsStatus dumpAppend(const platform::AXElement& element, const std::filesystem::path& path);
  // The trees of every process that fits the name, in one new file (the
  // given path, else a generated one); the path, or the error.
  base::OsResult<std::filesystem::path> dumpApplication(std::string_view processName,
                                                        std::optional<std::filesystem::path> path = std::nullopt);
  base::OsStatus dumpApplicationByPid(int pid, const std::filesystem::path& path);

  // The host commands.
  void dumpAXTree(std::string_view procName);
  void dumpAllApplications();

  // <directory>/<safe name>_<time stamp>_<UUID>.json.
  std::filesystem::path generateDumpPath(std::string_view processName) const;
  // The default single-dump file: <directory>/element.json.
  std::filesystem::path defaultDumpPath() const { return directory_ / "element.json"; }

 private:
  std::optional<nlohmann::json> record(const platform::AXElement& element, int depth, std::set<std::string>& seen,
                                       std::set<std::string>& expanded) const;

  AxToolkit& toolkit_;
  const std::filesystem::path directory_;
  PlenumLogger logger_;
};

}  // namespace plenum
