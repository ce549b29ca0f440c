#pragma once
// SystemdMachineIdentity: the machine's identity for this product, derived
// with systemd's application-specific machine id (an HMAC of the machine id
// keyed by the application), so the raw /etc/machine-id is never exposed.
// The computer name is the pretty host name of /etc/machine-info, else the
// host name. Thread-safe.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/machine_identity.h"

namespace platform::native {

class SystemdMachineIdentity final : public MachineIdentity {
 public:
  using AppId = std::array<std::uint8_t, 16>;

  // `machineInfo` is the file that may hold PRETTY_HOSTNAME.
  explicit SystemdMachineIdentity(AppId appId,
                                  std::filesystem::path machineInfo = "/etc/machine-info");

  std::optional<std::string> machineUuid() const override;
  std::optional<std::string> computerName() const override;

  // The PRETTY_HOSTNAME value of a machine-info text (quotes and escapes
  // removed); nothing when it has none or it is empty.
  static std::optional<std::string> prettyHostName(const std::string& machineInfo);

 private:
  AppId appId_;
  std::filesystem::path machineInfo_;
};

}  // namespace platform::native
