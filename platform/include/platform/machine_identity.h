#pragma once
// MachineIdentity: who this machine is, for telemetry and the provider's
// feature service. The identifier is derived for this product, so the raw
// machine id of the system never leaves the platform layer. Thread-safe.

#include <optional>
#include <string>

namespace platform {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;

  // A stable identifier of this machine for this product, as upper-case
  // hyphenated UUID text; nothing when the machine has no identity.
  virtual std::optional<std::string> machineUuid() const = 0;

  // The name of the computer as the user sees it; nothing when it has none.
  virtual std::optional<std::string> computerName() const = 0;
};

}  // namespace platform
