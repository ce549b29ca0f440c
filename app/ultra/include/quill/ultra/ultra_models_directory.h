#pragma once
// Where the on-device mode keeps its model files: the models directory
// "<application data>/Quillmate/Models" holds the model folder
// "parakeet-tdt-0.6b-v3" and the downloader's work folder "download-tmp";
// everything under it belongs to the mode. The operations run on the
// calling thread and touch nothing outside the directory.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "hearken/environment.h"

namespace quill {

inline constexpr std::string_view kUltraModelFolderName = "parakeet-tdt-0.6b-v3";

// $XDG_DATA_HOME (else ~/.local/share) + "/Quillmate/Models". Creates nothing.
std::filesystem::path ultraModelsDirectory(const hearken::Environment& environment = hearken::processEnvironment());
// <models directory>/parakeet-tdt-0.6b-v3
std::filesystem::path ultraModelFolder(const std::filesystem::path& modelsDirectory);
// True when the model folder holds every file the recognizer needs.
bool ultraModelIsInstalled(const std::filesystem::path& modelsDirectory);

// Bytes of the files beneath the directory, nested folders included, hidden
// files and folders (and what lies in them) and links left out; 0 when the
// directory cannot be listed.
std::int64_t ultraModelSizeOnDisk(const std::filesystem::path& modelsDirectory);

// Removes the directory with everything in it (a link in its place is
// removed, never followed). Nothing at the path is a success; a path whose
// status cannot be read (through a file, or an unsearchable parent) fails.
base::Status deleteUltraModels(const std::filesystem::path& modelsDirectory);

}  // namespace quill
