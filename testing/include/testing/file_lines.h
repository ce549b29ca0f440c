#pragma once
// The lines of a text file, as tests read what a program wrote.

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

// Each line without its newline; none when the file is missing.
std::vector<std::string> fileLines(const std::filesystem::path& path);

}  // namespace qmtest
