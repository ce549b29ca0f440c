#pragma once
// The URLs of Safari's open tabs. Safari does not exist on Linux: outside
// test mode the reader reports itself unavailable and runs nothing; in test
// mode it gives the harness's "safari_tabs" list.

#include <optional>
#include <string>
#include <vector>

#include "plenum/readers/reader_environment.h"

namespace plenum {

struct SafariTabs {
  bool available = false;
  std::vector<std::string> urls;
  bool operator==(const SafariTabs&) const = default;
};

SafariTabs getSafariTabUrls(const ReaderEnvironment& environment);

}  // namespace plenum
