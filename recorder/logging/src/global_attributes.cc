#include "plenum/logging/global_attributes.h"

#include <cstdlib>
#include <pwd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <vector>

#include "base/text.h"
#include "platform/machine_identity.h"
#include "plenum/logging/build_info.h"

namespace plenum {

HostFacts HostFacts::collect(const platform::MachineIdentity* identity) {
  HostFacts facts;
  if (identity) {
    facts.clientUuid = identity->machineUuid();
    facts.computerName = identity->computerName();
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    facts.userName = found->pw_name ? found->pw_name : "";
    // The full name is the first comma-separated field of the GECOS entry.
    std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    facts.fullUserName = gecos.substr(0, gecos.find(','));
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) facts.hostName = host;
  facts.pid = static_cast<long long>(getpid());
  if (const char* exe = std::getenv("EXE_NAME")) facts.exeName = exe;
  return facts;
}

std::string sanitizeAttributeValue(std::string_view value) {
  std::string replaced;
  replaced.reserve(value.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
  const int32_t length = static_cast<int32_t>(value.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c == ',' || (c >= 0 && u_isUWhiteSpace(c))) {
      replaced.push_back('_');
    } else {
      replaced.append(value.substr(start, i - start));
    }
  }
  return base::text::toLower(replaced);
}

LogAttributes telemetryGlobalAttributes(const HostFacts& facts,
                                        const std::optional<std::string>& sdkVersionTag) {
  LogAttributes attributes;
  if (facts.clientUuid) attributes["client_uuid"] = *facts.clientUuid;
  if (facts.computerName) attributes["computer_name"] = sanitizeAttributeValue(*facts.computerName);
  attributes["full_user_name"] = sanitizeAttributeValue(facts.fullUserName);
  attributes["user_name"] = sanitizeAttributeValue(facts.userName);
  attributes["host_name"] = sanitizeAttributeValue(facts.hostName);
  attributes["git_hash"] = std::string(buildRevision());
  attributes["pid"] = std::to_string(facts.pid);
  if (sdkVersionTag) attributes["sdk_version"] = *sdkVersionTag;
  if (facts.exeName) attributes["exe_name"] = *facts.exeName;
  return attributes;
}

}  // namespace plenum
