#pragma once
// The name of the application that started this process, as the desktop
// knows it (used to name the host application in messages).

#include <optional>
#include <string>

namespace platform {
class Workspace;
}

namespace plenum {

// The name of the running application whose process id is this process's
// parent process id; nothing when no such application is known or it has no
// name.
std::optional<std::string> parentProcessName(const platform::Workspace& workspace);

}  // namespace plenum
