#pragma once
// The text of a file, as tests read what a program wrote.

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

// Each line without its newline; none when the file is missing.
std::vector<std::string> fileLines(const std::filesystem::path& path);

// The whole text; empty when the file is missing.
std::string fileText(const std::filesystem::path& path);

}  // namespace qmtest
