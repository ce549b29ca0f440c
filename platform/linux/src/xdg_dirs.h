#pragma once
// Where the XDG base-directory variables put per-user files.

#include <filesystem>

namespace platform::native {

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config (HOME
// from the password database when unset).
std::filesystem::path configHome();
// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share.
std::filesystem::path dataHome();
// $XDG_STATE_HOME when set to an absolute path, else $HOME/.local/state.
std::filesystem::path stateHome();

}  // namespace platform::native
