#pragma once
// The global telemetry attributes that identify the machine, the user, the
// process and the build; tags of every telemetry line and of crash reports.

#include <optional>
#include <string>
#include <string_view>

#include "plenum/logging/log_context.h"

namespace platform {
class MachineIdentity;
}

namespace plenum {

// What the attributes are made of, read from the platform and the process.
struct HostFacts {
  std::optional<std::string> clientUuid;    // the platform's machine identifier
  std::optional<std::string> computerName;  // the user-visible name of the computer
  std::string fullUserName;
  std::string userName;
  std::string hostName;
  long long pid = 0;
  std::optional<std::string> exeName;  // the environment variable EXE_NAME

  // Reads the facts now. `identity` may be null (no client id, no computer name).
  static HostFacts collect(const platform::MachineIdentity* identity);
};

// Every white-space character (line breaks included) and "," becomes "_",
// then the text is lower-cased. Nothing is trimmed.
std::string sanitizeAttributeValue(std::string_view value);

// "client_uuid", "computer_name", "full_user_name", "user_name", "host_name",
// "git_hash", "pid", "sdk_version", "exe_name"; absent values left out; the
// names of the computer, the user and the host sanitized.
LogAttributes telemetryGlobalAttributes(const HostFacts& facts,
                                        const std::optional<std::string>& sdkVersionTag);

}  // namespace plenum
